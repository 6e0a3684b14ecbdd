#include "HostPort.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

using namespace Protocol;

namespace {
constexpr qint64 kFirstFrameMs = 10000;        // a connection must say what it is within this time
constexpr qint64 kIdleEventSessionMs = 120000; // an idle event session is closed; the terminal dials again
constexpr qint64 kSenderMemoryMs = 600000;
constexpr int kMaxSenders = 4096;
constexpr int kMaxPendingReplies = 256;

QHash<int, std::weak_ptr<HostPort>>& registry() {
    static QHash<int, std::weak_ptr<HostPort>> ports;
    return ports;
}

QString plainAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

quint64 replyKey(qint32 device, qint32 serial) {
    return (quint64(quint32(device)) << 32) | quint32(serial);
}

int slot(Family family) {
    return int(family);
}
} // namespace

struct HostPort::Connection {
    enum class Kind { Unknown, Events };
    QTcpSocket* socket = nullptr;
    FrameDecoder decoder;
    Kind kind = Kind::Unknown;
    qint64 openedMs = 0;
    qint64 lastMs = 0;
    QSet<quint64> pending;
};

std::shared_ptr<HostPort> HostPort::acquire(int port, QString* error) {
    auto& ports = registry();
    if (auto existing = ports.value(port).lock())
        return existing;
    if (port <= 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("invalid host port %1").arg(port);
        return nullptr;
    }
    std::shared_ptr<HostPort> service(new HostPort(port));
    if (!service->listen(error))
        return nullptr;
    ports.insert(port, service);
    return service;
}

int HostPort::programPort() {
    return ProgramSettings::load().hostPort;
}

HostPort::HostPort(int port) : m_port(port) {}

HostPort::~HostPort() {
    auto& ports = registry();
    if (ports.value(m_port).expired())
        ports.remove(m_port);
    for (auto& c : m_connections) {
        c->socket->disconnect(this);
        c->socket->abort();
    }
    for (QTcpSocket* s : std::as_const(m_parked)) {
        s->disconnect(this);
        s->abort();
    }
}

bool HostPort::listen(QString* error) {
    m_tcp = new QTcpServer(this);
    m_udp = new QUdpSocket(this);
    if (!m_tcp->listen(QHostAddress::Any, quint16(m_port))) {
        if (error)
            *error = m_tcp->errorString();
        return false;
    }
    if (!m_udp->bind(QHostAddress::Any, quint16(m_port))) {
        if (error)
            *error = m_udp->errorString();
        return false;
    }
    connect(m_tcp, &QTcpServer::newConnection, this, &HostPort::onNewConnection);
    connect(m_udp, &QUdpSocket::readyRead, this, &HostPort::onDatagrams);
    m_sweep = new QTimer(this);
    m_sweep->setInterval(1000);
    connect(m_sweep, &QTimer::timeout, this, &HostPort::sweep);
    m_sweep->start();
    return true;
}

bool HostPort::setSink(Family family, Sink sink, const void* owner) {
    const int i = slot(family);
    if (m_sinks[i] && m_owners[i] != owner)
        return false;
    m_sinks[i] = std::move(sink);
    m_owners[i] = owner;
    return true;
}

void HostPort::clearSink(Family family, const void* owner) {
    const int i = slot(family);
    if (m_owners[i] == owner) {
        m_sinks[i] = nullptr;
        m_owners[i] = nullptr;
    }
}

HostPort::Connection* HostPort::find(QTcpSocket* socket) {
    for (auto& c : m_connections)
        if (c->socket == socket)
            return c.get();
    return nullptr;
}

void HostPort::onNewConnection() {
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->openedMs = c->lastMs = QDateTime::currentMSecsSinceEpoch();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Connection* raw = c.get();
        m_connections.push_back(std::move(c));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (Connection* c = find(socket))
                onReadable(c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (Connection* c = find(socket))
                dropConnection(c, false);
        });
        if (socket->bytesAvailable() > 0)
            onReadable(raw);
    }
}

void HostPort::onReadable(Connection* c) {
    QTcpSocket* socket = c->socket;
    c->decoder.append(socket->readAll());
    c->lastMs = QDateTime::currentMSecsSinceEpoch();
    for (;;) {
        QCborMap frame;
        const FrameDecoder::Status status = c->decoder.next(frame);
        if (status == FrameDecoder::Status::NeedMore)
            return;
        if (status == FrameDecoder::Status::Error) {
            dropConnection(c, true);
            return;
        }
        handleFrame(c, frame);
        // The frame may have parked or dropped the connection.
        if (find(socket) != c)
            return;
    }
}

