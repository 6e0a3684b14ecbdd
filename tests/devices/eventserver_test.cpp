#include "EmulatorFixture.h"
#include "EventServers.h"
#include "EvsrvSupport.h"
#include "FP_CLOCK.h"
#include "Frame.h"
#include "LiveEventPusher.h"
#include "P2SDialer.h"
#include "SiteRole.h"
#include "StoppedProcesses.h"
#include "TestSite.h"

#include "Database.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

using namespace Protocol;

namespace {

struct FkRecord {
    QString rootIP, ip;
    int port, devId, enrollNo, verifyMode, inOut;
    QDateTime dateTime;
    QString serialNo;
};
struct FpRecord {
    QString ip;
    int port, devId, enrollNo, verifyMode, inOut;
    QDateTime dateTime;
    int serialNo;
};

LiveEvents::Event punch(int enroll, int second, int verify = 1, int inOut = 0) {
    LiveEvents::Event e;
    e.enroll = enroll;
    e.verify = verify;
    e.inOut = inOut;
    e.time = QDateTime(QDate(2024, 3, 5), QTime(9, 7, second));
    return e;
}

// The register of these tests, all on loopback with password 0: 1 and 3 FKAttend, 2 and 4 FP_CLOCK, 5 an
// FP_CLOCK that dials in, 6 an SBXPC and 7 a text-command terminal (families that never push).
std::optional<RegisteredMachine> testCheck(const QString& address, qint32 machine) {
    static const QHash<qint32, RegisteredMachine> rows{
        {1, {DeviceFamily::FKAttend}},
        {2, {DeviceFamily::FP_CLOCK}},
        {3, {DeviceFamily::FKAttend}},
        {4, {DeviceFamily::FP_CLOCK}},
        {5, {DeviceFamily::FP_CLOCK, 0, ConnectMode::P2S}},
        {6, {DeviceFamily::SBXPC}},
        {7, {DeviceFamily::HwDevComm}},
    };
    if (address != QLatin1String("127.0.0.1") || !rows.contains(machine))
        return std::nullopt;
    return rows.value(machine);
}

// The register of testCheck with machines 1 and 2 on a password of their own.
SenderCheck withPassword(qint32 password) {
    return [password](const QString& address, qint32 machine) {
        std::optional<RegisteredMachine> row = testCheck(address, machine);
        if (row && (machine == 1 || machine == 2))
            row->password = password;
        return row;
    };
}

// Admits any sender as a machine of the family.
SenderCheck anyMachineOf(DeviceFamily family) {
    return [family](const QString&, qint32) { return RegisteredMachine{family}; };
}

class EventServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = freeHostPort();
        ASSERT_GT(port, 0);
        fk.setSenderCheck(testCheck);
        fp.setSenderCheck(testCheck);
        QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                         [this](QString rootIP, QString ip, int p, int dev, int enroll, int verify, int inOut,
                                QDateTime t, QString serial) {
                             fkRecords.append({rootIP, ip, p, dev, enroll, verify, inOut, t, serial});
                         });
        QObject::connect(
            &fp, &FPCLOCK_Svr::OnLogRecord,
            [this](QString ip, int p, int dev, int enroll, int verify, int inOut, QDateTime t, int serial) {
                // The monitor answers every event first, then looks at the enrol number.
                int s = serial, d = dev, e = enroll, one = 1;
                fp.SendEventReply(s, d, e, one);
                fpRecords.append({ip, p, dev, enroll, verify, inOut, t, serial});
            });
        int p = port;
        ASSERT_EQ(fk.OpenNetwork(p), 1) << fk.lastError().toStdString();
        ASSERT_EQ(fp.OpenNetwork(p), 1) << fp.lastError().toStdString();
    }
    void TearDown() override {
        terminals.reset();
        int p = port;
        fk.CloseNetwork(p);
        fp.CloseNetwork(p);
    }

    LiveEventPusher* pusher(Family family, int device, const QString& serial = QStringLiteral("SN-1"),
                            int ownPort = 5005) {
        LiveEventPusher* made = nullptr;
        terminals->run([&] {
            made = new LiveEventPusher(family, device, serial, ownPort, terminals->context());
            made->setTarget(QHostAddress::LocalHost, quint16(port));
        });
        return made;
    }
    void push(LiveEventPusher* p, const LiveEvents::Event& e) {
        terminals->run([&] { p->push(e); });
    }
    qint64 answered(LiveEventPusher* p) {
        qint64 n = 0;
        terminals->run([&] { n = p->answered(); });
        return n;
    }
    qint64 refused(LiveEventPusher* p) {
        qint64 n = 0;
        terminals->run([&] { n = p->refused(); });
        return n;
    }
    qint64 waiting(LiveEventPusher* p) {
        qint64 n = 0;
        terminals->run([&] { n = p->waiting(); });
        return n;
    }

    int port = 0;
    FKRealSvr fk;
    FPCLOCK_Svr fp;
    QList<FkRecord> fkRecords;
    QList<FpRecord> fpRecords;
    std::unique_ptr<TerminalThread> terminals = std::make_unique<TerminalThread>();
};

} // namespace

TEST_F(EventServerTest, EventsArriveWithTheirArgumentsInOrder) {
    LiveEventPusher* k = pusher(Family::FKAttend, 3, QStringLiteral("ABC123"));
    LiveEventPusher* f = pusher(Family::FP_CLOCK, 4);
    push(k, punch(1234, 45));
    push(k, punch(0, 46, 2, 3)); // a door event
    push(f, punch(77, 47, 37, 1));
    push(f, punch(0, 48));
    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 2 && fpRecords.size() == 2; }));

    const FkRecord& a = fkRecords[0];
    EXPECT_EQ(a.rootIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(a.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(a.port, 5005);
    EXPECT_EQ(a.devId, 3);
    EXPECT_EQ(a.enrollNo, 1234);
    EXPECT_EQ(a.verifyMode, 1);
    EXPECT_EQ(a.inOut, 0);
    EXPECT_EQ(a.dateTime, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 45)));
    EXPECT_EQ(a.serialNo, QStringLiteral("ABC123"));
    EXPECT_EQ(fkRecords[1].enrollNo, 0);
    EXPECT_EQ(fkRecords[1].inOut, 3);

    const FpRecord& b = fpRecords[0];
    EXPECT_EQ(b.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(b.port, 5005);
    EXPECT_EQ(b.devId, 4);
    EXPECT_EQ(b.enrollNo, 77);
    EXPECT_EQ(b.verifyMode, 37);
    EXPECT_EQ(b.inOut, 1);
    EXPECT_EQ(b.dateTime, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 47)));
    EXPECT_EQ(b.serialNo, 1);
    EXPECT_EQ(fpRecords[1].serialNo, 2);
    // Every event was acknowledged, the enrol number 0 one included.
    EXPECT_TRUE(waitUntil([&] { return answered(k) == 2 && answered(f) == 2; }));
}

TEST_F(EventServerTest, UnregisteredSendersAreRefusedAndKeepTheirEventsUntilAdmitted) {
    QStringList named;
    QObject::connect(&fk, &FKRealSvr::senderRefused, [&](const QString& address, int device, qint64) {
        named << address + ' ' + QString::number(device);
    });
    LiveEventPusher* k = pusher(Family::FKAttend, 9);
    LiveEventPusher* f = pusher(Family::FP_CLOCK, 0);
    LiveEventPusher* good = pusher(Family::FP_CLOCK, 2);
    push(k, punch(1, 1));
    push(k, punch(2, 2));
    push(f, punch(3, 3));
    push(good, punch(4, 4));
    // Not answered (no answer the terminals could trust can be made): they keep their events.
    ASSERT_TRUE(
        waitUntil([&] { return fk.refusedCount() >= 2 && fp.refusedCount() >= 1 && answered(good) == 1; }));
    EXPECT_EQ(waiting(k), 2);
    EXPECT_EQ(waiting(f), 1);
    EXPECT_TRUE(fkRecords.isEmpty());
    ASSERT_EQ(fpRecords.size(), 1);
    EXPECT_EQ(fpRecords[0].enrollNo, 4);
    EXPECT_GE(fk.refusedCount(), 2);
    EXPECT_GE(fp.refusedCount(), 1);
    ASSERT_FALSE(named.isEmpty());
    EXPECT_EQ(named.first(), QStringLiteral("127.0.0.1 9"));

    // Once the register admits them, the kept events come through, in order.
    fk.setSenderCheck(anyMachineOf(DeviceFamily::FKAttend));
    fp.setSenderCheck(anyMachineOf(DeviceFamily::FP_CLOCK));
    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 2 && fpRecords.size() == 2; }));
    EXPECT_EQ(fkRecords[0].enrollNo, 1);
    EXPECT_EQ(fkRecords[1].enrollNo, 2);
    EXPECT_EQ(fpRecords[1].enrollNo, 3);
}

