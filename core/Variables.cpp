/*
 * Holds the program-wide globals and loads gModelFamily from the first Machines row.
 */
#include "Variables.h"
#include "Database.h"

QString gUserName;
QString gModelFamily;
int gLoopIndex = 0;

QSqlDatabase gConnection() {
    return Database::connection();
}

void LoadModelFamily() {
    Database::Query q = Database::exec("SELECT MachineType FROM Machines ORDER BY RowId");
    // With no rows the value stays as it was; a null MachineType gives an empty one.
    if (q.next())
        gModelFamily = q.value(0).isNull() ? QString() : q.value(0).toString();
}
