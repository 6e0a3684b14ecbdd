#pragma once

#include <QtGlobal>
#include <array>
#include <span>

// The FKAttend bell table: 24 bells, each a use flag, an hour and a minute (72 bytes), and the bell count.
struct BellSchedule {
    static constexpr int kBells = 24;
    static constexpr int kWords = 18;
    std::array<quint8, kBells> BellOn{};
    std::array<quint8, kBells> BellHour{};
    std::array<quint8, kBells> BellMinute{};

    // Byte 4w + j of the table is byte j (least significant first) of word w.
    std::array<qint32, kWords> toWords() const;
    static BellSchedule fromWords(std::span<const qint32> words);
};

// The FP_CLOCK bell table: 8 bells as 24 bytes, carried as six little-endian words.
struct BellTable {
    static constexpr int kBells = 8;
    static constexpr int kWords = 6;
    std::array<quint8, kBells> use{};
    std::array<quint8, kBells> hour{};
    std::array<quint8, kBells> minute{};

    std::array<qint32, kWords> toWords() const;
    static BellTable fromWords(std::span<const qint32> words);
};
