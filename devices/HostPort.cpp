#include "HostPort.h"
#include "EventWait.h"
#include "WallClock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <utility>

using namespace Protocol;

namespace {
constexpr qint64 kSenderMemoryMs = 600000;
constexpr int kMaxSenders = 4096;
constexpr int kMaxPendingReplies = 256;
constexpr int kRememberAnswered = 65536; // FP_CLOCK events whose resend is answered without raising again
const int kLeftCode = familyCode(Family::FP_CLOCK, Fault::Refused);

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

quint64 HostPort::contentOf(const LiveEvents::Event& e) {
    const quint64 time = e.untakenTime ? qHashRange(e.untakenTime->begin(), e.untakenTime->end())
                                       : quint64(WallClock::msecs(e.time));
    return qHashMulti(0, e.enroll, e.verify, e.inOut, time, e.port);
}

struct HostPort::Connection {
    enum class Kind { Unknown, Dialling, Events };
    QTcpSocket* socket = nullptr;
    QString address;
    FrameDecoder decoder = LiveEvents::messageDecoder();
    Kind kind = Kind::Unknown;
    qint64 openedMs = 0;
    qint64 lastMs = 0;    // the last whole frame: stray bytes keep no connection open
    qint32 machine = 0;   // Dialling: the machine it says it is
    QByteArray challenge; // Dialling: what its answer must prove
    // Device and serial of each FP_CLOCK event it waits on, with the raised event it waits for: a terminal
    // that restarted may reuse the number of an event that still waits.
    QHash<quint64, Ticket> pending;
};

std::shared_ptr<HostPort> HostPort::acquire(int port, const QString& address, QString* error) {
    auto& ports = registry();
    if (auto existing = ports.value(port).lock())
        return existing;
    if (port <= 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("invalid host port %1").arg(port);
        return nullptr;
    }
    std::shared_ptr<HostPort> service(new HostPort(port));
    if (!service->listen(address, error))
        return nullptr;
    ports.insert(port, service);
    return service;
}

int HostPort::programPort() {
    return ProgramSettings::current().hostPort;
}

HostPort::HostPort(int port) : m_port(port) {}

HostPort::~HostPort() {
    sendOwedAcknowledgements();
    auto& ports = registry();
    if (ports.value(m_port).expired())
        ports.remove(m_port);
    for (auto& c : m_connections) {
        c->socket->disconnect(this);
        c->socket->abort();
    }
    for (const Parked& p : std::as_const(m_parked)) {
        p.socket->disconnect(this);
        p.socket->abort();
    }
}

bool HostPort::listen(const QString& address, QString* error) {
    const QHostAddress at =
        address.trimmed().isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(address.trimmed());
    if (at.isNull()) {
        if (error)
            *error = QStringLiteral("invalid host address %1").arg(address);
        return false;
    }
    m_tcp = new QTcpServer(this);
    m_udp = new QUdpSocket(this);
    if (!m_tcp->listen(at, quint16(m_port))) {
        if (error)
            *error = m_tcp->errorString();
        return false;
    }
    if (!m_udp->bind(at, quint16(m_port))) {
        if (error)
            *error = m_udp->errorString();
        return false;
    }
    // Every entry of this service waits while the program paints only: what it starts may wait on the
    // register itself, and must not run inside another of its handlers that waits so.
    connect(m_tcp, &QTcpServer::newConnection, this,
            [this] { EventWait::whenFree(this, [this] { onNewConnection(); }); });
    connect(m_udp, &QUdpSocket::readyRead, this,
            [this] { EventWait::whenFree(this, [this] { onDatagrams(); }); });
    m_sweep = new QTimer(this);
    connect(m_sweep, &QTimer::timeout, this, [this] { EventWait::whenFree(this, [this] { sweep(); }); });
    setLimits(m_limits);
    return true;
}

void HostPort::setLimits(const Limits& limits) {
    m_limits = limits;
    // Deadlines are kept to about a quarter of their length.
    const qint64 shortest = std::min({limits.firstFrameMs, limits.idleMs, limits.p2sKeepAliveMs});
    m_sweep->start(int(qBound(qint64(20), shortest / 4, qint64(1000))));
}

bool HostPort::setSink(Family family, Gate gate, Sink sink, const void* owner) {
    const int i = slot(family);
    if (m_sinks[i] && m_owners[i] != owner)
        return false;
    m_gates[i] = std::move(gate);
    m_sinks[i] = std::move(sink);
    m_owners[i] = owner;
    return true;
}

void HostPort::clearSink(Family family, const void* owner) {
    const int i = slot(family);
    if (m_owners[i] != owner)
        return;
    m_gates[i] = nullptr;
    m_sinks[i] = nullptr;
    m_owners[i] = nullptr;
    QList<Ticket> open;
    for (auto it = m_raised.cbegin(); it != m_raised.cend(); ++it)
        if (it->family == family)
            open.append(it.key());
    std::sort(open.begin(), open.end(), std::greater<>());
    for (Ticket t : std::as_const(open))
        settle(t, false);
}

HostPort::Connection* HostPort::find(QTcpSocket* socket) {
    if (!socket)
        return nullptr; // freed meanwhile
    for (auto& c : m_connections)
        if (c->socket == socket)
            return c.get();
    return nullptr;
}

// Makes room for one more connection from `address`: at a cap the connection idle longest (of that
// address, then of all) is closed; false when every one of them waits on the program.
bool HostPort::admit(const QString& address) {
    auto oldestIdle = [this](const QString* of, int& count) {
        Connection* oldest = nullptr;
        count = 0;
        for (auto& c : m_connections) {
            if (of && c->address != *of)
                continue;
            ++count;
            if (c->pending.isEmpty() && (!oldest || c->lastMs < oldest->lastMs))
                oldest = c.get();
        }
        return oldest;
    };
    int count = 0;
    for (const QString* of : {&address, static_cast<const QString*>(nullptr)}) {
        const int cap = of ? m_limits.connectionsPerAddress : m_limits.connections;
        Connection* oldest = oldestIdle(of, count);
        if (count < cap)
            continue;
        if (!oldest || count > cap)
            return false;
        dropConnection(oldest, false);
    }
    return true;
}

void HostPort::onNewConnection() {
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        const QString address = plainAddress(socket->peerAddress());
        if (!admit(address)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->address = address;
        c->openedMs = c->lastMs = QDateTime::currentMSecsSinceEpoch();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kReadChunkBytes);
        Connection* raw = c.get();
        m_connections.push_back(std::move(c));
        const QPointer<QTcpSocket> guard(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, guard] {
            EventWait::whenFree(this, [this, guard] {
                if (Connection* c = find(guard))
                    onReadable(c);
            });
        });
        // Queued: a write that fails closes the socket at once, in the middle of a loop over the connections.
        connect(
            socket, &QTcpSocket::disconnected, this,
            [this, guard] {
                EventWait::whenFree(this, [this, guard] {
                    if (Connection* c = find(guard))
                        dropConnection(c, false);
                });
            },
            Qt::QueuedConnection);
        if (socket->bytesAvailable() > 0)
            onReadable(raw);
    }
}