TEST_F(EventServerTest, HeldEventsAreAcknowledgedWhenSettledAndRaisedOnceThroughResends) {
    // A handler that stores later, as the monitor does.
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    QObject::disconnect(&fp, nullptr, nullptr, nullptr);
    QList<std::pair<EventServerBase*, HostPort::Ticket>> held;
    QList<int> raised;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int, int enroll, int, int, QDateTime, QString) {
                         raised << enroll;
                         held.append({&fk, fk.holdAcknowledgement()});
                     });
    QObject::connect(&fp, &FPCLOCK_Svr::OnLogRecord,
                     [&](QString, int, int, int enroll, int, int, QDateTime, int) {
                         raised << enroll;
                         held.append({&fp, fp.holdAcknowledgement()});
                     });
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    LiveEventPusher* f = pusher(Family::FP_CLOCK, 2);
    push(k, punch(11, 1));
    push(k, punch(12, 2));
    push(f, punch(21, 3));
    ASSERT_TRUE(waitUntil([&] { return raised.size() == 3; }));

    // Unanswered, the terminals send again, also over a new connection: nothing is raised twice.
    terminals->run([&] {
        k->setTarget(QHostAddress::LocalHost, quint16(port));
        f->setTarget(QHostAddress::LocalHost, quint16(port));
    });
    QDeadlineTimer resends(1000);
    while (!resends.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(raised.size(), 3);
    EXPECT_EQ(answered(k) + answered(f), 0);

    for (const auto& [server, ticket] : std::as_const(held))
        server->settle(ticket, true);
    held.clear();
    ASSERT_TRUE(waitUntil([&] { return answered(k) == 2 && answered(f) == 1; }));

    // An event given back (not stored) is raised again when its terminal sends it again.
    push(k, punch(13, 4));
    push(f, punch(22, 5));
    ASSERT_TRUE(waitUntil([&] { return raised.size() == 5; }));
    for (const auto& [server, ticket] : std::as_const(held))
        server->settle(ticket, false);
    held.clear();
    ASSERT_TRUE(waitUntil([&] { return raised.size() == 7; }));
    for (const auto& [server, ticket] : std::as_const(held))
        server->settle(ticket, true);
    ASSERT_TRUE(waitUntil([&] { return answered(k) == 3 && answered(f) == 2; }));
    std::sort(raised.begin(), raised.end());
    EXPECT_EQ(raised, QList<int>({11, 12, 13, 13, 21, 22, 22}));
}

// Acknowledgements are cumulative: the events of a sender settled together (a committed batch) are
// acknowledged with one datagram, not one each, as each costs a proof on both sides.
TEST_F(EventServerTest, EventsSettledTogetherAreAcknowledgedOnce) {
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    QList<HostPort::Ticket> held;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int, int, int, int, QDateTime, QString) {
                         held << fk.holdAcknowledgement();
                     });
    QUdpSocket terminal;
    ASSERT_TRUE(terminal.bind(QHostAddress::LocalHost, 0));
    constexpr qint64 kSession = 77;
    for (const int count : {1, 2, 40}) {
        const qint64 first = held.size() + 1;
        for (qint64 seq = first; seq < first + count; ++seq) {
            LiveEvents::Event e = punch(int(seq), int(seq % 60));
            e.device = 1;
            e.port = 5005;
            e.serialText = QStringLiteral("SN-1");
            e.session = kSession;
            e.seq = seq;
            e.base = first;
            e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(1, 0));
            terminal.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
        }
        ASSERT_TRUE(waitUntil([&] { return held.size() == first + count - 1; })) << count;
        for (qsizetype i = first - 1; i < held.size(); ++i)
            fk.settle(held[i], true);
        QList<qint64> acks;
        waitUntil(
            [&] {
                while (terminal.hasPendingDatagrams()) {
                    FrameDecoder decoder;
                    decoder.append(terminal.receiveDatagram().data());
                    QCborMap frame;
                    if (decoder.next(frame) == FrameDecoder::Status::Frame)
                        acks << LiveEvents::readAck(frame, kSession, Protocol::proofKey(1, 0)).value_or(-1);
                }
                return false;
            },
            300);
        EXPECT_EQ(acks, QList<qint64>({first + count - 1})) << count << " events settled together";
    }
}

// A terminal that restarted numbers its events from 1 again, so a new event may reuse the number of one
// still waiting for storage: each is answered, on its own connection, only when it is itself stored.
TEST_F(EventServerTest, AnEventReusingTheNumberOfAWaitingOneIsAnsweredOnlyOnceStored) {
    QObject::disconnect(&fp, nullptr, nullptr, nullptr);
    QList<HostPort::Ticket> held;
    QObject::connect(&fp, &FPCLOCK_Svr::OnLogRecord, [&](QString, int, int, int, int, int, QDateTime, int) {
        held << fp.holdAcknowledgement();
    });
    struct Sender {
        QTcpSocket tcp;
        FrameDecoder decoder;
        QList<qint64> answered; // enrol numbers of the replies
        void read() {
            decoder.append(tcp.readAll());
            QCborMap frame;
            while (decoder.next(frame) == FrameDecoder::Status::Frame)
                if (frame.value(Key::Ok).toBool())
                    answered << frame.value(QStringLiteral("enroll")).toInteger();
        }
    } before, after;
    const auto send = [&](Sender& s, int enroll) {
        LiveEvents::Event e = punch(enroll, enroll % 60);
        e.family = Family::FP_CLOCK;
        e.device = 2;
        e.serial = 7;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 0));
        s.tcp.connectToHost(QHostAddress::LocalHost, quint16(port));
        s.tcp.write(encodeFrame(LiveEvents::toMap(e)));
        QObject::connect(&s.tcp, &QTcpSocket::readyRead, [&s] { s.read(); });
    };
    send(before, 31);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    send(after, 32);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));

    fp.settle(held[0], true);
    ASSERT_TRUE(waitUntil([&] { return before.answered.size() == 1; }));
    QDeadlineTimer quiet(300);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(before.answered, QList<qint64>({31}));
    EXPECT_TRUE(after.answered.isEmpty()) << "answered before it was stored";

    fp.settle(held[1], true);
    ASSERT_TRUE(waitUntil([&] { return after.answered.size() == 1; }));
    EXPECT_EQ(after.answered, QList<qint64>({32}));
}

