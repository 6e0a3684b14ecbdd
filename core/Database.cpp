#include "Database.h"
#include "OwnerOnly.h"
#include "PasswordHash.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "TextCase.h"
#include "TransactionWatch.h"
#include "WalCheckpointer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <memory>

namespace Database {

namespace {

const char* kConnectionName = "gConnection";
Engine g_engine = Engine::SQLite;
// How long a SQLite statement waits for another program's write to end before it fails.
constexpr int kBusyTimeoutMs = 10000;
// The program's own commits never copy the log into the database file (the checkpointer does); this many
// pages of log (4 KiB each) make them do it anyway, should the checkpointer fall behind.
constexpr int kWalPagesBeforeOwnCheckpoint = 25000;
std::unique_ptr<WalCheckpointer> g_checkpointer;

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
    for (const QString& t : db.tables())
        if (t.compare("mstuser", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void createSchema(const ProgramSettings& settings) {
    for (const QString& statement : schemaStatements(g_engine))
        exec(statement);
    exec("INSERT INTO mstuser (Userid, UserPassword) VALUES (?, ?)",
         {settings.initialUser, PasswordHash::hash(settings.initialPassword)});
    exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {QStringLiteral("txt")});
}

// The switch needs the database to itself: programs opening one new database together are refused it
// (without the busy wait) while another one holds it; one of them makes it, the others find it made.
void useWriteAheadLog() {
    QDeadlineTimer deadline(kBusyTimeoutMs);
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
    QSqlQuery q = exec(QStringLiteral("DELETE FROM %1 WHERE RowId IN (SELECT RowId FROM (SELECT RowId, "
                                      "ROW_NUMBER() OVER (PARTITION BY %2 ORDER BY RowId) AS n FROM %1 "
                                      "WHERE %3) AS copies WHERE n > 1)")
                           .arg(table, key, set));
    folded.copies = q.numRowsAffected();
    return folded;
}

// A database made by an earlier version gets the columns and indexes added since. A unique key that is
// new to it first folds the copies stored before the key existed; the old indexes that the keys replace go.
QStringList upgradeSchema() {
    static const QRegularExpression index(
        R"(^CREATE (UNIQUE )?INDEX IF NOT EXISTS (\w+) ON (\w+) \(([^)]*)\)( WHERE .*)?$)");
    static const QRegularExpression table(R"(^CREATE TABLE (\w+) \()");
    const QStringList tables = connection().tables();
    for (const QString& statement : schemaStatements(g_engine)) {
        const QRegularExpressionMatch m = table.match(statement);
        if (m.hasMatch() && !tables.contains(m.captured(1), Qt::CaseInsensitive))
            exec(statement);
    }
    static const struct {
        const char* table;
        const char* column;
        const char* type;
    } addedColumns[] = {{"data", "ETime", "TEXT"},
                        {"data", "VerifyCode", "INTEGER"},
                        {"data", "InOutCode", "INTEGER"},
                        {"data", "EventNo", "TEXT"}};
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
    const QString notice = QStringLiteral(
        "The database is being prepared by another workstation. Portavo starts as soon as it is done.");
    do {
        waiting(notice);
        QThread::msleep(100);
    } while (!scalar(tryLock).toBool());
    waiting(QString());
}

// Workstations starting together on one database take turns: the first creates (or upgrades) the schema,
// the others find it done. SQLite's write lock and a PostgreSQL advisory lock, each released with the
// transaction, serialise them.
QStringList prepareSchema(const ProgramSettings& settings, const WaitNotice& waiting) {
    QSqlDatabase db = connection();
    Transaction tx;
    if (g_engine == Engine::PostgreSQL)
        takeSchemaTurn(waiting);
    const bool fresh = !hasTables(db);
    if (fresh)
        createSchema(settings);
    if (g_engine == Engine::SQLite)
        adoptTextCase(fresh);
    const QStringList notices = fresh ? QStringList() : upgradeSchema();
    tx.commit();
    if (fresh)
        ProgramSettings::forgetInitialPassword();
    return notices;
}

} // namespace

AppError errorOf(const QSqlError& error, const QString& source) {
    const qint64 number =
        error.type() == QSqlError::ConnectionError ? AppError::LostConnection : AppError::StatementFailed;
    return AppError(error.text(), number, source);
}

QStringList open(const ProgramSettings& settings, const WaitNotice& waiting) {
    close();
    if (!settings.engineKnown())
        throw AppError(QStringLiteral("The database engine \"%1\" in %2 is neither sqlite nor postgres.")
                           .arg(settings.engine, ProgramFolder::filePath("portavo.ini")),
                       OpenFailed, "Database");
    g_engine = settings.isPostgres() ? Engine::PostgreSQL : Engine::SQLite;
    if (g_engine == Engine::PostgreSQL &&
        (settings.peerTimeoutSeconds < 1 ||
         settings.peerTimeoutSeconds > ProgramSettings::kMaxPeerTimeoutSeconds))
        throw AppError(QStringLiteral("The setting [database] peer_timeout in %1 must be a whole number of "
                                      "seconds from 1 to %2 (default %3).")
                           .arg(ProgramFolder::filePath("portavo.ini"))
                           .arg(ProgramSettings::kMaxPeerTimeoutSeconds)
                           .arg(ProgramSettings::kDefaultPeerTimeoutSeconds),
                       OpenFailed, "Database");
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(g_engine == Engine::SQLite ? "QSQLITE" : "QPSQL", kConnectionName);
        if (g_engine == Engine::SQLite) {
            const QString file = ProgramFolder::filePath("config.db");
            OwnerOnly::createFile(file);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        } else {
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setDatabaseName(settings.database);
            db.setUserName(settings.user);
            db.setPassword(settings.password);
            const PeerWatch w = peerWatch(settings.peerTimeoutSeconds);
            db.setConnectOptions(QStringLiteral("keepalives=1;keepalives_idle=%1;keepalives_interval=%2;"
                                                "keepalives_count=%3;tcp_user_timeout=%4")
                                     .arg(w.idle)
                                     .arg(w.interval)
                                     .arg(w.count)
                                     .arg(w.userTimeoutMs));
        }
    }
    try {
        QSqlDatabase db = connection();
        if (!db.open())
            throw AppError(db.lastError().text(), OpenFailed, "Database");
        if (g_engine == Engine::SQLite) {
            exec("PRAGMA foreign_keys = ON");
            // A commit is written to the log without waiting for the disk; it survives the program
            // being killed (not a power cut between commit and checkpoint), and readers never block it.
            useWriteAheadLog();
            exec("PRAGMA synchronous = NORMAL");
            exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kWalPagesBeforeOwnCheckpoint));
            g_checkpointer = std::make_unique<WalCheckpointer>(db.databaseName());
            // Ended with the application, while the toolkit's connection list still exists.
            qAddPostRoutine(stopCheckpointer);
            TextCase::installOnSqlite(db);
        } else {
            const PeerWatch w = peerWatch(settings.peerTimeoutSeconds);
            const std::pair<const char*, int> sessionSettings[] = {{"tcp_keepalives_idle", w.idle},
                                                                   {"tcp_keepalives_interval", w.interval},
                                                                   {"tcp_keepalives_count", w.count},
                                                                   {"tcp_user_timeout", w.userTimeoutMs}};
            for (const auto& [name, value] : sessionSettings)
                exec("SELECT set_config(?, ?, false)", {QString::fromLatin1(name), QString::number(value)});
        }
        return prepareSchema(settings, waiting);
    } catch (const AppError&) {
        close();
        throw;
    }
}

