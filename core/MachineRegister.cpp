/*
 * Turns machine numbers into comparison keys, and stores a machine row only after a scan under a
 * table-wide lock finds no other row holding the same key. Whole numbers compare by value and
 * other text trimmed and case-folded. The operator texts repeat the trimmed number as typed.
 */
#include "MachineRegister.h"
#include "AppError.h"
#include "Database.h"
#include "DeviceNumbers.h"
#include "TextCase.h"

#include <QSqlQuery>

namespace MachineRegister {

QString key(const QString& machineNo) {
    const std::optional<qint32> number = WholeNumber(machineNo);
    // A number that parses gives its decimal form, so 02 and 2 share the key 2; other text falls
    // back to its folded form.
    return number ? QString::number(*number) : TextCase::folded(machineNo.trimmed());
}

Saved save(qint64 rowId, const QVariantList& values) {
    const QString number = key(values.value(0).toString());
    // The look for the number and the write are one turn on the register: on SQLite its write lock, on
    // PostgreSQL the table locked against every other write until the commit.
    Database::Transaction turn({QStringLiteral("Machines")});
    bool keeps = false;
    bool taken = false;
    // Every row is read and keyed here, since stored numbers may be written differently (02
    // against 2) and SQL equality would miss the match.
    Database::Query q = Database::exec("SELECT RowId, MachineNo FROM Machines");
    while (q.next()) {
        if (key(q.value(1).toString()) != number)
            continue;
        if (q.value(0).toLongLong() == rowId)
            keeps = true;
        else
            taken = true;
    }
    // A row that already holds its number keeps it even when another row shares that number, so
    // old duplicate rows can still be edited.
    if (taken && !keeps)
        return Saved::NumberTaken;
    if (rowId == 0) {
        Database::exec("INSERT INTO Machines (MachineNo,MachineType,IPAddress,PortNo,password,ComPort,"
                       "dataformat,DataLength,DoorDesc,ConnectMode) VALUES (?,?,?,?,?,?,?,?,?,?)",
                       values);
    } else {
        Database::Query changed =
            Database::exec("UPDATE Machines SET MachineNo=?,MachineType=?,IPAddress=?,PortNo=?,"
                           "password=?,ComPort=?,dataformat=?,DataLength=?,DoorDesc=?,"
                           "ConnectMode=? WHERE RowId=?",
                           QVariantList(values) << rowId);
        // Zero rows means the RowId is gone; throwing here skips the commit below.
        if (changed.numRowsAffected() < 1)
            throw AppError("The machine was not found; it may have been deleted meanwhile.",
                           AppError::StatementFailed, "Machines");
    }
    turn.commit();
    return Saved::Stored;
}

QString takenText(const QString& machineNo) {
    return QStringLiteral("Machine No. ") + machineNo.trimmed() + QStringLiteral(" is registered already.");
}

QString notStoredText(const QString& machineNo, bool adding) {
    return (adding ? QStringLiteral("Machine No. %1 was not stored; Save again.")
                   : QStringLiteral("The changes to Machine No. %1 were not stored; Save again."))
        .arg(machineNo.trimmed());
}

} // namespace MachineRegister
