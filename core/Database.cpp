#include "Database.h"
#include "PasswordHash.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "TextCase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>

namespace Database {

namespace {

const char* kConnectionName = "gConnection";
Engine g_engine = Engine::SQLite;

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
    Transaction tx;
    for (const QString& statement : schemaStatements(g_engine))
        exec(statement);
    exec("INSERT INTO mstuser (Userid, UserPassword) VALUES (?, ?)",
         {settings.initialUser, PasswordHash::hash(settings.initialPassword)});
    exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {QStringLiteral("txt")});
    tx.commit();
    ProgramSettings::forgetInitialPassword();
}

// A database made by an earlier version gets the indexes added since; the schema's index statements
// only create what is missing.
void addMissingIndexes() {
    for (const QString& statement : schemaStatements(g_engine))
        if (statement.startsWith("CREATE INDEX IF NOT EXISTS"))
            exec(statement);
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

} // namespace

AppError errorOf(const QSqlError& error, const QString& source) {
    const qint64 number =
        error.type() == QSqlError::ConnectionError ? AppError::LostConnection : AppError::StatementFailed;
    return AppError(error.text(), number, source);
}

void open(const ProgramSettings& settings) {
    close();
    g_engine = settings.isPostgres() ? Engine::PostgreSQL : Engine::SQLite;
    QSqlDatabase db =
        QSqlDatabase::addDatabase(g_engine == Engine::SQLite ? "QSQLITE" : "QPSQL", kConnectionName);
    if (g_engine == Engine::SQLite) {
        db.setDatabaseName(ProgramFolder::filePath("config.db"));
    } else {
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        db.setUserName(settings.user);
        db.setPassword(settings.password);
    }
    if (!db.open()) {
        const QSqlError err = db.lastError();
        throw AppError(err.text(), OpenFailed, "Database");
    }
    if (g_engine == Engine::SQLite) {
        exec("PRAGMA foreign_keys = ON");
        TextCase::installOnSqlite(db);
    }
    const bool fresh = !hasTables(db);
    if (fresh)
        createSchema(settings);
    else
        addMissingIndexes();
    if (g_engine == Engine::SQLite)
        adoptTextCase(fresh);
}

bool isOpen() {
    return QSqlDatabase::contains(kConnectionName) && QSqlDatabase::database(kConnectionName, false).isOpen();
}

void close() {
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

Transaction::Transaction() {
    QSqlDatabase db = connection();
    m_open = db.transaction();
    if (!m_open)
        throw errorOf(db.lastError());
}

Transaction::~Transaction() {
    if (m_open)
        connection().rollback();
}

void Transaction::commit() {
    if (!m_open)
        return;
    QSqlDatabase db = connection();
    if (!db.commit())
        throw errorOf(db.lastError());
    m_open = false;
}

} // namespace Database
