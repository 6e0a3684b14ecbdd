#include "Channel.h"
#include "EmulatedTerminal.h"
#include "EmulatorControl.h"
#include "EmulatorFixture.h"
#include "EvsrvSupport.h"
#include "FKAttend.h"
#include "Frame.h"
#include "HostPort.h"
#include "ListeningHostPort.h"
#include "LiveEvents.h"
#include "SBXPC.h"

#include <QCborArray>
#include <QCborValue>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

using Protocol::Family;

namespace {

QByteArray header(quint32 length) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(length, out.data());
    return out;
}

QCborMap readFrame(QTcpSocket& socket, bool* closed = nullptr) {
    Protocol::FrameDecoder d;
    QCborMap frame;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        if (socket.bytesAvailable() || socket.waitForReadyRead(100))
            d.append(socket.readAll());
        if (d.next(frame) == Protocol::FrameDecoder::Status::Frame)
            return frame;
        if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable())
            break;
    }
    if (closed)
        *closed = socket.state() != QAbstractSocket::ConnectedState;
    return {};
}

} // namespace

// The terminal side: bad frames are answered with an error and the link is dropped; the terminal serves on.
TEST(ProtocolTerminalSide, RefusesMalformedFramesAndUnauthenticatedWork) {
    EmulatorFixture emu{{EmulatorFixture::terminal(Family::FKAttend, "fk", 1)}};
    ASSERT_TRUE(emu.ok());
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QList<Case> cases{
        {"oversized", header(Protocol::kMaxFrameBytes + 1) + "x"},
        {"not CBOR", header(3) + QByteArray("\xff\xfe\xfd", 3)},
        {"not a map", header(3) + QCborValue(QCborArray{1, 2}).toCbor()},
    };
    for (const Case& c : cases) {
        QTcpSocket socket;
        socket.connectToHost(emu.address(), emu.port("fk"));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(c.bytes);
        const QCborMap reply = readFrame(socket);
        EXPECT_FALSE(reply.value(Protocol::Key::Ok).toBool(true)) << c.what;
        EXPECT_FALSE(reply.value(Protocol::Key::Error).toString().isEmpty()) << c.what;
        bool closed = false;
        readFrame(socket, &closed);
        EXPECT_TRUE(closed) << c.what;
    }
    {
        // A truncated frame and a hang-up in the middle of it.
        QTcpSocket socket;
        socket.connectToHost(emu.address(), emu.port("fk"));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(header(100) + "abc");
        socket.waitForBytesWritten(1000);
        socket.abort();
    }
    {
        // Work before the password: refused, the link stays usable for the greeting.
        QTcpSocket socket;
        socket.connectToHost(emu.address(), emu.port("fk"));
        ASSERT_TRUE(socket.waitForConnected(2000));
        QCborMap request;
        request.insert(Protocol::Key::Op, QStringLiteral("ClearAllData"));
        request.insert(Protocol::Key::Machine, 1);
        request.insert(Protocol::Key::Id, 7);
        socket.write(Protocol::encodeFrame(request));
        const QCborMap reply = readFrame(socket);
        EXPECT_EQ(reply.value(Protocol::Key::Id).toInteger(), 7);
        EXPECT_FALSE(reply.value(Protocol::Key::Ok).toBool(true));
        EXPECT_EQ(reply.value(Protocol::Key::Code).toInteger(), -2);
    }
    FKAttend fk;
    EXPECT_EQ(fk.ConnectNet(1, emu.address(), emu.port("fk"), 5000, 0, 0), 1) << "still serving";
}

namespace {
// A terminal that greets (and takes any answer) and then answers every request with the bytes a test chooses,
// once or, for a stream, `repeats` times as fast as the host reads them, or one every `paceMs`.
class FakeTerminal : public QObject {
public:
    using Answer = std::function<QByteArray(const QCborMap& request)>;
    explicit FakeTerminal(Answer answer, int repeats = 1, int paceMs = 0)
        : m_answer(std::move(answer)), m_repeats(repeats), m_paceMs(paceMs) {}
    quint16 start() {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server->nextPendingConnection();
            auto* decoder = new Protocol::FrameDecoder;
            connect(s, &QObject::destroyed, [decoder] { delete decoder; });
            connect(s, &QTcpSocket::readyRead, s, [this, s, decoder] {
                decoder->append(s->readAll());
                QCborMap frame;
                while (decoder->next(frame) == Protocol::FrameDecoder::Status::Frame) {
                    const QString op = frame.value(Protocol::Key::Op).toString();
                    if (op == QLatin1String("Hello") || op == QLatin1String("Prove")) {
                        QCborMap ok;
                        ok.insert(Protocol::Key::Id, frame.value(Protocol::Key::Id));
                        ok.insert(Protocol::Key::Ok, true);
                        ok.insert(Protocol::Key::Challenge, QByteArray(Protocol::kChallengeBytes, 'c'));
                        s->write(Protocol::encodeFrame(ok));
                    } else {
                        m_request = frame;
                        m_left = m_repeats;
                        pump(s);
                    }
                }
            });
            connect(s, &QTcpSocket::bytesWritten, s, [this, s] { pump(s); });
        });
        return m_server->serverPort();
    }

