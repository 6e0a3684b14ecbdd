// Workstations of one site as processes of their own (tests/collection/site_worker) on one database.

#include "Database.h"
#include "HeldData.h"
#include "ProgramSettings.h"
#include "TestSite.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Starts one worker per argument list, all beginning at the same moment a little later.
std::vector<std::unique_ptr<QProcess>> start(const TestSite& site, const QList<QStringList>& argLists,
                                             int delayMs = 1500) {
    // Workstations starting at one moment each wait for the server to take their connect, which a test
    // server on a loaded machine (load 40 on 8 cores) may not do within the default 3 s.
    ProgramSettings settings = ProgramSettings::load();
    settings.connectTimeoutSeconds = ProgramSettings::kMaxConnectTimeoutSeconds;
    settings.save();
    const QString startAt = QString::number(QDateTime::currentMSecsSinceEpoch() + delayMs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PORTAVO_HOME", site.folder());
    std::vector<std::unique_ptr<QProcess>> workers;
    for (const QStringList& args : argLists) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(SITE_WORKER, QStringList{args.first(), startAt} + args.mid(1));
        workers.push_back(std::move(p));
    }
    return workers;
}

// Each worker's one line of output, once all have ended; the notices it showed on the way are left out.
QStringList results(std::vector<std::unique_ptr<QProcess>>& workers) {
    QStringList lines;
    for (auto& p : workers) {
        if (!p->waitForFinished(120000))
            p->kill();
        QStringList said =
            (QString::fromUtf8(p->readAllStandardOutput()) + QString::fromUtf8(p->readAllStandardError()))
                .split('\n', Qt::SkipEmptyParts);
        said.removeIf([](const QString& line) { return line.startsWith("notice: "); });
        lines << said.join('\n').trimmed();
    }
    return lines;
}

// Every value `look` gave while the workers ran, looking again and again without pause.
QSet<QString> watch(std::vector<std::unique_ptr<QProcess>>& workers, const std::function<QString()>& look) {
    QSet<QString> seen;
    QElapsedTimer timer;
    timer.start();
    for (bool running = true; running && timer.elapsed() < 60000;) {
        seen << look();
        running = false;
        for (auto& p : workers) {
            p->waitForFinished(1);
            running = running || p->state() != QProcess::NotRunning;
        }
    }
    return seen;
}

QStringList download(const TestSite& site, int punches, const QString& workstation) {
    return {"download", QString::number(punches), QDir(site.folder()).filePath(workstation)};
}

qint64 rows(const QString& table) {
    return Database::scalar("SELECT COUNT(*) FROM " + table).toLongLong();
}

class SharedSiteTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        if (GetParam() == TestEngine::PostgreSQL && !TestSite::postgresAvailable())
            GTEST_SKIP() << "no PostgreSQL server for tests (run scripts/test)";
    }
};

constexpr int kPunches = 20000;

TEST_P(SharedSiteTest, WorkstationsStartingTogetherOnAnEmptyDatabaseAllStart) {
    TestSite site(GetParam(), false);
    auto workers = start(site, QList<QStringList>(4, {"open"}));
    EXPECT_EQ(results(workers), QStringList(4, "opened"));
    Database::open(ProgramSettings::load());
    // One of them made the schema and its delivered rows, once.
    EXPECT_EQ(rows("mstuser"), 1);
    EXPECT_EQ(rows("SetDataFormat"), 1);
}

TEST_P(SharedSiteTest, TwoWorkstationsDownloadingOneTerminalAtOnceStoreEachPunchOnce) {
    TestSite site(GetParam());
    auto workers = start(site, {download(site, kPunches, "ws1"), download(site, kPunches, "ws2")});
    const QStringList lines = results(workers);
    qint64 stored = 0;
    for (const QString& line : lines) {
        const QStringList words = line.split(' ');
        ASSERT_TRUE(words.size() == 4 && words[0] == "stored" && words[3] == QString::number(kPunches))
            << line.toStdString();
        stored += words[1].toLongLong();
    }
    EXPECT_EQ(stored, kPunches);
    EXPECT_EQ(rows("EmpAttendance"), kPunches);
    EXPECT_EQ(rows("RealSvr"), kPunches);
}

