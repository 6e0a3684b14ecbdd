#include "Database.h"
#include "DatabaseWatch.h"
#include "FreePort.h"
#include "HeldData.h"
#include "Methods.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "StoppedProcesses.h"
#include "TestSite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

// How long the other workstation holds its lock at most, and how long a statement may wait for it: both
// far beyond the few seconds a statement is given.
constexpr int kHoldMs = 60000;
constexpr int kTooLongMs = 15000;

class DatabaseWaitTest : public EngineTest {};

// A PostgreSQL server of the test's own, to stop without stopping the other tests' server.
class OwnServer {
public:
    OwnServer() {
        const QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (versions.isEmpty()) {
            m_failure = "PostgreSQL is not installed";
            return;
        }
        m_bin = "/usr/lib/postgresql/" + versions.last() + "/bin/";
        m_port = freeHostPort();
        // The server refuses to run as root: it runs as postgres then, in a folder it owns.
        if (::geteuid() == 0) {
            const passwd* pg = ::getpwnam("postgres");
            if (!pg || ::chown(qPrintable(m_dir.path()), pg->pw_uid, pg->pw_gid) != 0) {
                m_failure = "no postgres user to run the server";
                return;
            }
        }
        if (run("initdb", {"-D", data(), "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8",
                           "--no-sync"}) &&
            run("pg_ctl", {"-D", data(), "-l", m_dir.filePath("log"), "-w", "-t", "30", "-o",
                           QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                               .arg(m_port)
                               .arg(m_dir.path()),
                           "start"})) {
            QFile pidFile(QDir(data()).filePath("postmaster.pid"));
            pidFile.open(QIODevice::ReadOnly);
            m_postmaster = pidFile.readLine().trimmed().toLongLong();
        }
    }
    ~OwnServer() {
        if (m_postmaster)
            run("pg_ctl", {"-D", data(), "-m", "immediate", "stop"});
    }
    QString failure() const { return m_postmaster ? QString() : m_failure; }
    int port() const { return m_port; }
    // The program's settings for a database of this server, as the given role (no password: trusted).
    ProgramSettings settings(const QString& database, const QString& user) const {
        ProgramSettings s;
        s.engine = "postgres";
        s.host = "127.0.0.1";
        s.port = m_port;
        s.database = database;
        s.user = user;
        return s;
    }
    qint64 postmaster() const { return m_postmaster; }

private:
    QString data() const { return m_dir.filePath("data"); }
    bool run(const QString& program, const QStringList& args) {
        QProcess p;
        if (::geteuid() == 0)
            p.start("runuser", QStringList{"-u", "postgres", "--", m_bin + program} + args);
        else
            p.start(m_bin + program, args);
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        m_failure =
            program + ": " + QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        return false;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_failure;
    int m_port = 0;
    qint64 m_postmaster = 0;
};

} // namespace

// Data another workstation holds is waited for a few seconds, not for as long as it holds it; the operator
// is told which data is busy, and the statement runs once the data is free.
TEST_P(DatabaseWaitTest, DataHeldElsewhereIsWaitedForWithABoundAndNamed) {
    const struct {
        const char* what;
        bool sqliteWaits; // SQLite readers never wait for a writer
        std::function<void()> run;
    } cases[] = {
        {"insert", true,
         [] {
             Database::exec("INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)", {"A", "a"});
         }},
        {"read", false, [] { Database::scalar("SELECT COUNT(*) FROM CatMast"); }},
        {"guarded transaction", true, [] { Database::Transaction tx({"CatMast"}); }},
    };
    auto holder = std::make_unique<HeldData>(GetParam(), "CatMast", kHoldMs);
    ASSERT_TRUE(holder->failure().isEmpty()) << holder->failure().toStdString();
    for (const auto& c : cases) {
        if (GetParam() == TestEngine::SQLite && !c.sqliteWaits)
            continue;
        SCOPED_TRACE(c.what);
        QElapsedTimer waited;
        waited.start();
        try {
            c.run();
            ADD_FAILURE() << "ran while the other workstation held the data";
        } catch (const AppError& e) {
            EXPECT_TRUE(ErrorBoxText(e).contains("CatMast") && ErrorBoxText(e).contains("in use"))
                << ErrorBoxText(e).toStdString();
        }
        EXPECT_LT(waited.elapsed(), kTooLongMs) << "waited as long as the other workstation held the data";
    }
    holder.reset();
    for (const auto& c : cases)
        EXPECT_NO_THROW(c.run()) << c.what;
}

PORTAVO_ON_BOTH_ENGINES(DatabaseWaitTest);

