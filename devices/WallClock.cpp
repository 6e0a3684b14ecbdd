/*
 * Converts local dates and times to milliseconds counted as if the zone were UTC, and gives the
 * current local time with each thread keeping its own cached zone offset.
 */
#include "WallClock.h"

namespace WallClock {

namespace {
constexpr qint64 kMSecsPerDay = 86400000;
const qint64 kEpochDay = QDate(1970, 1, 1).toJulianDay();
} // namespace

qint64 msecs(const QDateTime& dateTime) {
    return (dateTime.date().toJulianDay() - kEpochDay) * kMSecsPerDay +
           dateTime.time().msecsSinceStartOfDay();
}

qint64 now() {
    thread_local qint64 offsetMs = 0;
    thread_local qint64 askedAt = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    // The offset is asked again on the first call, after a second, or when the system clock
    // stepped back.
    if (askedAt == 0 || utc - askedAt >= 1000 || utc < askedAt) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
        askedAt = utc;
    }
    return utc + offsetMs;
}

} // namespace WallClock
