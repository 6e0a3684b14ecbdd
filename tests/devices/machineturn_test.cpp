#include "AppError.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "DeviceLink.h"
#include "EmulatorFixture.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "MachineTurn.h"
#include "ProgramSettings.h"
#include "SBXPC.h"
#include "ServerProcessEnd.h"
#include "SiteRole.h"
#include "TestSite.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A machine is known in turns by its number's value, or by its text with letter case ignored: a terminal
// registered twice ("2" and "02") is still worked by one at a time, by the windows of one program and
// by the workstations of a shared database.
class MachineTurnTest : public EngineTest {};

TEST_P(MachineTurnTest, OneTerminalUnderTwoTextsTakesTurns) {
    using Kind = MachineTurn::Kind;
    const struct {
        const char* held;
        Kind heldKind;
        const char* asked;
        Kind askedKind;
        bool granted;
    } cases[] = {
        {"2", Kind::Alone, "02", Kind::Shared, false}, {"02", Kind::Shared, " 2 ", Kind::Alone, false},
        {"2", Kind::Alone, "2.0", Kind::Alone, false}, {"Ab1", Kind::Alone, "aB1", Kind::Shared, false},
        {"2", Kind::Shared, "02", Kind::Shared, true}, {"2", Kind::Alone, "3", Kind::Shared, true},
        {"2", Kind::Alone, "12", Kind::Alone, true},   {"Ab1", Kind::Alone, "Ab2", Kind::Alone, true},
    };
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    QSqlDatabase other = postgres ? TestSite::otherWorkstation("other_workstation") : QSqlDatabase();
    // The holder is another window of this program, then (on PostgreSQL) another workstation.
    const QList<QSqlDatabase> holders = postgres ? QList<QSqlDatabase>{Database::connection(), other}
                                                 : QList<QSqlDatabase>{Database::connection()};
    for (const QSqlDatabase& holder : holders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.held) + " / " + c.asked + " held on " +
                         holder.connectionName().toStdString());
            MachineTurn held(c.held, c.heldKind, holder);
            ASSERT_TRUE(held);
            MachineTurn asked(c.asked, c.askedKind);
            EXPECT_EQ(bool(asked), c.granted);
        }
    }
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

namespace {

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A TCP relay to the PostgreSQL server that goes silent as a workstation whose link died does: its
// sockets are dropped in repair mode, which tells the peers nothing (no FIN, no RST), and a peer learns
// of it only when it sends again. Repair mode needs CAP_NET_ADMIN. It carries several connections at
// once, as the program asks the server on connections of its own beside its own.
class SilentRelay {
public:
    SilentRelay(const QString& host, int port) {
        m_target.sin_family = AF_INET;
        m_target.sin_port = htons(quint16(port));
        inet_pton(AF_INET, host.toLatin1().constData(), &m_target.sin_addr);
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&any), sizeof any);
        listen(m_listen, 4);
        socklen_t len = sizeof any;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&any), &len);
        m_port = ntohs(any.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SilentRelay() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
        for (const auto& [client, server] : m_pairs) {
            close(client);
            close(server);
        }
    }
    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    static bool possible() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        const bool ok = setsockopt(fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) == 0;
        close(fd);
        return ok;
    }
    int port() const { return m_port; }
    // The connections through the relay go silent after the given time.
    void silenceIn(int ms) { m_silenceAt = nowMs() + ms; }
    // After the given time, this process's own sockets to the relay are shut down: a client that never
    // noticed the silence stops waiting then, and the test goes on.
    void wakeClientsIn(int ms) { m_wakeAt = nowMs() + ms; }

