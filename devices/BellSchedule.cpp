/*
 * Packs bell settings into 32-bit words and back: each object lays its fields out as three byte
 * blocks, and four bytes fill each word, lowest byte first.
 */
#include "BellSchedule.h"

namespace {
// Byte i goes to word i/4 at bit 8*(i%4), so bytes 1, 2, 3, 4 make word 0x04030201; Words must be
// at least Bytes/4.
template <size_t Bytes, size_t Words>
std::array<qint32, Words> bytesToWords(const std::array<quint8, Bytes>& bytes) {
    std::array<qint32, Words> words{};
    for (size_t i = 0; i < Bytes; ++i)
        words[i / 4] = qint32(quint32(words[i / 4]) | (quint32(bytes[i]) << (8 * (i % 4))));
    return words;
}

template <size_t Bytes> std::array<quint8, Bytes> wordsToBytes(std::span<const qint32> words) {
    std::array<quint8, Bytes> bytes{};
    // Stops when the words run out; the bytes past them stay zero, so a short input reads as zero
    // fields.
    for (size_t i = 0; i < Bytes && i / 4 < words.size(); ++i)
        bytes[i] = quint8((quint32(words[i / 4]) >> (8 * (i % 4))) & 0xFF);
    return bytes;
}
} // namespace

std::array<qint32, BellSchedule::kWords> BellSchedule::toWords() const {
    // Three 24-byte blocks, on flags, hours and minutes, each indexed by bell number.
    std::array<quint8, 72> bytes{};
    for (int i = 0; i < kBells; ++i) {
        bytes[i] = BellOn[i];
        bytes[24 + i] = BellHour[i];
        bytes[48 + i] = BellMinute[i];
    }
    return bytesToWords<72, kWords>(bytes);
}

BellSchedule BellSchedule::fromWords(std::span<const qint32> words) {
    const auto bytes = wordsToBytes<72>(words);
    BellSchedule s;
    for (int i = 0; i < kBells; ++i) {
        s.BellOn[i] = bytes[i];
        s.BellHour[i] = bytes[24 + i];
        s.BellMinute[i] = bytes[48 + i];
    }
    return s;
}

std::array<qint32, BellTable::kWords> BellTable::toWords() const {
    // Three 8-byte blocks, use, hour and minute, each indexed by bell number.
    std::array<quint8, 24> bytes{};
    for (int i = 0; i < kBells; ++i) {
        bytes[i] = use[i];
        bytes[8 + i] = hour[i];
        bytes[16 + i] = minute[i];
    }
    return bytesToWords<24, kWords>(bytes);
}

BellTable BellTable::fromWords(std::span<const qint32> words) {
    const auto bytes = wordsToBytes<24>(words);
    BellTable t;
    for (int i = 0; i < kBells; ++i) {
        t.use[i] = bytes[i];
        t.hour[i] = bytes[8 + i];
        t.minute[i] = bytes[16 + i];
    }
    return t;
}