// A terminal whose clock jumped ahead: its event dated beyond the allowance is left in the terminal for
// the download, and the events after it come at once, for both families (before, it was refused and sent
// again until this clock caught up, holding back every later event and counted at each sending). Events
// before and after it are still acknowledged only once they are stored.
TEST_F(EventServerTest, AnEventAheadOfTheClockNeverHoldsBackTheNextOnes) {
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    QObject::disconnect(&fp, nullptr, nullptr, nullptr);
    QList<std::pair<EventServerBase*, HostPort::Ticket>> held;
    QList<int> raisedFk, raisedFp;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int, int enroll, int, int, QDateTime, QString) {
                         raisedFk << enroll;
                         held.append({&fk, fk.holdAcknowledgement()});
                     });
    QObject::connect(&fp, &FPCLOCK_Svr::OnLogRecord,
                     [&](QString, int, int, int enroll, int, int, QDateTime, int) {
                         raisedFp << enroll;
                         held.append({&fp, fp.holdAcknowledgement()});
                     });
    QStringList reasons;
    for (EventServerBase* server : {static_cast<EventServerBase*>(&fk), static_cast<EventServerBase*>(&fp)})
        QObject::connect(server, &EventServerBase::senderRefused,
                         [&](const QString&, int, qint64, const QString& reason) { reasons << reason; });
    const QDateTime now = QDateTime::currentDateTime();
    auto at = [](int enroll, const QDateTime& t) {
        LiveEvents::Event e = punch(enroll, 0);
        e.time = t;
        return e;
    };
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    LiveEventPusher* f = pusher(Family::FP_CLOCK, 2);
    for (LiveEventPusher* p : {k, f}) {
        push(p, at(1, now));
        push(p, at(900, now.addSecs(10 * 60)));
        push(p, at(2, now));
        push(p, at(3, now));
    }
    // FKAttend events after the one left behind are taken while the first waits for storage; nothing is
    // acknowledged meanwhile, however often the terminal sends again.
    ASSERT_TRUE(waitUntil([&] { return raisedFk.size() == 3 && raisedFp.size() == 1; }));
    QDeadlineTimer resends(1000);
    while (!resends.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answered(k) + answered(f), 0);

    ASSERT_TRUE(waitUntil([&] {
        for (const auto& [server, ticket] : std::as_const(held))
            server->settle(ticket, true);
        held.clear();
        return answered(k) == 4 && answered(f) == 4;
    }));
    EXPECT_EQ(raisedFk, QList<int>({1, 2, 3}));
    EXPECT_EQ(raisedFp, QList<int>({1, 2, 3}));
    EXPECT_EQ(refused(k) + refused(f), 0);
    EXPECT_EQ(fk.leftCount(), 1);
    EXPECT_EQ(fp.leftCount(), 1);
    EXPECT_EQ(fk.refusedCount() + fp.refusedCount(), 0) << "left for the download, not refused";
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_TRUE(reasons[0].contains(QStringLiteral("clock runs ahead"))) << reasons[0].toStdString();
}

// A live event with a negative enrol number is no door event, and one whose time is no day and time this
// program takes comes from a terminal's broken clock: each is left for the download, for both families,
// counted once with its reason, and the events after it come. Before, a time outside the years 0 to 9999 was
// dropped as malformed and never answered: its terminal sent it again for good and nothing after it came.
TEST_F(EventServerTest, EventsThatCannotBeTakenAreLeftAndTheNextOnesCome) {
    QStringList reasons;
    for (EventServerBase* server : {static_cast<EventServerBase*>(&fk), static_cast<EventServerBase*>(&fp)})
        QObject::connect(server, &EventServerBase::senderRefused,
                         [&](const QString&, int, qint64, const QString& reason) { reasons << reason; });
    using Send = std::function<void(LiveEventPusher*)>;
    const auto clockAt = [this](const QDateTime& t) -> Send {
        return [this, t](LiveEventPusher* p) {
            LiveEvents::Event e = punch(5, 1);
            e.time = t;
            push(p, e);
        };
    };
    // A record of the terminal's log goes as it is, as a terminal with a broken clock sends it.
    const auto brokenClock = [this](LiveEvents::TimeParts t) -> Send {
        return [this, t](LiveEventPusher* p) {
            LogRecord r;
            r.v[LogRecord::Enroll] = 5;
            std::copy(t.begin(), t.end(), r.v.begin() + LogRecord::Year);
            terminals->run([&] { p->push(r); });
        };
    };
    const QString badTime = QStringLiteral("its time is no day and time of the years 1 to 9999");
    const struct {
        const char* name;
        Send send;
        QString reason;
    } cases[] = {
        {"negative enrol number", [this](LiveEventPusher* p) { push(p, punch(-5, 1)); },
         QStringLiteral("negative enrol number")},
        {"year 10000", clockAt(QDateTime(QDate(10000, 1, 1), QTime(8, 0))), badTime},
        {"year -1", clockAt(QDateTime(QDate(-1, 1, 1), QTime(8, 0))), badTime},
        {"year 0", brokenClock({0, 1, 1, 8, 0, 0}), badTime},
        {"no such day and time", brokenClock({2024, 2, 30, 25, 0, 0}), badTime},
    };
    int next = 600; // each case's next punch says something new: a restarted terminal's numbers repeat
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++next;
        const qsizetype fkBefore = fkRecords.size(), fpBefore = fpRecords.size();
        const qint64 leftBefore = fk.leftCount() + fp.leftCount();
        reasons.clear();
        LiveEventPusher* k = pusher(Family::FKAttend, 1);
        LiveEventPusher* f = pusher(Family::FP_CLOCK, 2);
        for (LiveEventPusher* p : {k, f}) {
            c.send(p);
            push(p, punch(next, 2));
        }
        ASSERT_TRUE(waitUntil([&] { return answered(k) == 2 && answered(f) == 2; }));
        ASSERT_EQ(fkRecords.size(), fkBefore + 1);
        EXPECT_EQ(fkRecords.last().enrollNo, next);
        ASSERT_EQ(fpRecords.size(), fpBefore + 1);
        EXPECT_EQ(fpRecords.last().enrollNo, next);
        EXPECT_EQ(fk.leftCount() + fp.leftCount(), leftBefore + 2);
        EXPECT_EQ(reasons, QStringList({c.reason, c.reason}));
        EXPECT_EQ(fk.hostPort()->malformedCount(), 0);
    }
}

// A terminal told to send to another address of this computer (a second address, an alias) takes answers
// only from that address: they come from it, for both families, while the port listens on every interface.
// Before, acknowledgements left from whatever address the system chose, and the terminal took none.
TEST_F(EventServerTest, AnswersComeFromTheAddressTheTerminalSendsTo) {
    for (Family family : {Family::FKAttend, Family::FP_CLOCK}) {
        SCOPED_TRACE(familyName(family).toStdString());
        LiveEventPusher* p = pusher(family, family == Family::FKAttend ? 1 : 2);
        terminals->run([&] { p->setTarget(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port)); });
        push(p, punch(1, 1));
        push(p, punch(2, 2));
        EXPECT_TRUE(waitUntil([&] { return answered(p) == 2; })) << answered(p) << " of 2 answered";
    }
    EXPECT_EQ(fkRecords.size(), 2);
    EXPECT_EQ(fpRecords.size(), 2);
}

TEST_F(EventServerTest, MalformedDatagramsAndFramesAreDroppedWithoutHarm) {
    QUdpSocket udp;
    QCborMap missingTime = LiveEvents::toMap(punch(1, 1));
    missingTime.insert(QStringLiteral("family"), QStringLiteral("FKAttend"));
    missingTime.insert(QStringLiteral("session"), 1);
    missingTime.insert(QStringLiteral("seq"), 1);
    missingTime.insert(QStringLiteral("serial"), QStringLiteral("x"));
    missingTime.remove(QStringLiteral("t"));
    QCborMap hugeEnroll = LiveEvents::toMap(punch(1, 1));
    hugeEnroll.insert(QStringLiteral("family"), QStringLiteral("FKAttend"));
    hugeEnroll.insert(QStringLiteral("session"), 1);
    hugeEnroll.insert(QStringLiteral("seq"), 1);
    hugeEnroll.insert(QStringLiteral("serial"), QStringLiteral("x"));
    hugeEnroll.insert(QStringLiteral("enroll"), qint64(1) << 40);
    const QByteArray datagrams[] = {
        QByteArrayLiteral("garbage"),
        QByteArray(4, '\0'),
        QByteArrayLiteral("\x00\x00\x00\x10\xa1"), // truncated
        encodeFrame(missingTime),
        encodeFrame(hugeEnroll),
        encodeFrame(hugeEnroll) + QByteArrayLiteral("tail"),
    };
    for (const QByteArray& d : datagrams)
        udp.writeDatagram(d, QHostAddress::LocalHost, quint16(port));
    const qint64 expected = qint64(std::size(datagrams));
    ASSERT_TRUE(waitUntil([&] { return fk.hostPort()->malformedCount() == expected; }));

    // A TCP peer that sends a bad frame is cut off; one that says nothing stays harmless.
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(bad.waitForConnected(3000));
    bad.write(QByteArrayLiteral("\x7f\xff\xff\xff"));
    bad.flush();
    ASSERT_TRUE(waitUntil([&] { return bad.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(fk.hostPort()->malformedCount(), expected + 1);

    // The servers still work.
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    push(k, punch(5, 5));
    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 1; }));
    EXPECT_TRUE(fpRecords.isEmpty());
}