private:
    void pump(QTcpSocket* s) {
        if (m_paceMs > 0) {
            if (m_left > 0 && !m_pacing) {
                --m_left;
                m_pacing = true; // the flush may report the bytes written, and pump again, at once
                s->write(m_answer(m_request));
                s->flush();
                QTimer::singleShot(m_paceMs, s, [this, s] {
                    m_pacing = false;
                    pump(s);
                });
            }
            return;
        }
        while (m_left > 0 && s->bytesToWrite() < (1 << 20)) {
            --m_left;
            s->write(m_answer(m_request));
        }
    }

    Answer m_answer;
    int m_repeats;
    int m_paceMs;
    bool m_pacing = false;
    int m_left = 0;
    QCborMap m_request;
    QTcpServer* m_server = nullptr;
};

class ThreadedFake {
public:
    explicit ThreadedFake(FakeTerminal::Answer answer, int repeats = 1, int paceMs = 0) {
        m_thread.start();
        m_fake = new FakeTerminal(std::move(answer), repeats, paceMs);
        m_fake->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_fake, [this] { m_port = m_fake->start(); }, Qt::BlockingQueuedConnection);
    }
    ~ThreadedFake() {
        QMetaObject::invokeMethod(
            m_fake, [this] { delete m_fake; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    FakeTerminal* m_fake = nullptr;
    quint16 m_port = 0;
};

QCborMap okReply(const QCborMap& request) {
    QCborMap r;
    r.insert(Protocol::Key::Id, request.value(Protocol::Key::Id));
    r.insert(Protocol::Key::Ok, true);
    return r;
}
} // namespace

// The host side: a bad reply fails the operation with a read error, within the timeout, and closes the link.
TEST(ProtocolHostSide, RefusesBadRepliesWithoutHanging) {
    struct Case {
        const char* what;
        FakeTerminal::Answer answer;
    };
    const QList<Case> cases{
        {"garbage", [](const QCborMap&) { return QByteArray(64, '\xff'); }},
        {"oversized",
         [](const QCborMap&) { return header(Protocol::kMaxFrameBytes + 1) + QByteArray(1000, 'x'); }},
        {"truncated then silent",
         [](const QCborMap& r) { return Protocol::encodeFrame(okReply(r)).chopped(2); }},
        {"silent", [](const QCborMap&) { return QByteArray(); }},
        {"reply to another request",
         [](const QCborMap& r) {
             QCborMap m = okReply(r);
             m.insert(Protocol::Key::Id, r.value(Protocol::Key::Id).toInteger() + 5);
             return Protocol::encodeFrame(m);
         }},
        {"records of the wrong width",
         [](const QCborMap& r) {
             QCborMap m = okReply(r);
             m.insert(QStringLiteral("recs"), QByteArray(50, '\0'));
             return Protocol::encodeFrame(m);
         }},
        {"time that is no time",
         [](const QCborMap& r) {
             QCborMap m = okReply(r);
             m.insert(QStringLiteral("t"), QStringLiteral("yesterday"));
             return Protocol::encodeFrame(m);
         }},
    };
    for (const Case& c : cases) {
        ThreadedFake fake(c.answer);
        FKAttend fk;
        fk.setTimeout(300);
        int yields = 0;
        fk.setYieldHook([&yields] { ++yields; });
        ASSERT_EQ(fk.ConnectNet(1, "127.0.0.1", fake.port(), 2000, 0, 0), 1) << c.what;
        QElapsedTimer timer;
        timer.start();
        const int loaded = fk.ReadGeneralLogData(0);
        QDateTime t;
        const int clock = fk.GetDeviceTime(t);
        EXPECT_TRUE(loaded != 1 || clock != 1) << c.what;
        // Ended by the timeout whatever the peer sent; the margin is for a busy machine.
        EXPECT_LT(timer.elapsed(), 100 * 300) << c.what;
        if (QByteArray(c.what) == "silent") {
            EXPECT_GT(yields, 0) << "the wait lets the caller's hook run";
        }
    }
}

// A box that another window opens inside a device call's wait (its yield) holds that wait until it is closed.
// A reply that came meanwhile is taken then, however long the box was open: the call does not fail for the
// time it could not look, and the link stays open. A terminal that said nothing still fails the call.
TEST(ProtocolHostSide, AReplyThatCameWhileTheWaitWasHeldIsTaken) {
    const struct {
        const char* what;
        bool answers;
    } cases[] = {{"answers while the box is open", true}, {"silent", false}};
    for (const auto& c : cases) {
        ThreadedFake fake([&c](const QCborMap& r) {
            QThread::msleep(100);
            return c.answers ? Protocol::encodeFrame(okReply(r)) : QByteArray();
        });
        FKAttend fk;
        fk.setTimeout(300);
        ASSERT_EQ(fk.ConnectNet(1, "127.0.0.1", fake.port(), 2000, 0, 0), 1) << c.what;
        bool boxShown = false;
        QElapsedTimer call;
        // Opened while the reply is awaited, past the request's sending.
        fk.setYieldHook([&boxShown, &call] {
            if (boxShown || call.elapsed() < 40)
                return;
            boxShown = true;
            QEventLoop box; // as a message box's own loop runs, for longer than the timeout
            QTimer::singleShot(1000, &box, &QEventLoop::quit);
            box.exec();
        });
        call.start();
        EXPECT_EQ(fk.EnableDevice(1) == 1, c.answers) << c.what;
        EXPECT_TRUE(boxShown) << c.what;
        EXPECT_EQ(fk.isOpen(), c.answers) << c.what;
    }
}

// A reply that keeps coming still lets the window paint: the link calls its yield hook once a slice has
// passed since its last call, whether bytes came meanwhile or its frames were read already. Before, the hook
// ran only after a 20 ms slice in which no byte came, so 300 frames sent at once and handled in 5 ms each,
// or a small frame every 15 ms, held the window for the whole stream.
TEST(ProtocolHostSide, TheYieldHookRunsWhileRepliesKeepComing) {
    const struct {
        const char* what;
        int frames;
        int paceMs;     // 0: all at once
        int handlingMs; // what the caller spends on each frame
    } cases[] = {
        {"300 frames at once, each handled in 5 ms", 300, 0, 5},
        {"a small frame every 15 ms", 100, 15, 0},
    };
    constexpr qint64 kMostApartMs = 250; // a slice is 20 ms; the rest is margin for a busy machine
    for (const auto& c : cases) {
        std::atomic<int> sent{0};
        ThreadedFake fake(
            [&](const QCborMap& r) {
                QCborMap m = okReply(r);
                m.insert(QStringLiteral("recs"), QByteArray(48, '\1'));
                m.insert(Protocol::Key::More, ++sent < c.frames);
                return Protocol::encodeFrame(m);
            },
            c.frames, c.paceMs);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fake.port());
        ASSERT_TRUE(socket.waitForConnected(2000)) << c.what;
        Protocol::Channel channel(&socket);
        channel.setTimeout(5000);
        QElapsedTimer clock;
        qint64 last = 0, mostApart = 0;
        int yields = 0;
        channel.setYieldHook([&] {
            mostApart = qMax(mostApart, clock.elapsed() - last);
            last = clock.elapsed();
            ++yields;
        });
        int frames = 0;
        clock.start();
        const Protocol::Channel::Result result = channel.exchange(
            QCborMap{{Protocol::Key::Op, QStringLiteral("ReadGeneralLogData")}}, [&](const QCborMap&) {
                ++frames;
                QThread::msleep(c.handlingMs);
                return true;
            });
        mostApart = qMax(mostApart, clock.elapsed() - last);
        EXPECT_EQ(result, Protocol::Channel::Result::Ok)
            << c.what << ": " << channel.errorText().toStdString();
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_LT(mostApart, kMostApartMs)
            << c.what << ": " << yields << " calls of the hook in " << clock.elapsed() << " ms";
    }
}

