#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>

// Device forms of time zones, pass times and week pass times, and the numbers the windows take from
// their boxes. No widgets here.

// One row of an editor: four texts as typed, shown or stored.
struct PeriodRow {
    QString startHour, startMin, endHour, endMin;
    QStringList texts() const { return {startHour, startMin, endHour, endMin}; }
    bool operator==(const PeriodRow&) const = default;
};

// 28 bytes (seven days of four bytes), travelling in the first 28 bytes of a 29-word buffer.
using ZoneWeekRecord = std::array<quint8, 28>;
using PassTimeBuffer = std::array<qint32, 29>;
// 20 bytes (five periods of four bytes) in five words.
using PassTimeRecord = std::array<quint8, 20>;
// Five words; bytes 0 to 6 are the pass-time numbers Sunday to Saturday.
using WeekPassWords = std::array<qint32, 5>;

// Byte i of a word array, least significant byte of each word first.
quint8 ByteAt(std::span<const qint32> words, int i);
void SetByteAt(std::span<qint32> words, int i, quint8 value);
// Copies bytes into the first bytes of the words; the other bytes keep their values.
void PutBytes(std::span<qint32> words, std::span<const quint8> bytes);
void TakeBytes(std::span<const qint32> words, std::span<quint8> bytes);

// Rows of four bytes shown as decimal texts without leading zeros, and the reverse.
QList<PeriodRow> RowsOfBytes(std::span<const quint8> bytes);
// The rows' texts as bytes; each must be a whole number 0 to 255 (a fraction is rounded). On a bad text
// returns false and names it in `error`.
bool BytesOfRows(const QList<PeriodRow>& rows, const QStringList& labels, std::span<quint8> bytes,
                 QString& error);
std::optional<quint8> ByteOfText(const QString& text);

// The zone number of a device read or write: the text's number rounded (a half to the even neighbour), 1
// when it is no number or lies outside 1..maxZone.
int ZoneNumberOf(const QString& text, int maxZone = 50);

// The whole time-zone table of a face terminal: 400 entries of five words (start hour, start minute,
// end hour, end minute, verify mode); entry e is row e % 8 + 1 of zone e / 8 + 1.
constexpr int kBlockEntries = 400;
constexpr int kBlockWords = 2000;
constexpr int kBlockModeEntries = 80; // only zones 1 to 10 keep a verify mode of their own
using TimeZoneBlock = std::array<qint32, kBlockWords>;

void ResetTimeZoneBlock(TimeZoneBlock& block);
QString ZoneVerifyModeText(int mode); // empty for a mode outside 0..9
QString TimeZoneBlockLine(const TimeZoneBlock& block, int entry);