TEST_F(EventServerTest, HandlersRunOneAtATimeEvenWhenTheyYield) {
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    int depth = 0, maxDepth = 0;
    QList<int> order;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int, int enroll, int, int, QDateTime, QString) {
                         ++depth;
                         maxDepth = qMax(maxDepth, depth);
                         // The monitor yields while it writes a row; more events come in meanwhile.
                         for (int i = 0; i < 3; ++i) {
                             QCoreApplication::processEvents();
                             QThread::usleep(300);
                         }
                         order.append(enroll);
                         --depth;
                     });
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    terminals->run([&] {
        for (int i = 1; i <= 200; ++i)
            k->push(punch(i, i % 60));
    });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 200; }, 20000));
    EXPECT_EQ(maxDepth, 1);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i + 1);
}

TEST_F(EventServerTest, LostAcknowledgementsAreRepairedWithoutRepeats) {
    // An FKAttend terminal that repeats its datagrams: each event is raised once.
    QUdpSocket udp;
    for (int round = 0; round < 3; ++round) {
        for (int seq = 1; seq <= 5; ++seq) {
            LiveEvents::Event e = punch(100 + seq, seq);
            e.family = Family::FKAttend;
            e.device = 1;
            e.serialText = QStringLiteral("R");
            e.session = 42;
            e.seq = seq;
            e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 0));
            udp.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 5; }));
    QCoreApplication::processEvents();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(fkRecords.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fkRecords[i].enrollNo, 101 + i);
}

// A flood of datagrams from senders without their proof, and of admitted senders beyond the port's memory
// of senders, while terminals' events wait for storage: each terminal keeps its place in the order, so
// none of its events is raised twice (before, every refused datagram made an entry and a full table dropped
// any entry, the terminal's too, which was then taken again from its oldest unacknowledged event).
TEST_F(EventServerTest, AFloodOfSendersNeverMakesATerminalsEventsComeTwice) {
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    QList<HostPort::Ticket> held;
    int raisedOfTerminal = 0, admitted = 0;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int dev, int, int, int, QDateTime, QString) {
                         if (dev != 1) {
                             ++admitted;
                             return;
                         }
                         ++raisedOfTerminal;
                         held << fk.holdAcknowledgement();
                     });
    // Eight terminals (each its own run of machine 1), three events of each waiting for storage.
    QList<LiveEventPusher*> waiting;
    for (int t = 0; t < 8; ++t) {
        waiting << pusher(Family::FKAttend, 1);
        for (int i = 1; i <= 3; ++i)
            push(waiting.back(), punch(t * 10 + i, i));
    }
    ASSERT_TRUE(waitUntil([&] { return raisedOfTerminal == 24; }));

    QUdpSocket udp;
    // Sent a hundred at a time, each hundred taken in before the next, so the socket drops none.
    auto flood = [&](int count, qint32 device, bool proven, const std::function<qint64()>& handled) {
        const qint64 before = handled();
        for (int i = 0; i < count; ++i) {
            LiveEvents::Event e = punch(7, 0);
            e.family = Family::FKAttend;
            e.device = device;
            e.serialText = QStringLiteral("F");
            e.session = 1000000 + i;
            e.seq = 1;
            if (proven)
                e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 0));
            udp.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
            if (i % 100 == 99 || i == count - 1)
                waitUntil([&] { return handled() - before > i; }, 2000);
        }
        return handled() - before;
    };
    EXPECT_EQ(flood(20000, 1, false, [&] { return fk.refusedCount(); }), 20000);
    EXPECT_EQ(flood(6000, 3, true, [&] { return qint64(admitted); }), 6000);
    // The terminal sends its waiting events again meanwhile; they are still the ones taken.
    QDeadlineTimer resends(1000);
    while (!resends.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (HostPort::Ticket t : std::as_const(held))
        fk.settle(t, true);
    ASSERT_TRUE(waitUntil([&] {
        qint64 all = 0;
        for (LiveEventPusher* k : std::as_const(waiting))
            all += answered(k);
        return all == 24;
    }));
    EXPECT_EQ(raisedOfTerminal, 24);
}

// Datagrams of a run reach the port from its oldest unacknowledged event on: when the first ones are lost
// on the way, the later ones wait for them rather than being taken in their place; a run the port meets
// after its earlier events were acknowledged (the program restarted) is taken at once.
TEST_F(EventServerTest, EventsLostOnTheWayAreTakenInOrderWhenSentAgain) {
    QUdpSocket udp;
    auto send = [&](qint64 session, qint64 seq, qint64 base) {
        LiveEvents::Event e = punch(100 + int(seq), int(seq));
        e.family = Family::FKAttend;
        e.device = 1;
        e.serialText = QStringLiteral("R");
        e.session = session;
        e.seq = seq;
        e.base = base;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 0));
        udp.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
    };
    send(42, 3, 1);
    send(42, 2, 1);
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(fkRecords.isEmpty());

    for (int seq = 1; seq <= 3; ++seq)
        send(42, seq, 1);
    send(43, 7, 7);
    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 4; }));
    QList<int> enrolled;
    for (const FkRecord& r : std::as_const(fkRecords))
        enrolled << r.enrollNo;
    EXPECT_EQ(enrolled, QList<int>({101, 102, 103, 107}));
}

// Events that do not prove their machine's password, or come from a machine registered with another family
// (or with one that never pushes), are refused and counted, for both pushing families, and an FP_CLOCK
// sender of such an event loses its connection; an event too far ahead of this clock is left for the
// download and counted apart. A good event a little ahead of the clock is stored.
TEST_F(EventServerTest, ForgedWrongFamilyAndFutureEventsAreRefusedAndCounted) {
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* what;
        int fkDevice, fpDevice;
        std::optional<qint32> password; // none: no proof
        int aheadSecs;
        bool stored;
        bool keepsConnection = false; // an FP_CLOCK sender whose event is left for the download
    } cases[] = {
        {"no proof", 1, 2, std::nullopt, 0, false},
        {"wrong proof", 1, 2, 1234, 0, false},
        {"registered with the other family", 2, 1, 0, 0, false},
        {"an SBXPC machine", 6, 6, 0, 0, false},
        {"a text-command machine", 7, 7, 0, 0, false},
        {"8 minutes ahead", 1, 2, 0, 8 * 60, false, true},
        {"4 minutes ahead", 1, 2, 0, 4 * 60, true, true},
    };
    QUdpSocket udp;
    qint64 session = 100;
    qint32 serial = 100;
    for (const Case& c : cases) {
        for (Family family : {Family::FKAttend, Family::FP_CLOCK}) {
            const bool isFk = family == Family::FKAttend;
            LiveEvents::Event e = punch(4321, 0);
            e.time = now.addSecs(c.aheadSecs);
            e.family = family;
            e.device = isFk ? c.fkDevice : c.fpDevice;
            if (isFk) {
                e.serialText = QStringLiteral("X");
                e.session = ++session;
                e.seq = 1;
            } else {
                e.serial = ++serial;
            }
            if (c.password)
                e.proof =
                    LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, *c.password));
            const EventServerBase& server = isFk ? static_cast<EventServerBase&>(fk) : fp;
            const qint64 refusedBefore = server.refusedCount() + server.leftCount();
            const qsizetype storedBefore = fkRecords.size() + fpRecords.size();
            auto stored = [&] { return fkRecords.size() + fpRecords.size() > storedBefore; };
            const QByteArray frame = encodeFrame(LiveEvents::toMap(e));
            QTcpSocket tcp;
            if (isFk) {
                udp.writeDatagram(frame, QHostAddress::LocalHost, quint16(port));
            } else {
                tcp.connectToHost(QHostAddress::LocalHost, quint16(port));
                tcp.write(frame);
            }
            ASSERT_TRUE(waitUntil([&] {
                return server.refusedCount() + server.leftCount() > refusedBefore || stored();
            })) << c.what
                << " " << familyName(family).toStdString();
            EXPECT_EQ(stored(), c.stored) << c.what << " " << familyName(family).toStdString();
            if (!isFk && !c.keepsConnection) {
                EXPECT_TRUE(waitUntil([&] { return tcp.state() == QAbstractSocket::UnconnectedState; }))
                    << c.what << ": a refused sender's connection is closed";
            }
        }
    }
    EXPECT_EQ(fk.refusedCount(), 5);
    EXPECT_EQ(fp.refusedCount(), 5);
    EXPECT_EQ(fk.leftCount(), 1);
    EXPECT_EQ(fp.leftCount(), 1);
    EXPECT_EQ(fkRecords.size(), 1);
    EXPECT_EQ(fpRecords.size(), 1);
}

