#include "Database.h"
#include "ChangeOutcome.h"
#include "DatabaseWatch.h"
#include "EventWait.h"
#include "OwnerOnly.h"
#include "PasswordHash.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "ServerWatch.h"
#include "TextCase.h"
#include "TransactionWatch.h"
#include "WalCheckpointer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sqlite3.h>
#include <utility>

namespace Database {

namespace {

const char* kConnectionName = "gConnection";
Engine g_engine = Engine::SQLite;
// The wait for data held elsewhere in force on the program's connection, and on each session opened for it.
int g_lockWaitMs = kLockWaitMs;
// The program's own commits never copy the log into the database file (the checkpointer does); this many
// pages of log (4 KiB each) make them do it anyway, should the checkpointer fall behind.
constexpr int kWalPagesBeforeOwnCheckpoint = 25000;
std::unique_ptr<WalCheckpointer> g_checkpointer;
// A PostgreSQL connection lost (server restarted, session ended, link dead) is opened again with these.
std::optional<ProgramSettings> g_settings;
quint64 g_generation = 0;

// Keepalive probes and a limit on unacknowledged data, so that a peer gone silent (a link that died
// without closing) is noticed within about the peer timeout. The server side matters most: only when it
// ends the session are the session's locks (the machines' turns) free for the other workstations.
struct PeerWatch {
    int idle;     // seconds without traffic before the first probe
    int interval; // seconds between probes
    int count;    // probes unanswered before the link counts as dead
    int userTimeoutMs;
};
PeerWatch peerWatch(int t) {
    return {qMax(1, t / 3), qMax(1, t / 6), 4, t * 1000};
}
void stopCheckpointer() {
    g_checkpointer.reset();
}

// The watch the current step runs under, if any.
const Watch* g_innermostWatch = nullptr;

// Runs a step that waits on the server under the watch, when it runs on the program's connection.
template <typename Step> auto watched(const QSqlDatabase& db, Step&& step) {
    std::optional<Watch> watch;
    if (db.connectionName() == QLatin1String(kConnectionName))
        watch.emplace();
    return step();
}

QStringList schemaStatements(Engine engine) {
    QFile f(engine == Engine::SQLite ? ":/db/sqlite.sql" : ":/db/postgres.sql");
    if (!f.open(QIODevice::ReadOnly))
        throw AppError("The database schema is missing from the program.", OpenFailed, "Database");
    QStringList statements;
    QString current;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.trimmed().startsWith("--"))
            continue;
        current += line + '\n';
        if (line.trimmed().endsWith(';')) {
            statements << current.trimmed().chopped(1);
            current.clear();
        }
    }
    return statements;
}

bool hasTables(QSqlDatabase& db) {
    for (const QString& t : watched(db, [&] { return db.tables(); }))
        if (t.compare("mstuser", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void createSchema(const ProgramSettings& settings, const QString& passwordHash) {
    for (const QString& statement : schemaStatements(g_engine))
        exec(statement);
    exec("INSERT INTO mstuser (Userid, UserPassword) VALUES (?, ?)", {settings.initialUser, passwordHash});
    exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {QStringLiteral("txt")});
}

// The switch needs the database to itself: programs opening one new database together are refused it
// (without the busy wait) while another one holds it; one of them makes it, the others find it made.
void useWriteAheadLog() {
    QDeadlineTimer deadline(kLockWaitMs);
    while (scalar("PRAGMA journal_mode").toString().compare("wal", Qt::CaseInsensitive) != 0) {
        try {
            exec("PRAGMA journal_mode = WAL");
        } catch (const AppError&) {
            if (deadline.hasExpired())
                throw;
            QThread::msleep(20);
        }
    }
}

bool hasIndex(const QString& name) {
    const QString sql =
        g_engine == Engine::SQLite
            ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)"
            : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = lower(?)";
    return scalar(sql, {name}).toInt() > 0;
}

struct Folded {
    qint64 punches = 0; // punches that were stored more than once
    qint64 copies = 0;  // their later copies, removed
};

// Deletes the later copies of rows that agree on the key's columns (all of them set: rows with a NULL in
// the key never clash); the first stored row stays, as the download's duplicate test would have kept it.
Folded foldDuplicates(const QString& table, const QStringList& columns) {
    const QString key = columns.join(", ");
    const QString set = columns.join(" IS NOT NULL AND ") + " IS NOT NULL";
    Folded folded;
    folded.punches = scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %3 GROUP BY %2 "
                                           "HAVING COUNT(*) > 1) AS repeated")
                                .arg(table, key, set))
                         .toLongLong();
    if (folded.punches == 0)
        return folded;
    Query q = exec(QStringLiteral("DELETE FROM %1 WHERE RowId IN (SELECT RowId FROM (SELECT RowId, "
                                  "ROW_NUMBER() OVER (PARTITION BY %2 ORDER BY RowId) AS n FROM %1 "
                                  "WHERE %3) AS copies WHERE n > 1)")
                       .arg(table, key, set));
    folded.copies = q.numRowsAffected();
    return folded;
}

