#include "AppError.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "ProgramSettings.h"
#include "ServerWatch.h"
#include "TestSite.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ServerWatchTest : public EngineTest {};

// Runs `sql` once under the watch, as the program's statements run, but not again on a new session.
void RunOnce(const QString& sql) {
    const Database::Watch watch;
    QSqlQuery q(Database::connection());
    if (!q.exec(sql))
        throw Database::errorOf(q.lastError());
}

// A server address that takes the TCP connect and never answers: the kernel completes the handshake of a
// listening socket that nobody reads.
class DeadAddress {
public:
    DeadAddress(const char* address, int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address, &at.sin_addr);
        m_listening =
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(m_fd, 128) == 0;
    }
    ~DeadAddress() { ::close(m_fd); }
    DeadAddress(const DeadAddress&) = delete;
    DeadAddress& operator=(const DeadAddress&) = delete;
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

} // namespace

// The program's host list names first an address that takes the connect and never answers, then the
// server. The question about a quiet statement goes where the statement waits, so long work there is not
// cut; after a real loss, and after its session was ended, the program gets back in.
TEST_P(ServerWatchTest, AHostListWhoseFirstAddressNeverAnswersDoesNotShutTheProgramOut) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no server";
    CuttingRelay& relay = RelayProgramConnection(QStringLiteral("127.0.0.2,127.0.0.1"));
    const DeadAddress dead("127.0.0.2", relay.port());
    ASSERT_TRUE(dead.listening());

    const qint64 session = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    try {
        Database::exec("SELECT pg_sleep(8)");
    } catch (const AppError& e) {
        ADD_FAILURE() << "long work cut: " << e.description.toStdString();
    }
    EXPECT_TRUE(StatementRunsWithin(15000)) << "shut out";
    EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toLongLong(), session) << "opened again";

    relay.silenceAfterSending("lost for a while", 20000);
    EXPECT_THROW(Database::scalar("SELECT COUNT(*) FROM Machines WHERE DoorDesc <> ?", {"lost for a while"}),
                 AppError);
    relay.heal();
    EXPECT_TRUE(StatementRunsWithin(30000)) << "shut out after a loss";

    // The server asked after a loss answers in time for the statement that opens the connection again.
    site().endProgramSession();
    try {
        EXPECT_EQ(Database::scalar("SELECT 1").toInt(), 1);
    } catch (const AppError& e) {
        ADD_FAILURE() << "shut out at the first try: " << e.description.toStdString();
    }
}

// A host list whose first address takes the connect and never answers holds the login's open for the
// connect timeout (the control, measured in the same run). A reopen tries first where the server answered,
// after an administrator ended the session and after a lost link came back while the host list was being
// walked in the background: neither waits behind the dead address.
TEST_P(ServerWatchTest, AReopenTriesWhereTheServerAnsweredBeforeADeadAddress) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no server";
    ProgramSettings settings = ProgramSettings::load();
    settings.connectTimeoutSeconds = 10;
    settings.save();
    const QString hosts = QStringLiteral("127.0.0.2,127.0.0.1");
    CuttingRelay& relay = RelayProgramConnection(hosts);
    const DeadAddress dead("127.0.0.2", relay.port());
    ASSERT_TRUE(dead.listening());
    settings.host = hosts;
    settings.port = relay.port();
    QElapsedTimer took;
    took.start();
    Database::open(settings);
    const qint64 control = took.elapsed();
    ASSERT_GT(control, settings.connectTimeoutSeconds * 900)
        << "ms: the open did not wait on the dead address";

    site().endProgramSession();
    took.restart();
    EXPECT_TRUE(StatementRunsWithin(2 * control));
    EXPECT_LT(took.elapsed(), control / 2)
        << "ms to open again, against " << control << " ms for the login's";

    relay.silenceAfterSending("gone quiet", 60000);
    EXPECT_THROW(Database::scalar("SELECT COUNT(*) FROM Machines WHERE DoorDesc <> ?", {"gone quiet"}),
                 AppError);
    // By now the question has found no answer where the connection was, and walks the host list.
    QThread::msleep(5000);
    relay.heal();
    took.restart();
    EXPECT_TRUE(StatementRunsWithin(3 * control));
    EXPECT_LT(took.elapsed(), control / 2)
        << "ms to get back in once the server answered, against " << control << " ms for the login's open";
}

