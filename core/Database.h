#pragma once

#include "AppError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

struct ProgramSettings;
struct sqlite3;

// The program's one connection to its configuration database (SQLite config.db in the program folder,
// or a PostgreSQL server named in portavo.ini). Every statement binds its values.
namespace Database {

enum class Engine { SQLite, PostgreSQL };

constexpr qint64 OpenFailed = -2147217843;

// The PostgreSQL advisory lock under which workstations prepare a shared database's schema.
constexpr qint64 SchemaLock = 7005001;

// Told while open waits for another workstation that prepares the database: the text for the operator,
// about ten times a second (the caller may let its windows paint), then once an empty text when the
// wait is over.
using WaitNotice = std::function<void(const QString& notice)>;

// Opens the connection; a database without tables gets the schema and the delivered rows, an older one
// what was added since. Workstations that open one database at once take turns at this. Returns what an
// upgrade changed in the stored rows, for the operator. Throws AppError when the database cannot be opened
// or prepared, and leaves no connection open then.
QStringList open(const ProgramSettings& settings, const WaitNotice& waiting = {});
bool isOpen();
void close();
QSqlDatabase connection();
Engine engine();
// The SQLite connection itself, for bulk writes that bind straight into its statements; null on
// PostgreSQL or when the connection is closed.
sqlite3* sqliteHandle();
sqlite3* sqliteHandle(const QSqlDatabase& db);

// Prepares, binds in order and runs a statement; throws AppError on failure.
QSqlQuery exec(const QString& sql, const QVariantList& binds = {});
// First column of the first row, or an invalid QVariant when there is no row.
QVariant scalar(const QString& sql, const QVariantList& binds = {});
bool hasColumn(const QString& table, const QString& column);

AppError errorOf(const class QSqlError& error, const QString& source = QStringLiteral("Database"));

// Commits at commit(); rolls back when left without it. Bulk writes use it in bounded batches.
// On SQLite it claims the write lock at its start (waiting for another writer as long as the busy timeout),
// so a statement inside never fails on a lock that a read of the same transaction already holds.
// `guarded`: the tables whose rows it writes over (all of them, or those of a key it first looked for). On
// PostgreSQL they are locked against other programs' writes until its end, as SQLite's write lock does, so
// that two workstations doing the same never mix their rows; readers go on reading.
class Transaction {
public:
    explicit Transaction(const QStringList& guarded = {});
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    bool m_open = false;
};

} // namespace Database
