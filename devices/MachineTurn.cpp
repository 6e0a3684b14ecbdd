#include "MachineTurn.h"
#include "AppError.h"
#include "Database.h"
#include "MachineRegister.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The class of the advisory locks that stand for machines (the schema's lock is another).
constexpr int kMachineLockClass = 7005002;

struct Holders {
    int shared = 0;
    int unlocked = 0; // of them, granted without the database: no lock to take again
    bool alone = false;
};

// Each time the database refused a turn on the program's connection (tests).
std::function<void()>& refusedHook() {
    static std::function<void()> hook;
    return hook;
}

// How often a lock found free after a refusal is asked for again before it is judged another's.
constexpr int kAskAgainWhenFree = 3;

// Who holds which machine within this program, per connection and machine.
QHash<QString, Holders>& holders() {
    static QHash<QString, Holders> record;
    return record;
}

// The result of a lock function for one machine; none when the database could not be asked. On the
// program's connection a lost connection is opened again to ask.
std::optional<bool> ask(const QSqlDatabase& db, const char* function, const QString& machine) {
    try {
        Database::Query q = Database::exec(db,
                                           QStringLiteral("SELECT %1(%2, hashtext(CAST(? AS text)))")
                                               .arg(QLatin1String(function))
                                               .arg(kMachineLockClass),
                                           {machine});
        if (q.next())
            return q.value(0).toBool();
    } catch (const AppError&) {
    }
    return std::nullopt;
}

// The program's connection was opened again: the locks of the turns its windows hold died with the old
// session and are taken again, so that other workstations stay out from now on.
void retakeTurns() {
    const QString prefix = Database::connection().connectionName() + QLatin1Char('\n');
    for (auto it = holders().cbegin(); it != holders().cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString machine = it.key().mid(prefix.size());
        if (it->alone)
            ask(Database::connection(), "pg_try_advisory_lock", machine);
        for (int i = 0; i < it->shared - it->unlocked; ++i)
            ask(Database::connection(), "pg_try_advisory_lock_shared", machine);
    }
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
    // On SQLite (one workstation) the program's own record is the turn.
    if (m_db.driverName() == QLatin1String("QPSQL")) {
        static const bool hooked = [] {
            Database::setReopenHook(&holders(), retakeTurns);
            return true;
        }();
        Q_UNUSED(hooked);
        m_asked.start();
        const std::optional<bool> taken = askedAgainWhenFree(
            [this, kind] {
                return ask(m_db, kind == Kind::Alone ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared",
                           m_machine);
            },
            nullptr);
        m_session = Database::generation();
        m_held = taken.value_or(false);
        m_unreachable = !taken;
        m_granted = m_held || (m_unreachable && kind == Kind::KeepsEnabled);
        if (!m_granted)
            return;
    }
    Holders& h = holders()[recordKey()];
    if (kind == Kind::Alone)
        h.alone = true;
    else
        ++h.shared;
    if (m_unreachable)
        ++h.unlocked;
    m_recorded = true;
}

MachineTurn::~MachineTurn() {
    // A lock of a session that is gone went with it; none is asked for again to be given back.
    if (m_held && m_db.isOpen())
        ask(m_db, m_kind == Kind::Alone ? "pg_advisory_unlock" : "pg_advisory_unlock_shared", m_machine);
    if (m_recorded)
        unrecord();
}

bool MachineTurn::unbroken() const {
    if (!m_granted || m_unreachable)
        return false;
    if (!m_held)
        return true;
    const auto sameSession = [this] {
        return m_db.connectionName() != Database::connection().connectionName() ||
               Database::generation() == m_session;
    };
    // A round trip only when the session may have ended unseen: requests to a terminal come a few
    // milliseconds apart, and one question to the server each would cost more than the request.
    if (!sameSession())
        return false;
    if (!Database::mayHaveEnded(m_db, m_asked))
        return true;
    // Asking finds a session that ended meanwhile (and opens a new one).
    QElapsedTimer asking;
    asking.start();
    try {
        Database::exec(m_db, QStringLiteral("SELECT 1"));
    } catch (const AppError&) {
        return false;
    }
    if (!sameSession())
        return false;
    m_asked = asking;
    return true;
}