// The functions a database made by an earlier version lacks or holds in another text (what a refusal says),
// made as this version has them, and the triggers it lacks.
void addMissingTriggers() {
    static const QRegularExpression function(R"(^CREATE OR REPLACE FUNCTION (\w+)\(.*? AS \$\$(.*)\$\$$)",
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression trigger(R"(^CREATE TRIGGER (\w+) BEFORE [\w ]+? ON (\w+) )");
    for (const QString& statement : schemaStatements(g_engine)) {
        if (const QRegularExpressionMatch f = function.match(statement); f.hasMatch()) {
            if (scalar("SELECT COUNT(*) FROM pg_proc WHERE proname = lower(?) AND prosrc = ?",
                       {f.captured(1), f.captured(2)})
                    .toInt() == 0)
                exec(statement);
            continue;
        }
        const QRegularExpressionMatch m = trigger.match(statement);
        if (m.hasMatch() && scalar("SELECT COUNT(*) FROM pg_trigger WHERE tgrelid = to_regclass(?) AND "
                                   "tgname = lower(?)",
                                   {m.captured(2), m.captured(1)})
                                    .toInt() == 0)
            exec(statement);
    }
}

// A database made by an earlier version gets the columns and indexes added since. A unique key that is
// new to it first folds the copies stored before the key existed; the old indexes that the keys replace go.
QStringList upgradeSchema() {
    static const QRegularExpression index(
        R"(^CREATE (UNIQUE )?INDEX IF NOT EXISTS (\w+) ON (\w+) \(([^)]*)\)( WHERE .*)?$)");
    static const QRegularExpression table(R"(^CREATE TABLE (\w+) \()");
    QSqlDatabase db = connection();
    const QStringList tables = watched(db, [&] { return db.tables(); });
    QStringList created;
    for (const QString& statement : schemaStatements(g_engine)) {
        const QRegularExpressionMatch m = table.match(statement);
        if (m.hasMatch() && !tables.contains(m.captured(1), Qt::CaseInsensitive)) {
            exec(statement);
            created << m.captured(1);
        }
    }
    // Earlier versions sent times as moments: the live events stored so far may be shifted by the zones.
    if (created.contains(QLatin1String("ZoneShiftedRows")))
        exec("INSERT INTO ZoneShiftedRows (TableName, LastRowId, LastTime) SELECT 'data', (SELECT MAX(RowId) "
             "FROM data), (SELECT MAX(vdatetime) FROM data) WHERE EXISTS (SELECT 1 FROM data)");
    static const struct {
        const char* table;
        const char* column;
        const char* type;
    } addedColumns[] = {{"data", "ETime", "TEXT"},        {"data", "VerifyCode", "INTEGER"},
                        {"data", "InOutCode", "INTEGER"}, {"data", "EventNo", "TEXT"},
                        {"Machines", "ProofKey", "TEXT"}, {"Machines", "ProofKeyFor", "TEXT"}};
    for (const auto& c : addedColumns)
        if (!hasColumn(QLatin1String(c.table), QLatin1String(c.column)))
            exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                     .arg(QLatin1String(c.table), QLatin1String(c.column), QLatin1String(c.type)));
    QStringList notices;
    for (const QString& statement : schemaStatements(g_engine)) {
        const QRegularExpressionMatch m = index.match(statement);
        if (!m.hasMatch() || hasIndex(m.captured(2)))
            continue;
        const QString table = m.captured(3);
        const Folded folded = m.hasCaptured(1) ? foldDuplicates(table, m.captured(4).split(", ")) : Folded();
        if (folded.copies > 0)
            notices << QStringLiteral(
                           "%1 held %2 punches more than once; their %3 later copies were removed, "
                           "so that each punch is stored once.")
                           .arg(table)
                           .arg(folded.punches)
                           .arg(folded.copies);
        exec(statement);
    }
    for (const char* replaced : {"EmpAttendance_punch", "RealSvr_card_day", "EmpAttendance_one_punch",
                                 "RealSvr_day", "RealSvr_punch", "data_event"})
        if (hasIndex(replaced))
            exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(replaced)));
    addMissingTriggers();
    return notices;
}

// SQLite files record in user_version which case rule their text keys are indexed under; files indexed
// under the older ASCII-only rule have their keys rebuilt once.
constexpr int kTextCaseVersion = 1;

void adoptTextCase(bool fresh) {
    if (!fresh && scalar("PRAGMA user_version").toInt() >= kTextCaseVersion)
        return;
    if (!fresh) {
        try {
            exec("REINDEX NOCASE");
        } catch (const AppError& e) {
            throw AppError("The text keys could not be rebuilt to ignore the case of every letter; two "
                           "keys that differ only in case must be told apart first. " +
                               e.description,
                           OpenFailed, "Database");
        }
    }
    exec(QString("PRAGMA user_version = %1").arg(kTextCaseVersion));
}

const char* const kPreparedElsewhere =
    "The database is being prepared by another workstation. Portavo starts as soon as it is done.";

// Waits its turn at the schema while another workstation prepares it, which takes a while when an older
// database is brought up to date; the caller is told, and called on about ten times a second meanwhile.
void takeSchemaTurn(const WaitNotice& waiting) {
    const QString tryLock = QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(SchemaLock);
    if (scalar(tryLock).toBool())
        return;
    if (!waiting) {
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLock));
        return;
    }
    do {
        waiting(QLatin1String(kPreparedElsewhere));
        QThread::msleep(100);
    } while (!scalar(tryLock).toBool());
    waiting(QString());
}

// SQLite's write lock is the turn at the schema. While the database holds no schema yet, the workstation
// that holds the lock is making it, on a loaded computer for longer than the lock wait: it is waited for as
// long as it takes, as on PostgreSQL, and the caller told meanwhile. Any other holder gets the lock wait.
std::unique_ptr<Transaction> takeSqliteSchemaTurn(QSqlDatabase& db, const WaitNotice& waiting) {
    std::unique_ptr<Transaction> tx;
    bool told = false;
    while (!tx && !hasTables(db)) {
        try {
            const BriefLockWait brief;
            tx = std::make_unique<Transaction>();
        } catch (const AppError& e) {
            if (!e.dataBusy)
                throw;
            if (waiting) {
                waiting(QLatin1String(kPreparedElsewhere));
                told = true;
            }
        }
    }
    if (told)
        waiting(QString());
    return tx ? std::move(tx) : std::make_unique<Transaction>();
}

