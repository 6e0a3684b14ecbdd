/*
 * Packs and unpacks bytes in device word buffers, turns four-byte rows into the editor's decimal
 * texts and back, clamps typed zone numbers, and resets and formats the face-terminal time-zone
 * block. Byte i of a buffer always sits in word i / 4, lowest byte first. RowsOfBytes and
 * BytesOfRows therefore reach the devices only through TakeBytes and PutBytes.
 */
#include "ZoneRecords.h"
#include "DeviceNumbers.h"

quint8 ByteAt(std::span<const qint32> words, int i) {
    // Byte 5, for example, is bits 8 to 15 of word 1. The unsigned cast makes the shift fill with
    // zeros rather than copies of the sign bit.
    return quint8(quint32(words[i / 4]) >> (8 * (i % 4)));
}

void SetByteAt(std::span<qint32> words, int i, quint8 value) {
    const int shift = 8 * (i % 4);
    quint32 w = quint32(words[i / 4]);
    // Only the target byte is cleared before it is set, so the other three bytes of the word
    // survive.
    w = (w & ~(0xFFu << shift)) | (quint32(value) << shift);
    words[i / 4] = qint32(w);
}

void PutBytes(std::span<qint32> words, std::span<const quint8> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        SetByteAt(words, int(i), bytes[i]);
}

void TakeBytes(std::span<const qint32> words, std::span<quint8> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = ByteAt(words, int(i));
}

QList<PeriodRow> RowsOfBytes(std::span<const quint8> bytes) {
    QList<PeriodRow> rows;
    // Only whole groups of four make a row: 30 bytes give seven rows, and the last two bytes are
    // dropped.
    for (size_t k = 0; k + 3 < bytes.size(); k += 4)
        rows.append({QString::number(bytes[k]), QString::number(bytes[k + 1]), QString::number(bytes[k + 2]),
                     QString::number(bytes[k + 3])});
    return rows;
}

std::optional<quint8> ByteOfText(const QString& text) {
    const std::optional<qint32> n = WholeNumber(text.trimmed());
    if (!n || *n < 0 || *n > 255)
        return std::nullopt;
    return quint8(*n);
}

bool BytesOfRows(const QList<PeriodRow>& rows, const QStringList& labels, std::span<quint8> bytes,
                 QString& error) {
    // The loop stops at whichever runs out first, the rows or the whole four-byte groups. Bytes
    // past the last row keep their values, and on a bad text the cells already converted stay
    // written.
    for (int r = 0; r < rows.size() && 4 * size_t(r) + 3 < bytes.size(); ++r) {
        const QStringList t = rows[r].texts();
        for (int c = 0; c < 4; ++c) {
            const std::optional<quint8> b = ByteOfText(t[c]);
            if (!b) {
                error = QStringLiteral("Invalid time \"%1\" in row %2").arg(t[c], labels.value(r));
                return false;
            }
            bytes[4 * r + c] = *b;
        }
    }
    return true;
}

int ZoneNumberOf(const QString& text, int maxZone) {
    const std::optional<qint32> n = WholeNumber(text.trimmed());
    // A missing or out-of-range number falls back to zone 1 instead of failing.
    if (!n || *n < 1 || *n > maxZone)
        return 1;
    return *n;
}

void ResetTimeZoneBlock(TimeZoneBlock& block) {
    for (int e = 0; e < kBlockEntries; ++e) {
        // Every entry becomes 00:00 to 23:59 with verify mode 5.
        block[5 * e] = 0;
        block[5 * e + 1] = 0;
        block[5 * e + 2] = 23;
        block[5 * e + 3] = 59;
        block[5 * e + 4] = 5;
    }
}

QString ZoneVerifyModeText(int mode) {
    static const QStringList texts{"FP|CD|PWD",         "CD&FP", "FP&PWD", "CD&PWD", "FP&CD&PWD",
                                   "System Default VM", "FP",    "CD",     "ID&FP",  "ID&PWD"};
    return mode >= 0 && mode < texts.size() ? texts[mode] : QString();
}

namespace {
// "0#": at least two digits.
QString twoDigits(qint32 v) {
    return v >= 0 && v < 10 ? QStringLiteral("0%1").arg(v) : QString::number(v);
}
} // namespace

QString TimeZoneBlockLine(const TimeZoneBlock& block, int e) {
    const qint32* v = &block[5 * e];
    // Entries from 80 on, which are zones 11 and up, always show the text of mode 5, whatever
    // their fifth word holds. Entry 85 is zone 85 / 8 + 1 = 11, day 85 % 8 + 1 = 6.
    QString mode = e < kBlockModeEntries ? ZoneVerifyModeText(v[4]) : ZoneVerifyModeText(5);
    if (mode.isEmpty())
        mode = QString::number(v[4]); // a mode the machine sent that has no text
    // The zone is padded to three digits, so entry 85 reads "011 -  Days  6".
    return QStringLiteral("[Time Zone] ") + QStringLiteral("%1").arg(e / 8 + 1, 3, 10, QLatin1Char('0')) +
           QStringLiteral(" - ") + QStringLiteral(" Days  ") + QString::number(e % 8 + 1) +
           QStringLiteral(" ") + QStringLiteral("[Start Hour] ") + twoDigits(v[0]) + QStringLiteral(":") +
           twoDigits(v[1]) + QStringLiteral(" ") + QStringLiteral("[End Hour] ") + twoDigits(v[2]) +
           QStringLiteral(":") + twoDigits(v[3]) + QStringLiteral("  [VM] ") + mode;
}