void HostPort::handleFrame(Connection* c, const QCborMap& frame) {
    const QString op = frame.value(Key::Op).toString();
    const QString address = plainAddress(c->socket->peerAddress());
    if (c->kind == Connection::Kind::Unknown && op == LiveEvents::OpP2SHello) {
        qint32 machine = 0;
        if (!LiveEvents::readInt32(frame, Key::Machine, machine)) {
            dropConnection(c, true);
            return;
        }
        QTcpSocket* socket = c->socket;
        // While a parked session of the number is alive, another dial-in for it is refused: nobody takes
        // over the slot of the machine that dialled in first.
        const QTcpSocket* parked = m_parked.value(machine);
        const bool slotTaken = parked && parked->state() == QAbstractSocket::ConnectedState;
        if (slotTaken || !m_p2sCheck || !m_p2sCheck(address, machine)) {
            ++m_refusedP2S;
            socket->write(
                encodeFrame(LiveEvents::p2sWelcome(false, familyCode(Family::FP_CLOCK, Fault::Refused))));
            socket->flush();
            dropConnection(c, false);
            return;
        }
        // Park the session for the FP_CLOCK link that asks for this machine, in place of a dead one.
        socket->disconnect(this);
        m_connections.remove_if([c](const auto& p) { return p.get() == c; });
        if (QTcpSocket* older = m_parked.take(machine)) {
            older->abort();
            older->deleteLater();
        }
        m_parked.insert(machine, socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, machine] {
            if (m_parked.value(machine) == socket) {
                m_parked.remove(machine);
                socket->deleteLater();
            }
        });
        socket->write(encodeFrame(LiveEvents::p2sWelcome(true, 0)));
        socket->flush();
        emit p2sParked(machine);
        return;
    }
    LiveEvents::Event event;
    if (op != LiveEvents::OpEvent || !LiveEvents::fromMap(frame, event) || event.family != Family::FP_CLOCK ||
        c->pending.size() >= kMaxPendingReplies) {
        dropConnection(c, true);
        return;
    }
    c->kind = Connection::Kind::Events;
    const quint64 key = replyKey(event.device, event.serial);
    c->pending.insert(key);
    QTcpSocket* socket = c->socket;
    const Sink& sink = m_sinks[slot(Family::FP_CLOCK)];
    // The sink may raise the event at once, and its handler may answer it before the sink returns.
    const bool taken = sink && sink(event, Peer{address, int(socket->peerPort())});
    if (taken || find(socket) != c)
        return;
    c->pending.remove(key);
    socket->write(encodeFrame(
        LiveEvents::refusal(event.serial, event.device, familyCode(Family::FP_CLOCK, Fault::Refused))));
    socket->flush();
}

bool HostPort::sendEventReply(qint32 serial, qint32 device, qint32 enroll, qint32 result) {
    const quint64 key = replyKey(device, serial);
    for (auto& c : m_connections) {
        if (c->pending.remove(key)) {
            c->socket->write(encodeFrame(LiveEvents::reply(serial, device, enroll, result)));
            c->socket->flush();
            return true;
        }
    }
    return false;
}

void HostPort::onDatagrams() {
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram(65536);
        FrameDecoder decoder;
        decoder.append(datagram.data());
        QCborMap frame;
        LiveEvents::Event event;
        if (decoder.next(frame) != FrameDecoder::Status::Frame || decoder.buffered() != 0 ||
            !LiveEvents::fromMap(frame, event) || event.family != Family::FKAttend) {
            ++m_malformed;
            continue;
        }
        const Peer peer{plainAddress(datagram.senderAddress()), datagram.senderPort()};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString senderKey =
            QStringLiteral("%1|%2|%3").arg(peer.address).arg(peer.port).arg(event.session);
        auto it = m_senders.find(senderKey);
        if (it == m_senders.end()) {
            if (m_senders.size() >= kMaxSenders)
                m_senders.erase(m_senders.begin());
            it = m_senders.insert(senderKey, Sender{event.seq, now});
        }
        it->lastSeenMs = now;
        auto answer = [&](qint64 seq, bool ok) {
            m_udp->writeDatagram(encodeFrame(LiveEvents::ack(event.session, seq, ok,
                                                             familyCode(Family::FKAttend, Fault::Refused))),
                                 datagram.senderAddress(), quint16(datagram.senderPort()));
        };
        if (event.seq != it->next) {
            // A repeat of what was taken, or a gap: tell the sender where the order stands.
            answer(it->next - 1, true);
            continue;
        }
        it->next = event.seq + 1;
        const Sink& sink = m_sinks[slot(Family::FKAttend)];
        answer(event.seq, sink && sink(event, peer));
    }
}

void HostPort::dropConnection(Connection* c, bool malformed) {
    if (malformed)
        ++m_malformed;
    QTcpSocket* socket = c->socket;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_connections.remove_if([c](const auto& p) { return p.get() == c; });
}

void HostPort::sweep() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::list<Connection*> stale;
    for (auto& c : m_connections) {
        const bool silent = c->kind == Connection::Kind::Unknown && now - c->openedMs > kFirstFrameMs;
        const bool idle = c->kind == Connection::Kind::Events && c->pending.isEmpty() &&
                          now - c->lastMs > kIdleEventSessionMs;
        if (silent || idle)
            stale.push_back(c.get());
    }
    for (Connection* c : stale)
        dropConnection(c, false);
    for (auto it = m_senders.begin(); it != m_senders.end();)
        it = now - it->lastSeenMs > kSenderMemoryMs ? m_senders.erase(it) : std::next(it);
}

std::unique_ptr<QTcpSocket> HostPort::takeP2SSession(qint32 machine, int timeoutMs) {
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    while (!m_parked.contains(machine) && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &HostPort::p2sParked, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    QTcpSocket* socket = m_parked.take(machine);
    if (!socket)
        return nullptr;
    socket->disconnect(this);
    socket->setParent(nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return nullptr;
    }
    return std::unique_ptr<QTcpSocket>(socket);
}