// Workstations starting together on one database take turns: the first creates (or upgrades) the schema,
// the others find it done. SQLite's write lock and a PostgreSQL advisory lock, each released with the
// transaction, serialise them.
QStringList prepareSchema(const ProgramSettings& settings, const WaitNotice& waiting) {
    QSqlDatabase db = connection();
    // The first operator's password is hashed before the turn is taken where the database looks new: the
    // hash takes a tenth of a second alone, seconds under load, and the other workstations would wait for it.
    const QString firstHash = hasTables(db) ? QString() : PasswordHash::hash(settings.initialPassword);
    const std::unique_ptr<Transaction> tx =
        g_engine == Engine::SQLite ? takeSqliteSchemaTurn(db, waiting) : std::make_unique<Transaction>();
    if (g_engine == Engine::PostgreSQL) {
        // Another workstation's upgrade is waited for as long as it takes, as the start-up says.
        exec("SET LOCAL lock_timeout = 0");
        takeSchemaTurn(waiting);
    }
    const bool fresh = !hasTables(db);
    if (fresh)
        createSchema(settings,
                     firstHash.isEmpty() ? PasswordHash::hash(settings.initialPassword) : firstHash);
    if (g_engine == Engine::SQLite)
        adoptTextCase(fresh);
    QStringList notices = fresh ? QStringList() : upgradeSchema();
    tx->commit();
    // The first operator's password leaves portavo.ini once that operator is stored. A removal the disk cut
    // short is tried again at each start while operators exist, rather than leaving the password there for
    // good; it does not stop the start.
    if (fresh || scalar("SELECT COUNT(*) FROM mstuser").toLongLong() > 0) {
        try {
            ProgramSettings::forgetInitialPassword();
        } catch (const AppError& e) {
            notices << e.description +
                           QStringLiteral(" It still holds the first operator's password (initial_password), "
                                          "which the next start removes.");
        }
    }
    return notices;
}

AppError lostError(const QString& description) {
    return AppError(description, AppError::LostConnection, "Database");
}

AppError unreachable(const QString& reason) {
    return lostError(QStringLiteral("The database server cannot be reached: ") + reason);
}

// A PostgreSQL connection in libpq's terms; null for any other.
PGconn* pgHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver names libpq's type by its struct.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// The program's PostgreSQL connection in libpq's terms, for the watch; null for any other connection.
void* watchedHandle(const QSqlDatabase& db) {
    if (g_engine != Engine::PostgreSQL || db.connectionName() != QLatin1String(kConnectionName))
        return nullptr;
    return pgHandle(db);
}

// Runs one statement on the given connection as it is; throws AppError on failure. `sent` is set once the
// statement itself goes to the server: a failed prepare ran nothing.
Query runAsIs(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, bool* sent) {
    Query q(db);
    // Statements without values run directly: PostgreSQL cannot prepare schema statements.
    if (binds.isEmpty()) {
        if (sent)
            *sent = true;
        if (!q.exec(sql))
            throw errorOf(q.lastError(), QStringLiteral("Database"), sql);
        return q;
    }
    if (!q.prepare(sql))
        throw errorOf(q.lastError(), QStringLiteral("Database"), sql);
    bindAll(q, binds);
    if (sent)
        *sent = true;
    if (!q.exec())
        throw errorOf(q.lastError(), QStringLiteral("Database"), sql);
    return q;
}

// Runs one statement on the given connection as it is; throws AppError on failure.
Query run(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, bool* sent = nullptr) {
    return watched(db, [&] { return runAsIs(db, sql, binds, sent); });
}

// The server's session of the program's PostgreSQL connection, told apart from a later one of the same
// process number by its start: the moment as seconds of the epoch, in full, as the server gives them. As a
// time of day it would read in the asking session's zone, which a change of the database's or the role's
// zone makes another for the next session.
struct SessionId {
    qint64 pid = 0;
    QString started;
};
SessionId g_session;
// Each commit on PostgreSQL writes this program's mark in its transaction, so that a commit whose answer was
// lost can be looked up on the next session.
QString g_markOwner;
qint64 g_lastMark = 0;
// The last commit whose outcome was unknown, until the server is asked about it; those asked since, and
// whether they ran.
qint64 g_unknownMark = 0;
QHash<qint64, bool> g_askedMarks;
std::optional<Query> g_markStatement;

// Opens the connection and sets what its session holds from the start: SQLite's foreign keys, the
// server's side of PostgreSQL's peer watch. At the open and at every reopen.
void startSession(QSqlDatabase& db, const ProgramSettings& settings) {
    if (!db.open())
        throw AppError(db.lastError().text(), OpenFailed, "Database");
    ++g_generation;
    if (g_engine == Engine::SQLite) {
        run(db, "PRAGMA foreign_keys = ON", {});
        return;
    }
    // Without this mark the database takes no rows into data, RealSvr and EmpAttendance, and no commit
    // mark (CommitMarks, which the open and every commit write), as from an earlier version.
    run(db, "SELECT set_config('portavo.wall_clock', 'on', false)", {});
    const PeerWatch w = peerWatch(settings.peerTimeoutSeconds);
    const std::pair<const char*, int> sessionSettings[] = {{"lock_timeout", g_lockWaitMs},
                                                           {"tcp_keepalives_idle", w.idle},
                                                           {"tcp_keepalives_interval", w.interval},
                                                           {"tcp_keepalives_count", w.count},
                                                           {"tcp_user_timeout", w.userTimeoutMs}};
    for (const auto& [name, value] : sessionSettings)
        run(db, "SELECT set_config(?, ?, false)", {QString::fromLatin1(name), QString::number(value)});
    Query self = run(db,
                     "SELECT pid, extract(epoch FROM backend_start)::text FROM pg_stat_activity WHERE pid = "
                     "pg_backend_pid()",
                     {});
    g_session = self.next() ? SessionId{self.value(0).toLongLong(), self.value(1).toString()} : SessionId{};
}

bool g_inTransaction = false;

// While the connection, opened again, waits for its former session to end: the windows paint, and nothing
// may run on the new session yet. A statement that comes in meanwhile (work the wait let through) fails as
// one on a lost connection does.
bool g_openingAgain = false;
void refuseWhileOpeningAgain() {
    if (g_openingAgain)
        throw lostError(
            QStringLiteral("The connection to the database is being opened again; nothing runs on "
                           "it until its former session has ended."));
}

// Callbacks of their owners for one kind of moment, one per owner.
class Hooks {
public:
    void set(const void* owner, std::function<void()> hook) {
        if (hook)
            m_hooks.insert(owner, std::move(hook));
        else
            m_hooks.remove(owner);
    }
    // Runs each, from a copy: a hook may add or remove hooks. A hook reports its own failures.
    void run() const {
        const auto hooks = m_hooks;
        for (const auto& hook : hooks) {
            try {
                hook();
            } catch (...) {
            }
        }
    }

private:
    QHash<const void*, std::function<void()>> m_hooks;
};

Hooks& reopenHooks() {
    static Hooks hooks;
    return hooks;
}