private:
    void run() {
        char buffer[65536];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const auto& [client, server] : m_pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            poll(fds.data(), nfds_t(fds.size()), 20);
            if (m_silenceAt && nowMs() >= m_silenceAt) {
                m_silenceAt = 0;
                for (const auto& [client, server] : m_pairs) {
                    for (int fd : {client, server}) {
                        int on = 1;
                        setsockopt(fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on);
                        close(fd);
                    }
                }
                m_pairs.clear();
                continue;
            }
            if (m_wakeAt && nowMs() >= m_wakeAt) {
                m_wakeAt = 0;
                wakeClients();
            }
            if (fds[0].revents & POLLIN) {
                const int client = accept(m_listen, nullptr, nullptr);
                const int server = socket(AF_INET, SOCK_STREAM, 0);
                if (connect(server, reinterpret_cast<sockaddr*>(&m_target), sizeof m_target) != 0) {
                    close(client);
                    close(server);
                    continue;
                }
                m_pairs.push_back({client, server});
                continue;
            }
            std::vector<std::pair<int, int>> open;
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                const auto [client, server] = m_pairs[i];
                bool ended = false;
                for (const auto& [from, to] :
                     {std::pair{fds[1 + 2 * i], server}, std::pair{fds[2 + 2 * i], client}}) {
                    if (ended || !(from.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = read(from.fd, buffer, sizeof buffer);
                    ended = n <= 0 || write(to, buffer, size_t(n)) != n;
                }
                if (ended) {
                    close(client);
                    close(server);
                } else {
                    open.push_back({client, server});
                }
            }
            m_pairs = std::move(open);
        }
    }
    void wakeClients() {
        for (int fd = 0; fd < 1024; ++fd) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
                peer.sin_family == AF_INET && ntohs(peer.sin_port) == m_port)
                shutdown(fd, SHUT_RDWR);
        }
    }

    sockaddr_in m_target{};
    int m_listen = -1;
    std::vector<std::pair<int, int>> m_pairs; // client, server
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_silenceAt{0};
    std::atomic<qint64> m_wakeAt{0};
    std::thread m_thread;
};

} // namespace

