/*
 * Turns rows of the Machines register into MachineRow values and remembers the last row read for
 * each machine, keyed by the open database's name and the trimmed machine number. ReadMachineRow
 * refreshes or drops that memory on every successful query and answers from it only when the
 * connection is lost. KeepMachineRows fills the memory with the whole register, so that it can
 * answer for machines not read before.
 */
#include "MachineRow.h"
#include "Database.h"

#include <QHash>
#include <QSqlRecord>

namespace {

// The order here fixes the value indices rowOf reads, 0 through 9.
const QString kColumns = QStringLiteral(
    "MachineNo, IPAddress, PortNo, password, MachineType, ConnectMode, ComPort, DataLength, ProofKey, "
    "ProofKeyFor");

MachineRow rowOf(const Database::Query& q) {
    MachineRow row;
    row.machineNo = q.value(0).toString();
    row.ipAddress = q.value(1).toString();
    row.portNo = q.value(2).toString();
    row.password = q.value(3).toString().trimmed();
    // A blank or whitespace-only password becomes "0".
    if (row.password.isEmpty())
        row.password = QStringLiteral("0");
    row.machineType = q.value(4).toString();
    row.connectMode = q.value(5).toString();
    row.comPort = q.value(6).toInt();
    row.dataLength = q.value(7).toInt();
    row.proofKey = q.value(8).toString();
    row.proofKeyFor = q.value(9).toString();
    return row;
}

// The rows read last, per database (tests open many in one run) and machine text.
QHash<QString, MachineRow>& lastRead() {
    static QHash<QString, MachineRow> rows;
    return rows;
}

QString keptAs(const QString& machineNo) {
    return Database::connection().databaseName() + QLatin1Char('\n') + machineNo.trimmed();
}

} // namespace

std::optional<MachineRow> ReadMachineRow(const QString& machineNo) {
    const QString key = machineNo.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    std::optional<Database::Query> q;
    try {
        q = Database::exec(
            QStringLiteral("select %1 from Machines where MachineNo = ? order by RowId").arg(kColumns),
            {key});
    } catch (const AppError& e) {
        // Only a lost connection with a remembered row is answered from memory; any other failure,
        // or a machine not read before, is rethrown.
        if (e.number != AppError::LostConnection || !lastRead().contains(keptAs(key)))
            throw;
        return lastRead().value(keptAs(key));
    }
    if (!q->next()) {
        // A machine no longer registered is forgotten, so a later outage does not bring it back.
        lastRead().remove(keptAs(key));
        return std::nullopt;
    }
    const MachineRow row = rowOf(*q);
    lastRead().insert(keptAs(key), row);
    return row;
}

void KeepMachineRows() {
    // Descending RowId order makes the lowest RowId of a number the last one inserted, so it
    // overwrites the others.
    Database::Query q =
        Database::exec(QStringLiteral("select %1 from Machines order by RowId desc").arg(kColumns));
    // The first row of a number wins, as in ReadMachineRow.
    while (q.next())
        lastRead().insert(keptAs(q.value(0).toString()), rowOf(q));
}