// A server that stops answering (stopped, not gone) costs a statement a few seconds, not the time it stays
// stopped: the statement fails as a lost connection, later ones fail at once while it stays stopped, and
// they run again once it answers. Long work on a server that answers is never cut.
TEST(DatabaseServerWaitTest, AServerThatStopsAnsweringIsGivenUpAfterABound) {
    if (!TestSite::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server for tests (run scripts/test)";
    OwnServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    TestSite site(TestEngine::SQLite, false);
    Database::open(server.settings("postgres", "postgres"));

    EXPECT_NO_THROW(Database::exec("SELECT pg_sleep(6)")) << "a long statement on a server that answers";

    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"statement", [] { Database::scalar("SELECT 1"); }},
        {"statement run straight on the connection under the watch",
         [] {
             const Database::Watch watch;
             QSqlQuery q(Database::connection());
             if (!q.exec("SELECT 1"))
                 throw Database::errorOf(q.lastError());
         }},
    };
    constexpr int kRescueMs = 40000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 backend = Database::scalar("SELECT pg_backend_pid()").toLongLong();
        StoppedProcesses stopped({server.postmaster(), backend}, kRescueMs);
        QElapsedTimer waited;
        waited.start();
        try {
            c.run();
            ADD_FAILURE() << "ran on a stopped server";
        } catch (const AppError& e) {
            EXPECT_EQ(ErrorBoxText(e), "Lost Server Connection.") << e.description.toStdString();
        }
        EXPECT_LT(waited.elapsed(), kTooLongMs) << "waited on the stopped server";
        for (int attempt = 0; attempt < 3; ++attempt) {
            waited.restart();
            EXPECT_THROW(c.run(), AppError);
            EXPECT_LT(waited.elapsed(), 1500)
                << "an attempt to open the connection again waited on the server";
            QThread::msleep(300);
        }
        stopped.resume();
        bool back = false;
        waited.restart();
        while (!back && waited.elapsed() < kTooLongMs) {
            try {
                back = Database::scalar("SELECT 1").toInt() == 1;
            } catch (const AppError&) {
                QThread::msleep(100);
            }
        }
        EXPECT_TRUE(back) << "the connection stayed lost after the server answered again";
    }
}

// A server that answers the watch's question with a refusal (the role at its connection limit, its rules
// refusing the connection, the database taking no new one) is working: a long statement runs to its end on
// the session it has, which stays open. Only a server that does not answer has a statement cut off.
TEST(DatabaseServerWaitTest, AServerThatRefusesTheQuestionStillAnswersIt) {
    if (!TestSite::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server for tests (run scripts/test)";
    OwnServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "own-server");
        admin.setHostName("127.0.0.1");
        admin.setPort(server.port());
        admin.setDatabaseName("postgres");
        admin.setUserName("postgres");
        ASSERT_TRUE(admin.open()) << admin.lastError().text().toStdString();
        const auto sql = [&](const QString& statement) {
            QSqlQuery q(admin);
            EXPECT_TRUE(q.exec(statement))
                << statement.toStdString() << ": " << q.lastError().text().toStdString();
            return q;
        };
        sql("CREATE ROLE clerk LOGIN");
        sql("CREATE DATABASE site OWNER clerk");
        QSqlQuery hba = sql("SHOW hba_file");
        ASSERT_TRUE(hba.next());
        const QString rulesFile = hba.value(0).toString();
        QFile rules(rulesFile);
        ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
        const QByteArray ownRules = rules.readAll();
        rules.close();
        const auto writeRules = [&](const QByteArray& text) {
            QFile f(rulesFile);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size());
            f.close();
            sql("SELECT pg_reload_conf()");
        };
        const struct {
            const char* what;
            std::function<void()> refuse;
            std::function<void()> accept;
        } cases[] = {
            {"the role at its connection limit", [&] { sql("ALTER ROLE clerk CONNECTION LIMIT 1"); },
             [&] { sql("ALTER ROLE clerk CONNECTION LIMIT -1"); }},
            {"the server's rules refusing the connection",
             [&] { writeRules("host all clerk 127.0.0.1/32 reject\n" + ownRules); },
             [&] { writeRules(ownRules); }},
            {"the database taking no new connection",
             [&] { sql("ALTER DATABASE site ALLOW_CONNECTIONS false"); },
             [&] { sql("ALTER DATABASE site ALLOW_CONNECTIONS true"); }},
        };

        TestSite site(TestEngine::SQLite, false);
        Database::open(server.settings("site", "clerk"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const qint64 session = Database::scalar("SELECT pg_backend_pid()").toLongLong();
            c.refuse();
            QElapsedTimer ran;
            ran.start();
            try {
                Database::exec("SELECT pg_sleep(4)");
            } catch (const AppError& e) {
                ADD_FAILURE() << "cut off after " << ran.elapsed() << " ms: " << e.description.toStdString();
            }
            EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toLongLong(), session)
                << "the connection was opened again";
            c.accept();
        }
        Database::close();
        admin.close();
    }
    QSqlDatabase::removeDatabase("own-server");
}