void HostPort::onReadable(Connection* c) {
    QTcpSocket* socket = c->socket;
    for (int handled = 0; handled < kEventsPerRead; ++handled) {
        QCborMap frame;
        FrameDecoder::Status status = c->decoder.next(frame);
        if (status == FrameDecoder::Status::NeedMore) {
            // At most one chunk waits in the decoder; the rest stays with the socket (and the peer).
            const qint64 room = kReadChunkBytes - c->decoder.buffered();
            if (room <= 0 || socket->bytesAvailable() == 0)
                return;
            c->decoder.append(socket->read(room));
            status = c->decoder.next(frame);
            if (status == FrameDecoder::Status::NeedMore)
                continue;
        }
        if (status == FrameDecoder::Status::Error) {
            dropConnection(c, true);
            return;
        }
        handleFrame(c, frame);
        // The frame may have parked or dropped the connection.
        if (find(socket) != c)
            return;
    }
    // More frames wait: the window paints before they are handled.
    continueLater([this, guard = QPointer<QTcpSocket>(socket)] {
        if (Connection* c = find(guard))
            onReadable(c);
    });
}

void HostPort::continueLater(const std::function<void()>& step) {
    QTimer::singleShot(0, this, [this, step] { EventWait::whenFree(this, step); });
}

void HostPort::handleFrame(Connection* c, const QCborMap& frame) {
    c->lastMs = QDateTime::currentMSecsSinceEpoch();
    const QString op = frame.value(Key::Op).toString();
    if (c->kind == Connection::Kind::Unknown && op == LiveEvents::OpP2SHello) {
        // A dial-in proves its password by answering a fresh challenge, so a captured greeting is worth
        // nothing later.
        if (!LiveEvents::readP2SHello(frame, c->machine)) {
            dropConnection(c, true);
            return;
        }
        c->kind = Connection::Kind::Dialling;
        c->challenge = newChallenge();
        c->socket->write(encodeFrame(LiveEvents::p2sChallenge(c->challenge)));
        c->socket->flush();
        return;
    }
    if (c->kind == Connection::Kind::Dialling) {
        welcome(c, frame);
        return;
    }
    LiveEvents::Event event;
    if (op != LiveEvents::OpEvent || !LiveEvents::fromMap(frame, event) || event.family != Family::FP_CLOCK ||
        c->pending.size() >= kMaxPendingReplies) {
        dropConnection(c, true);
        return;
    }
    const Peer peer{c->address, int(c->socket->peerPort())};
    QTcpSocket* socket = c->socket;
    const std::optional<ProofKey> key = admits(Family::FP_CLOCK, event, peer);
    // The register's read may have waited: the connection may be gone, and is then answered nothing.
    if (find(socket) != c)
        return;
    if (!key) {
        // A refused sender loses its connection unanswered (no answer it could trust can be made); its
        // terminal dials again to retry.
        dropConnection(c, false);
        return;
    }
    c->kind = Connection::Kind::Events;
    handleEvent(c, event, peer, *key);
}

