#pragma once

#include <QSqlDatabase>
#include <QString>

// Program-wide values shared by every window.
extern QString gUserName;    // trimmed name of the logged-in operator
extern QString gModelFamily; // MachineType of the first registered machine; empty until loaded
extern int gLoopIndex;       // loop counter shared by the all-machines loops

// The program's one database connection (see Database.h).
QSqlDatabase gConnection();

// gModelFamily := MachineType of the first row of Machines; unchanged when there is none.
// Throws AppError when the query fails.
void LoadModelFamily();
