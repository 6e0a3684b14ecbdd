#include "MachineRow.h"
#include "Database.h"

#include <QSqlRecord>

std::optional<MachineRow> ReadMachineRow(const QString& machineNo) {
    const QString key = machineNo.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    QSqlQuery q =
        Database::exec(QStringLiteral("select MachineNo, IPAddress, PortNo, password, MachineType, "
                                      "ConnectMode, ComPort, DataLength, ProofKey, ProofKeyFor from "
                                      "Machines where "
                                      "MachineNo = ? order by RowId"),
                       {key});
    if (!q.next())
        return std::nullopt;
    MachineRow row;
    row.machineNo = q.value(0).toString();
    row.ipAddress = q.value(1).toString();
    row.portNo = q.value(2).toString();
    row.password = q.value(3).toString().trimmed();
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
