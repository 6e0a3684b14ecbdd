#pragma once

#include <QString>

class QDateTime;

// The zone of the program's PostgreSQL sessions (the test server's, far from this computer's unless
// PORTAVO_PG_TIMEZONE names another) against this computer's, for tests of what a time sent as a moment
// would have become: the server turns the moment into its session's zone, shifted by the difference of the
// two offsets on that date.
namespace ServerZone {

// Empty where the server's session keeps another offset from UTC than this computer's at the wall-clock
// time `at` (its date and time as this computer reads them); otherwise why a test that needs the two apart
// skips, naming both zones and the offset they share, also written on stderr. On SQLite, which keeps no
// session zone, the reason says so.
QString keepsLocalOffset(const QDateTime& at);

} // namespace ServerZone