Hooks& sessionGoneHooks() {
    static Hooks hooks;
    return hooks;
}

// While it lives, the driver's warning that it cannot release a statement is dropped: a statement of a
// session that is gone has nothing left to release, and the driver, finding no connection, says so of each.
class ReleaseWarningsDropped {
public:
    ReleaseWarningsDropped() { s_before = qInstallMessageHandler(&pass); }
    ~ReleaseWarningsDropped() { qInstallMessageHandler(s_before); }
    ReleaseWarningsDropped(const ReleaseWarningsDropped&) = delete;
    ReleaseWarningsDropped& operator=(const ReleaseWarningsDropped&) = delete;

private:
    static void pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("Unable to free statement")))
            return;
        if (s_before)
            s_before(type, context, text);
    }
    static inline QtMessageHandler s_before = nullptr;
};

// The program's PostgreSQL connection, which the server or the link may end.
bool canBeLost() {
    return g_engine == Engine::PostgreSQL && g_settings;
}

// The program's PostgreSQL connection that the server or the link ended (Qt marks it closed then).
bool lost(const QSqlDatabase& db) {
    return canBeLost() && !db.isOpen();
}

AppError notStoredError() {
    return lostError(QStringLiteral("The connection to the database was lost in the middle of a change; "
                                    "the change was not stored."));
}

AppError outcomeUnknownError(const QString& why) {
    return AppError(QStringLiteral("The connection to the database was lost after a change was sent to it, "
                                   "so the change may or may not have been stored (%1). Check the rows "
                                   "shown, which were read again, before making it again.")
                        .arg(why),
                    kOutcomeUnknown, "Database");
}

// Changes nothing that outlives its session (a read; a session's setting or lock), so it may run again.
bool rerunnable(const QString& sql) {
    const QString s = sql.trimmed();
    return s.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("SHOW"), Qt::CaseInsensitive);
}

// The program's former session that still ran when a new one went on without it, as the server did not let
// the new one end it or did not end it within the wait: until the server ends it, it may hold the rows it
// locked and the machines' turns, and a commit sent on it may still finish.
struct LeftSession {
    SessionId id;
    QString why;           // why it still runs, as the operator reads it after "which"
    QDeadlineTimer endsBy; // the server ends a session on a dead link within its peer timeout
    // One that outlives that has a server process that stalls (stopped, starved), which may yet go on: work
    // waiting for its end gives it as long again.
    QDeadlineTimer waitEnds;
    int peerSeconds = 0;
    QElapsedTimer since;     // the program went on without it
    qint64 seenAfterMs = -1; // past its peer timeout, the last time it was seen running
};
std::optional<LeftSession> g_leftSession;

bool stillLeft(const SessionId& session) {
    return g_leftSession && !g_leftSession->endsBy.hasExpired() && g_leftSession->id.pid == session.pid &&
           g_leftSession->id.started == session.started;
}

// Ends the program's former session on the server, should it still run: a link gone silent leaves it
// running there, holding its locks (rows a batch inserted, the machines' turns) until the server's peer
// timeout, and a commit sent on it may still finish. Returns true once it has ended, so that what the new
// session reads is what the former one left. It is looked for first: a server that restarted ended it
// already, and a role that may not end sessions (a server that revokes pg_terminate_backend) need not ask.
// Where the server refuses to end it, or is slow to (its process stopped), it is waited for once, as long
// as an ending would be, and then the new session goes on: false, with why it still runs. Waiting again at
// each statement would hold the program for as long as that session lives.
bool endSession(const QSqlDatabase& db, const SessionId& former, QString* why) {
    if (former.pid == 0)
        return true;
    const QVariantList id = {former.pid, former.started};
    const QString running = QStringLiteral(
        "SELECT 1 FROM pg_stat_activity WHERE pid = ? AND extract(epoch FROM backend_start) = ?");
    if (!run(db, running, id).next())
        return true;
    QString refusal;
    try {
        run(db,
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ? AND "
            "extract(epoch FROM backend_start) = ?",
            id);
    } catch (const AppError& e) {
        if (lost(db))
            throw;
        // The server's own words, without the driver's.
        static const QRegularExpression severity(QStringLiteral("^\\s*ERROR:\\s*"));
        refusal = e.description.section(QLatin1Char('\n'), 0, 0).remove(severity).trimmed();
    }
    QDeadlineTimer deadline(kLockWaitMs);
    g_openingAgain = true;
    const auto opened = qScopeGuard([] { g_openingAgain = false; });
    while (run(db, running, id).next()) {
        if (deadline.hasExpired()) {
            *why = refusal.isEmpty()
                       ? QStringLiteral("the server did not end within %1 seconds of being asked")
                             .arg(kLockWaitMs / 1000)
                       : QStringLiteral("the server did not let it end (%1)").arg(refusal);
            return false;
        }
        EventWait::paintingOnly(20);
    }
    return true;
}

// Where the program's PostgreSQL connection connects, with the options it connects with: the host list, or
// first `at` (host, hostaddr and port as libpq names them: where the server last answered), then the list.
// Each address may take the connect timeout, so a known-good one is not made to wait behind a dead one.
void aimServer(QSqlDatabase& db, const ProgramSettings& settings, const QStringList& at) {
    const PeerWatch w = peerWatch(settings.peerTimeoutSeconds);
    QString options = QStringLiteral("keepalives=1;keepalives_idle=%1;keepalives_interval=%2;"
                                     "keepalives_count=%3;tcp_user_timeout=%4;connect_timeout=%5")
                          .arg(w.idle)
                          .arg(w.interval)
                          .arg(w.count)
                          .arg(w.userTimeoutMs)
                          .arg(settings.connectTimeoutSeconds);
    QString host = settings.host;
    if (!at.value(0).isEmpty() && at.value(2) == QString::number(settings.port)) {
        host = at[0] + QLatin1Char(',') + settings.host;
        // That one address of its name; the list's own hosts, with empty entries, resolve as configured.
        if (!at.value(1).isEmpty())
            options += QStringLiteral(";hostaddr=") + at[1] +
                       QString(settings.host.count(QLatin1Char(',')) + 1, QLatin1Char(','));
    }
    db.setHostName(host);
    db.setConnectOptions(options);
}

