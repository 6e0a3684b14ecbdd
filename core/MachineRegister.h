#pragma once

#include <QString>
#include <QVariantList>

// The machine register (table Machines). A machine is known by its number's value: "2" and "02" are one
// machine; a number that is no number by its text is known by its text, letter case ignored.
namespace MachineRegister {

// The text a machine number is known by.
QString key(const QString& machineNo);

enum class Saved { Stored, NumberTaken };

// Adds a machine (rowId 0) or changes the row `rowId` to `values`: MachineNo, MachineType, IPAddress,
// PortNo, password, ComPort, dataformat, DataLength, DoorDesc, ConnectMode. Workstations save one at a
// time, so two that save one number at once never both store it: NumberTaken when another row holds the
// number already. A row of an older register that shares its number with another keeps it. Throws AppError,
// also when the row to change was deleted meanwhile. One numbered AppError::LostConnection means that nothing
// was stored: the turn died with its session, or its commit was looked up and not found; a commit whose
// outcome could not be looked up throws kOutcomeUnknown instead.
Saved save(qint64 rowId, const QVariantList& values);

// What the operator is told of a number that another row holds.
QString takenText(const QString& machineNo);
// What the operator is told of a save that was not stored: an add, or a change of the row.
QString notStoredText(const QString& machineNo, bool adding);

} // namespace MachineRegister
