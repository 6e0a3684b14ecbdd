#include "MachineTurn.h"
#include "Database.h"
#include "DeviceNumbers.h"
#include "TextCase.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The class of the advisory locks that stand for machines (the schema's lock is another).
constexpr int kMachineLockClass = 7005002;

struct Holders {
    int shared = 0;
    bool alone = false;
};

// Who holds which machine within this program, per connection and machine.
QHash<QString, Holders>& holders() {
    static QHash<QString, Holders> record;
    return record;
}

} // namespace

MachineTurn::MachineTurn(const QString& machineNo, Kind kind)
    : MachineTurn(machineNo, kind, Database::connection()) {}

MachineTurn::MachineTurn(const QString& machineNo, Kind kind, const QSqlDatabase& db)
    : m_db(db), m_machine(key(machineNo)), m_kind(kind) {
    if (m_machine.isEmpty())
        return;
    const Holders now = holders().value(recordKey());
    if (now.alone || (kind == Kind::Alone && now.shared > 0)) {
        m_granted = false;
        m_refusedWithin = true;
        return;
    }
    Holders& h = holders()[recordKey()];
    if (kind == Kind::Alone)
        h.alone = true;
    else
        ++h.shared;
    m_recorded = true;
    if (!m_db.isOpen() || m_db.driverName() != QLatin1String("QPSQL"))
        return;
    const std::optional<bool> taken =
        ask(kind == Kind::Alone ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared");
    m_held = taken.value_or(false);
    // An unreachable database cannot keep a door from opening, but an erase goes ahead only when it knows.
    m_granted = taken ? *taken : kind == Kind::Shared;
    if (!m_granted)
        unrecord();
}

MachineTurn::~MachineTurn() {
    if (m_held)
        ask(m_kind == Kind::Alone ? "pg_advisory_unlock" : "pg_advisory_unlock_shared");
    if (m_recorded)
        unrecord();
}

void MachineTurn::unrecord() {
    const QString k = recordKey();
    Holders& h = holders()[k];
    if (m_kind == Kind::Alone)
        h.alone = false;
    else
        --h.shared;
    if (h.shared == 0 && !h.alone)
        holders().remove(k);
    m_recorded = false;
}

QString MachineTurn::key(const QString& machineNo) {
    const std::optional<qint32> number = WholeNumber(machineNo);
    return number ? QString::number(*number) : TextCase::folded(machineNo.trimmed());
}

QString MachineTurn::recordKey() const {
    return m_db.connectionName() + QLatin1Char('\n') + m_machine;
}

std::optional<bool> MachineTurn::ask(const char* function) {
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT %1(%2, hashtext(CAST(? AS text)))")
                       .arg(QLatin1String(function))
                       .arg(kMachineLockClass)))
        return std::nullopt;
    q.addBindValue(m_machine);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toBool();
}
