#include "ServerZone.h"

#include "Database.h"

#include <QDateTime>
#include <QTimeZone>

namespace ServerZone {

namespace {
QString offsetText(int seconds) {
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? '-' : '+')
        .arg(qAbs(seconds) / 3600, 2, 10, QLatin1Char('0'))
        .arg(qAbs(seconds) % 3600 / 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString keepsLocalOffset(const QDateTime& at) {
    if (Database::engine() != Database::Engine::PostgreSQL)
        return QString();
    const QDateTime local(at.date(), at.time());
    // A local time that a daylight-saving change skips is no moment: what a test shows of it does not rest
    // on the zones.
    if (!local.isValid())
        return QString();
    const QString wallClock = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The text without an offset is read as the session's own wall clock.
    Database::Query q = Database::exec(
        "SELECT current_setting('TimeZone'), CAST(EXTRACT(TIMEZONE FROM CAST(? AS timestamptz)) AS integer)",
        {wallClock});
    q.next();
    const QString serverZone = q.value(0).toString();
    const int serverOffset = q.value(1).toInt();
    if (serverOffset != local.offsetFromUtc())
        return QString();
    return QStringLiteral(
               "the test server's sessions (zone %1) keep this computer's offset (zone %2, UTC%3) at "
               "%4: a time sent as a moment is not shifted there, so the zones apart are not tried")
        .arg(serverZone, QString::fromUtf8(QTimeZone::systemTimeZoneId()), offsetText(serverOffset),
             wallClock);
}

QString keepsLocalOffset(std::initializer_list<QDateTime> times) {
    for (const QDateTime& at : times)
        if (const QString why = keepsLocalOffset(at); !why.isEmpty())
            return why;
    return QString();
}

} // namespace ServerZone