TEST(ProtocolHostSide, EndOfDataIsNotALinkFailure) {
    EmulatorFixture emu{{EmulatorFixture::terminal(Family::SBXPC, "face", 2)}};
    ASSERT_TRUE(emu.ok());
    SBXPC sb;
    ASSERT_TRUE(sb.ConnectTcpip(2, emu.address(), emu.port("face"), 0));
    ASSERT_TRUE(sb.ReadGeneralLogData(2));
    int a, e, em, v, y, mo, d, h, mi, s;
    EXPECT_FALSE(sb.GetGeneralLogData(2, a, e, em, v, y, mo, d, h, mi, s));
    int code = -1;
    sb.GetLastError(code);
    EXPECT_EQ(code, 6); // ERR_LOG_END
    QString serial;
    EXPECT_TRUE(sb.GetSerialNumber(2, serial)) << "the link is still open";
    EXPECT_FALSE(sb.GetSerialNumber(3, serial)) << "a request for another machine is refused";
    sb.GetLastError(code);
    EXPECT_EQ(code, 4);
}

// A fake terminal that answers a bulk read with a stream far longer than any terminal holds (or with
// "more" frames that carry nothing): the read fails with the family's read code, closes the link, and the
// host never holds more than what a terminal can hold (500,000 log records of 48 bytes, 24 MB) and one frame.
TEST(ProtocolHostSide, EndlessStreamFailsTheReadWithMemoryBounded) {
    constexpr int kFrames = 120; // about 1,000,000 records
    struct Case {
        const char* what;
        const char* field;
        int recordBytes;
        bool empty;
        std::function<bool(SBXPC&)> read;
    };
    const QList<Case> cases{
        {"log", "recs", 48, false, [](SBXPC& sb) { return sb.ReadGeneralLogData(1); }},
        {"operation log", "recs", 52, false, [](SBXPC& sb) { return sb.ReadOperationLogData(1); }},
        {"users", "users", 20, false, [](SBXPC& sb) { return sb.ReadAllUserID(1); }},
        {"empty frames", "recs", 48, true, [](SBXPC& sb) { return sb.ReadGeneralLogData(1); }},
    };
    for (const Case& c : cases) {
        int sent = 0;
        const QByteArray records(c.empty ? 0 : Protocol::kRecordsPerFrame * c.recordBytes, '\1');
        ThreadedFake fake(
            [&](const QCborMap& r) {
                QCborMap m = okReply(r);
                m.insert(QString::fromLatin1(c.field), records);
                m.insert(Protocol::Key::More, ++sent < kFrames);
                return Protocol::encodeFrame(m);
            },
            kFrames);
        SBXPC sb;
        sb.setTimeout(2000);
        const qint64 before = residentBytes();
        qint64 peak = before;
        // What is held, not what the allocator keeps of freed blocks (the fake terminal's among them).
        sb.setYieldHook([&] {
            releaseFreedMemory();
            peak = qMax(peak, residentBytes());
        });
        ASSERT_TRUE(sb.ConnectTcpip(1, "127.0.0.1", fake.port(), 0)) << c.what;
        EXPECT_FALSE(c.read(sb)) << c.what;
        int code = 0;
        sb.GetLastError(code);
        EXPECT_EQ(code, 3) << c.what << ": the read code";
        EXPECT_LT(peak - before, (64 << 20) * kMemoryBoundFactor) << c.what;
        QString serial;
        EXPECT_FALSE(sb.GetSerialNumber(1, serial)) << c.what << ": the link is closed";
    }
}

