#include "AppError.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "ProgramSettings.h"
#include "TestSite.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <libpq-events.h>
#include <libpq-fe.h>

namespace {

class StatementReleaseTest : public EngineTest {};

// The round trips that the driver makes on its own, after or beside a statement: each waits on a link that
// went silent right at it (the connection alone, the server answering others) no longer than a statement
// does there (measured first, in the same run), tells the caller nothing, and the next statement opens the
// connection again and runs. Unwatched, each was held until the link died: here until the relay gives up.
TEST_P(StatementReleaseTest, ARoundTripOfTheDriverOnASilentLinkIsCutLikeAStatement) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    constexpr int kRescueMs = 20000;
    CuttingRelay& relay = RelayProgramConnection();
    const QString read = "SELECT COUNT(*) FROM CatMast WHERE CategoryName <> ?";
    const auto nextStatementRuns = [] {
        try {
            return Database::scalar("SELECT 1").toInt() == 1;
        } catch (const AppError& e) {
            ADD_FAILURE() << "the next statement failed: " << e.description.toStdString();
            return false;
        }
    };

    // The control: a statement whose answer the silent link lost, cut, and run again on a new session.
    relay.silenceLinkAt("the control", true, kRescueMs);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(Database::scalar(read, {"the control"}).toInt(), 0);
    const qint64 control = took.elapsed();
    ASSERT_EQ(relay.cuts(), 1) << "the link was not silenced";

    const struct {
        const char* what;
        QByteArray silentAt;
        bool passed; // the message reached the server: its answer is lost, else the request
        std::function<void()> run;
    } cases[] = {
        {"the release of a statement with values, its answer lost", "DEALLOCATE", true,
         [&] { EXPECT_EQ(Database::scalar(read, {"released"}).toInt(), 0); }},
        {"the release of a statement with values, its request lost", "DEALLOCATE", false,
         [&] { EXPECT_EQ(Database::scalar(read, {"released"}).toInt(), 0); }},
        {"the release of a statement prepared to run many times", "DEALLOCATE", true,
         [&] {
             Database::Query q = Database::prepare(read);
             Database::bindAll(q, {"prepared"});
             const Database::Watch watch;
             EXPECT_TRUE(q.exec() && q.next());
         }},
        {"the tables of a result's columns", "FROM pg_class WHERE pg_class.oid", true,
         [] { EXPECT_EQ(Database::exec("SELECT CategoryCode FROM CatMast").record().count(), 1); }},
        {"the columns of a table", "FROM pg_class, pg_attribute", true,
         [] {
             try {
                 Database::hasColumn("CatMast", "CategoryName");
                 ADD_FAILURE() << "read on a connection that was cut";
             } catch (const AppError& e) {
                 // The lost connection, not a table missing.
                 EXPECT_EQ(e.number, AppError::LostConnection) << e.description.toStdString();
                 EXPECT_TRUE(e.description.contains("the connection carried nothing for"))
                     << e.description.toStdString();
             }
         }},
        // A commit prepares the mark's statement, kept until the connection closes; nothing before it
        // releases a statement. Last: the connection is opened again without the relay.
        {"the release of the commit mark's statement as the connection closes", "DEALLOCATE", true,
         [] {
             Database::Transaction tx;
             Database::exec("INSERT INTO CatMast (CategoryCode, CategoryName) VALUES ('C1', 'marked')");
             tx.commit();
             Database::close();
             Database::open(ProgramSettings::load());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int cuts = relay.cuts();
        relay.silenceLinkAt(c.silentAt, c.passed, kRescueMs);
        took.restart();
        try {
            c.run();
        } catch (const AppError& e) {
            ADD_FAILURE() << "the caller was told: " << e.description.toStdString();
        }
        EXPECT_TRUE(nextStatementRuns());
        const qint64 ms = took.elapsed();
        EXPECT_EQ(relay.cuts(), cuts + 1) << "the link was not silenced";
        // Twice the control and a second, for a loaded machine: held, it lasts the relay's 20 s.
        EXPECT_LT(ms, 2 * control + 1000) << "ms, against " << control << " ms for a statement";
    }
}

// Freeing a result takes this long when it has the column "bulk", as a large one can on a loaded
// workstation: libpq tells each freeing to the connection's event procedures.
std::atomic<int> g_slowFreeMs{0};
std::atomic<int> g_slowFrees{0};
int slowFree(PGEventId event, void* info, void*) {
    if (event == PGEVT_RESULTDESTROY) {
        const PGresult* result = static_cast<PGEventResultDestroy*>(info)->result;
        if (PQnfields(result) == 1 && std::strcmp(PQfname(result, 0), "bulk") == 0) {
            ++g_slowFrees;
            QThread::msleep(ulong(g_slowFreeMs.load()));
        }
    }
    return 1;
}

// Freeing a large result is the program's own work, however long a loaded workstation takes over it: the
// connection carries nothing meanwhile, and is not taken for a silent one, nor opened again for nothing.
// The release of its statement that follows is watched still (above).
TEST_P(StatementReleaseTest, FreeingALargeResultIsNoRoundTrip) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    const QVariant handle = Database::connection().driver()->handle();
    PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(PQregisterEventProc(conn, slowFree, "slow free", nullptr));
    // Longer than the watch waits before it asks the server, and than the server's session then rests.
    g_slowFreeMs = ServerWatch::kAnswerBoundMs + ServerWatch::kIdleSessionMs + 500;
    const auto normal = qScopeGuard([] { g_slowFreeMs = 0; });

    const struct {
        const char* what;
        QString sql;
        QVariantList binds;
    } cases[] = {
        {"a statement with values, released after",
         "SELECT repeat('x', 1048576) AS bulk FROM generate_series(1, ?)",
         {16}},
        {"a statement without values", "SELECT repeat('x', 1048576) AS bulk FROM generate_series(1, 16)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int backend = Database::scalar("SELECT pg_backend_pid()").toInt();
        const quint64 session = Database::generation();
        const int frees = g_slowFrees;
        {
            Database::Query q = Database::exec(c.sql, c.binds);
            int rows = 0;
            while (q.next())
                ++rows;
            EXPECT_EQ(rows, 16);
        }
        EXPECT_EQ(g_slowFrees, frees + 1) << "the result was not freed slowly";
        EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toInt(), backend);
        EXPECT_EQ(Database::generation(), session) << "the connection was opened again";
    }
}

} // namespace

PORTAVO_ON_BOTH_ENGINES(StatementReleaseTest);