// Two operators ask for attendance reports at once while a third workstation reads the table: every read
// finds the table whole, never half rebuilt or doubled.
TEST_P(SharedSiteTest, AttendanceRebuildsAtOnceLeaveEveryReaderTheWholeTable) {
    TestSite site(GetParam());
    auto fill = start(site, {download(site, kPunches / 4, "ws1")}, 0);
    ASSERT_EQ(results(fill), QStringList{QString("stored %1 read %1").arg(kPunches / 4)});
    const qint64 groups = rows("(SELECT enrollno, EDate FROM RealSvr GROUP BY enrollno, EDate) g");
    const QString rebuilt = QString("rebuilt %1").arg(groups);
    auto first = start(site, {{"rebuild", "1"}}, 0);
    ASSERT_EQ(results(first), QStringList{rebuilt});

    auto workers = start(site, {{"rebuild", "2"}, {"rebuild", "2"}});
    const QSet<QString> seen = watch(workers, [] { return QString::number(rows("EmpAttendanceTran")); });
    EXPECT_EQ(results(workers), QStringList(2, rebuilt));
    EXPECT_EQ(seen, QSet<QString>{QString::number(groups)});
    EXPECT_EQ(rows("EmpAttendanceTran"), groups);
}

// Two workstations write over the same rows at once (the templates or zones read from two terminals, one
// authority saved from two places): at every moment the table holds one of them whole, never both mixed,
// which a later upload would send to the terminals.
TEST_P(SharedSiteTest, TablesWrittenOverFromTwoWorkstationsHoldOneOfThemWhole) {
    struct Case {
        const char* what;
        const char* table;
        const char* number; // the column that tells the two apart
        int rows, span;
        const char* times;
    };
    for (const Case& c : {Case{"templates", "EnrollData", "EnrollNumber", 300, 300, "10"},
                          Case{"zones", "TempTimeZone", "TimeZone", 350, 50, "10"},
                          Case{"authority", "AccessAuthority", "G1gate1", 1, 1, "200"}}) {
        SCOPED_TRACE(c.what);
        TestSite site(GetParam());
        auto workers =
            start(site, {{"replace", c.what, "1", c.times}, {"replace", c.what, "1001", c.times}}, 500);
        const QString sql = QString("SELECT COUNT(*), MIN(%1), MAX(%1) FROM %2").arg(c.number, c.table);
        QSet<QString> seen = watch(workers, [&] {
            Database::Query q = Database::exec(sql);
            q.next();
            return QString("%1 from %2 to %3")
                .arg(q.value(0).toInt())
                .arg(q.value(1).toInt())
                .arg(q.value(2).toInt());
        });
        EXPECT_EQ(results(workers), QStringList(2, "replaced"));
        seen.remove("0 from 0 to 0");
        for (int first : {1, 1001})
            seen.remove(QString("%1 from %2 to %3").arg(c.rows).arg(first).arg(first + c.span - 1));
        EXPECT_TRUE(seen.isEmpty()) << QStringList(seen.begin(), seen.end()).join(", ").toStdString();
    }
}

// Two workstations save a new machine at one moment: one machine, its number written alike or not, is
// stored once and the other operator is told that it is registered already; two machines are both stored.
// A third holds the register as they start, so that each looks for the number before either writes it.
TEST_P(SharedSiteTest, TwoWorkstationsSavingOneMachineAtOnceStoreItOnce) {
    const struct {
        const char* first;
        const char* second;
        int machines;
    } cases[] = {{"2", "02", 1}, {"A1", "a1", 1}, {"7", "7", 1}, {"2", "3", 2}};
    constexpr int kDelayMs = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 and %2").arg(c.first, c.second).toStdString());
        TestSite site(GetParam());
        const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + kDelayMs;
        auto workers = start(site, {{"register", c.first}, {"register", c.second}}, kDelayMs);
        const auto sleepUntil = [](qint64 ms) {
            QThread::msleep(quint64(qMax<qint64>(0, ms - QDateTime::currentMSecsSinceEpoch())));
        };
        sleepUntil(startAt - 300);
        {
            HeldData held(GetParam(), "Machines");
            ASSERT_TRUE(held.failure().isEmpty()) << held.failure().toStdString();
            sleepUntil(startAt + 700);
        }
        const QStringList lines = results(workers);
        const QString refused("refused: Machine No. %1 is registered already.");
        EXPECT_EQ(lines.count("registered"), c.machines) << lines.join(" | ").toStdString();
        // The one refused names the number its operator gave.
        if (c.machines == 1) {
            EXPECT_TRUE(lines.contains(refused.arg(c.first)) || lines.contains(refused.arg(c.second)))
                << lines.join(" | ").toStdString();
        }
        EXPECT_EQ(rows("Machines"), c.machines);
    }
}

PORTAVO_ON_BOTH_ENGINES(SharedSiteTest);