// A workstation whose link to the server goes silent while it holds a machine gives the turn back within
// its peer timeout: the server ends the silent session (and its locks), and the program's own wait on the
// server ends as well, instead of both waiting as long as the system's keepalive (hours); the program then
// opens a new session.
TEST_P(MachineTurnTest, ASilentWorkstationsTurnIsFreedAndItsWaitEnds) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site has one program";
    if (!SilentRelay::possible())
        GTEST_SKIP() << "dropping a socket silently needs CAP_NET_ADMIN";
    const ProgramSettings direct = ProgramSettings::load();
    SilentRelay relay(direct.host, direct.port);
    QSettings(site().filePath("portavo.ini"), QSettings::IniFormat).setValue("database/peer_timeout", 3);
    ProgramSettings relayed = ProgramSettings::load();
    relayed.port = relay.port();
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");

    // Silent while it holds the machine: the other workstation gets the machine soon after.
    Database::open(relayed);
    {
        MachineTurn held("7", MachineTurn::Kind::Alone);
        ASSERT_TRUE(held);
        EXPECT_FALSE(MachineTurn("07", MachineTurn::Kind::Alone, other));
        // Everything sent is acknowledged first, as on a link that dies while idle.
        QThread::msleep(1000);
        relay.silenceIn(0);
        QElapsedTimer waited;
        waited.start();
        bool granted = false;
        while (!granted && waited.elapsed() < 20000) {
            QThread::msleep(200);
            granted = bool(MachineTurn("07", MachineTurn::Kind::Alone, other));
        }
        EXPECT_TRUE(granted) << "the silent workstation still held the machine after 20 s";
        EXPECT_LT(waited.elapsed(), 12000);
    }

    // Silent while the program waits on the server: the wait ends, and the statement runs again on a new
    // session.
    Database::open(relayed);
    const qint64 silent = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    relay.silenceIn(500);
    relay.wakeClientsIn(20000);
    QElapsedTimer waited;
    waited.start();
    EXPECT_NO_THROW(Database::exec("SELECT pg_sleep(3)"));
    EXPECT_LT(waited.elapsed(), 12000);
    EXPECT_NE(Database::scalar("SELECT pg_backend_pid()").toLongLong(), silent);

    Database::open(direct);
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// A turn on a shared database is granted only when the database granted it. After the program's session
// ended (an administrator, a server restart) the connection is opened again to ask, and the lock is held on
// the new session. Turns held when the session ended are taken again on the new one, so the others stay
// out; but they count as broken, the machine having been free meanwhile. While the server cannot be
// reached, no turn is granted, and the refusal says why.
TEST_P(MachineTurnTest, ATurnIsGrantedOnlyByTheDatabase) {
    using Kind = MachineTurn::Kind;
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "on SQLite the program's own record is the turn";
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
    site().endProgramSession();
    {
        MachineTurn erase("5", Kind::Alone);
        EXPECT_TRUE(erase);
        EXPECT_FALSE(erase.unreachable());
        EXPECT_TRUE(erase.unbroken());
        EXPECT_FALSE(MachineTurn("05", Kind::Shared, other));
    }
    EXPECT_TRUE(MachineTurn("5", Kind::Alone, other));

    {
        MachineTurn working("6", Kind::Shared);
        MachineTurn erasing("7", Kind::Alone);
        ASSERT_TRUE(working && erasing);
        site().endProgramSession();
        EXPECT_EQ(Database::scalar("SELECT 1").toInt(), 1);
        EXPECT_FALSE(MachineTurn("6", Kind::Alone, other));
        EXPECT_FALSE(MachineTurn("7", Kind::Shared, other));
        EXPECT_FALSE(erasing.unbroken());
    }
    EXPECT_TRUE(MachineTurn("6", Kind::Alone, other));
    EXPECT_TRUE(MachineTurn("7", Kind::Alone, other));

    site().endProgramSession(true);
    for (Kind kind : {Kind::Alone, Kind::Shared}) {
        MachineTurn refused("5", kind);
        EXPECT_FALSE(refused);
        EXPECT_TRUE(refused.unreachable());
        EXPECT_FALSE(refused.refusedWithin());
    }
    // Work that leaves the terminal enabled goes ahead on a turn that stands on nothing; it takes no lock
    // when the database is back, so it never holds another workstation's erase off.
    {
        MachineTurn door("5", Kind::KeepsEnabled);
        EXPECT_TRUE(door);
        EXPECT_TRUE(door.unreachable());
        EXPECT_FALSE(door.unbroken());
        site().acceptConnections();
        ASSERT_TRUE(TestSite::databaseAnswersAgain());
        EXPECT_TRUE(MachineTurn("5", Kind::Alone, other));
    }
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// An operation asks for its turn again before each request to the terminal: once the session that held it
// ended (an administrator, a server restart) it sends nothing more that works the terminal, a clear least of
// all, whatever the family. Only the enable that ends its work goes, at its end or at a DisConnect inside it,
// and only when this workstation holds the machine again on its new session, where no other can have it.
// While another holds it, or the database cannot tell, nothing is sent, not at a later DisConnect either,
// and the operator hears that the terminal stays disabled and why.
TEST_P(MachineTurnTest, AfterABreakOnlyTheClosingEnableGoesAndOnlyOnATurnHeldAgain) {
    using Protocol::Family;
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    const struct {
        Family family;
        const char* type;
        std::function<bool(DeviceLink&)> request;
        std::function<bool(DeviceLink&)> clear;
    } families[] = {
        {Family::FKAttend, "K27-K28-K29-K280",
         [](DeviceLink& l) {
             QDateTime t;
             return l.fk().GetDeviceTime(t) == 1;
         },
         [](DeviceLink& l) { return l.fk().ClearGeneralLogData() == 1; }},
        {Family::SBXPC, "Face Terminal",
         [](DeviceLink& l) {
             QString serial;
             return l.sbxpc().GetSerialNumber(4, serial);
         },
         [](DeviceLink& l) { return l.sbxpc().ClearGeneralLogData(4); }},
        {Family::FP_CLOCK, "R5-MX",
         [](DeviceLink& l) {
             QString serial;
             return l.fpClock().GetSerialNumber(4, serial);
         },
         [](DeviceLink& l) { return l.fpClock().ClearGeneralLogData(4); }},
    };
    enum class Break {
        OtherTookIt,
        SessionEnded,
        RestartOver,
        ServerStillDown,
        RestartAtTheEnd,
        RestartOtherTookIt
    };
    const struct {
        Break how;
        const char* name;
        bool enabled;
        const char* note;
    } breaks[] = {
        {Break::OtherTookIt, "another workstation took the machine", false,
         "The machine stays disabled, taking no punches, as another workstation has the machine now"},
        {Break::SessionEnded, "an administrator ended the session", true, "was enabled again"},
        {Break::RestartOver, "the server restarted", true, "was enabled again"},
        {Break::ServerStillDown, "the server is still down", false,
         "The machine stays disabled, taking no punches, as the database cannot be reached"},
        // The restart outlasts the work, and the server answers again about 4 s later.
        {Break::RestartAtTheEnd, "the server restarted, answering as the work ends", true,
         "was enabled again at"},
        {Break::RestartOtherTookIt, "the server restarted, and another workstation took the machine", false,
         "The machine stays disabled, taking no punches, as another workstation has the machine now"},
    };
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
    for (const auto& c : families) {
        EmulatorFixture emu({EmulatorFixture::terminal(c.family, "t", 4)});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        Database::exec("DELETE FROM Machines");
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {"4", c.type, emu.address(), QString::number(emu.port("t")), "0", "Lan"});
        ASSERT_TRUE(emu.control().addPunches("t", 3, QDateTime(QDate(2024, 3, 5), QTime(9, 0))));
        for (const auto& b : breaks) {
            for (const bool disconnectInside : {false, true}) {
                SCOPED_TRACE(
                    std::string(c.type) + ", " + b.name +
                    (disconnectInside ? ", DisConnect inside the operation" : ", the operation's end"));
                QString said;
                DeviceLink link;
                link.setMessageSink([&said](const QString& text) { said = text; });
                ASSERT_TRUE(link.PickMachine("4"));
                ASSERT_EQ(link.ConnectDevice(), DeviceLink::Outcome::Connected);
                std::optional<MachineTurn> othersErase;
                {
                    DeviceLink::Operation op(link, MachineTurn::Kind::Alone);
                    ASSERT_TRUE(op);
                    ASSERT_TRUE(link.disableDevice());
                    ASSERT_TRUE(c.request(link));
                    const bool answersLate =
                        b.how == Break::RestartAtTheEnd || b.how == Break::RestartOtherTookIt;
                    const bool restart =
                        b.how == Break::RestartOver || b.how == Break::ServerStillDown || answersLate;
                    site().endProgramSession(restart);
                    if (b.how == Break::OtherTookIt || b.how == Break::RestartOtherTookIt) {
                        othersErase.emplace("4", MachineTurn::Kind::Alone, other);
                        ASSERT_TRUE(*othersErase);
                    }
                    emu.control().journal("t", true);
                    EXPECT_FALSE(c.request(link));
                    if (b.how == Break::RestartOver) {
                        site().acceptConnections();
                        ASSERT_TRUE(TestSite::databaseAnswersAgain());
                    }
                    EXPECT_FALSE(c.clear(link)) << "a clear after the break";
                    QTimer back;
                    back.setSingleShot(true);
                    QObject::connect(&back, &QTimer::timeout, [&] { site().acceptConnections(); });
                    if (answersLate)
                        back.start(4000);
                    link.enableDevice(); // its own, kept back: the turn broke
                    if (disconnectInside)
                        link.DisconnectDevice();
                    op.end();
                    EXPECT_TRUE(op.stoppedByBrokenTurn());
                }
                EXPECT_EQ(emu.control().journal("t"),
                          b.enabled ? QList<QString>{"EnableDevice"} : QList<QString>{});
                EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool(),
                          b.enabled);
                EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 3);
                EXPECT_TRUE(said.contains(QLatin1String(b.note))) << said.toStdString();
                if (!b.enabled) {
                    link.DisconnectDevice();
                    EXPECT_TRUE(emu.control().journal("t").isEmpty())
                        << "at a DisConnect: " << emu.control().journal("t").join(",").toStdString();
                }
                othersErase.reset();
                if (b.how == Break::ServerStillDown) {
                    site().acceptConnections();
                    ASSERT_TRUE(TestSite::databaseAnswersAgain());
                }
                // Enabled for the next case.
                if (!b.enabled) {
                    ASSERT_TRUE(link.connected() || link.ConnectDevice() == DeviceLink::Outcome::Connected);
                    DeviceLink::Operation op(link);
                }
                ASSERT_TRUE(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool());
            }
        }
    }
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// An operation's requests ask the server for the turn only when the session may have ended unseen: the
// server has written to the connection, or a silent link may have outlasted its peer timeout since the
// server was last asked; not before each request, which cost more than the request itself.
TEST_P(MachineTurnTest, AnOperationAsksTheServerOnlyWhenItsSessionMayHaveEnded) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EmulatorFixture emu({EmulatorFixture::terminal(Protocol::Family::FKAttend, "t", 4)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
                   "VALUES ('4', 'K27-K28-K29-K280', ?, ?, '0', 'Lan')",
                   {emu.address(), QString::number(emu.port("t"))});
    CuttingRelay& relay = RelayProgramConnection();
    DeviceLink link;
    ASSERT_TRUE(link.PickMachine("4"));
    ASSERT_EQ(link.ConnectDevice(), DeviceLink::Outcome::Connected);
    const auto readClock = [&] {
        QDateTime t;
        return link.fk().GetDeviceTime(t) == 1;
    };
    {
        DeviceLink::Operation op(link);
        ASSERT_TRUE(op);
        relay.count(QByteArrayLiteral("SELECT 1"));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(readClock());
        // The session may have ended after a second at most (the quiet time of the default peer timeout).
        EXPECT_LE(relay.counted(), 40 / 10) << "asked for each request";
        const int before = relay.counted();
        QThread::msleep(1100);
        ASSERT_TRUE(readClock());
        EXPECT_EQ(relay.counted(), before + 1) << "a link silent past the quiet time was not asked";
    }
    link.DisconnectDevice();
    Database::open(ProgramSettings::load());
}

