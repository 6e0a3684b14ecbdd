/*
 * Reads and writes table AccessAuthority through Database::exec, building each column list from
 * the header's slot and gate counts. A row holds a name, then per slot a controler<k> column and
 * gate columns G<k>gate1 to G<k>gate4. Save writes the k-th entry of its list to slot k, and
 * DoorPasses finds a controller by the number its slot holds rather than by position.
 */
#include "AuthorityStore.h"
#include "Database.h"
#include "DeviceNumbers.h"

namespace AuthorityStore {

namespace {

// Slot 2, gate 3 gives the column name G2gate3.
QString gateColumn(int slot, int gate) {
    return QStringLiteral("G%1gate%2").arg(slot).arg(gate);
}

} // namespace

// Only R5-MX counts four gates; any other type, R3-MX included, counts two.
int Controller::gates() const {
    return machineType == QLatin1String("R5-MX") ? 4 : 2;
}

QList<Controller> Controllers() {
    Database::Query q =
        Database::exec(QStringLiteral("select MachineNo, DoorDesc, MachineType from Machines "
                                      "where MachineType = ? or MachineType = ? order by RowId"),
                       {QStringLiteral("R3-MX"), QStringLiteral("R5-MX")});
    QList<Controller> list;
    while (q.next())
        list << Controller{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    return list;
}

QStringList Names() {
    Database::Query q =
        Database::exec(QStringLiteral("select AuthorityName from AccessAuthority order by RowId"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

std::optional<std::pair<QString, GateValues>> Load(const QString& name) {
    // AuthorityName comes first and then 16 gate columns, so gate value i is read at column i + 1;
    // a NULL column leaves that gate without a value. Of several rows with the name, the first by
    // RowId is used.
    QStringList columns{QStringLiteral("AuthorityName")};
    for (int k = 1; k <= kSlots; ++k)
        for (int g = 1; g <= kGates; ++g)
            columns << gateColumn(k, g);
    Database::Query q =
        Database::exec(QStringLiteral("select %1 from AccessAuthority where AuthorityName = ? "
                                      "order by RowId")
                           .arg(columns.join(QStringLiteral(", "))),
                       {name});
    if (!q.next())
        return std::nullopt;
    GateValues gates;
    for (int i = 0; i < kSlots * kGates; ++i) {
        const QVariant v = q.value(i + 1);
        if (!v.isNull())
            gates[size_t(i)] = v.toInt();
    }
    return std::make_pair(q.value(0).toString(), gates);
}

void Save(const QString& name, const QList<SlotValues>& slotList) {
    QStringList columns{QStringLiteral("AuthorityName")};
    QVariantList values{name};
    // Slots and gates beyond four are ignored. Two slots with 2 and 4 gates give name + (1 + 2) +
    // (1 + 4) = 9 columns and one placeholder each; unlisted gate columns are left out of the
    // insert.
    for (int k = 1; k <= qMin(int(slotList.size()), kSlots); ++k) {
        const SlotValues& s = slotList[k - 1];
        columns << QStringLiteral("controler%1").arg(k);
        values << ControllerText(s.controller);
        for (int g = 1; g <= qMin(int(s.gates.size()), kGates); ++g) {
            columns << gateColumn(k, g);
            values << s.gates[g - 1];
        }
    }
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    // Remove and the insert run inside one transaction that is committed only after the insert; if
    // either throws, commit is never reached.
    Database::Transaction t({QStringLiteral("AccessAuthority")});
    Remove(name);
    Database::exec(QStringLiteral("insert into AccessAuthority (%1) values (%2)")
                       .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                   values);
    t.commit();
}

void Remove(const QString& name) {
    Database::exec(QStringLiteral("delete from AccessAuthority where AuthorityName = ?"), {name});
}

std::optional<std::array<qint32, kGates>> DoorPasses(qint32 machine, const QString& cardNo) {
    // Slots are filled by position, so the controller is found by the number its slot holds.
    QStringList columns;
    for (int k = 1; k <= kReadSlots; ++k) {
        columns << QStringLiteral("controler%1").arg(k);
        for (int g = 1; g <= kGates; ++g)
            columns << gateColumn(k, g);
    }
    Database::Query q = Database::exec(QStringLiteral("select %1 from AccessAuthority where AuthorityName in "
                                                      "(select AuthorityName from EmpMast where CardNo = ?) "
                                                      "order by RowId")
                                           .arg(columns.join(QStringLiteral(", "))),
                                       {cardNo.trimmed()});
    // Each slot reads as five columns, the controller then four gates, so slot index k starts at 5
    // * k, e.g. the second slot at column 5.
    constexpr int kSlotColumns = 1 + kGates;
    while (q.next()) {
        for (int k = 0; k < kReadSlots; ++k) {
            const int first = k * kSlotColumns;
            // A controller text that WholeNumber does not read as a number never matches. The
            // first matching slot of the first row by RowId wins.
            if (WholeNumber(q.value(first).toString().trimmed()) != machine)
                continue;
            std::array<qint32, kGates> doors{};
            for (int g = 0; g < kGates; ++g)
                doors[size_t(g)] = q.value(first + 1 + g).toInt(); // an empty gate is 0, a shut door
            return doors;
        }
    }
    return std::nullopt;
}

QString ControllerText(const QString& machineNo) {
    const std::optional<qint32> n = WholeNumber(machineNo.trimmed());
    // Texts that WholeNumber reads are written through QString::number, in the form DoorPasses
    // compares; other texts are kept trimmed.
    return n ? QString::number(*n) : machineNo.trimmed();
}

} // namespace AuthorityStore