// Opens the lost connection again with the settings of the open (no schema step), ends the former session,
// and lets the owners of session state (the machines' turns) take it again. A transaction's work died with
// its session: its owner hears of it and starts the transaction over or reports it.
void reopen(QSqlDatabase& db) {
    if (!g_settings)
        throw lostError(QStringLiteral("The database connection is not open."));
    if (g_inTransaction)
        throw notStoredError();
    // The owners of session state ask on the new session; one lost again there is not reopened under them.
    static bool reopening = false;
    if (reopening)
        throw lostError(QStringLiteral("The connection to the database was lost again as it was opened."));
    // Asked on a connection of its own, in the background: a server that does not answer costs the window
    // no connect, and statements fail at once until it answers.
    QString reason;
    QStringList answeredAt;
    if (!ServerWatch::reachable(&reason, &answeredAt))
        throw unreachable(reason);
    // Gone now, so that none is freed later on the new session, inside a transaction there.
    {
        const ReleaseWarningsDropped quiet;
        g_markStatement.reset();
        sessionGoneHooks().run();
    }
    db.close();
    aimServer(db, *g_settings, answeredAt);
    const SessionId former = g_session;
    try {
        startSession(db, *g_settings);
    } catch (const AppError& e) {
        db.close();
        throw unreachable(e.description);
    }
    try {
        QString why;
        if (!endSession(db, former, &why)) {
            const int peerSeconds = g_settings->peerTimeoutSeconds;
            g_leftSession = LeftSession{former,
                                        why,
                                        QDeadlineTimer(qint64(peerSeconds) * 1000),
                                        QDeadlineTimer(qint64(peerSeconds) * 2000),
                                        peerSeconds,
                                        {},
                                        -1};
            g_leftSession->since.start();
        }
    } catch (const AppError& e) {
        // Nothing runs on the new session while the former one may still hold locks or commit; the next
        // statement tries again.
        g_session = former;
        db.close();
        throw lostError(QStringLiteral("The connection to the database was opened again, but its former "
                                       "session does not end (%1). Try again in a moment.")
                            .arg(e.description.trimmed()));
    }
    reopening = true;
    const auto restore = qScopeGuard([] { reopening = false; });
    reopenHooks().run();
}

// A lock wait that ran out: PostgreSQL's lock_timeout, SQLite's busy and locked results.
bool busy(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("55P03"))
        return true;
    // SQLite's numbers, extended ones included, are shorter than PostgreSQL's five-character states.
    bool number = false;
    const int primary = code.toInt(&number) & 0xff;
    return number && code.size() < 5 && (primary == 5 || primary == 6);
}

AppError busyError(const QStringList& data, const QString& source) {
    const QString what = data.isEmpty() ? QStringLiteral("The database")
                                        : QStringLiteral("The data of ") + data.join(QStringLiteral(", "));
    AppError e(
        g_lockWaitMs == kLockWaitMs
            ? QStringLiteral("%1 is in use by another workstation or program; Portavo waited %2 seconds "
                             "for it. Try again in a moment.")
                  .arg(what)
                  .arg(kLockWaitMs / 1000)
            : QStringLiteral("%1 is in use by another workstation or program; Portavo tries again by "
                             "itself.")
                  .arg(what),
        AppError::StatementFailed, source);
    const QString left = formerSessionNote();
    if (!left.isEmpty())
        e.description += QLatin1Char(' ') + left;
    e.dataBusy = true;
    return e;
}

// The tables a statement names, for the operator.
QStringList tablesOf(const QString& sql) {
    static const QRegularExpression named(R"(\b(?:FROM|JOIN|INTO|UPDATE|TABLE)\s+(\w+))",
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const QRegularExpressionMatch& m : named.globalMatch(sql))
        if (!tables.contains(m.captured(1), Qt::CaseInsensitive))
            tables << m.captured(1);
    return tables;
}

} // namespace

AppError errorOf(const QSqlError& error, const QString& source) {
    return errorOf(error, source, QString());
}

AppError errorOf(const QSqlError& error, const QString& source, const QString& sql) {
    if (busy(error))
        return busyError(tablesOf(sql), source);
    // A step cut off because its link or the server went silent says so, not what the driver makes of the
    // socket it found shut.
    const QString cut = g_innermostWatch ? g_innermostWatch->m_statement.cutBecause() : QString();
    if (!cut.isEmpty())
        return AppError(cut, AppError::LostConnection, source);
    // A step cut off because the server stopped answering fails as a statement would; its connection is lost.
    const qint64 number = error.type() == QSqlError::ConnectionError || lost(connection())
                              ? AppError::LostConnection
                              : AppError::StatementFailed;
    return AppError(error.text(), number, source);
}

QString refusal(const ProgramSettings& settings) {
    const QString file = ProgramFolder::filePath("portavo.ini");
    if (!settings.engineKnown())
        return QStringLiteral("The database engine \"%1\" in %2 is neither sqlite nor postgres.")
            .arg(settings.engine, file);
    if (!settings.isPostgres())
        return {};
    const auto outside = [&file](const char* key, int seconds, int most, int usual) {
        return seconds >= 1 && seconds <= most
                   ? QString()
                   : QStringLiteral(
                         "The setting [database] %1 in %2 must be a whole number of seconds from 1 to "
                         "%3 (default %4).")
                         .arg(QLatin1String(key), file)
                         .arg(most)
                         .arg(usual);
    };
    const QString peer =
        outside("peer_timeout", settings.peerTimeoutSeconds, ProgramSettings::kMaxPeerTimeoutSeconds,
                ProgramSettings::kDefaultPeerTimeoutSeconds);
    if (!peer.isEmpty())
        return peer;
    return outside("connect_timeout", settings.connectTimeoutSeconds,
                   ProgramSettings::kMaxConnectTimeoutSeconds,
                   ProgramSettings::kDefaultConnectTimeoutSeconds);
}