// A server may not let the program's role end its sessions (pg_terminate_backend revoked). A link gone
// silent in the middle of an erase then leaves the former session running on the server, holding the
// machine, and the new session cannot take the turn again as it opens. Once that session has ended, the
// closing enable takes the turn again and goes; while it still holds the machine, the enable is owed and
// nothing is sent, the operator hearing that it is this workstation's own former session, not another
// workstation, and that the terminal is enabled once that session has ended, as it then is. Another
// workstation that took the machine once the former session ended is still named so.
TEST_P(MachineTurnTest, AMachineHeldByTheFormerSessionIsNamedAsSuch) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    SiteRole role;
    role.mayNotEndSessions();
    role.useForProgram();
    const auto sql = [&role](const QString& statement) { return role.run(statement); };
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
    EmulatorFixture emu({EmulatorFixture::terminal(Protocol::Family::FKAttend, "t", 4)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    sql(QStringLiteral(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "VALUES ('4', 'K27-K28-K29-K280', '%1', '%2', '0', 'Lan')")
            .arg(emu.address())
            .arg(emu.port("t")));
    ASSERT_TRUE(emu.control().addPunches("t", 3, QDateTime(QDate(2024, 3, 5), QTime(9, 0))));
    const auto formerRuns = [&](qint64 pid) {
        QSqlQuery q = sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid));
        return q.next() && q.value(0).toInt() == 1;
    };
    const auto endFormer = [&](qint64 pid) { endServerProcess(role.admin(), pid); };

    enum class Then { FormerStillRuns, FormerEnded, OtherTookIt };
    const struct {
        Then then;
        const char* name;
        bool enabled;
        const char* note;
    } cases[] = {
        {Then::FormerStillRuns, "the former session still holds the machine", true, "was enabled again at"},
        {Then::FormerEnded, "the server ended the former session before the work ended", true,
         "was enabled again at"},
        {Then::OtherTookIt, "another workstation took the machine once the former session ended", false,
         "The machine stays disabled, taking no punches, as another workstation has the machine now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CuttingRelay& relay = RelayProgramConnection();
        const qint64 former = Database::scalar("SELECT pg_backend_pid()").toLongLong();
        QString said;
        DeviceLink link;
        link.setMessageSink([&said](const QString& text) { said = text; });
        ASSERT_TRUE(link.PickMachine("4"));
        ASSERT_EQ(link.ConnectDevice(), DeviceLink::Outcome::Connected);
        std::optional<MachineTurn> othersErase;
        {
            DeviceLink::Operation op(link, MachineTurn::Kind::Alone);
            ASSERT_TRUE(op);
            ASSERT_TRUE(link.disableDevice());
            // The link goes silent; the statement on it is cut off, and the session runs on at the server.
            relay.silenceAfterSending("the link goes silent", 60000);
            EXPECT_THROW(Database::exec("SELECT 'the link goes silent'"), AppError);
            relay.heal();
            // Tried as an operator would, until the new session goes on without the former one.
            QElapsedTimer trying;
            trying.start();
            bool back = false;
            while (!back && trying.elapsed() < Database::kLockWaitMs + 10000) {
                try {
                    back = Database::scalar("SELECT 1").toInt() == 1;
                } catch (const AppError&) {
                    QThread::msleep(100);
                }
            }
            ASSERT_TRUE(back);
            ASSERT_TRUE(formerRuns(former)) << "the former session was not left running";
            if (c.then != Then::FormerStillRuns)
                endFormer(former);
            if (c.then == Then::OtherTookIt) {
                othersErase.emplace("4", MachineTurn::Kind::Alone, other);
                ASSERT_TRUE(*othersErase);
            }
            emu.control().journal("t", true);
            QDateTime clock;
            EXPECT_NE(link.fk().GetDeviceTime(clock), 1) << "a request after the break";
            link.enableDevice(); // its own, kept back: the turn broke
            // While the enable waits for the former session: what the line says and the terminal has, then
            // the server ends that session.
            QString saidWhileHeld;
            QList<QString> sentWhileHeld;
            QTimer held;
            QObject::connect(&held, &QTimer::timeout, [&] {
                if (!said.contains(QLatin1String("Portavo enables it once that session has ended")))
                    return;
                held.stop();
                saidWhileHeld = said;
                sentWhileHeld = emu.control().journal("t");
                endFormer(former);
            });
            held.start(20);
            op.end();
            EXPECT_TRUE(op.stoppedByBrokenTurn());
            if (c.then == Then::FormerStillRuns) {
                EXPECT_TRUE(saidWhileHeld.startsWith(
                    "The machine is disabled, taking no punches: this workstation's own former session still "
                    "has it, not another workstation"))
                    << saidWhileHeld.toStdString();
                EXPECT_TRUE(
                    saidWhileHeld.contains(QLatin1String("which the server did not let it end (permission "
                                                         "denied for function pg_terminate_backend)")))
                    << saidWhileHeld.toStdString();
                EXPECT_TRUE(sentWhileHeld.isEmpty()) << sentWhileHeld.join(' ').toStdString();
            } else {
                EXPECT_TRUE(saidWhileHeld.isEmpty()) << saidWhileHeld.toStdString();
            }
        }
        EXPECT_EQ(emu.control().journal("t"), c.enabled ? QList<QString>{"EnableDevice"} : QList<QString>{});
        EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool(), c.enabled);
        EXPECT_TRUE(said.contains(QLatin1String(c.note))) << said.toStdString();
        othersErase.reset();
        // Enabled for the next case.
        { DeviceLink::Operation op(link); }
        ASSERT_TRUE(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool());
        EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 3);
        link.DisconnectDevice();
    }
    Database::close();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// New work asks for the machine while this workstation's former session (left running: the server may not