// A registered terminal's refused events are counted once each however many events strangers send
// meanwhile: the strangers' events are remembered apart, so they never push the terminal's out of memory
// (before, after 65,536 of theirs the terminal's 5 events, sent again, counted 10).
TEST_F(EventServerTest, StrangersNeverMakeATerminalsEventsCountAgain) {
    QHash<int, qint64> named; // by machine: the count the note was last given
    QObject::connect(&fk, &EventServerBase::senderRefused,
                     [&](const QString&, int device, qint64 count, const QString&, EventServerBase::NotRaised,
                         bool) { named[device] = count; });
    QUdpSocket udp;
    // Machine 2 is registered with the other family: its events are refused, and it keeps sending them.
    const auto send = [&](qint32 device, qint64 run) {
        LiveEvents::Event e = punch(7, 0);
        e.family = Family::FKAttend;
        e.device = device;
        e.serialText = QStringLiteral("S");
        e.session = run;
        e.seq = 1;
        udp.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
    };
    constexpr int kTerminal = 5, kStrangers = 65536 + 4000;
    const auto terminal = [&] {
        for (qint64 run = 1; run <= kTerminal; ++run)
            send(2, run);
    };
    terminal();
    ASSERT_TRUE(waitUntil([&] { return fk.refusedCount() == kTerminal; }));
    // A hundred at a time, each hundred taken in before the next, so the socket drops none.
    for (int i = 1; i <= kStrangers; ++i) {
        send(1000 + i % 500, 1000 + i);
        if (i % 100 == 0 || i == kStrangers) {
            ASSERT_TRUE(waitUntil([&] { return fk.refusedCount() == kTerminal + i; })) << fk.refusedCount();
        }
    }
    terminal();
    // One more stranger's event after them: once it is counted, so are they, in the order sent.
    send(999, 999);
    ASSERT_TRUE(waitUntil([&] { return fk.refusedCount() >= kTerminal + kStrangers + 1; }));
    EXPECT_EQ(fk.refusedCount(), kTerminal + kStrangers + 1);
    EXPECT_EQ(named.value(2), kTerminal);
}

// A datagram that carries a terminal's run (its session travels in clear) and its address but not the
// proof of its password changes nothing of that terminal's place in the order: however it moves the oldest
// number or names another, every genuine punch is raised once, in order, and acknowledged only once
// stored, and each forgery is refused and counted (before, it moved the order ahead, so later punches were
// acknowledged unstored or never taken). Likewise an FP_CLOCK copy of a waiting or an answered event
// without the proof is refused and its connection closed, never answered.
TEST_F(EventServerTest, UnprovenEventsChangeNothingOfATerminalsOrder) {
    fk.setSenderCheck(withPassword(4711));
    fp.setSenderCheck(withPassword(4711));
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    QObject::disconnect(&fp, nullptr, nullptr, nullptr);
    QList<int> raisedFk, raisedFp;
    QList<HostPort::Ticket> heldFk, heldFp;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int, int enroll, int, int, QDateTime, QString) {
                         raisedFk << enroll;
                         heldFk << fk.holdAcknowledgement();
                     });
    QObject::connect(&fp, &FPCLOCK_Svr::OnLogRecord,
                     [&](QString, int, int, int enroll, int, int, QDateTime, int) {
                         raisedFp << enroll;
                         heldFp << fp.holdAcknowledgement();
                     });
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    LiveEventPusher* f = pusher(Family::FP_CLOCK, 2);
    qint64 session = 0;
    terminals->run([&] {
        k->setPassword(4711);
        f->setPassword(4711);
        session = k->session();
    });
    for (int i = 1; i <= 3; ++i)
        push(k, punch(i, i));
    push(f, punch(21, 21));
    ASSERT_TRUE(waitUntil([&] { return raisedFk.size() == 3 && raisedFp.size() == 1; }));

    QUdpSocket forger;
    const struct {
        qint64 seq, base;
        std::optional<qint32> password; // none: no proof
    } forgeries[] = {
        {5, 5, 1234}, // the oldest number moved past punches not yet sent
        {100, 100, std::nullopt},
        {4, 1, 1234}, // the next number, as the terminal would send it
        {2, 2, 1234}, // a punch that waits for storage
    };
    for (const auto& forged : forgeries) {
        LiveEvents::Event e = punch(900, 0);
        e.family = Family::FKAttend;
        e.device = 1;
        e.port = 5005;
        e.serialText = QStringLiteral("SN-1");
        e.session = session;
        e.seq = forged.seq;
        e.base = forged.base;
        if (forged.password)
            e.proof =
                LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, *forged.password));
        forger.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
    }
    EXPECT_TRUE(waitUntil([&] { return fk.refusedCount() == qint64(std::size(forgeries)); }, 2000))
        << "refused: " << fk.refusedCount();
    for (int i = 4; i <= 6; ++i)
        push(k, punch(i, i));

    // An FP_CLOCK copy of the waiting event, and later of the answered one, without the proof.
    // The same forged event sent again counts no more.
    const auto forgeFp = [&](const char* what, qint64 counted) {
        LiveEvents::Event e = punch(21, 21);
        e.family = Family::FP_CLOCK;
        e.device = 2;
        e.port = 5005;
        e.serial = 1;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 1234));
        const qint64 refusedBefore = fp.refusedCount();
        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, quint16(port));
        tcp.write(encodeFrame(LiveEvents::toMap(e)));
        EXPECT_TRUE(waitUntil([&] { return tcp.state() == QAbstractSocket::UnconnectedState; }, 2000))
            << what << ": the connection is closed";
        EXPECT_EQ(fp.refusedCount(), refusedBefore + counted) << what;
        FrameDecoder decoder;
        decoder.append(tcp.readAll());
        QCborMap frame;
        while (decoder.next(frame) == FrameDecoder::Status::Frame)
            EXPECT_FALSE(frame.value(Key::Ok).toBool()) << what << ": answered";
    };
    forgeFp("a copy of the waiting event", 1);

    // Nothing is acknowledged before it is stored, however often the terminals send again.
    QDeadlineTimer resends(700);
    while (!resends.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answered(k) + answered(f), 0);
    qsizetype settled = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (settled < heldFk.size())
            fk.settle(heldFk[settled++], true);
        const qint64 acknowledged = answered(k);
        EXPECT_LE(acknowledged, settled) << "acknowledged before it was stored";
        return acknowledged == 6;
    })) << "raised: "
        << raisedFk.size() << ", acknowledged: " << answered(k);
    EXPECT_EQ(raisedFk, QList<int>({1, 2, 3, 4, 5, 6}));

    fp.settle(heldFp[0], true);
    ASSERT_TRUE(waitUntil([&] { return answered(f) == 1; }));
    forgeFp("a copy of the answered event", 0);
    EXPECT_EQ(raisedFp, QList<int>({21}));
}

