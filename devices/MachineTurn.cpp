#include "MachineTurn.h"
#include "Database.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// The class of the advisory locks that stand for machines (the schema's lock is another).
constexpr int kMachineLockClass = 7005002;

} // namespace

MachineTurn::MachineTurn(const QString& machineNo, Kind kind)
    : MachineTurn(machineNo, kind, Database::connection()) {}

MachineTurn::MachineTurn(const QString& machineNo, Kind kind, const QSqlDatabase& db)
    : m_db(db), m_machine(machineNo.trimmed()), m_kind(kind) {
    if (m_machine.isEmpty() || !m_db.isOpen() || m_db.driverName() != QLatin1String("QPSQL"))
        return;
    const std::optional<bool> taken =
        ask(kind == Kind::Alone ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared");
    m_held = taken.value_or(false);
    // An unreachable database cannot keep a door from opening, but an erase goes ahead only when it knows.
    m_granted = taken ? *taken : kind == Kind::Shared;
}

MachineTurn::~MachineTurn() {
    if (m_held)
        ask(m_kind == Kind::Alone ? "pg_advisory_unlock" : "pg_advisory_unlock_shared");
}

std::optional<bool> MachineTurn::ask(const char* function) {
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT %1(%2, hashtext(lower(CAST(? AS text))))")
                       .arg(QLatin1String(function))
                       .arg(kMachineLockClass)))
        return std::nullopt;
    q.addBindValue(m_machine);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toBool();
}
