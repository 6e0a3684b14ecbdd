#include "AppError.h"
#include "Database.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "Messages.h"
#include "MonitorSupport.h"
#include "ServerWatch.h"
#include "SiteRole.h"
#include "StoppedProcesses.h"
#include "TestSite.h"
#include "frmRealLog.h"

#include <QCborMap>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace Protocol;

namespace {

LiveEvents::Event fpEvent(qint32 device, qint32 serial, qint32 enroll) {
    LiveEvents::Event e;
    e.family = Family::FP_CLOCK;
    e.device = device;
    e.serial = serial;
    e.enroll = enroll;
    e.verify = 1;
    e.port = 5005;
    e.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0, serial));
    e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), *keptProofKey(device, "0"));
    return e;
}

// An FP_CLOCK terminal on a thread of its own, with blocking calls: one event per connection, and every
// answer that comes on a connection checked against the event sent on it.
class FpTerminal {
public:
    explicit FpTerminal(int port) : m_port(port) {}

    // Connects and sends; the connection stays open until close() or the next send.
    bool send(const LiveEvents::Event& e) {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!m_socket->waitForConnected(3000))
            return false;
        m_sent = e;
        m_decoder = FrameDecoder(LiveEvents::kMaxMessageBytes);
        m_socket->write(encodeFrame(LiveEvents::toMap(e)));
        return m_socket->waitForBytesWritten(3000);
    }
    // The terminal gives up on its connection, as one tired of waiting for its answer does.
    void close() {
        m_socket->abort();
        m_socket.reset();
    }
    // Sends the event, on a new connection each time the last one closed or refused it, until it is
    // answered as taken or `ms` have passed.
    bool sendUntilTaken(const LiveEvents::Event& e, int ms) {
        QDeadlineTimer until(ms);
        while (!until.hasExpired()) {
            if (send(e)) {
                if (const std::optional<bool> taken = answer(qMin<qint64>(6000, until.remainingTime())))
                    if (*taken)
                        return true;
            }
            close();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }
    QStringList wrongAnswers() const {
        QMutexLocker held(&m_lock);
        return m_wrong;
    }

private:
    // The answer to the event sent, or none when the connection closed or stayed silent.
    std::optional<bool> answer(qint64 ms) {
        QDeadlineTimer until(ms);
        while (!until.hasExpired() && m_socket->state() == QAbstractSocket::ConnectedState) {
            if (!m_socket->bytesAvailable() &&
                !m_socket->waitForReadyRead(int(qMax<qint64>(1, until.remainingTime()))))
                continue;
            m_decoder.append(m_socket->readAll());
            QCborMap frame;
            while (m_decoder.next(frame) == FrameDecoder::Status::Frame) {
                const qint32 device = qint32(frame.value(Key::Machine).toInteger());
                const qint32 serial = qint32(frame.value(QStringLiteral("serial")).toInteger());
                if (device != m_sent.device || serial != m_sent.serial) {
                    QMutexLocker held(&m_lock);
                    m_wrong << QStringLiteral("machine %1 event %2 answered on the connection of machine %3 "
                                              "event %4")
                                   .arg(device)
                                   .arg(serial)
                                   .arg(m_sent.device)
                                   .arg(m_sent.serial);
                    continue;
                }
                return frame.value(Key::Ok).toBool();
            }
        }
        return std::nullopt;
    }

    int m_port;
    std::unique_ptr<QTcpSocket> m_socket;
    LiveEvents::Event m_sent;
    FrameDecoder m_decoder{LiveEvents::kMaxMessageBytes};
    mutable QMutex m_lock;
    QStringList m_wrong;
};

qint64 storedRows(int enroll) {
    return Database::scalar("SELECT COUNT(*) FROM RealSvr WHERE enrollno = ?",
                            {QString::number(enroll).rightJustified(8, '0')})
        .toLongLong();
}

} // namespace

class LiveRegisterWaitTest : public EngineTest {};

// The program's session stops in the middle of a statement, on a server that does not let the program end
// it; an FP_CLOCK terminal's event then reads the machine register, whose statement opens the connection
// again and waits for the former session with the windows painting. Meanwhile that terminal gives up on
// its connection and sends the event again on a new one, and another terminal sends two events. Nothing of
// the host port runs inside the wait: the closed connection is not freed under the event being judged, no
// answer goes to a connection other than the one its event came on, and each event is stored once. Before,
// the closing was handled inside the wait and the judged event went on with its freed connection: the
// program ended with a segmentation fault.
TEST_P(LiveRegisterWaitTest,
       AConnectionClosedWhileItsEventReadsTheRegisterIsAnsweredNothingAndNothingIsLost) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    SiteRole role;
    role.mayNotEndSessions();
    role.openProgram();
    for (const char* machine : {"2", "4"})
        Database::exec(QStringLiteral("insert into Machines(MachineNo, MachineType, IPAddress, password, "
                                      "ConnectMode) values(?,?,?,?,?)"),
                       {QString::fromLatin1(machine), QStringLiteral("Fingerprint Terminal"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("Lan")});
    RegisteredSenders::refresh();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);
    QTest::qWait(300); // what the window does once shown (its check of expired cards) is done before the stop

    // The session stops in the middle of a transaction: its statement is cut, and the next statement opens
    // the connection again, once the server is known to answer.
    const qint64 former = Database::scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    std::optional<StoppedProcesses> stopped;
    {
        Database::Transaction tx;
        stopped.emplace(QList<qint64>{former}, 30000);
        if (!stopped->stopped())
            GTEST_SKIP() << "the test may not stop the server's processes";
        EXPECT_THROW(Database::exec(QStringLiteral("SELECT 1")), AppError);
    }
    QString unreachable;
    ASSERT_TRUE(waitFor([&] { return ServerWatch::reachable(&unreachable); })) << unreachable.toStdString();
    RegisteredSenders::refresh();

    FpTerminal first(port), resent(port), other(port);
    std::atomic<int> done{0};
    bool firstTaken = false, otherTaken = false;
    std::thread firstTerminal([&] {
        EXPECT_TRUE(first.send(fpEvent(2, 1, 2001)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        first.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        firstTaken = resent.sendUntilTaken(fpEvent(2, 1, 2001), 30000);
        ++done;
    });
    std::thread otherTerminal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        otherTaken = other.sendUntilTaken(fpEvent(4, 1, 4001), 30000) &&
                     other.sendUntilTaken(fpEvent(4, 2, 4002), 30000);
        ++done;
    });
    const bool ended = waitFor([&] { return done == 2; }, 45000);
    firstTerminal.join();
    otherTerminal.join();
    stopped->resume();
    ASSERT_TRUE(ended);

    // The register's read did wait for the former session.
    EXPECT_FALSE(Database::formerSessionNote().isEmpty());
    EXPECT_TRUE(firstTaken);
    EXPECT_TRUE(otherTaken);
    const QStringList wrong = first.wrongAnswers() + resent.wrongAnswers() + other.wrongAnswers();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    for (int enroll : {2001, 4001, 4002}) {
        SCOPED_TRACE(enroll);
        EXPECT_EQ(storedRows(enroll), 1);
    }
    EXPECT_EQ(w->EventCount, 3);
    w->close();
}

PORTAVO_ON_BOTH_ENGINES(LiveRegisterWaitTest);
