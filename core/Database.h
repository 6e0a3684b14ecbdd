#pragma once

#include "AppError.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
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

// How long a statement waits for data that another workstation or program holds (a PostgreSQL table or
// row lock, SQLite's write lock) before it gives up and names the data: the window waits with it.
constexpr int kLockWaitMs = 5000;
// The wait for such data of work on the window's thread that is tried again by itself (BriefLockWait).
constexpr int kBriefLockWaitMs = 200;

// Told while open waits for another workstation that prepares the database: the text for the operator,
// about ten times a second (the caller may let its windows paint), then once an empty text when the
// wait is over.
using WaitNotice = std::function<void(const QString& notice)>;

// Opens the connection; a database without tables gets the schema and the delivered rows, an older one
// what was added since. Workstations that open one database at once take turns at this. Returns what an
// upgrade changed in the stored rows, for the operator. Throws AppError when the database cannot be opened
// or prepared, and leaves no connection open then.
QStringList open(const ProgramSettings& settings, const WaitNotice& waiting = {});
// Why open() refuses these settings before it connects (an unknown engine, a timeout outside its range);
// empty when it takes them.
QString refusal(const ProgramSettings& settings);
// True from a successful open until close(), also while a lost PostgreSQL connection waits for the next
// statement to open it again.
bool isOpen();
void close();
QSqlDatabase connection();
Engine engine();
// The SQLite connection itself, for bulk writes that bind straight into its statements; null on
// PostgreSQL or when the connection is closed.
sqlite3* sqliteHandle();
sqlite3* sqliteHandle(const QSqlDatabase& db);

// A statement run on a connection, or one prepared there to run many times. On the program's PostgreSQL
// connection the driver frees a prepared statement on the server as its query goes (or is prepared anew)
// and waits for the answer: that round trip runs under the watch, as the statement did, so a link gone
// silent at that moment holds nothing. It moves and never copies, and is no QSqlQuery to the outside, so
// no plain copy can outlive it and free the statement unwatched.
class Query : private QSqlQuery {
public:
    explicit Query(const QSqlDatabase& db);
    Query(Query&& other) noexcept;
    Query& operator=(Query&& other) noexcept;
    ~Query();

    using QSqlQuery::addBindValue;
    using QSqlQuery::at;
    using QSqlQuery::bindValue;
    using QSqlQuery::exec;
    using QSqlQuery::finish;
    using QSqlQuery::first;
    using QSqlQuery::isActive;
    using QSqlQuery::isNull;
    using QSqlQuery::isValid;
    using QSqlQuery::last;
    using QSqlQuery::lastError;
    using QSqlQuery::lastQuery;
    using QSqlQuery::next;
    using QSqlQuery::numRowsAffected;
    using QSqlQuery::prepare;
    using QSqlQuery::seek;
    using QSqlQuery::setForwardOnly;
    using QSqlQuery::size;
    using QSqlQuery::value;
    // The driver may ask the server for the names of the tables the columns come from.
    QSqlRecord record() const;

private:
    friend void bindAll(Query& q, const QVariantList& values, int first);
    // Whether it runs on the program's PostgreSQL connection, whose round trips the watch is for.
    bool m_watched;
};

