#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// The output line that outside software reads from timerecords.txt, and the names around it.
namespace TimeRecord {

// The enrol number field: 1-4 characters padded to 5 with "0", 5 kept, 6-8 cut to their last 5, 9+ kept.
QString enrollField(qint64 enrollNumber);

// enrol,HH:mm,ddMMyy,direction,machine (no line end).
QString line(qint64 enrollNumber, int year, int month, int day, int hour, int minute, bool exitTerminal,
             qint32 machineNumber);

// "ÇIKIŞ" is an exit terminal; every other text an entry terminal.
bool isExit(const QString& directionCell);

// The day's backup file name: day&month&year.txt without leading zeros (5&3&2024.txt).
QString backupFileName(const QDate& date);

// The items of a face terminal's text export in reading order: an item ends at a comma or a line end, one
// that begins with a double quote runs to the closing quote.
QStringList faceExportItems(const QString& text);

// The line of one face export record (an item after the header).
QString faceImportLine(const QString& item);

} // namespace TimeRecord