std::optional<ProofKey> HostPort::admits(Family family, const LiveEvents::Event& event,
                                         const Peer& peer) const {
    const int i = slot(family);
    if (!m_sinks[i] || !m_gates[i])
        return std::nullopt;
    return m_gates[i](event, peer);
}

void HostPort::welcome(Connection* c, const QCborMap& answer) {
    QTcpSocket* socket = c->socket;
    const qint32 machine = c->machine;
    const QString address = plainAddress(socket->peerAddress());
    // Only a machine registered to dial in, with the answer of its password; and while a parked session of
    // the number is alive, another dial-in for it is refused: nobody takes over the slot of the machine
    // that dialled in first.
    const std::optional<RegisteredMachine> registered =
        m_p2sCheck ? m_p2sCheck(address, machine) : std::nullopt;
    if (find(socket) != c)
        return;
    const bool dials =
        registered && registered->family == DeviceFamily::FP_CLOCK && registered->mode == ConnectMode::P2S;
    const QByteArray password = QByteArray::number(dials ? registered->password : 0);
    const std::optional<ProofKey> key = dials ? keptProofKey(machine, password) : std::nullopt;
    if (dials && !key) {
        // Its key is made in the background meanwhile; closed unanswered, the terminal dials again.
        requestProofKey(machine, password);
        dropConnection(c, false);
        return;
    }
    const bool admitted = dials && LiveEvents::p2sAnswerProves(answer, machine, c->challenge, *key);
    const auto parked = m_parked.constFind(machine);
    const bool slotTaken =
        parked != m_parked.cend() && parked->socket->state() == QAbstractSocket::ConnectedState;
    if (slotTaken || !admitted) {
        ++m_refusedP2S;
        socket->write(
            encodeFrame(LiveEvents::p2sWelcome(false, familyCode(Family::FP_CLOCK, Fault::Refused))));
        socket->flush();
        dropConnection(c, false);
        return;
    }
    // Park the session for the FP_CLOCK link that asks for this machine, in place of a dead one. Until then
    // it only answers pings.
    socket->disconnect(this);
    m_connections.remove_if([c](const auto& p) { return p.get() == c; });
    unpark(machine);
    Parked entry;
    entry.socket = socket;
    entry.aliveMs = QDateTime::currentMSecsSinceEpoch();
    m_parked.insert(machine, entry);
    connect(socket, &QTcpSocket::readyRead, this,
            [this, machine] { EventWait::whenFree(this, [this, machine] { onParkedReadable(machine); }); });
    const QPointer<QTcpSocket> guard(socket);
    connect(
        socket, &QTcpSocket::disconnected, this,
        [this, guard, machine] {
            EventWait::whenFree(this, [this, guard, machine] {
                if (guard && m_parked.value(machine).socket == guard)
                    unpark(machine);
            });
        },
        Qt::QueuedConnection);
    socket->write(encodeFrame(LiveEvents::p2sWelcome(true, 0)));
    socket->flush();
    emit p2sParked(machine);
}

