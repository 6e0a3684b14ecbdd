#pragma once

#include <QDateTime>

// Local dates and times as wall-clock milliseconds: counted from 1970-01-01 00:00 as if the zone were UTC.
// Live events are compared and told apart this way, since each conversion of a local time to an instant
// consults the system's zone file.
namespace WallClock {
// The date and time as they read, whatever their Qt::TimeSpec.
qint64 msecs(const QDateTime& dateTime);
// This computer's local time now; the zone's offset is asked at most once a second.
qint64 now();
} // namespace WallClock
