#include "RegisteredSenders.h"

#include "Database.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QSqlQuery>
#include <utility>

namespace {

struct Cache {
    QList<std::pair<QHostAddress, qint32>> rows;
    QDeadlineTimer validUntil{0};
};

Cache& cache() {
    static Cache c;
    return c;
}

bool load(Cache& c) {
    c.rows.clear();
    if (!Database::isOpen())
        return false;
    try {
        QSqlQuery q =
            Database::exec(QStringLiteral("select IPAddress, MachineNo from Machines order by RowId"));
        while (q.next()) {
            const QHostAddress address(q.value(0).toString().trimmed());
            bool ok = false;
            const qint32 number = q.value(1).toString().trimmed().toInt(&ok);
            if (!address.isNull() && ok)
                c.rows.append({address, number});
        }
    } catch (...) {
        // An unreadable register admits nobody.
        c.rows.clear();
        return false;
    }
    c.validUntil.setRemainingTime(1000);
    return true;
}

} // namespace

namespace RegisteredSenders {

bool contains(const QString& address, qint32 machine) {
    Cache& c = cache();
    if (c.validUntil.hasExpired() && !load(c))
        return false;
    const QHostAddress peer(address);
    if (peer.isNull())
        return false;
    for (const auto& [registered, number] : std::as_const(c.rows))
        if (number == machine && registered.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

void refresh() {
    cache().validUntil.setRemainingTime(0);
}

} // namespace RegisteredSenders