void HostPort::onParkedReadable(qint32 machine) {
    const auto it = m_parked.find(machine);
    if (it == m_parked.end())
        return;
    it->decoder.append(it->socket->read(kReadChunkBytes));
    QCborMap frame;
    FrameDecoder::Status status;
    while ((status = it->decoder.next(frame)) == FrameDecoder::Status::Frame) {
        // A parked session speaks only to answer a ping.
        if (!it->pingMs || frame.value(Key::Op).toString() != LiveEvents::OpP2SPong) {
            ++m_malformed;
            unpark(machine);
            return;
        }
        it->pingMs = 0;
        it->aliveMs = QDateTime::currentMSecsSinceEpoch();
        emit p2sParked(machine); // it may be taken again
    }
    if (status == FrameDecoder::Status::Error) {
        ++m_malformed;
        unpark(machine);
    }
}

void HostPort::unpark(qint32 machine) {
    const Parked p = m_parked.take(machine);
    if (!p.socket)
        return;
    p.socket->disconnect(this);
    p.socket->abort();
    p.socket->deleteLater();
}

void HostPort::handleEvent(Connection* c, const LiveEvents::Event& event, const Peer& peer,
                           const ProofKey& proofKey) {
    const quint64 key = replyKey(event.device, event.serial);
    const quint64 content = contentOf(event);
    QTcpSocket* socket = c->socket;
    // Sent again (a lost reply, a reconnect): answered again, or when its storage still runs, answered
    // with it; never raised twice.
    const auto answered = m_fpAnswered.constFind(key);
    if (answered != m_fpAnswered.cend() && answered->content == content) {
        socket->write(encodeFrame(
            answered->left
                ? LiveEvents::left(event.serial, event.device, kLeftCode, event.proof, proofKey)
                : LiveEvents::reply(event.serial, event.device, event.enroll, 1, event.proof, proofKey)));
        socket->flush();
        return;
    }
    const Ticket previous = m_fpRaised.value(key);
    if (previous && m_raised.value(previous).content == content) {
        c->pending.insert(key, previous);
        return;
    }
    const Ticket ticket = m_nextTicket++;
    m_raised.insert(ticket,
                    Raised{Family::FP_CLOCK, {}, 0, key, event.enroll, content, proofKey, event.proof});
    m_fpRaised.insert(key, ticket);
    c->pending.insert(key, ticket);
    // The sink may raise the event at once, and its handler may answer it before the sink returns.
    if (m_sinks[slot(Family::FP_CLOCK)](event, peer, ticket) == Verdict::Taken)
        return;
    m_raised.remove(ticket);
    if (m_fpRaised.value(key) == ticket) {
        if (m_raised.contains(previous))
            m_fpRaised.insert(key, previous);
        else
            m_fpRaised.remove(key);
    }
    if (find(socket) != c)
        return;
    // Left for the download; answered as such also when it comes again: counted once, and the terminal
    // goes on.
    if (c->pending.value(key) == ticket)
        c->pending.remove(key);
    rememberAnswered(key, content, true);
    socket->write(
        encodeFrame(LiveEvents::left(event.serial, event.device, kLeftCode, event.proof, proofKey)));
    socket->flush();
}