// A body that costs far more to build than to read is refused at the cost of reading it on every road a peer
// reaches: the host port's datagrams, event sessions and dial-ins, and a terminal's replies. Such bodies:
// maps that each declare tens of thousands of pairs, nested until the build gives up; date-time texts under
// their tag, each built as a time of the local zone; maps keyed by maps; a terminal's reply of two million
// pairs, whose map took a second to build and whose every look-up scanned it; a reply holding a string of
// four million empty chunks, or a text of one-byte chunks, each appended as it came (set against a reply
// holding the string whole). A valid message sent right after a few of them is
// answered as soon as after bodies of the same size refused at their first byte, best of rounds in turns.
// Before, each such body held the thread for a millisecond to a second, as long as a stranger sent them.
TEST(ProtocolCost, ABodyThatDeclaresMoreThanItHoldsCostsWhatReadingItCosts) {
    QByteArray flood = QByteArray::fromHex("b90002b9000085"); // 47,545 pairs a map, nested past 1,024
    flood.append(QByteArray(4089 - flood.size(), '\xb9'));
    QByteArray dateTimes = QByteArray::fromHex("b900ba"); // 185 date-times, then a text to 4,089 bytes
    for (int i = 0; i < 185; ++i)
        dateTimes += QByteArray::fromHex("00c073") + "2024-03-05T09:00:00";
    dateTimes += QByteArray::fromHex("006e") + QByteArray(14, 'x');
    const QByteArray pairs = QByteArray::fromHex("ba001e8480") + QByteArray(4000000, '\1');
    // {"a": a string of 4,000,000 bytes}: in one piece, in empty chunks, or in one-byte chunks of text.
    const QByteArray string = QByteArray::fromHex("a161615a003d0900") + QByteArray(4000000, '\1');
    const QByteArray emptyChunks = QByteArray::fromHex("a161615f") + QByteArray(4000000, '\x40') + "\xff";
    const QByteArray textChunks =
        QByteArray::fromHex("a161617f") + QByteArray("\x61\x61").repeated(2000000) + "\xff";
    QByteArray keyedByMaps = QByteArray::fromHex("b903fe"); // 1,022 pairs, each key the map {0: 0}
    keyedByMaps += QByteArray::fromHex("a1000000").repeated(1022);
    struct Body {
        const char* what;
        QByteArray body;
    };
    // Each group's first body is its control; only a terminal's replies may be larger than 4 KiB.
    const struct {
        std::vector<Body> bodies;
        int count;
        bool hostPort;
    } groups[] = {
        {{{"refused at its first byte", QByteArray(4089, '\xff')},
          {"the flood", flood},
          {"the fuzz target's slow input", QByteArray::fromHex("b9ffff").repeated(45)},
          {"date-time texts under their tag", dateTimes},
          {"maps keyed by maps", keyedByMaps}},
         16,
         true},
        {{{"4 MB refused at its first byte", QByteArray(pairs.size(), '\xff')},
          {"two million one-byte pairs", pairs}},
         4,
         false},
        {{{"a 4 MB byte string", string},
          {"a byte string of four million empty chunks", emptyChunks},
          {"a text of two million one-byte chunks", textChunks}},
         4,
         false},
    };
    constexpr int kRounds = 3;
    int count = 0; // bodies sent before the valid message
    const auto framed = [](const QByteArray& body) { return header(quint32(body.size())) + body; };

    int port = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    const auto admitted = [](const LiveEvents::Event&, const HostPort::Peer&) {
        return std::optional<Protocol::ProofKey>(Protocol::ProofKey{});
    };
    const auto left = [](const LiveEvents::Event&, const HostPort::Peer&, HostPort::Ticket) {
        return HostPort::Verdict::Left; // answered at once
    };
    int owner = 0;
    host->setSink(Family::FKAttend, admitted, left, &owner);
    host->setSink(Family::FP_CLOCK, admitted, left, &owner);
    LiveEvents::Event event;
    event.device = 1;
    event.serial = 1;
    event.session = 7;
    event.seq = event.base = 1;
    event.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    event.family = Family::FKAttend;
    const QByteArray datagramEvent = Protocol::encodeFrame(LiveEvents::toMap(event));
    event.family = Family::FP_CLOCK;
    const QByteArray sessionEvent = Protocol::encodeFrame(LiveEvents::toMap(event));
    const QByteArray hello = Protocol::encodeFrame(LiveEvents::p2sHello(1));
    const auto refusedOnTheHostPort = [&host, &count](qint64 malformedBefore) {
        return host->malformedCount() == malformedBefore + count;
    };

    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    // Each peer sends `lead` and then the body on a connection of its own; one more sends `valid`, which
    // must be answered.
    const auto overTcp = [&](const QByteArray& lead, const QByteArray& body, const QByteArray& valid) {
        const qint64 malformed = host->malformedCount();
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<QTcpSocket>());
            peers.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
            peers.back()->write(lead + framed(body));
        }
        QTcpSocket answered;
        answered.connectToHost(QHostAddress::LocalHost, quint16(port));
        answered.write(valid);
        return waitUntil([&] { return refusedOnTheHostPort(malformed) && answered.bytesAvailable() > 0; });
    };
    // The terminal answers the greeting and then each request with the body, or, once it is null, with ok.
    std::atomic<const QByteArray*> reply{nullptr};
    ThreadedFake terminal([&reply](const QCborMap& r) {
        const QByteArray* body = reply.load();
        return body ? header(quint32(body->size())) + *body : Protocol::encodeFrame(okReply(r));
    });
    const struct {
        const char* what;
        bool hostPort;
        std::function<bool(const QByteArray&)>
            sendThenValid; // whether all were refused and the valid answered
    } roads[] = {
        {"host port datagrams", true,
         [&](const QByteArray& body) {
             const qint64 malformed = host->malformedCount();
             for (int i = 0; i < count; ++i)
                 udp.writeDatagram(framed(body), QHostAddress::LocalHost, quint16(port));
             udp.writeDatagram(datagramEvent, QHostAddress::LocalHost, quint16(port));
             const bool answered = waitUntil([&] { return udp.hasPendingDatagrams(); });
             while (udp.hasPendingDatagrams())
                 udp.receiveDatagram();
             return answered && refusedOnTheHostPort(malformed);
         }},
        {"host port event sessions", true,
         [&](const QByteArray& body) { return overTcp({}, body, sessionEvent); }},
        {"host port dial-ins", true, [&](const QByteArray& body) { return overTcp(hello, body, hello); }},
        {"a terminal's replies", false,
         [&](const QByteArray& body) {
             bool refused = true;
             reply = &body;
             for (int i = 0; i < count; ++i) {
                 FKAttend fk;
                 refused = fk.ConnectNet(1, "127.0.0.1", terminal.port(), 2000, 0, 0) == 1 &&
                           fk.EnableDevice(1) != 1 && !fk.isOpen() && refused;
             }
             reply = nullptr;
             FKAttend fk;
             return refused && fk.ConnectNet(1, "127.0.0.1", terminal.port(), 2000, 0, 0) == 1 &&
                    fk.EnableDevice(1) == 1;
         }},
    };
    for (const auto& group : groups) {
        count = group.count;
        for (const auto& road : roads) {
            if (road.hostPort && !group.hostPort)
                continue;
            std::vector<qint64> bestNs(group.bodies.size(), std::numeric_limits<qint64>::max());
            for (int round = 0; round < kRounds; ++round) {
                for (size_t b = 0; b < group.bodies.size(); ++b) {
                    QElapsedTimer clock;
                    clock.start();
                    EXPECT_TRUE(road.sendThenValid(group.bodies[b].body))
                        << road.what << ", " << group.bodies[b].what;
                    bestNs[b] = qMin(bestNs[b], clock.nsecsElapsed());
                }
            }
            const double controlMs = double(bestNs[0]) / 1e6;
            for (size_t b = 1; b < group.bodies.size(); ++b) {
                const double ms = double(bestNs[b]) / 1e6;
                EXPECT_LT(ms, 2 * controlMs + 10)
                    << road.what << ", " << group.bodies[b].what << ": " << ms << " ms, " << controlMs
                    << " ms after bodies of its size refused at their first byte";
            }
        }
    }
}