QStringList open(const ProgramSettings& settings, const WaitNotice& waiting) {
    close();
    const QString refused = refusal(settings);
    if (!refused.isEmpty())
        throw AppError(refused, OpenFailed, "Database");
    g_engine = settings.isPostgres() ? Engine::PostgreSQL : Engine::SQLite;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(g_engine == Engine::SQLite ? "QSQLITE" : "QPSQL", kConnectionName);
        if (g_engine == Engine::SQLite) {
            const QString file = ProgramFolder::filePath("config.db");
            OwnerOnly::createFile(file);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
        } else {
            aimServer(db, settings, {});
            db.setPort(settings.port);
            db.setDatabaseName(settings.database);
            db.setUserName(settings.user);
            db.setPassword(settings.password);
            ServerWatch::setServer({"host", "port", "dbname", "user", "password", "connect_timeout"},
                                   {settings.host, QString::number(settings.port), settings.database,
                                    settings.user, settings.password,
                                    QString::number(settings.connectTimeoutSeconds)});
        }
    }
    // Closed with the application, while the toolkit's connection list still exists: a statement kept
    // for the program's life (the commit mark's) freed after that would leave its driver's result behind.
    qRemovePostRoutine(&Database::close);
    qAddPostRoutine(&Database::close);
    try {
        QSqlDatabase db = connection();
        startSession(db, settings);
        if (g_engine == Engine::SQLite) {
            // A commit is written to the log without waiting for the disk; it survives the program
            // being killed (not a power cut between commit and checkpoint), and readers never block it.
            useWriteAheadLog();
            exec("PRAGMA synchronous = NORMAL");
            exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kWalPagesBeforeOwnCheckpoint));
            g_checkpointer = std::make_unique<WalCheckpointer>(db.databaseName());
            TextCase::installOnSqlite(db);
        } else {
            g_settings = settings;
            g_markOwner = QUuid::createUuid().toString(QUuid::WithoutBraces);
            g_lastMark = 0;
            g_unknownMark = 0;
            g_askedMarks.clear();
        }
        QStringList notices = prepareSchema(settings, waiting);
        // The marks of programs long ended.
        if (g_engine == Engine::PostgreSQL)
            exec("DELETE FROM CommitMarks WHERE Made < now() - interval '30 days'");
        return notices;
    } catch (const AppError& e) {
        // A local database names its file, with the system's reason where SQLite kept one (a file-size
        // limit): SQLite's own words ("database or disk is full") name neither, and no server was lost.
        const int system = g_engine == Engine::SQLite && sqliteHandle(connection())
                               ? sqlite3_system_errno(sqliteHandle(connection()))
                               : 0;
        close();
        if (g_engine != Engine::SQLite || e.dataBusy)
            throw;
        QString cause = e.description.trimmed();
        if (QList<int>{ENOSPC, EFBIG, EDQUOT, EROFS, EACCES, EPERM, EIO}.contains(system))
            cause += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(system)));
        throw AppError(QStringLiteral("The database %1 cannot be opened: %2.")
                           .arg(ProgramFolder::filePath("config.db"), cause),
                       OpenFailed, e.source);
    }
}

bool isOpen() {
    return g_settings || (QSqlDatabase::contains(kConnectionName) &&
                          QSqlDatabase::database(kConnectionName, false).isOpen());
}