void HostPort::answerFp(quint64 key, Ticket ticket, const QCborMap& answer) {
    for (auto& c : m_connections) {
        const auto waits = c->pending.constFind(key);
        if (waits != c->pending.cend() && *waits == ticket) {
            c->pending.erase(waits);
            c->socket->write(encodeFrame(answer));
            c->socket->flush();
        }
    }
}

void HostPort::rememberAnswered(quint64 key, quint64 content, bool left) {
    if (!m_fpAnswered.contains(key))
        m_fpAnsweredOrder.push_back(key);
    m_fpAnswered.insert(key, Answered{content, left});
    while (m_fpAnsweredOrder.size() > size_t(kRememberAnswered)) {
        m_fpAnswered.remove(m_fpAnsweredOrder.front());
        m_fpAnsweredOrder.pop_front();
    }
}

void HostPort::settle(Ticket ticket, bool stored) {
    const auto it = m_raised.constFind(ticket);
    if (it == m_raised.cend())
        return;
    const Raised r = *it;
    m_raised.erase(it);
    if (r.family == Family::FP_CLOCK) {
        if (m_fpRaised.value(r.key) == ticket)
            m_fpRaised.remove(r.key);
        const auto device = qint32(r.key >> 32), serial = qint32(quint32(r.key));
        if (stored) {
            rememberAnswered(r.key, r.content);
            answerFp(r.key, ticket, LiveEvents::reply(serial, device, r.enroll, 1, r.eventProof, r.proofKey));
        } else {
            // Not stored: a refusal makes the terminal send it again.
            answerFp(r.key, ticket,
                     LiveEvents::refusal(serial, device, familyCode(Family::FP_CLOCK, Fault::Busy),
                                         r.eventProof, r.proofKey));
        }
        return;
    }
    const auto sender = m_senders.find(r.sender);
    if (sender == m_senders.end())
        return;
    if (stored) {
        sender->stored = qMax(sender->stored, r.seq);
        advance(r.sender, *sender);
    } else {
        // Taken again when the terminal sends it again, with what follows it.
        sender->next = qMin(sender->next, r.seq);
        sender->left.removeIf([&r](qint64 seq) { return seq >= r.seq; });
    }
}

// Acknowledgements are cumulative: the events of a sender settled together (a committed batch) get one, not
// one each, as each costs a proof here and in the terminal.
void HostPort::advance(const QString& senderKey, Sender& sender) {
    while (sender.left.remove(sender.stored + 1))
        ++sender.stored;
    if (sender.ackOwed)
        return;
    sender.ackOwed = true;
    if (m_acksOwed.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { EventWait::whenFree(this, [this] { sendOwedAcknowledgements(); }); },
            Qt::QueuedConnection);
    m_acksOwed.append(senderKey);
}

void HostPort::sendOwedAcknowledgements() {
    const QStringList owed = std::exchange(m_acksOwed, {});
    for (const QString& key : owed) {
        const auto it = m_senders.find(key);
        if (it != m_senders.end() && it->ackOwed) {
            it->ackOwed = false;
            acknowledge(*it, it->address, it->port, it->local);
        }
    }
}

