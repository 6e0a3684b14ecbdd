/*
 * Builds the rows, the file lines and the file name of the user status report. `passes` decides
 * whether a record is reported, `fields` formats its six texts, and `line` joins them for the
 * file. The window calls these per record, in that order.
 */
#include "UserStatusFile.h"
#include "DeviceTexts.h"

namespace UserStatusFile {

namespace {

// At least two digits, the sign in front of them: 7 gives 07, -5 gives -05.
QString twoDigits(qint32 n) {
    // The `qint64` keeps `qAbs` of the lowest `qint32` from overflowing.
    const QString digits = QString::number(qAbs(qint64(n))).rightJustified(2, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

// Only exact values match: Enabled takes 1 and Disabled takes 2. Any other value, such as 0 or 3,
// appears only under All.
bool passes(Filter filter, qint32 enabled) {
    switch (filter) {
    case Filter::Enabled:
        return enabled == 1;
    case Filter::Disabled:
        return enabled == 2;
    case Filter::All:
        break;
    }
    return true;
}

QString stateText(qint32 enabled) {
    // The low byte carries the state; C++ keeps the remainder's sign like the terminal's own tools.
    return enabled % 256 == 2 ? QStringLiteral("Disable") : QStringLiteral("Enable");
}

QStringList fields(qint32 runningNumber, const Record& r, qint16 cardWidth) {
    return {QString::number(runningNumber), ZeroPad(r.enrollNumber, cardWidth), twoDigits(r.eMachineNumber),
            twoDigits(r.backupNumber),      QString::number(r.privilege),       stateText(r.enabled)};
}

QByteArray line(const QStringList& fields) {
    return fields.join(QLatin1Char('\t')).toLatin1() + QByteArrayLiteral("\r\n");
}

QString fileName(const QDateTime& moment, qint32 machineNumber, Filter filter, const QLocale& locale) {
    const QString suffix = filter == Filter::Enabled    ? QStringLiteral("EnabledStatus.txt")
                           : filter == Filter::Disabled ? QStringLiteral("DisabledStatus.txt")
                                                        : QStringLiteral("Status.txt");
    // Machine 3 under `Filter::Enabled` ends in `_03EnabledStatus.txt`. Two runs within the same
    // second get the same name.
    return locale.toString(moment, QStringLiteral("dd-MMM-yyyy HHmmss")) + QLatin1Char('_') +
           ZeroPad(machineNumber, 2) + suffix;
}

} // namespace UserStatusFile