// A statement prepared on the program's connection, to be bound and run (under a Watch) many times;
// throws AppError naming `source` when it cannot be prepared.
Query prepare(const QString& sql, const QString& source = QStringLiteral("Database"));
// Prepares, binds in order and runs a statement; throws AppError on failure. On the program's PostgreSQL
// connection, a statement that finds the connection lost (server restarted, session ended, link dead)
// opens it again with the settings of the open and runs once more; outside a transaction only, as a
// transaction's work dies with its session. The error of a connection that cannot be opened again carries
// the lost-connection number; for a few seconds after such a failure statements fail at once.
Query exec(const QString& sql, const QVariantList& binds = {});
// The same on a given connection: the program's one as above, another (a test's other workstation) as is.
Query exec(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});
// Counts the sessions opened: statements prepared on the connection are prepared again when it changed.
quint64 generation();
// Whether a PostgreSQL connection's session may have ended since a statement sent at `asked` found it
// alive, judged without a round trip: the server wrote to the connection or closed it (a server that
// restarts or an administrator ending the session says so before the session's locks are let go), or
// so much time passed that a silent link may have run into the server's peer timeout.
bool mayHaveEnded(const QSqlDatabase& db, const QElapsedTimer& asked);
// While a former session of the program's PostgreSQL connection may still run on the server, holding the
// rows and the machines' turns it locked (the server did not let the new session end it, and ends it
// itself within its peer timeout): a sentence for the operator that says so and why. Empty otherwise.
// Past its peer timeout, only once it was seen running then (lockHolders), which it names.
QString formerSessionNote();
// While that former session may still run: how long work waits for its end at the most (a terminal's owed
// enable). The server ends a session whose link is lost within its peer timeout; one that outlives that has a
// server process that stalls, given as long again: twice the peer timeout from the moment the program went on
// without it. Expired otherwise.
QDeadlineTimer formerSessionWaitEnds();
// Who holds a lock of this database that `lock` names (a condition over pg_locks as `l`, with `binds`), the
// program's own session left out: no session, none but that former session (asked of the server, past its
// peer timeout too), or another. A former session found ended is forgotten. Throws AppError when the server
// cannot be asked.
enum class LockHolders { None, FormerSession, Other };
LockHolders lockHolders(const QString& lock, const QVariantList& binds);
// Runs `hook` after the connection was opened again, for state its session held (the machines' turns);
// an empty hook removes the owner's.
void setReopenHook(const void* owner, std::function<void()> hook);
// Runs `hook` as a lost connection is about to be opened again, before its new session starts: statements
// kept for reuse went with the former session and are dropped then, none of them released on the new one,
// where it does not exist. An empty hook removes the owner's.
void setSessionGoneHook(const void* owner, std::function<void()> hook);
// Binds `values` in order from position `first`. A date and time goes as the text of its own wall clock
// ("yyyy-MM-ddTHH:mm:ss.zzz"), not as a moment: the driver would send a moment that the server turns into
// its session's zone, so a site whose server keeps another zone than its workstations would store every
// time shifted. As text it is stored as the terminal or the operator gave it, on both engines, also in the
// hour a daylight-saving change skips (a local time there is no moment at all) or repeats.
void bindAll(QSqlQuery& q, const QVariantList& values, int first = 0);
void bindAll(Query& q, const QVariantList& values, int first = 0);
// That text of a date and time as its clock reads, whatever its Qt::TimeSpec; null without a date.
QString wallClockText(const QDateTime& dateTime);
// First column of the first row, or an invalid QVariant when there is no row.
QVariant scalar(const QString& sql, const QVariantList& binds = {});
bool hasColumn(const QString& table, const QString& column);

AppError errorOf(const class QSqlError& error, const QString& source = QStringLiteral("Database"));

// The mark that the program's last commit wrote with its work (0 where a commit cannot be lost). Read just
// after a commit failed with kOutcomeUnknown, it tells that commit to commitRan, which says whether it ran:
// the server is asked once it answers, before the program's next commit writes a later mark, and the answer
// is kept. Throws AppError while the server cannot be asked.
qint64 lastCommitMark();
bool commitRan(qint64 mark);

// While it lives, statements on the program's connection wait at most kBriefLockWaitMs for data that
// another workstation or program holds, for work on the window's thread that is tried again by itself
// (the live events, the machine register's check of a sender), so that the window paints between tries;
// its error says that it is tried again. Inside a Transaction it changes nothing: that transaction's work
// is its owner's, with the owner's wait. Throws AppError when the connection does not take the bound.
class BriefLockWait {
public:
    BriefLockWait();
    ~BriefLockWait();
    BriefLockWait(const BriefLockWait&) = delete;
    BriefLockWait& operator=(const BriefLockWait&) = delete;

private:
    int m_before;
};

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
