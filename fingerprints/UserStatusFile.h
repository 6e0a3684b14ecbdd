#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The user status report file of a face terminal: one tab-separated line per listed user, CR LF line ends,
// read by outside software.
namespace UserStatusFile {

enum class Filter { All, Enabled, Disabled };

struct Record {
    qint32 enrollNumber = 0;
    qint32 eMachineNumber = 0;
    qint32 backupNumber = 0;
    qint32 privilege = 0;
    qint32 enabled = 0;
};

// Whether a record goes into a report of this filter (the whole enable value is compared).
bool passes(Filter filter, qint32 enabled);
// "Disable" or "Enable".
QString stateText(qint32 enabled);
// The six fields of a report row: running number, card number, terminal, backup, privilege, state.
QStringList fields(qint32 runningNumber, const Record& record, qint16 cardWidth);
// The fields joined by TABs, with CR LF.
QByteArray line(const QStringList& fields);
// "dd-MMM-yyyy HHmmss_<machine>Status.txt" (or EnabledStatus.txt, DisabledStatus.txt); the month name
// follows the locale.
QString fileName(const QDateTime& moment, qint32 machineNumber, Filter filter,
                 const QLocale& locale = QLocale());

} // namespace UserStatusFile
