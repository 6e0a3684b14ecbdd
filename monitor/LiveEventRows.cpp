/*
 * Makes the texts of the live event list: a row's time, the page and row where event n goes, and
 * the column texts of an FKAttend- or FP_CLOCK-family row. Place keeps the page that took the
 * previous row and moves on only once that page is full. Both row builders give eight shared
 * columns, then two of their own.
 */
#include "LiveEventRows.h"
#include "VerifyModes.h"

namespace LiveEventRows {

QString EventTimeText(const QDateTime& dateTime) {
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    const auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QString::number(d.year()) + '/' + two(d.month()) + '/' + two(d.day()) + ' ' + two(t.hour()) + ':' +
           two(t.minute()) + ':' + two(t.second());
}

Placement Place(qint64 n, int currentPage) {
    Placement p;
    // An n of 1 or less starts the list again on page 1, row 0, whatever the current page.
    if (n <= 1) {
        p.listed = true;
        p.page = 1;
        p.row = 0;
        return p;
    }
    p.page = qBound(1, currentPage, kPages);
    // Example: n 30001 on page 1 is past that page's 30000 rows, so it opens page 2 at row 0; n
    // 210001 on page 7 is past kCapacity and is returned unlisted.
    if (qint64(p.page) * kPageRows < n) {
        if (n > kCapacity)
            return p;
        ++p.page;
        p.newPage = true;
    }
    p.listed = true;
    p.row = int(n - qint64(p.page - 1) * kPageRows - 1);
    return p;
}

namespace {
QStringList common(qint64 n, qint32 enrollNo, const QString& verify, const QString& inOut,
                   const QDateTime& dateTime, const QString& ip, qint32 port, qint32 devId) {
    return {QString::number(n),    QString::number(enrollNo), verify, inOut, EventTimeText(dateTime), ip,
            QString::number(port), QString::number(devId)};
}
} // namespace

QStringList FkRow(qint64 n, qint32 enrollNo, qint32 verifyMode, qint32 inOut, const QDateTime& dateTime,
                  const QString& ip, qint32 port, qint32 devId, const QString& serialNo,
                  const QString& rootIP) {
    QStringList row = common(n, enrollNo, FkVerifyModeText(verifyMode),
                             InOutText(inOut, InOutSource::FKAttend), dateTime, ip, port, devId);
    row << serialNo << rootIP;
    return row;
}

QStringList FpRow(qint64 n, qint32 enrollNo, qint32 verifyMode, qint32 inOut, const QDateTime& dateTime,
                  const QString& ip, qint32 port, qint32 devId, qint32 serialNo) {
    QStringList row = common(n, enrollNo, FpVerifyModeText(verifyMode),
                             InOutText(inOut, InOutSource::FpClock), dateTime, ip, port, devId);
    // The empty root column keeps the row at kColumns texts, as FkRow's are.
    row << QString::number(serialNo) << QString();
    return row;
}

} // namespace LiveEventRows
