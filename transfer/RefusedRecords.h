#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace Pelloria {

struct PunchRecord;

// The records a transfer refused for their clock read, kept before the terminal's log is erased: one line
// each, with the enrol number and the clock as the terminal gave them, in a file of Pelloria's folder whose
// lines outside software does not read as punches (labelled fields separated by ";", not the output line).
// Windows-1254, CR LF, appended to, never rewritten; a new file starts with a heading.
namespace RefusedRecords {

inline const QString kFileName = QStringLiteral("hatali_kayitlar.txt");

// Aktarım: 14/12/2026 19:30; Makine No: 1; ID NO: 11; Cihaz Saati: 10000/1/1 , 8:00 (TimeRecord::readText)
QString line(const QDateTime& kept, qint32 machineNumber, const PunchRecord& record);

// Appends the records of one terminal to kFileName in `folder`, on disk when it returns true; false with
// the reason (the file named) when they could not all be written.
bool keep(const QString& folder, qint32 machineNumber, const QList<PunchRecord>& records,
          const QDateTime& kept, QString* error);

} // namespace RefusedRecords

} // namespace Pelloria