// The protocol's own frames, as the emulated terminals and the live-event messages build them, decode with
// an eighth of the item bound: every family's replies to every operation, among them a template batch of
// 256 and a log read of 8,192 records a frame. The emulator's control channel reads its own emulator's
// replies, which may hold far more (its journal, a terminal's whole state), with the frame's bytes as the
// only bound.
TEST(ProtocolCost, TheProtocolsOwnFramesDecodeWithRoomBelowTheItemBound) {
    const auto decoded = [](const QCborMap& frame, QString& why) {
        Protocol::FrameDecoder decoder(Protocol::kMaxFrameBytes, Protocol::kMaxItems / 8);
        decoder.append(Protocol::encodeFrame(frame));
        QCborMap out;
        if (decoder.next(out) != Protocol::FrameDecoder::Status::Frame) {
            why = decoder.errorText();
            return false;
        }
        why = out == frame ? QString() : QStringLiteral("decoded as another map");
        return why.isEmpty();
    };
    const auto words = [](int n) { return Protocol::packWords(QList<qint32>(n, 7)); };
    constexpr int kUsers = 300, kRecords = 9000;
    for (const Family family : {Family::FKAttend, Family::SBXPC, Family::FP_CLOCK}) {
        TerminalConfig config;
        config.name = QStringLiteral("t");
        config.family = family;
        config.machineNumber = 1;
        EmulatedTerminal terminal(config);
        QList<QCborMap> requests;
        QList<qint32> keys;
        for (int e = 1; e <= kUsers; ++e) {
            requests.append(QCborMap{{QStringLiteral("op"), QStringLiteral("SetEnrollData")},
                                     {QStringLiteral("e"), e},
                                     {QStringLiteral("em"), 1},
                                     {QStringLiteral("b"), 0},
                                     {QStringLiteral("p"), 0},
                                     {QStringLiteral("pw"), 0},
                                     {QStringLiteral("tpl"), words(460)}});
            requests.append(QCborMap{{QStringLiteral("op"), QStringLiteral("SetUserName")},
                                     {QStringLiteral("e"), e},
                                     {QStringLiteral("name"), QStringLiteral("Employee %1").arg(e)}});
            if (keys.size() < 2 * Protocol::kTemplatesPerBatch)
                keys << e << 0;
        }
        QList<Protocol::LogRecord> records(kRecords);
        for (Protocol::LogRecord& r : records)
            r.v = {1, 5, 1, 1, 0, 0, 2024, 3, 5, 9, 0, 0};
        terminal.addPunches(records);
        const QCborArray four{1, 2, 3, 4}, six{1, 2, 3, 4, 5, 6};
        const int zoneWords = family == Family::FKAttend ? 29 : 5;
        const QList<QCborMap> operations{
            {{QStringLiteral("op"), QStringLiteral("EnableDevice")}, {QStringLiteral("flag"), false}},
            {{QStringLiteral("op"), QStringLiteral("GetSerialNumber")}},
            {{QStringLiteral("op"), QStringLiteral("GetProductCode")}},
            {{QStringLiteral("op"), QStringLiteral("SetDeviceTime")},
             {QStringLiteral("t"), QStringLiteral("2024-03-05T09:00:00")}},
            {{QStringLiteral("op"), QStringLiteral("GetDeviceTime")}},
            {{QStringLiteral("op"), QStringLiteral("GetEnrollData")},
             {QStringLiteral("keys"), Protocol::packWords(keys)}},
            {{QStringLiteral("op"), QStringLiteral("ReadGeneralLogData")}},
            {{QStringLiteral("op"), QStringLiteral("ReadOperationLogData")}},
            {{QStringLiteral("op"), QStringLiteral("ReadAllUserID")}},
            {{QStringLiteral("op"), QStringLiteral("SetPrivilege")},
             {QStringLiteral("e"), 1},
             {QStringLiteral("em"), 1},
             {QStringLiteral("b"), 0},
             {QStringLiteral("p"), 1}},
            {{QStringLiteral("op"), QStringLiteral("EnableUser")},
             {QStringLiteral("e"), 2},
             {QStringLiteral("em"), 1},
             {QStringLiteral("b"), 0},
             {QStringLiteral("flag"), false}},
            {{QStringLiteral("op"), QStringLiteral("DeleteEnrollData")},
             {QStringLiteral("e"), kUsers},
             {QStringLiteral("em"), 1},
             {QStringLiteral("b"), 0}},
            {{QStringLiteral("op"), QStringLiteral("GetBellTime")}},
            {{QStringLiteral("op"), QStringLiteral("SetBellTime")},
             {QStringLiteral("count"), 1},
             {QStringLiteral("bells"), words(family == Family::FKAttend ? 18 : 6)}},
            {{QStringLiteral("op"), QStringLiteral("SetPassTime")},
             {QStringLiteral("n"), 1},
             {QStringLiteral("data"), words(zoneWords)}},
            {{QStringLiteral("op"), QStringLiteral("GetPassTime")}, {QStringLiteral("n"), 1}},
            {{QStringLiteral("op"), QStringLiteral("SetUserPassTime")},
             {QStringLiteral("e"), 1},
             {QStringLiteral("group"), 1},
             {QStringLiteral("data"), words(29)}},
            {{QStringLiteral("op"), QStringLiteral("GetUserPassTime")}, {QStringLiteral("e"), 1}},
            {{QStringLiteral("op"), QStringLiteral("SetGroupPassTime")},
             {QStringLiteral("group"), 1},
             {QStringLiteral("data"), words(29)}},
            {{QStringLiteral("op"), QStringLiteral("GetGroupPassTime")}, {QStringLiteral("group"), 1}},
            {{QStringLiteral("op"), QStringLiteral("SetTimeZoneBlock")},
             {QStringLiteral("n"), 1},
             {QStringLiteral("data"), words(2000)}},
            {{QStringLiteral("op"), QStringLiteral("GetTimeZoneBlock")}, {QStringLiteral("n"), 1}},
            {{QStringLiteral("op"), QStringLiteral("SetWeekPassTime")},
             {QStringLiteral("n"), 1},
             {QStringLiteral("data"), words(5)}},
            {{QStringLiteral("op"), QStringLiteral("GetWeekPassTime")}, {QStringLiteral("n"), 1}},
            {{QStringLiteral("op"), QStringLiteral("SetUserCtrl")},
             {QStringLiteral("e"), 1},
             {QStringLiteral("wp"), four},
             {QStringLiteral("group"), 1},
             {QStringLiteral("dates"), six}},
            {{QStringLiteral("op"), QStringLiteral("GetUserCtrl")}, {QStringLiteral("e"), 1}},
            {{QStringLiteral("op"), QStringLiteral("DeleteUserCtrl")}, {QStringLiteral("e"), 1}},
            {{QStringLiteral("op"), QStringLiteral("ClearUserCtrl")}},
            {{QStringLiteral("op"), QStringLiteral("SetLockGroup")},
             {QStringLiteral("n"), 1},
             {QStringLiteral("group"), 3}},
            {{QStringLiteral("op"), QStringLiteral("GetLockGroup")}, {QStringLiteral("n"), 1}},
            {{QStringLiteral("op"), QStringLiteral("OpenDoor")}, {QStringLiteral("gate"), 1}},
            {{QStringLiteral("op"), QStringLiteral("SendDoorCommand")}, {QStringLiteral("cmd"), 3}},
            {{QStringLiteral("op"), QStringLiteral("ClearManagers")}},
            {{QStringLiteral("op"), QStringLiteral("ClearGeneralLogData")}},
            {{QStringLiteral("op"), QStringLiteral("ClearEnrollData")}},
            {{QStringLiteral("op"), QStringLiteral("ClearAllData")}},
        };
        requests.append(operations);
        int batches = 0, logFrames = 0;
        qint64 id = 0;
        for (QCborMap request : std::as_const(requests)) {
            request.insert(Protocol::Key::Machine, 1);
            request.insert(Protocol::Key::Id, ++id);
            const QString op = request.value(Protocol::Key::Op).toString();
            QString why;
            EXPECT_TRUE(decoded(request, why))
                << Protocol::familyName(family).toStdString() << ", the request " << op.toStdString() << ": "
                << why.toStdString();
            bool changed = false, closeAfter = false;
            const QList<QCborMap> replies = terminal.handle(request, {}, changed, closeAfter);
            for (const QCborMap& reply : replies) {
                EXPECT_TRUE(decoded(reply, why))
                    << Protocol::familyName(family).toStdString() << ", the reply to " << op.toStdString()
                    << ": " << why.toStdString();
                if (op == QLatin1String("GetEnrollData"))
                    batches +=
                        reply.value(QStringLiteral("items")).toArray().size() == Protocol::kTemplatesPerBatch;
                if (op == QLatin1String("ReadGeneralLogData"))
                    logFrames += reply.value(QStringLiteral("recs")).toByteArray().size() ==
                                 Protocol::kRecordsPerFrame * Protocol::LogRecord::kFields * 4;
            }
        }
        EXPECT_EQ(batches, 1) << Protocol::familyName(family).toStdString() << ": a full template batch";
        EXPECT_EQ(logFrames, 1) << Protocol::familyName(family).toStdString() << ": a full log frame";
    }

    // The host port's messages and its answers.
    const Protocol::ProofKey key = Protocol::proofKey(1, 0);
    LiveEvents::Event event;
    event.device = 1;
    event.enroll = 5;
    event.serialText = QStringLiteral("SN-1");
    event.session = 7;
    event.seq = event.base = 1;
    event.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    event.proof = QByteArray(Protocol::kProofBytes, 'p');
    const QByteArray challenge(Protocol::kChallengeBytes, 'c');
    for (const QCborMap& message :
         {LiveEvents::toMap(event), LiveEvents::ack(7, 1, key),
          LiveEvents::reply(1, 1, 5, 0, event.proof, key), LiveEvents::left(1, 1, 2, event.proof, key),
          LiveEvents::p2sHello(1), LiveEvents::p2sChallenge(challenge),
          LiveEvents::p2sAnswer(1, challenge, key), LiveEvents::p2sWelcome(true, 0)}) {
        QString why;
        EXPECT_TRUE(decoded(message, why))
            << message.value(Protocol::Key::Op).toString().toStdString() << ": " << why.toStdString();
    }

    // The control channel: a journal of 10,000 requests holds 70,000 items.
    EmulatorFixture emu{{EmulatorFixture::terminal(Family::FKAttend, "fk", 1)}};
    ASSERT_TRUE(emu.ok());
    FKAttend fk;
    ASSERT_EQ(fk.ConnectNet(1, emu.address(), emu.port("fk"), 5000, 0, 0), 1);
    constexpr int kRequests = 10000;
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(fk.EnableDevice(1), 1);
    EXPECT_GE(emu.control().journal(QStringLiteral("fk")).size(), kRequests)
        << emu.control().errorText().toStdString();
}