TEST_F(EventServerTest, P2SSessionsShareThePortWithTheServers) {
    HostPort* host = fk.hostPort();
    host->setP2SCheck(testCheck);
    P2SDialer* dialer = nullptr;
    P2SDialer* stranger = nullptr;
    QAtomicInt served = 0;
    terminals->run([&] {
        dialer = new P2SDialer(5, terminals->context());
        QObject::connect(dialer, &P2SDialer::sessionReady, terminals->context(), [&](QTcpSocket* s) {
            // A stand-in for the terminal's link: answers every frame with its own bytes, from the first
            // request on, which handed the session over.
            s->setParent(terminals->context());
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            s->write(s->readAll());
            served.ref();
        });
        dialer->setTarget(QHostAddress::LocalHost, quint16(port));
        stranger = new P2SDialer(12, terminals->context());
        stranger->setTarget(QHostAddress::LocalHost, quint16(port));
    });
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    push(k, punch(1, 1));

    std::unique_ptr<QTcpSocket> session = host->takeP2SSession(5, 5000);
    ASSERT_TRUE(session);
    session->write("ping");
    ASSERT_TRUE(waitUntil([&] { return served.loadRelaxed() == 1; }));
    ASSERT_TRUE(session->bytesAvailable() || session->waitForReadyRead(3000));
    EXPECT_EQ(session->readAll(), QByteArrayLiteral("ping"));
    EXPECT_FALSE(host->takeP2SSession(12, 300)) << "machine 12 is not registered";
    EXPECT_GE(host->refusedP2SCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 1; }));

    // The link ends; the terminal dials in again.
    session.reset();
    EXPECT_TRUE(host->takeP2SSession(5, 5000));
    terminals->run([&] {
        dialer->stop();
        stranger->stop();
    });
}

TEST_F(EventServerTest, EmulatedTerminalsPushPunchesAndServeP2SLinks) {
    auto fkSpec = EmulatorFixture::terminal(Family::FKAttend, QStringLiteral("fk"), 1);
    auto fpSpec = EmulatorFixture::terminal(Family::FP_CLOCK, QStringLiteral("fp"), 2);
    // The terminals prove their events with their own passwords.
    fkSpec.password = fpSpec.password = 4711;
    fk.setSenderCheck(withPassword(4711));
    fp.setSenderCheck(withPassword(4711));
    auto p2sSpec = EmulatorFixture::terminal(Family::FP_CLOCK, QStringLiteral("p2s"), 5);
    p2sSpec.p2s = true;
    auto strangerSpec = EmulatorFixture::terminal(Family::FKAttend, QStringLiteral("stranger"), 9);
    EmulatorFixture emu({fkSpec, fpSpec, p2sSpec, strangerSpec});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    fk.hostPort()->setP2SCheck(testCheck);
    ASSERT_TRUE(emu.control().request(
        QStringLiteral("SetEventServer"),
        QCborMap{{QStringLiteral("address"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), port}}));

    const QDateTime start(QDate(2024, 3, 5), QTime(9, 7, 45));
    ASSERT_TRUE(emu.control().addPunches(QStringLiteral("fk"), 3, start, 60, 1234, 3));
    ASSERT_TRUE(emu.control().addPunches(QStringLiteral("fp"), 2, start, 1, 50, 2, 4, 1));
    ASSERT_TRUE(emu.control().addPunches(QStringLiteral("stranger"), 2, start));

    // Meanwhile a P2S link works on the same port.
    FP_CLOCK clock;
    clock.SetP2SMode(port, 5);
    ASSERT_TRUE(clock.OpenCommPort(5));
    QString serial;
    ASSERT_TRUE(clock.GetSerialNumber(5, serial));
    EXPECT_EQ(serial, QStringLiteral("SN-p2s"));

    ASSERT_TRUE(waitUntil([&] { return fkRecords.size() == 3 && fpRecords.size() == 2; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fkRecords[i].enrollNo, 1234 + i);
        EXPECT_EQ(fkRecords[i].devId, 1);
        EXPECT_EQ(fkRecords[i].serialNo, QStringLiteral("SN-fk"));
        EXPECT_EQ(fkRecords[i].port, emu.port(QStringLiteral("fk")));
        EXPECT_EQ(fkRecords[i].dateTime, start.addSecs(60 * i));
    }
    EXPECT_EQ(fpRecords[1].enrollNo, 51);
    EXPECT_EQ(fpRecords[1].verifyMode, 4);
    EXPECT_EQ(fpRecords[1].inOut, 1);
    EXPECT_EQ(fpRecords[1].dateTime, start.addSecs(1));
    auto stats = [&](const char* name) {
        QCborMap reply;
        emu.control().request(QStringLiteral("EventStats"),
                              QCborMap{{QStringLiteral("terminal"), QString::fromLatin1(name)}}, &reply);
        return reply.value(QStringLiteral("stats")).toMap();
    };
    ASSERT_TRUE(waitUntil([&] { return stats("fp").value(QStringLiteral("answered")).toInteger() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return fk.refusedCount() >= 2; }));
    EXPECT_EQ(stats("stranger").value(QStringLiteral("answered")).toInteger(), 0);
    EXPECT_EQ(stats("stranger").value(QStringLiteral("waiting")).toInteger(), 2);

    // The link still answers after the events, and another machine number does not dial in.
    ASSERT_TRUE(clock.GetSerialNumber(5, serial));
    clock.CloseCommPort();
    FP_CLOCK other;
    other.SetP2SMode(port, 1);
    EXPECT_FALSE(other.OpenCommPort(4));
}

class EventServerRegister : public EngineTest {};

TEST_P(EventServerRegister, DefaultCheckReadsTheMachineRegister) {
    Database::exec(
        QStringLiteral("insert into Machines(MachineNo, MachineType, IPAddress, PortNo) values(?,?,?,?)"),
        {QStringLiteral("07"), QStringLiteral("K27-K28-K29-K280"), QStringLiteral(" 127.0.0.1 "),
         QStringLiteral("5005")});
    // Its number read by its value, as the links read it.
    Database::exec(
        QStringLiteral("insert into Machines(MachineNo, MachineType, IPAddress, PortNo) values(?,?,?,?)"),
        {QStringLiteral("44.0"), QStringLiteral("K27-K28-K29-K280"), QStringLiteral("127.0.0.1"),
         QStringLiteral("5005")});
    RegisteredSenders::refresh();
    struct Case {
        const char* address;
        int machine;
        bool admitted;
    } cases[] = {
        {"127.0.0.1", 7, true},  {"::ffff:127.0.0.1", 7, true},
        {"127.0.0.1", 8, false}, {"127.0.0.2", 7, false},
        {"", 7, false},          {"not an address", 7, false},
        {"127.0.0.1", 44, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegisteredSenders::find(QString::fromLatin1(c.address), c.machine).has_value(), c.admitted)
            << c.address << " " << c.machine;
    EXPECT_EQ(RegisteredSenders::unreadable(), QString());

    // A register that cannot be read finds nobody and says why, until it reads again.
    Database::exec(QStringLiteral("alter table Machines rename to MachinesAway"));
    RegisteredSenders::refresh();
    EXPECT_FALSE(RegisteredSenders::find(QStringLiteral("127.0.0.1"), 7));
    EXPECT_NE(RegisteredSenders::unreadable(), QString());
    Database::exec(QStringLiteral("alter table MachinesAway rename to Machines"));
    RegisteredSenders::refresh();
    EXPECT_TRUE(RegisteredSenders::find(QStringLiteral("127.0.0.1"), 7));
    EXPECT_EQ(RegisteredSenders::unreadable(), QString());

    // A row that names its machine by host name admits the addresses the name stands for.
    Database::exec(QStringLiteral("insert into Machines(MachineNo, MachineType, IPAddress, password, "
                                  "ConnectMode) values(?,?,?,?,?)"),
                   {QStringLiteral("12"), QStringLiteral("Fingerprint Terminal"), QStringLiteral("localhost"),
                    QStringLiteral(" 4711 "), QStringLiteral("p2s")});
    RegisteredSenders::refresh();
    EXPECT_TRUE(waitUntil([] {
        RegisteredSenders::refresh();
        return RegisteredSenders::find(QStringLiteral("127.0.0.1"), 12).has_value();
    }));
    EXPECT_FALSE(RegisteredSenders::find(QStringLiteral("127.0.0.1"), 13));

    // The row tells the family, the password that proves its messages, and how it connects.
    const auto fk = RegisteredSenders::find(QStringLiteral("127.0.0.1"), 7);
    const auto fp = RegisteredSenders::find(QStringLiteral("127.0.0.1"), 12);
    ASSERT_TRUE(fk && fp);
    EXPECT_EQ(fk->family, DeviceFamily::FKAttend);
    EXPECT_EQ(fk->password, 0);
    EXPECT_EQ(fk->mode, ConnectMode::NetConnect);
    EXPECT_EQ(fp->family, DeviceFamily::FP_CLOCK);
    EXPECT_EQ(fp->password, 4711);
    EXPECT_EQ(fp->mode, ConnectMode::P2S);
}

PORTAVO_ON_BOTH_ENGINES(EventServerRegister);

// While the register's own read waits for the program's former session (its connection opened again, on a
// server that does not let the program end the session, which stays stopped), the windows paint and events
// handled meanwhile look at the register too: they find it unreadable, and why, so their terminals keep
// them, never "not in the machine register" for a machine it holds. Once the wait is over, the read finds
// the machine. Before, a look in the first second of the wait found the read's rows not yet there and
// nothing unreadable, and the monitor named an FP_CLOCK terminal's event as from a stranger.
TEST_P(EventServerRegister, ALookWhileTheRegisterWaitsForTheFormerSessionFindsItUnreadable) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    SiteRole role;
    role.mayNotEndSessions();
    role.openProgram();
    Database::exec(QStringLiteral("insert into Machines(MachineNo, MachineType, IPAddress, password, "
                                  "ConnectMode) values(?,?,?,?,?)"),
                   {QStringLiteral("12"), QStringLiteral("Fingerprint Terminal"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("4711"), QStringLiteral("Lan")});
    RegisteredSenders::refresh();
    ASSERT_TRUE(RegisteredSenders::find(QStringLiteral("127.0.0.1"), 12));

    // The program's session stops in the middle of a transaction: its statement is cut, and the
    // connection stays lost until the next statement opens it again.
    const qint64 former = Database::scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    std::optional<StoppedProcesses> stopped;
    {
        Database::Transaction tx;
        stopped.emplace(QList<qint64>{former}, 15000);
        if (!stopped->stopped())
            GTEST_SKIP() << "the test may not stop the server's processes";
        EXPECT_THROW(Database::exec(QStringLiteral("SELECT 1")), AppError);
    }

    // An event handled on the program's thread while the register is read: posted from another thread as
    // the host port's own work is, and run by the wait, which handles no socket nor timer.
    struct Look : QObject {
        std::optional<std::pair<bool, QString>> seen; // found, why unreadable
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            if (!seen) {
                const bool found = RegisteredSenders::find(QStringLiteral("127.0.0.1"), 12).has_value();
                seen = std::make_pair(found, RegisteredSenders::unreadable());
            }
            return true;
        }
    } look;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        while (!done) {
            QCoreApplication::postEvent(&look, new QEvent(QEvent::User));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    RegisteredSenders::refresh();
    QElapsedTimer reading;
    reading.start();
    const bool found = RegisteredSenders::find(QStringLiteral("127.0.0.1"), 12).has_value();
    const qint64 readMs = reading.elapsed();
    done = true;
    poster.join();
    EXPECT_TRUE(found) << "after " << readMs << " ms: " << RegisteredSenders::unreadable().toStdString();
    EXPECT_GE(readMs, 1000) << "the read did not wait for the former session";
    ASSERT_TRUE(look.seen.has_value()) << "no event was handled during the read";
    EXPECT_FALSE(look.seen->first);
    EXPECT_TRUE(look.seen->second.contains(QLatin1String("being opened again")))
        << "why: \"" << look.seen->second.toStdString() << "\"";
}

// A registered machine's key is derived once and kept: a flood of its events with wrong proofs is refused
// at the cost of one HMAC each, never a derivation each, which would hold the program a tenth of a second
// or more per datagram.
TEST_F(EventServerTest, AFloodOfWrongProofsDerivesTheKeyOnce) {
    fk.setSenderCheck(withPassword(4711));
    // Made before the flood, as for a machine whose key the register keeps: until then its events wait.
    Protocol::proofKey(1, 4711);
    const quint64 derived = Protocol::proofKeyDerivations();
    constexpr int kForged = 300;
    const Protocol::ProofKey wrong = Protocol::deriveProofKey(1, "1234");
    QUdpSocket forger;
    for (int i = 1; i <= kForged; ++i) {
        LiveEvents::Event e = punch(i, i % 60);
        e.family = Family::FKAttend;
        e.device = 1;
        e.serialText = QStringLiteral("SN-1");
        e.session = i;
        e.seq = e.base = 1;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), wrong);
        forger.writeDatagram(encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost, quint16(port));
        if (i % 50 == 0)
            waitUntil([&] { return fk.refusedCount() >= i; }, 20000);
    }
    EXPECT_TRUE(waitUntil([&] { return fk.refusedCount() == kForged; }, 20000)) << fk.refusedCount();
    // Counted, not timed: a busy machine stretches the time, never the count.
    EXPECT_LT(Protocol::proofKeyDerivations(), derived + 10) << "derived per forgery";
}

