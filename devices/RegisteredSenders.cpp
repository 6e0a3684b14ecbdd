#include "RegisteredSenders.h"

#include "Database.h"
#include "DeviceNumbers.h"
#include "MachineKeys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QScopeGuard>
#include <QSqlQuery>
#include <utility>

namespace {

constexpr qint64 kResolvedMs = 300000; // a host name's addresses are looked up again after this
constexpr int kMaxNames = 256;

struct Resolved {
    QList<QHostAddress> addresses;
    QDeadlineTimer validUntil{0};
    bool pending = false;
};

struct Row {
    QHostAddress address;
    qint32 number = 0;
    RegisteredMachine machine;
};

struct Cache {
    QList<Row> rows;
    QList<Row> lastRead; // the rows of the last look that could read the register
    QDeadlineTimer validUntil{0};
    QHash<QString, Resolved> names; // register rows that hold a host name
    QString unreadable;             // why the last look could not read the register
};

Cache& cache() {
    static Cache c;
    return c;
}

// A host name in the register is looked up in the background (never blocking an event); until its
// answer comes, its machine's events are refused and its terminal keeps them.
QList<QHostAddress> addressesOf(Cache& c, const QString& name) {
    Resolved& r = c.names[name];
    if (r.validUntil.hasExpired() && !r.pending && QCoreApplication::instance()) {
        r.pending = true;
        QHostInfo::lookupHost(name, QCoreApplication::instance(), [name](const QHostInfo& info) {
            Resolved& done = cache().names[name];
            done.pending = false;
            done.addresses = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
            done.validUntil.setRemainingTime(kResolvedMs);
            cache().validUntil.setRemainingTime(0);
        });
    }
    return r.addresses;
}

bool load(Cache& c) {
    c.rows.clear();
    c.unreadable.clear();
    // A register that cannot be read is looked at again a second later, not once an event. Kept only once
    // the read is over: its statement may wait with the windows painting (the connection opened again),
    // and an event judged meanwhile reads the register itself rather than find none of its rows.
    const auto readAgainLater = qScopeGuard([&c] { c.validUntil.setRemainingTime(1000); });
    if (!Database::isOpen()) {
        c.unreadable = QStringLiteral("the database is not open");
        return false;
    }
    try {
        // Read on the window's thread as events come, and again a second later when it cannot be: a table
        // another workstation holds is not waited for longer than a moment.
        const Database::BriefLockWait brief;
        Database::Query q = Database::exec(QStringLiteral(
            "select IPAddress, MachineNo, MachineType, password, ConnectMode, ProofKey, ProofKeyFor from "
            "Machines order by RowId"));
        while (q.next()) {
            // Keys made on another workstation, or before this start.
            MachineKeys::takeStored(q.value(5), q.value(6));
            const QString text = q.value(0).toString().trimmed();
            // By its value, as the links and the key store read it: "44.0" is machine 44.
            const std::optional<qint32> number = WholeNumber(q.value(1).toString());
            if (!number || text.isEmpty())
                continue;
            // A password that is no number is sent as none by the links; here it proves nothing either.
            const RegisteredMachine machine{
                FamilyOfMachineType(q.value(2).toString()), NumericValue(q.value(3).toString()).value_or(0),
                ConnectModeOfText(q.value(4).toString()), q.value(1).toString().trimmed()};
            const QHostAddress address(text);
            if (!address.isNull())
                c.rows.append({address, *number, machine});
            else if (c.names.contains(text) || c.names.size() < kMaxNames)
                for (const QHostAddress& resolved : addressesOf(c, text))
                    c.rows.append({resolved, *number, machine});
        }
    } catch (const AppError& e) {
        // An unreadable register admits nobody.
        c.rows.clear();
        c.unreadable = e.description;
        return false;
    } catch (const std::exception& e) {
        c.rows.clear();
        c.unreadable = QString::fromLocal8Bit(e.what());
        return false;
    }
    // A look made during the read may have found it unreadable.
    c.unreadable.clear();
    c.lastRead = c.rows;
    return true;
}

std::optional<RegisteredMachine> match(const QList<Row>& rows, const QString& address, qint32 machine) {
    const QHostAddress peer(address);
    if (peer.isNull())
        return std::nullopt;
    for (const Row& row : rows)
        if (row.number == machine && row.address.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return row.machine;
    return std::nullopt;
}

// The kept rows, read again when they are old.
const Cache& current() {
    Cache& c = cache();
    if (c.validUntil.hasExpired())
        load(c);
    return c;
}

} // namespace

namespace RegisteredSenders {

std::optional<RegisteredMachine> find(const QString& address, qint32 machine) {
    return match(current().rows, address, machine);
}

bool readable() {
    return current().unreadable.isEmpty();
}

bool registeredAtLastRead(const QString& address, qint32 machine) {
    return match(cache().lastRead, address, machine).has_value();
}

QString unreadable() {
    return cache().unreadable;
}

void refresh() {
    cache().validUntil.setRemainingTime(0);
}

} // namespace RegisteredSenders