// let the program end it) holds it: refused, that session named. Should the session end between the
// refusal and the question who holds the machine (a hook), the machine is free, no other workstation's, and
// the work gets it.
TEST_P(MachineTurnTest, AFormerSessionEndingBetweenTheRefusalAndTheQuestionLeavesTheMachineFree) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    SiteRole role;
    role.mayNotEndSessions();
    role.useForProgram();
    const auto sql = [&role](const QString& statement) { return role.run(statement); };
    EmulatorFixture emu({EmulatorFixture::terminal(Protocol::Family::FKAttend, "t", 4)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    sql(QStringLiteral(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "VALUES ('4', 'K27-K28-K29-K280', '%1', '%2', '0', 'Lan')")
            .arg(emu.address())
            .arg(emu.port("t")));
    const struct {
        bool endedBetween;
        const char* name;
    } cases[] = {{false, "the former session runs on"}, {true, "it ended between the two questions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CuttingRelay& relay = RelayProgramConnection();
        DeviceLink link;
        ASSERT_TRUE(link.PickMachine("4"));
        ASSERT_EQ(link.ConnectDevice(), DeviceLink::Outcome::Connected);
        const qint64 former = Database::scalar("SELECT pg_backend_pid()").toLongLong();
        {
            // An erase holds the machine as the link goes silent; its session runs on at the server.
            MachineTurn erase("4", MachineTurn::Kind::Alone);
            ASSERT_TRUE(erase);
            relay.silenceAfterSending("the link goes silent", 60000);
            EXPECT_THROW(Database::exec("SELECT 'the link goes silent'"), AppError);
            relay.heal();
            QElapsedTimer trying;
            trying.start();
            bool back = false;
            while (!back && trying.elapsed() < Database::kLockWaitMs + 10000) {
                try {
                    back = Database::scalar("SELECT 1").toInt() == 1;
                } catch (const AppError&) {
                    QThread::msleep(100);
                }
            }
            ASSERT_TRUE(back);
        }
        int refusals = 0;
        QString ended;
        MachineTurn::setRefusedHook([&] {
            if (++refusals == 1 && c.endedBetween)
                ended = endServerProcess(role.admin(), former);
        });
        {
            DeviceLink::Operation op(link);
            MachineTurn::setRefusedHook({});
            EXPECT_EQ(refusals, 1);
            EXPECT_TRUE(ended.isEmpty()) << ended.toStdString();
            EXPECT_EQ(bool(op), c.endedBetween) << op.refusal().toStdString();
            if (!op) {
                EXPECT_TRUE(op.heldByFormerSession());
                EXPECT_TRUE(
                    op.refusal().startsWith("This workstation's own former session on the database "
                                            "server still has this machine, not another workstation."))
                    << op.refusal().toStdString();
            }
        }
        if (!c.endedBetween)
            EXPECT_TRUE(endServerProcess(role.admin(), former).isEmpty());
        link.DisconnectDevice();
    }
    Database::close();
}

PORTAVO_ON_BOTH_ENGINES(MachineTurnTest);