void close() {
    stopCheckpointer();
    g_markStatement.reset();
    g_settings.reset();
    ServerWatch::setServer({}, {});
    if (!QSqlDatabase::contains(kConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnectionName);
}

QSqlDatabase connection() {
    return QSqlDatabase::database(kConnectionName, false);
}

Engine engine() {
    return g_engine;
}

sqlite3* sqliteHandle() {
    return g_engine == Engine::SQLite && isOpen() ? sqliteHandle(connection()) : nullptr;
}

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

Query exec(const QString& sql, const QVariantList& binds) {
    return exec(connection(), sql, binds);
}

Query exec(const QSqlDatabase& on, const QString& sql, const QVariantList& binds) {
    if (on.connectionName() != QLatin1String(kConnectionName))
        return run(on, sql, binds);
    refuseWhileOpeningAgain();
    QSqlDatabase db = on;
    if (!db.isOpen())
        reopen(db);
    const bool again = rerunnable(sql);
    bool sent = false;
    try {
        // A write without values has no prepare to find a lost session before it is sent: a ping does.
        if (!again && binds.isEmpty() && !g_inTransaction && canBeLost())
            run(db, "SELECT 1", {});
        return run(db, sql, binds, &sent);
    } catch (const AppError& e) {
        if (!lost(db))
            throw;
        // The server may have run it: only a statement that changes nothing runs once more.
        if (sent && !again && !g_inTransaction)
            throw outcomeUnknownError(e.description.trimmed());
    }
    reopen(db);
    try {
        return run(db, sql, binds);
    } catch (const AppError& e) {
        if (lost(db))
            throw lostError(e.description);
        throw;
    }
}

Watch::Watch(ServerWatch::Client client)
    : m_statement(watchedHandle(connection()), client), m_outer(g_innermostWatch) {
    g_innermostWatch = this;
}

Watch::~Watch() {
    g_innermostWatch = m_outer;
    if (!m_statement.cutBecause().isEmpty())
        connection().close();
}

Query::Query(const QSqlDatabase& db)
    : QSqlQuery(db),
      m_watched(g_engine == Engine::PostgreSQL && db.connectionName() == QLatin1String(kConnectionName)) {}

Query::Query(Query&& other) noexcept
    : QSqlQuery(std::move(other)), m_watched(std::exchange(other.m_watched, false)) {}

Query& Query::operator=(Query&& other) noexcept {
    // The former statement goes at the end of this call, under its own watch.
    Query former(std::move(*this));
    QSqlQuery::swap(other);
    m_watched = std::exchange(other.m_watched, false);
    return *this;
}

Query::~Query() {
    if (!m_watched)
        return;
    // A result read whole is freed here, with no round trip: freeing a large one is the program's own
    // work, seconds of it on a loaded workstation, which the watch would take for a silent link. Rows a
    // forward-only read left are read from the server, and go under the watch with the release.
    if (driver() && isActive() && !isForwardOnly())
        while (QSqlQuery::nextResult()) {
        }
    const Watch watch;
    QSqlQuery released(std::move(static_cast<QSqlQuery&>(*this)));
}

QSqlRecord Query::record() const {
    std::optional<Watch> watch;
    if (m_watched)
        watch.emplace();
    return QSqlQuery::record();
}

bool mayHaveEnded(const QSqlDatabase& db, const QElapsedTimer& asked) {
    // The server ends a session on a silent link no sooner than the peer timeout after it last heard from
    // it; a quarter of that, and at most a second, leaves room for the link's own delays.
    const int peerSeconds =
        g_settings ? g_settings->peerTimeoutSeconds : ProgramSettings::kDefaultPeerTimeoutSeconds;
    if (!asked.isValid() || asked.elapsed() >= qMin(1000, peerSeconds * 1000 / 4))
        return true;
    PGconn* conn = pgHandle(db);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return true;
    pollfd socket{PQsocket(conn), POLLIN, 0};
    return socket.fd < 0 || ::poll(&socket, 1, 0) != 0;
}

quint64 generation() {
    return g_generation;
}

QString formerSessionNote() {
    if (!g_leftSession)
        return {};
    if (g_leftSession->endsBy.hasExpired()) {
        // Past the peer timeout only a session seen running is named: the server most likely ended it.
        if (g_leftSession->seenAfterMs < 0)
            return {};
        return QStringLiteral("This workstation's former session on the database server, which %1, still ran "
                              "%2 seconds after Portavo went on without it, past the %3 seconds in which the "
                              "server ends a session whose link is lost: its server process may be stopped "
                              "or starved. It holds what it locked until it ends; an administrator of the "
                              "server can end it.")
            .arg(g_leftSession->why)
            .arg(g_leftSession->seenAfterMs / 1000)
            .arg(g_leftSession->peerSeconds);
    }
    const qint64 seconds = (g_leftSession->endsBy.remainingTime() + 999) / 1000;
    return QStringLiteral(
               "This workstation's former session on the database server, which %1, may hold what it "
               "locked until the server ends it by itself, within %2 seconds; an administrator of the "
               "server can end it sooner.")
        .arg(g_leftSession->why)
        .arg(seconds);
}

QDeadlineTimer formerSessionWaitEnds() {
    return g_leftSession ? g_leftSession->waitEnds : QDeadlineTimer();
}

LockHolders lockHolders(const QString& lock, const QVariantList& binds) {
    // Asked past the peer timeout as well: a session whose server process stalls outlives it, and its locks
    // are no other workstation's.
    const SessionId former = g_leftSession ? g_leftSession->id : SessionId{0, QStringLiteral("0")};
    Query q = exec(
        QStringLiteral(
            "SELECT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = ? AND extract(epoch FROM "
            "backend_start) = ?), count(l.pid), coalesce(bool_and(coalesce(a.pid = ? AND extract(epoch FROM "
            "a.backend_start) = ?, false)), false) FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = "
            "l.pid WHERE l.granted AND l.pid <> pg_backend_pid() AND l.database = (SELECT oid FROM "
            "pg_database WHERE datname = current_database()) AND (%1)")
            .arg(lock),
        QVariantList{former.pid, former.started, former.pid, former.started} + binds);
    if (!q.next())
        return LockHolders::Other;
    // A session opened again on the way may have left another one.
    const bool same =
        g_leftSession && g_leftSession->id.pid == former.pid && g_leftSession->id.started == former.started;
    if (same && !q.value(0).toBool())
        g_leftSession.reset();
    else if (same && g_leftSession->endsBy.hasExpired())
        g_leftSession->seenAfterMs = g_leftSession->since.elapsed();
    if (q.value(1).toLongLong() == 0)
        return LockHolders::None;
    return q.value(0).toBool() && q.value(2).toBool() ? LockHolders::FormerSession : LockHolders::Other;
}

void setReopenHook(const void* owner, std::function<void()> hook) {
    reopenHooks().set(owner, std::move(hook));
}

void setSessionGoneHook(const void* owner, std::function<void()> hook) {
    sessionGoneHooks().set(owner, std::move(hook));
}

QString wallClockText(const QDateTime& dateTime) {
    // date() and time() read as the clock did even where the local time is no moment.
    if (!dateTime.date().isValid())
        return QString();
    const QTime time = dateTime.time().isValid() ? dateTime.time() : QTime(0, 0);
    return dateTime.date().toString(Qt::ISODate) + QLatin1Char('T') +
           time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

void bindAll(QSqlQuery& q, const QVariantList& values, int first) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.metaType().id() != QMetaType::QDateTime) {
            q.bindValue(first + i, v);
            continue;
        }
        const QString text = wallClockText(v.toDateTime());
        q.bindValue(first + i, text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
    }
}

Query prepare(const QString& sql, const QString& source) {
    Query q(connection());
    const Watch watch;
    if (!q.prepare(sql))
        throw errorOf(q.lastError(), source, sql);
    return q;
}

void bindAll(Query& q, const QVariantList& values, int first) {
    bindAll(static_cast<QSqlQuery&>(q), values, first);
}

