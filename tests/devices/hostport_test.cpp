#include "EventWait.h"
#include "EvsrvSupport.h"
#include "Frame.h"
#include "HostPort.h"
#include "ListeningHostPort.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace Protocol;

namespace {

// A raw, non-blocking TCP peer from a given loopback address: what it sends waits in the kernel, not in
// this process, so the process's resident memory shows what the host port holds.
class RawPeer {
public:
    RawPeer(const char* from, int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Sends what the kernel takes now; false once the host has closed the connection.
    bool send(const QByteArray& bytes) {
        if (m_closed)
            return false;
        const ssize_t n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)
            m_closed = true;
        return !closed();
    }
    bool closed() {
        if (!m_closed) {
            char byte;
            const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            m_closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
        }
        return m_closed;
    }

private:
    int m_fd = -1;
    bool m_closed = false;
};

QByteArray header(quint32 length) {
    QByteArray h(kHeaderBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(length, h.data());
    return h;
}

void pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// At a cap the connection idle longest goes first, of the same address and then of all; one that waits
// on the program is never pushed out, so a newcomer is refused instead.
TEST(HostPortLimits, CapsCloseTheOldestIdleConnectionFirst) {
    int port = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    host->setLimits({6, 3, 60000, 60000});
    int owner = 0;
    host->setSink(
        Family::FP_CLOCK,
        [](const LiveEvents::Event&, const HostPort::Peer&) { return std::optional<ProofKey>(ProofKey{}); },
        [](const LiveEvents::Event&, const HostPort::Peer&, HostPort::Ticket) {
            return HostPort::Verdict::Taken;
        },
        &owner);

    std::vector<std::unique_ptr<RawPeer>> peers;
    auto open = [&](const char* from) {
        peers.push_back(std::make_unique<RawPeer>(from, port));
        const int before = host->connectionCount();
        waitUntil([&] { return host->connectionCount() != before; }, 150);
        pause(5);
        return peers.back().get();
    };
    for (int i = 0; i < 3; ++i)
        open("127.0.0.1");
    open("127.0.0.1"); // the fourth of one address pushes out that address's first
    ASSERT_TRUE(waitUntil([&] { return peers[0]->closed(); }));
    EXPECT_FALSE(peers[1]->closed());
    for (int i = 0; i < 3; ++i)
        open("127.0.0.2");
    EXPECT_EQ(host->connectionCount(), 6);
    open("127.0.0.3"); // the seventh in all pushes out the oldest of all
    ASSERT_TRUE(waitUntil([&] { return peers[1]->closed(); }));
    EXPECT_EQ(host->connectionCount(), 6);

    // Three connections whose events wait on the program: a fourth of their address is refused.
    std::vector<RawPeer*> waiting;
    for (int i = 0; i < 3; ++i) {
        RawPeer* p = open("127.0.0.4");
        LiveEvents::Event e;
        e.family = Family::FP_CLOCK;
        e.device = 1;
        e.serial = i + 1;
        e.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        p->send(encodeFrame(LiveEvents::toMap(e)));
        waiting.push_back(p);
    }
    pause(100);
    RawPeer* refused = open("127.0.0.4");
    EXPECT_TRUE(waitUntil([&] { return refused->closed(); }));
    for (RawPeer* p : waiting)
        EXPECT_FALSE(p->closed());
    EXPECT_LE(host->connectionCount(), 6);
}

// A flood from several addresses of connections that announce frames beyond the host port's limit, or
// trickle a frame byte by byte: the host refuses oversize frames at their length, keeps at most its caps,
// closes tricklers at their deadline whatever bytes come, and its memory stays under 24 MB of growth
// (before, each connection buffered up to 4 MiB and a byte kept it open).
TEST(HostPortLimits, FloodOfTricklersAndOversizeFramesStaysBounded) {
    int port = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    HostPort::Limits limits;
    limits.firstFrameMs = limits.idleMs = 600;
    host->setLimits(limits);
    const char* addresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4",
                               "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"};
    constexpr int kPerAddress = 40; // beyond the per-address cap; 320 beyond the cap of all
    const qint64 before = residentBytes();
    qint64 peak = before;
    const QByteArray oversize = header(2 << 20) + QByteArray(1 << 20, '\xa1');
    const QByteArray trickle = header(3000);
    std::vector<std::unique_ptr<RawPeer>> oversizers, tricklers;
    qint64 malformedBefore = host->malformedCount();
    for (int i = 0; i < kPerAddress; ++i) {
        for (const char* from : addresses) {
            auto& list = i % 2 ? tricklers : oversizers;
            list.push_back(std::make_unique<RawPeer>(from, port));
            list.back()->send(i % 2 ? trickle : oversize);
        }
        pause(2);
        EXPECT_LE(host->connectionCount(), limits.connections);
        peak = qMax(peak, residentBytes());
    }
    // Tricklers keep sending a byte now and then; they are closed all the same.
    QElapsedTimer clock;
    clock.start();
    bool allClosed = false;
    while (clock.elapsed() < 30000 && !allClosed) { // ends as soon as all are closed
        allClosed = true;
        for (auto& t : tricklers)
            allClosed = !t->send(QByteArrayLiteral("\xa1")) && allClosed;
        for (auto& o : oversizers)
            allClosed = o->closed() && allClosed;
        pause(50);
        peak = qMax(peak, residentBytes());
    }
    EXPECT_TRUE(allClosed);
    EXPECT_EQ(host->connectionCount(), 0);
    EXPECT_GT(host->malformedCount(), malformedBefore);
    EXPECT_LT(peak - before, (24 << 20) * kMemoryBoundFactor);
}

// A gate that waits with the windows painting only, as the register's read does while the connection is
// opened again: whatever reaches the host port meanwhile (the judged connection closed by its terminal,
// another terminal's event, an FKAttend datagram) is handled once the wait has ended, never inside it, so
// no handler runs in the middle of another and no connection is freed under the event being judged. Before,
// each was handled inside the wait: the closed connection was freed there (and then used), and the other
// events were judged inside the first one's judging.
TEST(HostPortWait, NothingReachingTheHostPortIsHandledInsideAGateThatWaits) {
    enum class During { JudgedCloses, OtherEvent, Datagram };
    const struct {
        const char* name;
        During during;
        int judged;      // events judged in all
        int connections; // open once everything was handled
    } cases[] = {
        {"the judged connection closes", During::JudgedCloses, 1, 0},
        {"another terminal's event", During::OtherEvent, 2, 2},
        {"an FKAttend datagram", During::Datagram, 2, 1},
    };
    const auto event = [](Family family, qint32 device) {
        LiveEvents::Event e;
        e.family = family;
        e.device = device;
        e.serial = 1;
        e.session = 7;
        e.seq = e.base = 1;
        e.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        return encodeFrame(LiveEvents::toMap(e));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int port = 0;
        QString refusal;
        std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
        ASSERT_TRUE(host) << refusal.toStdString();
        auto judged = std::make_unique<RawPeer>("127.0.0.1", port);
        std::optional<RawPeer> other;
        if (c.during == During::OtherEvent) {
            other.emplace("127.0.0.1", port);
            ASSERT_TRUE(waitUntil([&] { return host->connectionCount() == 2; }));
        }
        QUdpSocket udp;
        int gates = 0, judging = 0, nested = 0, connectionsBefore = -1, connectionsAfter = -1;
        const auto gate = [&](const LiveEvents::Event&, const HostPort::Peer&) -> std::optional<ProofKey> {
            nested += judging;
            if (++gates == 1) {
                ++judging;
                connectionsBefore = host->connectionCount();
                switch (c.during) {
                case During::JudgedCloses:
                    judged.reset();
                    break;
                case During::OtherEvent:
                    other->send(event(Family::FP_CLOCK, 4));
                    break;
                case During::Datagram:
                    udp.writeDatagram(event(Family::FKAttend, 1), QHostAddress::LocalHost, quint16(port));
                    break;
                }
                EventWait::paintingOnly(1000);
                connectionsAfter = host->connectionCount();
                --judging;
            }
            return ProofKey{};
        };
        const auto left = [](const LiveEvents::Event&, const HostPort::Peer&, HostPort::Ticket) {
            return HostPort::Verdict::Left;
        };
        int owner = 0;
        host->setSink(Family::FP_CLOCK, gate, left, &owner);
        host->setSink(Family::FKAttend, gate, left, &owner);
        judged->send(event(Family::FP_CLOCK, 2));
        ASSERT_TRUE(waitUntil([&] { return connectionsAfter >= 0; }));
        EXPECT_TRUE(waitUntil([&] { return gates == c.judged && host->connectionCount() == c.connections; }))
            << gates << " judged, " << host->connectionCount() << " connections";

        EXPECT_EQ(nested, 0) << "judged inside the first event's judging";
        EXPECT_EQ(connectionsAfter, connectionsBefore) << "a connection was dropped inside the wait";
    }
}