namespace {

// An acknowledgement as anyone can write it: the session and numbers travel in clear.
QCborMap unprovenAck(qint64 session, qint64 seq, bool ok) {
    QCborMap map{{Key::Op, LiveEvents::OpAck},
                 {QStringLiteral("session"), session},
                 {QStringLiteral("seq"), seq},
                 {Key::Ok, ok}};
    if (!ok)
        map.insert(Key::Code, familyCode(Family::FKAttend, Fault::Refused));
    return map;
}

void pause(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// An FKAttend terminal's session travels in clear, so anyone can name it: a terminal takes an answer only
// from the host it sends to, address and port, with the proof of its password over session, number and
// verdict. Forged "ok"s, whether without proof, with another password's or from another port, take
// nothing out of its window (before, each took every unstored event out, which then reached the database
// only with the next download); forged refusals every 100 ms do not hold its punches (before, each
// restarted its pause, so nothing was sent again while they came); and a genuine datagram sent again from
// another port does not move where the host's answers go (before, the next acknowledgement went there and
// the terminal waited for its resend).
TEST_F(EventServerTest, ForgedAnswersNamingATerminalsSessionAreIgnored) {
    const ProofKey right = Protocol::proofKey(1, 4711);
    const ProofKey wrong = Protocol::proofKey(1, 1234);
    // First the terminal sends to a host played here, which answers as told.
    QUdpSocket host, other;
    ASSERT_TRUE(host.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 0));
    LiveEventPusher* k = pusher(Family::FKAttend, 1);
    qint64 session = 0;
    terminals->run([&] {
        k->setPassword(4711);
        k->setTarget(QHostAddress::LocalHost, host.localPort());
        session = k->session();
    });
    for (int i = 1; i <= 3; ++i)
        push(k, punch(i, i));
    QList<QByteArray> captured; // the terminal's genuine datagrams, 1 to 3
    quint16 terminalPort = 0;
    ASSERT_TRUE(waitUntil([&] {
        while (host.hasPendingDatagrams()) {
            const QNetworkDatagram d = host.receiveDatagram();
            terminalPort = quint16(d.senderPort());
            if (captured.size() < 3)
                captured << d.data();
        }
        return captured.size() == 3;
    }));
    const struct {
        const char* what;
        QUdpSocket* from;
        QCborMap answer;
    } forgedOks[] = {
        {"no proof", &host, unprovenAck(session, 3, true)},
        {"another password's proof", &host, LiveEvents::ack(session, 3, wrong)},
        {"the proof of another run", &host, LiveEvents::ack(session + 1, 3, right)},
        {"a refusal without proof", &host, unprovenAck(session, 1, false)},
        {"the right proof from another port", &other, LiveEvents::ack(session, 3, right)},
    };
    for (const auto& forged : forgedOks) {
        forged.from->writeDatagram(encodeFrame(forged.answer), QHostAddress::LocalHost, terminalPort);
        pause(100);
        EXPECT_EQ(answered(k), 0) << forged.what;
        EXPECT_EQ(waiting(k), 3) << forged.what;
    }
    host.writeDatagram(encodeFrame(LiveEvents::ack(session, 3, right)), QHostAddress::LocalHost,
                       terminalPort);
    ASSERT_TRUE(waitUntil([&] { return answered(k) == 3; })) << "the genuine acknowledgement is taken";

    // Now through the program's host port, with storage that settles later, as the monitor does.
    QObject::disconnect(&fk, nullptr, nullptr, nullptr);
    QList<int> raised;
    QList<HostPort::Ticket> held;
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int, int enroll, int, int, QDateTime, QString) {
                         raised << enroll;
                         held << fk.holdAcknowledgement();
                     });
    const auto settleAll = [&] {
        for (HostPort::Ticket t : std::as_const(held))
            fk.settle(t, true);
        held.clear();
    };
    // The register does not know the terminal yet: its first sending goes unanswered, and forged refusals
    // come every 100 ms.
    fk.setSenderCheck([](const QString&, qint32) { return std::nullopt; });
    terminals->run([&] { k->setTarget(QHostAddress::LocalHost, quint16(port)); });
    constexpr int kPunches = 40;
    for (int i = 4; i < 4 + kPunches; ++i)
        push(k, punch(i, i % 60));
    QTimer refusals;
    QObject::connect(&refusals, &QTimer::timeout, [&] {
        for (qint64 seq = 4; seq < 4 + kPunches; seq += 13)
            other.writeDatagram(encodeFrame(unprovenAck(session, seq, false)), QHostAddress::LocalHost,
                                terminalPort);
    });
    refusals.start(100);
    pause(400);
    fk.setSenderCheck(withPassword(4711));
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            settleAll();
            return answered(k) == 3 + kPunches;
        },
        4000))
        << "held by forged refusals: " << raised.size() << " raised, " << answered(k) << " answered";
    EXPECT_LT(took.elapsed(), 1500) << "held by forged refusals";
    refusals.stop();

    // A genuine datagram sent again from another port, while the next punch waits for its storage.
    push(k, punch(50, 50));
    ASSERT_TRUE(waitUntil([&] { return raised.size() == kPunches + 1; }));
    while (other.hasPendingDatagrams())
        other.receiveDatagram();
    other.writeDatagram(captured[0], QHostAddress::LocalHost, quint16(port));
    pause(50);
    took.restart();
    settleAll();
    ASSERT_TRUE(waitUntil([&] { return answered(k) == 4 + kPunches; }));
    EXPECT_LT(took.elapsed(), LiveEventPusher::kResendMs) << "the acknowledgement went elsewhere";
    pause(50);
    while (other.hasPendingDatagrams()) {
        FrameDecoder decoder;
        decoder.append(other.receiveDatagram().data());
        QCborMap frame;
        ASSERT_EQ(decoder.next(frame), FrameDecoder::Status::Frame);
        EXPECT_LT(frame.value(QStringLiteral("seq")).toInteger(), 4 + kPunches)
            << "the stored punch was acknowledged to the port of a repeat";
    }

    // Repeats every 5 ms while 300 punches go through storage that commits every 20 ms: no slowdown against
    // the same punches without repeats, measured first in this run (before, a whole window waiting for its
    // storage often had its acknowledgement sent to the repeats' port, and waited for its resend: about 1 s
    // against 0.1 s).
    QTimer replays, storage;
    qsizetype replayed = 0;
    QObject::connect(&replays, &QTimer::timeout, [&] {
        other.writeDatagram(captured[replayed++ % captured.size()], QHostAddress::LocalHost, quint16(port));
    });
    QObject::connect(&storage, &QTimer::timeout, settleAll);
    const auto threeHundred = [&](int first, bool repeated) {
        if (repeated)
            replays.start(5);
        storage.start(20);
        took.restart();
        const int before = answered(k);
        for (int i = 0; i < 300; ++i)
            push(k, punch(first + i, i % 60));
        EXPECT_TRUE(waitUntil([&] { return answered(k) == before + 300; }, 20000));
        const qint64 ms = took.elapsed();
        replays.stop();
        storage.stop();
        return ms;
    };
    const qint64 control = threeHundred(100, false);
    const qint64 ms = threeHundred(400, true);
    std::cout << "300 punches with a repeat from another port every 5 ms: " << ms
              << " ms, without: " << control << " ms" << std::endl;
    EXPECT_LT(ms, 2 * control + LiveEventPusher::kResendMs)
        << "slowed by repeats; without them " << control << " ms";
    QList<int> expected;
    for (int i = 4; i < 4 + kPunches; ++i)
        expected << i;
    expected << 50;
    for (int i = 0; i < 600; ++i)
        expected << 100 + i;
    EXPECT_EQ(raised, expected) << "every punch raised once, in order";
}