bool isOpen() {
    return QSqlDatabase::contains(kConnectionName) && QSqlDatabase::database(kConnectionName, false).isOpen();
}

void close() {
    stopCheckpointer();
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

QSqlQuery exec(const QString& sql, const QVariantList& binds) {
    QSqlDatabase db = connection();
    if (!db.isOpen())
        throw AppError("The database connection is not open.", AppError::LostConnection, "Database");
    QSqlQuery q(db);
    // Statements without values run directly: PostgreSQL cannot prepare schema statements.
    if (binds.isEmpty()) {
        if (!q.exec(sql))
            throw errorOf(q.lastError());
        return q;
    }
    if (!q.prepare(sql))
        throw errorOf(q.lastError());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw errorOf(q.lastError());
    return q;
}

QVariant scalar(const QString& sql, const QVariantList& binds) {
    QSqlQuery q = exec(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

bool hasColumn(const QString& table, const QString& column) {
    const QSqlRecord record = connection().record(g_engine == Engine::PostgreSQL ? table.toLower() : table);
    if (record.isEmpty())
        throw AppError("Table " + table + " not found.", AppError::StatementFailed, "Database");
    return record.indexOf(column) >= 0;
}

namespace {
bool g_inTransaction = false;
bool g_runningHooks = false;
QHash<const void*, std::function<void()>>& endHooks() {
    static QHash<const void*, std::function<void()>> hooks;
    return hooks;
}

void transactionEnded() {
    g_inTransaction = false;
    if (g_runningHooks)
        return;
    g_runningHooks = true;
    const auto hooks = endHooks();
    for (const auto& hook : hooks) {
        try {
            hook();
        } catch (...) {
            // A hook reports its own failures; the transaction's owner goes on.
        }
    }
    g_runningHooks = false;
}
} // namespace

bool inTransaction() {
    return g_inTransaction;
}

void setTransactionEndHook(const void* owner, std::function<void()> hook) {
    if (hook)
        endHooks().insert(owner, std::move(hook));
    else
        endHooks().remove(owner);
}

Transaction::Transaction(const QStringList& guarded) {
    QSqlDatabase db = connection();
    if (g_engine == Engine::SQLite) {
        QSqlQuery begin(db);
        if (!begin.exec("BEGIN IMMEDIATE"))
            throw errorOf(begin.lastError());
        m_open = true;
        g_inTransaction = true;
        return;
    }
    m_open = db.transaction();
    if (!m_open)
        throw errorOf(db.lastError());
    g_inTransaction = true;
    // A lock mode that excludes itself and every write, and no read.
    for (const QString& table : guarded)
        exec("LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE");
}

Transaction::~Transaction() {
    if (m_open) {
        connection().rollback();
        transactionEnded();
    }
}

void Transaction::commit() {
    if (!m_open)
        return;
    QSqlDatabase db = connection();
    if (!db.commit())
        throw errorOf(db.lastError());
    m_open = false;
    transactionEnded();
}

} // namespace Database