QVariant scalar(const QString& sql, const QVariantList& binds) {
    Query q = exec(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

bool hasColumn(const QString& table, const QString& column) {
    const QSqlDatabase db = connection();
    QSqlRecord record;
    {
        const Watch watch;
        record = db.record(g_engine == Engine::PostgreSQL ? table.toLower() : table);
        // The driver says nothing of a read that failed: a lost connection is no missing table.
        if (record.isEmpty() && lost(db))
            throw errorOf(db.lastError());
    }
    if (record.isEmpty())
        throw AppError("Table " + table + " not found.", AppError::StatementFailed, "Database");
    return record.indexOf(column) >= 0;
}

namespace {
bool g_runningHooks = false;
Hooks& endHooks() {
    static Hooks hooks;
    return hooks;
}

// The transaction's owner goes on whatever the hooks meet.
void transactionEnded() {
    g_inTransaction = false;
    if (g_runningHooks)
        return;
    g_runningHooks = true;
    endHooks().run();
    g_runningHooks = false;
}

void rollBack() {
    QSqlDatabase db = connection();
    if (db.isOpen())
        watched(db, [&] { return db.rollback(); });
    transactionEnded();
}
} // namespace

bool inTransaction() {
    return g_inTransaction;
}

void setTransactionEndHook(const void* owner, std::function<void()> hook) {
    endHooks().set(owner, std::move(hook));
}

namespace {

using Ask = std::function<Query(const QString& sql, const QVariantList& binds)>;

// The mark of this program's last commit that ran; 0 when none did.
qint64 storedMark(const Ask& query) {
    Query q = query(QStringLiteral("SELECT Mark FROM CommitMarks WHERE Owner = ?"), {g_markOwner});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// The commit of unknown outcome ran when the stored mark is at least its own: asked before a later commit
// writes a later one.
void askUnknownMark(const Ask& query) {
    g_askedMarks.insert(g_unknownMark, storedMark(query) >= g_unknownMark);
    g_unknownMark = 0;
}

// Writes this program's next commit mark in the open transaction; 0 when the connection cannot be lost.
qint64 markCommit() {
    if (!canBeLost())
        return 0;
    QSqlDatabase db = connection();
    if (g_unknownMark != 0) {
        try {
            askUnknownMark(
                [&](const QString& sql, const QVariantList& binds) { return run(db, sql, binds); });
        } catch (const AppError&) {
            if (lost(db))
                throw notStoredError();
            throw;
        }
    }
    if (!g_markStatement) {
        try {
            g_markStatement = prepare("INSERT INTO CommitMarks (Owner, Mark, Made) VALUES (?, ?, now()) "
                                      "ON CONFLICT (Owner) DO UPDATE SET Mark = excluded.Mark, Made = now()");
        } catch (const AppError&) {
            if (lost(db))
                throw notStoredError();
            throw;
        }
    }
    g_markStatement->bindValue(0, g_markOwner);
    g_markStatement->bindValue(1, g_lastMark + 1);
    if (!watched(db, [&] { return g_markStatement->exec(); }))
        throw lost(db) ? notStoredError() : errorOf(g_markStatement->lastError());
    return ++g_lastMark;
}

// After a commit whose answer was lost: opens a new session, which ends the old one should it still run (a
// commit there finishes or fails as it ends), and looks for the commit's mark.
bool committedOnLostSession(QSqlDatabase& db, qint64 mark) {
    if (mark == 0)
        return false;
    const SessionId former = g_session;
    bool found = false;
    try {
        reopen(db);
        found = storedMark([&](const QString& sql, const QVariantList& binds) {
                    return run(db, sql, binds);
                }) >= mark;
    } catch (const AppError& e) {
        g_unknownMark = mark;
        throw outcomeUnknownError(e.description.trimmed());
    }
    if (!found && stillLeft(former)) {
        g_unknownMark = mark;
        throw outcomeUnknownError(
            QStringLiteral("the session it was sent on still runs on the server, which did not let this "
                           "workstation end it, and may yet commit it"));
    }
    return found;
}

// Gives the program's connection the wait in force; a lost PostgreSQL connection gets it as it is opened
// again.
void applyLockWait() {
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return;
    if (g_engine == Engine::SQLite) {
        if (sqlite3* handle = sqliteHandle(db))
            sqlite3_busy_timeout(handle, g_lockWaitMs);
        return;
    }
    // Our own number, sent as it is: a statement without values is one round trip.
    run(db, QStringLiteral("SET lock_timeout = %1").arg(g_lockWaitMs), {});
}

} // namespace

qint64 lastCommitMark() {
    return g_lastMark;
}

bool commitRan(qint64 mark) {
    if (mark != 0 && mark == g_unknownMark)
        askUnknownMark([](const QString& sql, const QVariantList& binds) { return exec(sql, binds); });
    return g_askedMarks.value(mark, false);
}

BriefLockWait::BriefLockWait() : m_before(g_lockWaitMs) {
    if (g_inTransaction || g_lockWaitMs == kBriefLockWaitMs)
        return;
    g_lockWaitMs = kBriefLockWaitMs;
    try {
        applyLockWait();
    } catch (const AppError&) {
        g_lockWaitMs = m_before;
        throw;
    }
}

BriefLockWait::~BriefLockWait() {
    if (g_lockWaitMs == m_before)
        return;
    g_lockWaitMs = m_before;
    try {
        applyLockWait();
    } catch (const AppError&) {
        // Only a connection that was lost refuses it: its next session starts with the wait in force.
    }
}

Transaction::Transaction(const QStringList& guarded) {
    refuseWhileOpeningAgain();
    QSqlDatabase db = connection();
    if (!db.isOpen())
        reopen(db);
    if (g_engine == Engine::SQLite) {
        QSqlQuery begin(db);
        if (!begin.exec("BEGIN IMMEDIATE"))
            throw busy(begin.lastError()) ? busyError(guarded, QStringLiteral("Database"))
                                          : errorOf(begin.lastError());
        m_open = true;
        g_inTransaction = true;
        return;
    }
    m_open = watched(db, [&] { return db.transaction(); });
    // Nothing of it has run yet: a session found dead here is opened anew and the transaction begun there.
    if (!m_open && lost(db)) {
        reopen(db);
        m_open = watched(db, [&] { return db.transaction(); });
    }
    if (!m_open)
        throw lost(db) ? lostError(db.lastError().text()) : errorOf(db.lastError());
    g_inTransaction = true;
    // A lock mode that excludes itself and every write, and no read. A table another workstation holds past
    // the lock wait ends the transaction here, as no destructor follows a constructor that throws.
    try {
        for (const QString& table : guarded)
            exec("LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE");
    } catch (const AppError&) {
        rollBack();
        throw;
    }
}

Transaction::~Transaction() {
    if (m_open)
        rollBack();
}

void Transaction::commit() {
    if (!m_open)
        return;
    QSqlDatabase db = connection();
    const qint64 mark = markCommit();
    if (watched(db, [&] { return db.commit(); })) {
        m_open = false;
        transactionEnded();
        return;
    }
    if (!lost(db))
        throw errorOf(db.lastError());
    // Ended one way or the other; what is true is found on the next session.
    m_open = false;
    g_inTransaction = false;
    const auto ended = qScopeGuard([] { transactionEnded(); });
    if (!committedOnLostSession(db, mark))
        throw notStoredError();
}

} // namespace Database
