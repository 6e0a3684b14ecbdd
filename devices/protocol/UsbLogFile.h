#pragma once

#include "Messages.h"

#include <QList>
#include <QString>

// The punch log a terminal exports to a USB stick: a text file, first line the signature,
// then one line per record with the twelve record values in decimal, separated by commas, CR LF line ends.
namespace UsbLogFile {

inline constexpr char kSignature[] = "PORTAVO-USB-LOG 1";
constexpr qint64 kMaxFileBytes = 128ll * 1024 * 1024;

bool write(const QString& path, const QList<Protocol::LogRecord>& records, QString* error = nullptr);
// False for a file that is missing, too large, without the signature, or with any line that is not a record.
// Records come as the file holds them, also those whose clock read is no day and time.
bool read(const QString& path, QList<Protocol::LogRecord>& records, QString* error = nullptr);

} // namespace UsbLogFile
