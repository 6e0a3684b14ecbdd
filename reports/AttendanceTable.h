#pragma once

#include <functional>

// The daily attendance table EmpAttendanceTran: one row per card and day of RealSvr, with the first and
// last punch, the number of punches and the span between them. Rebuilt in full before each attendance report.
//
// Punch times are compared as times of day: "H:m:s" or "H:m", blanks around them aside, one or two digits
// each. A day whose times are none of these keeps its smallest and largest text and no span.
namespace AttendanceTable {

// Told once the new rows are built, before they are put in place: done is the number of rows, total one
// more, so that the bar never shows the work finished while it still runs.
using Progress = std::function<void(int done, int total)>;

// Builds the table anew from all of RealSvr in the database itself and puts the new rows in place of the
// old in one transaction; a rebuild that fails leaves the table as it was.
// Returns the number of rows written. Throws AppError.
int rebuild(const Progress& progress = {});

} // namespace AttendanceTable
