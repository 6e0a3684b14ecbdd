#pragma once

#include <QByteArray>
#include <QList>
#include <span>

// Template words as the template table stores them: five bytes per word (sign flag, then the magnitude
// most significant byte first), the buffer 5N + 1 bytes long with its last byte 0.
namespace PackedTemplate {

constexpr int kWordsFK = 459;
constexpr int kWordsSBXPC = 354;
constexpr int kWordsFPClock = 355;
constexpr int kWordsReader = 355;

// Backup numbers whose entries are templates: the fingers, and the face entries of the face terminals.
constexpr bool isTemplateBackup(qint32 backup) {
    return backup < 10 || backup >= 50;
}

constexpr int packedLength(int words) {
    return 5 * words + 1;
}

// Packs the first `words` words (missing words count as 0) into packedLength(words) bytes.
QByteArray pack(std::span<const qint32> source, int words);
// Unpacks `words` words; false when the bytes are fewer than 5 * words (nothing is read past them).
bool unpack(const QByteArray& bytes, int words, QList<qint32>& out);

} // namespace PackedTemplate