// A link that barely moves, a byte now and then (whether the server sent its answer or waits to send it),
// or a few bytes a second short of the floor (the server's question through it too, which stretches the
// span judged), or that took a long request at once and went silent, carries no statement: each is cut as
// a silent link is (measured first, in the same run), plus the span the floor on its rate is judged over
// (from when the link took the request: one taken at once carries no span, however large) and a look's
// period, or the ceiling on a long request's time. The operator reads what the link brought, and at what
// rate.
TEST_P(ServerWatchTest, ALinkTooSlowToCarryAStatementIsCutLikeASilentOne) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    constexpr int kRescueMs = 60000;
    constexpr qint64 kLeewayMs = 2000;
    CuttingRelay& relay = RelayProgramConnection();
    QElapsedTimer took;
    took.start();
    relay.silenceLinkAt("alone silent", true, kRescueMs);
    EXPECT_THROW(RunOnce("SELECT 'alone silent'"), AppError);
    const qint64 control = took.elapsed();
    ASSERT_TRUE(StatementRunsWithin(5000));

    constexpr qint64 kJudgedMs = ServerWatch::kFloorWindowMs + ServerWatch::kAnswerBoundMs;
    constexpr qint64 kBelowFloorMs = kJudgedMs + ServerWatch::kProbeTimeoutMs;
    const char* const waitsToSend =
        "the connection brought [0-9]+ bytes in the last 1[0-9][.][0-9] seconds \\([0-9]+[.][0-9] bytes a "
        "second\\) and was closed: the server answers, but its session waits for the link to take its answer";
    const struct {
        const char* what;
        std::function<void()> order;
        QString sql;
        qint64 allowanceMs;
        const char* told;
    } cases[] = {
        {"a byte each 1.25 s", [&] { relay.trickle(1250, 30000); }, "SELECT 'trickled', repeat('a', 200)",
         ServerWatch::kFloorWindowMs,
         "the connection brought [0-9]+ bytes in the last 1[0-9][.][0-9] seconds \\(0[.][0-9] bytes a "
         "second\\) and was closed: the server answers, and its session sent its answer, which the link "
         "brings too slowly[.]"},
        {"a 16 MB answer the server waits to send, a byte each 1.25 s", [&] { relay.trickle(1250, 30000); },
         "SELECT repeat('a', 16 << 20)", ServerWatch::kFloorWindowMs,
         "the connection brought [0-9]+ bytes in the last 1[0-9][.][0-9] seconds \\(0[.][0-9] bytes a "
         "second\\) and was closed: the server answers, but its session waits for the link to take its "
         "answer"},
        {"a 16 MB answer at 20 bytes a second",
         [&] { relay.limitRate(20, int(control + kBelowFloorMs + 2 * kLeewayMs)); },
         "SELECT repeat('b', 16 << 20)", kBelowFloorMs,
         "the connection brought [0-9]+ bytes in the last [0-9]+[.][0-9] seconds \\([0-9]+[.][0-9] "
         "bytes a second\\) and was closed, as the server did not answer a new one either"},
        {"a 16 MB answer at 24 bytes a second",
         [&] { relay.limitRate(24, int(control + kBelowFloorMs + 2 * kLeewayMs)); },
         "SELECT repeat('c', 16 << 20)", kBelowFloorMs,
         "the connection brought [0-9]+ bytes in the last [0-9]+[.][0-9] seconds \\([0-9]+[.][0-9] "
         "bytes a second\\) and was closed, as the server did not answer a new one either"},
        {"a 16 MB answer the server waits to send at 20 bytes a second", [&] { relay.trickle(50, 30000); },
         "SELECT repeat('d', 16 << 20)", kJudgedMs, waitsToSend},
        {"the same after a 4 KB request", [&] { relay.trickle(50, 30000); },
         "SELECT repeat('e', 16 << 20), '" + QString(4096, 'e') + "'", kJudgedMs, waitsToSend},
        {"a 2 MB request taken at once by a link gone silent",
         [&] { relay.silenceLinkAt("dead after the tunnel", false, kRescueMs); },
         "SELECT length('dead after the tunnel" + QString(2 << 20, 'f') + "')",
         ServerWatch::kRequestCeilingMs,
         "the connection carried nothing for 3[0-9][.][0-9] seconds and was closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.order();
        took.restart();
        try {
            RunOnce(c.sql);
            ADD_FAILURE() << "carried to its end";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.description.contains(QRegularExpression(c.told))) << e.description.toStdString();
        }
        const qint64 ms = took.elapsed();
        EXPECT_LT(ms, control + c.allowanceMs + kLeewayMs)
            << "ms, against " << control << " ms on a silent link";
        relay.trickle(0, 0);
        relay.limitRate(0);
        EXPECT_TRUE(StatementRunsWithin(5000));
    }
}

// Long work of the server before its answer (11 s here, the server asked meanwhile and running it) is no
// time of the link's: the floor is judged over the span in which the answer came. An answer that comes at
// 50 bytes a second, twice the floor, is carried to its end; one at 10 bytes a second is cut, and the rate
// the operator reads is about the link's.
TEST_P(ServerWatchTest, LongServerWorkBeforeTheAnswerIsNoTimeOfTheLink) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    CuttingRelay& relay = RelayProgramConnection();
    const struct {
        const char* what;
        int periodMs; // of each byte the server sends
        bool cut;
    } cases[] = {
        {"at 50 bytes a second", 20, false},
        {"at 10 bytes a second", 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relay.trickle(c.periodMs, 60000);
        QElapsedTimer took;
        took.start();
        QString told;
        try {
            RunOnce("SELECT pg_sleep(11), repeat('w', 500)");
        } catch (const AppError& e) {
            told = e.description;
        }
        const qint64 ms = took.elapsed();
        relay.trickle(0, 0);
        if (!c.cut) {
            EXPECT_TRUE(told.isEmpty()) << told.toStdString() << " after " << ms << " ms";
        } else {
            const QRegularExpressionMatch named =
                QRegularExpression(
                    "brought [0-9]+ bytes in the last [0-9.]+ seconds \\(([0-9.]+) bytes a second\\)")
                    .match(told);
            ASSERT_TRUE(named.hasMatch()) << told.toStdString();
            const double rate = named.captured(1).toDouble();
            const double link = 1000.0 / c.periodMs;
            EXPECT_TRUE(rate >= link / 2 && rate <= link * 1.5) << told.toStdString();
        }
        EXPECT_TRUE(StatementRunsWithin(5000));
    }
}

PORTAVO_ON_BOTH_ENGINES(ServerWatchTest);
