#pragma once

#include "Messages.h"

#include <QList>
#include <QString>

// The punch log a terminal exports to a USB stick: a text file, first line the signature,
// then one line per record with the twelve record values in decimal, separated by commas, CR LF line ends.
namespace UsbLogFile {

inline constexpr char kSignature[] = "PORTAVO-USB-LOG 1";
constexpr qint64 kMaxFileBytes = 128ll * 1024 * 1024;

// A line that holds no record (not twelve numbers): its number in the file, the signature's being 1, and
// what it holds.
struct DamagedLine {
    qint64 number = 0;
    QByteArray text;
};

// The lines of a file that hold no record: how many, and the first kKept of them.
struct Damage {
    static constexpr int kKept = 10;
    qint64 lines = 0;
    QList<DamagedLine> first;
};

bool write(const QString& path, const QList<Protocol::LogRecord>& records, QString* error = nullptr);
// False for a file that is missing, too large, empty or without the signature. A line that holds no record
// (a cut-off last line, a damaged sector) is passed over and told in `damage`; the records come as the file
// holds them, also those whose clock read is no day and time.
bool read(const QString& path, QList<Protocol::LogRecord>& records, QString* error = nullptr,
          Damage* damage = nullptr);

} // namespace UsbLogFile