bool HostPort::sendEventReply(qint32 serial, qint32 device, qint32 enroll, qint32 result) {
    const quint64 key = replyKey(device, serial);
    const Ticket ticket = m_fpRaised.value(key);
    if (!ticket)
        return false;
    const Raised r = m_raised.take(ticket);
    m_fpRaised.remove(key);
    rememberAnswered(key, r.content);
    answerFp(key, ticket, LiveEvents::reply(serial, device, enroll, result, r.eventProof, r.proofKey));
    return true;
}

void HostPort::acknowledge(const Sender& sender, const QHostAddress& to, quint16 port,
                           const QHostAddress& from) {
    // From the address the terminal sends to: it takes answers from no other, and the system's choice of
    // a source may be another address of this computer.
    QNetworkDatagram answer(encodeFrame(LiveEvents::ack(sender.session, sender.stored, sender.key)), to,
                            port);
    if (!from.isNull())
        answer.setSender(from);
    if (m_udp->writeDatagram(answer) < 0 && !from.isNull())
        m_udp->writeDatagram(answer.data(), to, port); // an address no answer can come from (a broadcast)
}

void HostPort::onDatagrams() {
    m_datagramsScheduled = false;
    for (int handled = 0; handled < kEventsPerRead && m_udp->hasPendingDatagrams(); ++handled) {
        const QNetworkDatagram datagram =
            m_udp->receiveDatagram(kHeaderBytes + LiveEvents::kMaxMessageBytes + 1);
        FrameDecoder decoder = LiveEvents::messageDecoder();
        decoder.append(datagram.data());
        QCborMap frame;
        LiveEvents::Event event;
        if (decoder.next(frame) != FrameDecoder::Status::Frame || decoder.buffered() != 0 ||
            !LiveEvents::fromMap(frame, event) || event.family != Family::FKAttend) {
            ++m_malformed;
            continue;
        }
        const Peer peer{plainAddress(datagram.senderAddress()), datagram.senderPort()};
        // Not answered when refused: no answer its terminal could trust can be made.
        const std::optional<ProofKey> key = admits(Family::FKAttend, event, peer);
        if (!key)
            continue;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString senderKey =
            QStringLiteral("%1|%2|%3").arg(peer.address).arg(event.device).arg(event.session);
        auto it = m_senders.find(senderKey);
        // Its order starts at the oldest event the terminal holds unacknowledged, which every datagram
        // names, not at the first datagram that got here (the ones before it may have been lost on the
        // way). Refused datagrams never get here, so they cost no entry and push none out.
        const bool known = it != m_senders.end();
        if (!known) {
            if (event.seq != event.base)
                continue; // its oldest comes with the same sending
            it = m_senders.insert(senderKey,
                                  Sender{event.base, event.base - 1, now, {}, 0, {}, event.session});
        } else if (event.base > it->next) {
            it->next = event.base; // the terminal no longer holds what this port waited for
        }
        it->lastSeenMs = now;
        it->key = *key;
        if (event.seq == it->next) {
            it->address = datagram.senderAddress();
            it->port = quint16(datagram.senderPort());
            it->local = datagram.destinationAddress();
        }
        if (event.seq <= it->stored || event.seq > it->next) {
            // A repeat of what was stored, or a gap: tell the datagram's sender where the order stands.
            acknowledge(*it, datagram.senderAddress(), quint16(datagram.senderPort()),
                        datagram.destinationAddress());
            continue;
        }
        if (event.seq < it->next)
            continue; // taken, its storage still runs: the acknowledgement follows it
        const Ticket ticket = m_nextTicket++;
        m_raised.insert(ticket, Raised{Family::FKAttend, senderKey, event.seq, 0, event.enroll, 0});
        it->next = event.seq + 1;
        const Verdict verdict = m_sinks[slot(Family::FKAttend)](event, peer, ticket);
        if (verdict != Verdict::Taken)
            m_raised.remove(ticket);
        const auto again = m_senders.find(senderKey);
        if (again == m_senders.end())
            continue;
        if (verdict == Verdict::Left) {
            // Settled in its place in the order: the acknowledgement goes past it once the events before it
            // are stored.
            again->left.insert(event.seq);
            if (again->stored + 1 == event.seq)
                advance(senderKey, *again);
        }
        if (!known)
            makeRoomForSenders(senderKey);
    }
    if (m_udp->hasPendingDatagrams() && !m_datagramsScheduled) {
        m_datagramsScheduled = true;
        continueLater([this] { onDatagrams(); });
    }
}

