#pragma once

#include <QString>
#include <optional>

// The fields of one registered machine that device windows show; a missing value reads as empty (0).
struct MachineRow {
    QString machineNo;
    QString ipAddress;
    QString portNo;
    QString password; // trimmed; "0" when empty
    QString machineType;
    QString connectMode;
    int comPort = 0;
    int dataLength = 0;
    QString proofKey = {}, proofKeyFor = {}; // the machine's stored proof key and what it was made for
};

// The row of Machines whose MachineNo is the trimmed text (letter case ignored); none when the text is
// empty or there is no such row. While the database cannot be reached, the row read last in this run, so
// that a machine's doors can still be worked. Throws AppError when the query fails otherwise.
std::optional<MachineRow> ReadMachineRow(const QString& machineNo);
// Keeps every row of the register for ReadMachineRow's use while the database cannot be reached. Throws
// AppError when the query fails.
void KeepMachineRows();
