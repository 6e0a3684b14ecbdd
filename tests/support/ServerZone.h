#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <initializer_list>

class QDateTime;

// The zone of the program's PostgreSQL sessions (the test server's, far from this computer's unless
// PORTAVO_PG_TIMEZONE names another) against this computer's, for tests of what a time sent as a moment
// would have become: the server turns the moment into its session's zone, shifted by the difference of the
// two offsets on that date.
namespace ServerZone {

// Empty where a time sent as a moment at the wall-clock time `at` (its date and time as this computer reads
// them) would come out shifted: the server's session keeps another offset from UTC than this computer's
// there, or the engine keeps no session zone at all (SQLite stores a time as its text), or that local time
// is no moment (a daylight-saving change skips it). Otherwise why a test
// that needs the two apart proves nothing there, naming both zones and the offset they share.
QString keepsLocalOffset(const QDateTime& at);

// The first reason of keepsLocalOffset among `times`; empty where the zones are apart at all of them.
QString keepsLocalOffset(std::initializer_list<QDateTime> times);

} // namespace ServerZone

// Ends a test whose point is a time shifted between this computer and the server as skipped, with the
// reason, where the two keep one offset at any of the given times: a shift cannot show there. What the test
// checked before still counts, so a fault elsewhere fails it.
#define PORTAVO_SKIP_UNLESS_ZONES_APART(...)                                                                 \
    if (const QString zonesNotApart = ServerZone::keepsLocalOffset({__VA_ARGS__}); !zonesNotApart.isEmpty()) \
    GTEST_SKIP() << zonesNotApart.toStdString()