// Beyond the cap the sender seen least recently goes, never one whose events wait on the program: its
// terminal would be taken again from its oldest unacknowledged event, and those in flight stored twice.
void HostPort::makeRoomForSenders(const QString& keep) {
    while (m_senders.size() > kMaxSenders) {
        auto oldest = m_senders.end();
        for (auto it = m_senders.begin(); it != m_senders.end(); ++it)
            if (it.key() != keep && !it->inFlight() &&
                (oldest == m_senders.end() || it->lastSeenMs < oldest->lastSeenMs))
                oldest = it;
        if (oldest == m_senders.end())
            return;
        m_senders.erase(oldest);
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
    // Datagrams left waiting without a readyRead of their own are read here at the latest.
    if (m_udp->hasPendingDatagrams())
        onDatagrams();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::list<Connection*> stale;
    for (auto& c : m_connections) {
        // A dial-in must have its greeting done within the first frame's time.
        const bool silent = (c->kind == Connection::Kind::Unknown || c->kind == Connection::Kind::Dialling) &&
                            now - c->openedMs > m_limits.firstFrameMs;
        const bool idle =
            c->kind == Connection::Kind::Events && c->pending.isEmpty() && now - c->lastMs > m_limits.idleMs;
        if (silent || idle)
            stale.push_back(c.get());
    }
    for (Connection* c : stale)
        dropConnection(c, false);
    for (auto it = m_senders.begin(); it != m_senders.end();)
        it = !it->inFlight() && now - it->lastSeenMs > kSenderMemoryMs ? m_senders.erase(it) : std::next(it);
    // Parked sessions show they are alive: a quiet one is pinged, one that leaves its ping unanswered is
    // closed, so a silent dial-in keeps no machine's slot.
    QList<qint32> dead;
    for (auto it = m_parked.begin(); it != m_parked.end(); ++it) {
        if (it->pingMs) {
            if (now - it->pingMs > m_limits.p2sKeepAliveMs)
                dead.append(it.key());
        } else if (now - it->aliveMs >= m_limits.p2sKeepAliveMs) {
            it->pingMs = now;
            it->socket->write(encodeFrame(LiveEvents::bare(LiveEvents::OpP2SPing)));
            it->socket->flush();
        }
    }
    for (qint32 machine : std::as_const(dead))
        unpark(machine);
}

std::unique_ptr<QTcpSocket> HostPort::takeP2SSession(qint32 machine, int timeoutMs) {
    // A session is handed over only between pings: the answer of a ping must not reach the link.
    const auto ready = [this, machine] {
        const auto it = m_parked.constFind(machine);
        return it != m_parked.cend() && !it->pingMs;
    };
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    while (!ready() && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &HostPort::p2sParked, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    if (!ready())
        return nullptr;
    const Parked parked = m_parked.take(machine);
    QTcpSocket* socket = parked.socket;
    socket->disconnect(this);
    socket->setParent(nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState || parked.decoder.buffered() > 0) {
        socket->abort();
        socket->deleteLater();
        return nullptr;
    }
    // The link reads terminal frames (bulk replies) on it, bounded by its own frame limit.
    socket->setReadBufferSize(0);
    return std::unique_ptr<QTcpSocket>(socket);
}