std::optional<bool> MachineTurn::heldNow() const {
    if (!m_granted || m_unreachable)
        return false;
    if (!m_held)
        return true;
    try {
        Database::Query q = Database::exec(m_db, QStringLiteral("SELECT ") + heldHere(), heldHereBinds());
        if (q.next())
            return q.value(0).toBool();
    } catch (const AppError&) {
    }
    return std::nullopt;
}

std::optional<MachineTurn::HeldBy> MachineTurn::takeAgain() {
    m_heldByFormerSession = false;
    std::optional<bool> held;
    bool holdersUnknown = false;
    if (!m_granted || m_unreachable || !m_held) {
        held = heldNow();
    } else {
        // One statement: a session opened again on the way takes the turn again itself, and it is not taken
        // twice.
        held = askedAgainWhenFree(
            [this]() -> std::optional<bool> {
                try {
                    Database::Query q = Database::exec(
                        m_db,
                        QStringLiteral(
                            "SELECT CASE WHEN %1 THEN true ELSE %2(%3, hashtext(CAST(? AS text))) END")
                            .arg(heldHere(),
                                 QLatin1String(m_kind == Kind::Alone ? "pg_try_advisory_lock"
                                                                     : "pg_try_advisory_lock_shared"))
                            .arg(kMachineLockClass),
                        heldHereBinds() + QVariantList{m_machine});
                    if (q.next())
                        return q.value(0).toBool();
                } catch (const AppError&) {
                }
                return std::nullopt;
            },
            &holdersUnknown);
    }
    if (!held || holdersUnknown)
        return std::nullopt;
    return *held ? HeldBy::This : m_heldByFormerSession ? HeldBy::FormerSession : HeldBy::Other;
}

std::optional<bool> MachineTurn::askedAgainWhenFree(const std::function<std::optional<bool>()>& lock,
                                                    bool* holdersUnknown) {
    m_heldByFormerSession = false;
    // Only the program's own session knows a former one of its own.
    const bool program = m_db.driverName() == QLatin1String("QPSQL") &&
                         m_db.connectionName() == Database::connection().connectionName();
    for (int asked = 0;; ++asked) {
        const std::optional<bool> granted = lock();
        if (!granted || *granted || !program)
            return granted;
        if (refusedHook())
            refusedHook()();
        // A holder that ended between the two questions (this workstation's former session, which the server
        // ends at last) left the machine free: it is no other workstation's.
        Database::LockHolders holders = Database::LockHolders::Other;
        try {
            holders = Database::lockHolders(machineLock(), {kMachineLockClass, m_machine});
        } catch (const AppError&) {
            if (holdersUnknown)
                *holdersUnknown = true;
            return granted;
        }
        m_heldByFormerSession = holders == Database::LockHolders::FormerSession;
        if (holders != Database::LockHolders::None || asked + 1 == kAskAgainWhenFree)
            return granted;
    }
}

void MachineTurn::setRefusedHook(std::function<void()> hook) {
    refusedHook() = std::move(hook);
}

// An advisory lock on two keys shows its first in classid, the bits of its second in objid.
QString MachineTurn::machineLock() {
    return QStringLiteral("l.locktype = 'advisory' AND l.objsubid = 2 AND l.classid::bigint = ? AND "
                          "l.objid::bigint = (CAST(hashtext(CAST(? AS text)) AS bigint) & 4294967295)");
}

QString MachineTurn::heldHere() {
    return QStringLiteral("EXISTS (SELECT 1 FROM pg_locks l WHERE l.granted AND l.pid = pg_backend_pid() AND "
                          "l.mode = ? AND ") +
           machineLock() + QLatin1Char(')');
}

QVariantList MachineTurn::heldHereBinds() const {
    return {m_kind == Kind::Alone ? QStringLiteral("ExclusiveLock") : QStringLiteral("ShareLock"),
            kMachineLockClass, m_machine};
}

void MachineTurn::unrecord() {
    const QString k = recordKey();
    Holders& h = holders()[k];
    if (m_kind == Kind::Alone)
        h.alone = false;
    else
        --h.shared;
    if (m_unreachable)
        --h.unlocked;
    if (h.shared == 0 && !h.alone)
        holders().remove(k);
    m_recorded = false;
}

QString MachineTurn::key(const QString& machineNo) {
    return MachineRegister::key(machineNo);
}

QString MachineTurn::recordKey() const {
    return m_db.connectionName() + QLatin1Char('\n') + m_machine;
}