// A workstation that prepares a new database for longer than the lock wait (a loaded computer) holds the
// others' start: they wait for it, say so, and start once it is done; none gives up. The lock is held until
// every one has said that it waits, and then longer than the lock wait, however long they took to start.
TEST(SharedSqliteTest, WorkstationsWaitForOneThatPreparesANewDatabaseLongerThanTheLockWait) {
    TestSite site(TestEngine::SQLite, false);
    {
        // The preparing one: the database in its log mode, its write lock held.
        QSqlDatabase preparing = QSqlDatabase::addDatabase("QSQLITE", "preparing");
        preparing.setDatabaseName(site.filePath("config.db"));
        ASSERT_TRUE(preparing.open());
        ASSERT_TRUE(QSqlQuery(preparing).exec("PRAGMA journal_mode = WAL"));
        ASSERT_TRUE(QSqlQuery(preparing).exec("BEGIN IMMEDIATE"));
        auto workers = start(site, QList<QStringList>(3, {"open"}), 0);
        std::vector<QByteArray> said(workers.size());
        const auto allWait = [&] {
            return std::all_of(said.begin(), said.end(), [](const QByteArray& s) {
                return s.contains("notice: The database is being prepared by another workstation.");
            });
        };
        QElapsedTimer held, sinceAllWait;
        held.start();
        bool gaveUp = false;
        while (!gaveUp &&
               (!sinceAllWait.isValid() || sinceAllWait.elapsed() < Database::kLockWaitMs + 1000) &&
               held.elapsed() < 120000) {
            for (size_t i = 0; i < workers.size(); ++i) {
                gaveUp = gaveUp || workers[i]->waitForFinished(50);
                said[i] += workers[i]->readAllStandardError();
            }
            if (!sinceAllWait.isValid() && allWait())
                sinceAllWait.start();
        }
        EXPECT_FALSE(gaveUp) << "a workstation ended while the database was being prepared";
        EXPECT_TRUE(sinceAllWait.isValid()) << "not every workstation said that it waits";
        ASSERT_TRUE(QSqlQuery(preparing).exec("COMMIT"));
        preparing.close();
        EXPECT_EQ(results(workers), QStringList(3, "opened"));
    }
    QSqlDatabase::removeDatabase("preparing");
    Database::open(ProgramSettings::load());
    EXPECT_EQ(rows("mstuser"), 1);
}

// Another program writing to config.db holds its write lock again and again; the download waits its turns.
TEST(SharedSqliteTest, DownloadCompletesWhileAnotherConnectionWrites) {
    TestSite site(TestEngine::SQLite);
    auto workers = start(site, {download(site, kPunches, "ws1")});
    QProcess& worker = *workers.front();
    QElapsedTimer timer;
    timer.start();
    int writes = 0;
    while (!worker.waitForFinished(20) && timer.elapsed() < 60000) {
        Database::Transaction tx;
        Database::exec("INSERT INTO data (enrollno, Mode) VALUES (?, ?)", {"00000001", "Fp"});
        QThread::msleep(150);
        tx.commit();
        ++writes;
    }
    EXPECT_EQ(results(workers), QStringList{QString("stored %1 read %1").arg(kPunches)});
    EXPECT_GT(writes, 5);
    EXPECT_EQ(rows("EmpAttendance"), kPunches);
    EXPECT_EQ(rows("RealSvr"), kPunches);
}

// A reader beside a running download (payroll software, here this process) is never refused, and what it
// saw committed survives the download's program being killed.
TEST(SharedSqliteTest, AKilledDownloadKeepsEveryPunchAReaderSawCommitted) {
    TestSite site(TestEngine::SQLite);
    auto workers = start(site, {download(site, 200000, "ws1")});
    QProcess& worker = *workers.front();
    ASSERT_TRUE(worker.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    qint64 seen = 0;
    int reads = 0;
    while (seen < 20000 && !worker.waitForFinished(5) && timer.elapsed() < 60000) {
        seen = qMax(seen, rows("EmpAttendance")); // throws when the reader is refused
        ++reads;
    }
    ASSERT_GE(seen, 20000) << "the download ended or stalled before it was killed: "
                           << results(workers).join(' ').toStdString();
    ASSERT_EQ(worker.state(), QProcess::Running);
    worker.kill();
    ASSERT_TRUE(worker.waitForFinished(10000));
    EXPECT_GT(reads, 1);

    Database::close();
    Database::open(ProgramSettings::load());
    EXPECT_EQ(Database::scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_GE(rows("EmpAttendance"), seen);
    EXPECT_EQ(rows("RealSvr"), rows("EmpAttendance"));
}
} // namespace