// A proof is the HMAC of the message's deterministic encoding (keys ordered by their encoded bytes,
// nested values as they are, "proof" left out), whatever order the message was built in: both sides
// must make the same bytes, so the encoding is pinned here by known proofs.
TEST(ProtocolProof, ProofsAreMadeOverTheDeterministicEncoding) {
    Protocol::ProofKey key;
    key.bytes.fill(0x5a);
    const QCborMap event{{QStringLiteral("op"), QStringLiteral("LiveEvent")},
                         {QStringLiteral("m"), 7},
                         {QStringLiteral("t"), QCborArray{2024, 3, 5, 9, 7, 45}},
                         {QStringLiteral("session"), Q_INT64_C(1234567890123)},
                         {QStringLiteral("seq"), 300},
                         {QStringLiteral("serial"), QStringLiteral("SN-1")},
                         {QStringLiteral("enroll"), -5},
                         {QStringLiteral("proof"), QByteArray(16, 'x')}};
    QCborMap reversed;
    for (auto it = event.cend(); it != event.cbegin();) {
        --it;
        reversed.insert(it.key(), it.value());
    }
    const QCborMap ack{{QStringLiteral("op"), QStringLiteral("LiveEventAck")},
                       {QStringLiteral("session"), 42},
                       {QStringLiteral("seq"), 3},
                       {QStringLiteral("ok"), true}};
    const struct {
        const char* what;
        QCborMap message;
        const char* proof;
    } cases[] = {
        {"an event", event, "ee9989653b1f8835dda0a1cc6b11a281"},
        {"the same event built the other way round", reversed, "ee9989653b1f8835dda0a1cc6b11a281"},
        {"an acknowledgement", ack, "20af598ba7cb8f27475a08aa5d05e4d2"},
        {"an empty map", QCborMap{}, "a6487ae712fa62d49527ce2a3a6e2ac0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Protocol::proofOf(c.message, key).toHex(), QByteArray(c.proof)) << c.what;
}

// Every live event and every answer is proven, so a proof costs little beside the keyed hash it ends in:
// measured against that hash over the same bytes, in turns, the best of many short rounds (a busy machine
// slows both alike). Before, ordering the keys through a second map cost about five times the hash.
TEST(ProtocolProof, AProofCostsLittleMoreThanItsKeyedHash) {
    Protocol::ProofKey key;
    key.bytes.fill(0x5a);
    const QCborMap event{{QStringLiteral("op"), QStringLiteral("LiveEvent")},
                         {QStringLiteral("family"), QStringLiteral("FKAttend")},
                         {QStringLiteral("m"), 7},
                         {QStringLiteral("enroll"), 1234},
                         {QStringLiteral("verify"), 1},
                         {QStringLiteral("inout"), 0},
                         {QStringLiteral("t"), QCborArray{2024, 3, 5, 9, 7, 45}},
                         {QStringLiteral("port"), 5005},
                         {QStringLiteral("serial"), QStringLiteral("SN-1")},
                         {QStringLiteral("session"), Q_INT64_C(1234567890123)},
                         {QStringLiteral("seq"), 300},
                         {QStringLiteral("base"), 290}};
    const QByteArray bytes = QCborValue(event).toCbor();
    const QByteArray keyBytes(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size()));
    constexpr int kRounds = 61, kEach = 200;
    qint64 proofNs = std::numeric_limits<qint64>::max(), hashNs = proofNs;
    volatile int sink = 0; // the work is used
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kEach; ++i)
            sink = sink + Protocol::proofOf(event, key).at(0);
        proofNs = qMin(proofNs, t.nsecsElapsed());
        t.restart();
        for (int i = 0; i < kEach; ++i)
            sink = sink + QMessageAuthenticationCode::hash(bytes, keyBytes, QCryptographicHash::Sha256).at(0);
        hashNs = qMin(hashNs, t.nsecsElapsed());
    }
    EXPECT_LT(double(proofNs), 2.5 * double(hashNs))
        << "a proof " << proofNs / kEach << " ns, its keyed hash " << hashNs / kEach << " ns";
}
