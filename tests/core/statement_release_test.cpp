#include "AppError.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "ProgramSettings.h"
#include "TestSite.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <functional>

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

} // namespace

PORTAVO_ON_BOTH_ENGINES(StatementReleaseTest);