// An FP_CLOCK terminal takes an answer on its connection only with the proof of its password over the
// answer and the event it answers: an answer without it, with another password's, or one proven for
// another event of the same number (an earlier run's) is ignored, whether "ok", a refusal or "left"
// (before, an "ok" took the unstored event out of its queue, and a refusal held it).
TEST_F(EventServerTest, AnFpClockTerminalIgnoresUnprovenAnswers) {
    const ProofKey right = Protocol::proofKey(2, 4711);
    const ProofKey wrong = Protocol::proofKey(2, 1234);
    // A host played here, on the terminal's connection (or someone on its path).
    QTcpServer host;
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
    LiveEventPusher* f = pusher(Family::FP_CLOCK, 2);
    terminals->run([&] {
        f->setPassword(4711);
        f->setTarget(QHostAddress::LocalHost, host.serverPort());
    });
    push(f, punch(21, 21));
    ASSERT_TRUE(waitUntil([&] { return host.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> line(host.nextPendingConnection());
    FrameDecoder decoder;
    QCborMap frame;
    ASSERT_TRUE(waitUntil([&] {
        decoder.append(line->readAll());
        return decoder.next(frame) == FrameDecoder::Status::Frame;
    }));
    LiveEvents::Event event;
    ASSERT_TRUE(LiveEvents::fromMap(frame, event));
    QCborMap unproven = LiveEvents::reply(event.serial, 2, 21, 1, event.proof, right);
    unproven.remove(QStringLiteral("proof"));
    const QByteArray earlier = LiveEvents::proofOf(LiveEvents::toMap(punch(21, 22)), right);
    const int busy = familyCode(Family::FP_CLOCK, Fault::Busy);
    const struct {
        const char* what;
        QCborMap answer;
    } forged[] = {
        {"an ok without proof", unproven},
        {"an ok with another password's proof",
         LiveEvents::reply(event.serial, 2, 21, 1, event.proof, wrong)},
        {"an ok proven for another event", LiveEvents::reply(event.serial, 2, 21, 1, earlier, right)},
        {"a refusal with another password's proof",
         LiveEvents::refusal(event.serial, 2, busy, event.proof, wrong)},
        {"a left answer proven for another event", LiveEvents::left(event.serial, 2, busy, earlier, right)},
    };
    for (const auto& answer : forged) {
        line->write(encodeFrame(answer.answer));
        line->flush();
        pause(100);
        EXPECT_EQ(answered(f), 0) << answer.what;
        EXPECT_EQ(refused(f), 0) << answer.what;
        EXPECT_EQ(waiting(f), 1) << answer.what;
    }
    line->write(encodeFrame(LiveEvents::reply(event.serial, 2, 21, 1, event.proof, right)));
    line->flush();
    EXPECT_TRUE(waitUntil([&] { return answered(f) == 1; })) << "the genuine answer is taken";
}
