#pragma once

#include "Database.h"
#include "ProgramSettings.h"

#include <QString>

// The version that sent times to the server as moments, for the tests of the upgrade from it.
namespace EarlierVersion {

// How the database refuses what a session of that version stores, once this version made or upgraded it.
inline const char* const kRefused = "Portavo on this workstation is older than this database";

// What that version, and the one after it that did not mark its sessions yet, write to CommitMarks: at the
// commit of the open's schema turn and at every later commit the program's mark, with its values (the
// program's owner text and its next mark); and after the open, with no values, the clear-out of old marks.
inline const char* const kCommitMark = "INSERT INTO CommitMarks (Owner, Mark, Made) VALUES (?, ?, now()) "
                                       "ON CONFLICT (Owner) DO UPDATE SET Mark = excluded.Mark, Made = now()";
inline const char* const kClearOldMarks = "DELETE FROM CommitMarks WHERE Made < now() - interval '30 days'";

// The first start of this version on a database that version left: what the schema gained since is gone
// (on PostgreSQL the note of where its rows end and the refusal of its sessions), and the program opens the
// database again.
inline void upgrade() {
    if (Database::engine() == Database::Engine::PostgreSQL) {
        Database::exec("DROP TABLE ZoneShiftedRows");
        for (const char* table : {"data", "RealSvr", "EmpAttendance", "CommitMarks"})
            Database::exec(
                QStringLiteral("DROP TRIGGER IF EXISTS %1_wall_clock_only ON %1").arg(QLatin1String(table)));
        Database::exec("DROP FUNCTION IF EXISTS wall_clock_sessions_only");
    }
    Database::close();
    Database::open(ProgramSettings::load());
}

} // namespace EarlierVersion
