#include "EventServers.h"
#include "EventWait.h"
#include "WallClock.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <numeric>

using namespace Protocol;

namespace {
// Senders the register does not hold are named up to this many (each with each reason); the events of
// the others are counted together. Any datagram can name such a sender, so their number has no other bound.
constexpr int kNamedStrangers = 64;
// Events remembered as counted, of each outcome. Strangers' are bounded as their senders are not. A
// registered machine has few events in flight (64 an FKAttend terminal, one an FP_CLOCK), so this holds
// those of thousands of machines; only senders posing as registered ones could pass it.
constexpr size_t kCountedStrangerEvents = 65536;
constexpr size_t kCountedRegisteredEvents = 4 * 65536;

// One event of one sender, whichever of its sendings: an FKAttend event by its run and number, an FP_CLOCK
// event by its number and what it says (a restarted terminal numbers from 1 again).
size_t eventKey(const LiveEvents::Event& e, const HostPort::Peer& peer) {
    return qHashMulti(0, peer.address, e.device, e.session, e.seq, e.serial, HostPort::contentOf(e));
}

// The program's servers, told when a machine's log is cleared.
QList<EventServerBase*>& servers() {
    static QList<EventServerBase*> all;
    return all;
}
} // namespace

EventServerBase::EventServerBase(Family family, QObject* parent)
    : QObject(parent), m_family(family), m_heldLook(new QTimer(this)) {
    m_heldLook->setSingleShot(true);
    m_heldLook->setInterval(1000);
    connect(m_heldLook, &QTimer::timeout, this,
            [this] { EventWait::whenFree(this, [this] { lookAtRegister(); }); });
    servers().append(this);
}

EventServerBase::~EventServerBase() {
    servers().removeOne(this);
    close();
}

bool EventServerBase::open(int hostPort, Fault& fault) {
    if (m_port && m_port->port() == hostPort)
        return true;
    close();
    m_error.clear();
    if (hostPort <= 0 || hostPort > 65535) {
        fault = Fault::InvalidParam;
        m_error = QStringLiteral("invalid host port %1").arg(hostPort);
        return false;
    }
    std::shared_ptr<HostPort> port = HostPort::acquire(hostPort, m_hostAddress, &m_error);
    if (!port) {
        fault = Fault::NoLink;
        return false;
    }
    if (!port->setSink(
            m_family, [this](const LiveEvents::Event& e, const HostPort::Peer& p) { return admit(e, p); },
            [this](const LiveEvents::Event& e, const HostPort::Peer& p, HostPort::Ticket t) {
                return take(e, p, t);
            },
            this)) {
        fault = Fault::Busy;
        m_error = QStringLiteral("another server of this family listens on port %1").arg(hostPort);
        return false;
    }
    m_port = std::move(port);
    clearCounts();
    return true;
}

void EventServerBase::close() {
    // Events taken but not yet raised or stored go back unacknowledged: their terminals send them again.
    m_queue.clear();
    if (m_port)
        m_port->clearSink(m_family, this);
    m_port.reset();
}

EventServerBase::Judgement EventServerBase::judge(const LiveEvents::Event& event,
                                                  const HostPort::Peer& peer) const {
    const std::optional<RegisteredMachine> machine =
        m_check ? m_check(peer.address, event.device) : std::nullopt;
    const DeviceFamily family =
        m_family == Family::FKAttend ? DeviceFamily::FKAttend : DeviceFamily::FP_CLOCK;
    if (!machine) {
        // No row says nothing while the register cannot be read: the event waits in its terminal.
        const QString unreadable = m_programRegister ? RegisteredSenders::unreadable() : QString();
        if (!unreadable.isEmpty())
            return {Judgement::Held, RegisteredSenders::registeredAtLastRead(peer.address, event.device),
                    QStringLiteral("the machine register cannot be read (%1)")
                        .arg(unreadable.section('\n', 0, 0).trimmed())};
        return {Judgement::Refused, false, QStringLiteral("not in the machine register")};
    }
    if (machine->family != family)
        return {Judgement::Refused, true,
                QStringLiteral("registered with a model that sends no %1 events").arg(familyName(m_family))};
    // This thread never makes a key nor waits for one: while it is made, the event stays unanswered.
    const QByteArray password = QByteArray::number(machine->password);
    const std::optional<ProofKey> kept = keptProofKey(event.device, password);
    if (!kept) {
        requestProofKey(event.device, password);
        // A key that could not be made is named; one still being made leaves the event for later.
        const QString failure = proofKeyFailure(event.device, password);
        if (failure.isEmpty())
            return {Judgement::Unready, true};
        return {Judgement::Refused, true, QStringLiteral("its key could not be made: %1").arg(failure)};
    }
    if (!LiveEvents::proven(LiveEvents::toMap(event), *kept))
        return {Judgement::Refused, true, QStringLiteral("wrong communication password")};
    return {Judgement::Admitted, true, {}, *kept};
}

std::optional<ProofKey> EventServerBase::admit(const LiveEvents::Event& event, const HostPort::Peer& peer) {
    const Judgement j = judge(event, peer);
    if (j.outcome != Judgement::Held && m_counts[int(NotRaised::Held)] > 0)
        forgetHeld();
    switch (j.outcome) {
    case Judgement::Admitted:
        return j.key;
    case Judgement::Unready:
        return std::nullopt; // not refused: it is taken once its key is made
    case Judgement::Held:
        count(event, peer, j.why, NotRaised::Held, j.registered);
        if (!m_heldLook->isActive())
            m_heldLook->start();
        return std::nullopt;
    case Judgement::Refused:
        break;
    }
    count(event, peer, j.why, NotRaised::Refused, j.registered);
    return std::nullopt;
}

HostPort::Verdict EventServerBase::take(const LiveEvents::Event& event, const HostPort::Peer& peer,
                                        HostPort::Ticket ticket) {
    // The machine's own events, each wrong in itself: its terminal goes on with the next.
    QString why;
    if (event.enroll < 0)
        why = QStringLiteral("negative enrol number");
    else if (event.untakenTime)
        why = QStringLiteral("its time is no day and time of the years %1 to %2")
                  .arg(LiveEvents::kFirstYear)
                  .arg(LiveEvents::kLastYear);
    else if (WallClock::msecs(event.time) > WallClock::now() + qint64(m_aheadMinutes) * 60000)
        why = QStringLiteral("its clock runs ahead of this computer's");
    if (!why.isEmpty()) {
        count(event, peer, why, NotRaised::Left, true);
        return HostPort::Verdict::Left;
    }
    m_queue.push_back({event, peer, ticket});
    drain();
    return HostPort::Verdict::Taken;
}

bool EventServerBase::Counted::add(size_t key, size_t bound) {
    if (keys.contains(key))
        return false;
    keys.insert(key);
    order.push_back(key);
    if (order.size() > bound) {
        keys.remove(order.front());
        order.pop_front();
    }
    return true;
}

void EventServerBase::count(const LiveEvents::Event& event, const HostPort::Peer& peer, const QString& why,
                            NotRaised what, bool registered) {
    const int part = int(what);
    if (!m_counted[part][registered].add(eventKey(event, peer),
                                         registered ? kCountedRegisteredEvents : kCountedStrangerEvents))
        return;
    ++m_counts[part];
    // Each sender is named with each of its reasons. The register bounds the machines it holds, which are
    // always named; strangers only while few, or they could push a real terminal out of the note.
    const QString sender = peer.address + '|' + QString::number(event.device) + '|' + why;
    auto named = m_named[part].find(sender);
    if (named == m_named[part].end()) {
        if (!registered &&
            std::accumulate(std::begin(m_namedStrangers), std::end(m_namedStrangers), 0) >= kNamedStrangers) {
            emit othersNotRaised(++m_othersNotRaised[part], what);
            return;
        }
        named = m_named[part].insert(sender, 0);
        if (!registered)
            ++m_namedStrangers[part];
    }
    emit senderRefused(peer.address, event.device, ++*named, why, what, registered);
}

void EventServerBase::forgetHeld() {
    const int part = int(NotRaised::Held);
    m_counts[part] = 0;
    m_othersNotRaised[part] = 0;
    m_named[part].clear();
    m_namedStrangers[part] = 0;
    for (Counted& counted : m_counted[part])
        counted = {};
    emit heldOver();
}

void EventServerBase::lookAtRegister() {
    if (m_counts[int(NotRaised::Held)] == 0)
        return;
    if (RegisteredSenders::readable())
        forgetHeld();
    else
        m_heldLook->start();
}

void EventServerBase::logCleared(qint32 machine) {
    for (EventServerBase* server : std::as_const(servers()))
        server->forgetLeft(machine);
}

void EventServerBase::forgetLeft(qint32 machine) {
    const int part = int(NotRaised::Left);
    QSet<QString> senders;
    for (auto it = m_named[part].begin(); it != m_named[part].end();) {
        // Keyed "address|device|why"; only registered machines leave events, so each is named.
        if (it.key().section('|', 1, 1).toLongLong() != machine) {
            ++it;
            continue;
        }
        m_counts[part] -= it.value();
        senders.insert(it.key().section('|', 0, 0));
        it = m_named[part].erase(it);
    }
    for (const QString& address : std::as_const(senders))
        emit leftGone(address, machine);
}

void EventServerBase::clearCounts() {
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    std::fill(std::begin(m_othersNotRaised), std::end(m_othersNotRaised), 0);
    std::fill(std::begin(m_namedStrangers), std::end(m_namedStrangers), 0);
    for (int part = 0; part < 3; ++part) {
        m_named[part].clear();
        for (Counted& counted : m_counted[part])
            counted = {};
    }
}

HostPort::Ticket EventServerBase::holdAcknowledgement() {
    m_held = true;
    return m_current;
}

void EventServerBase::settle(HostPort::Ticket ticket, bool stored) {
    if (m_port)
        m_port->settle(ticket, stored);
}

void EventServerBase::drain() {
    if (m_draining)
        return;
    m_draining = true;
    QPointer<EventServerBase> alive(this);
    while (alive && !m_queue.empty()) {
        const Taken next = m_queue.front();
        m_queue.pop_front();
        m_current = next.ticket;
        m_currentNumber = m_family == Family::FKAttend
                              ? QString::number(next.event.session) + '/' + QString::number(next.event.seq)
                              : QString::number(next.event.serial);
        m_held = false;
        raise(next.event, next.peer);
        if (alive && !m_held && m_family == Family::FKAttend)
            settle(next.ticket, true);
    }
    if (alive) {
        m_draining = false;
        m_current = 0;
        m_currentNumber.clear();
    }
}

FKRealSvr::FKRealSvr(QObject* parent) : EventServerBase(Family::FKAttend, parent) {}

int FKRealSvr::OpenNetwork(int& hostPort) {
    Fault fault = Fault::NoLink;
    return open(hostPort, fault) ? kSuccessCodeFK : familyCode(Family::FKAttend, fault);
}

int FKRealSvr::CloseNetwork(int&) {
    close();
    return kSuccessCodeFK;
}

void FKRealSvr::raise(const LiveEvents::Event& e, const HostPort::Peer& peer) {
    emit OnLogRecord(peer.address, peer.address, e.port > 0 ? e.port : peer.port, e.device, e.enroll,
                     e.verify, e.inOut, e.time, e.serialText);
}

FPCLOCK_Svr::FPCLOCK_Svr(QObject* parent) : EventServerBase(Family::FP_CLOCK, parent) {}

int FPCLOCK_Svr::OpenNetwork(int& hostPort) {
    Fault fault = Fault::NoLink;
    return open(hostPort, fault) ? 1 : 0;
}

int FPCLOCK_Svr::CloseNetwork(int&) {
    close();
    return 1;
}

int FPCLOCK_Svr::SendEventReply(int& serialNo, int& devId, int& enrollNo, int& result) {
    return hostPort() && hostPort()->sendEventReply(serialNo, devId, enrollNo, result) ? 1 : 0;
}

void FPCLOCK_Svr::raise(const LiveEvents::Event& e, const HostPort::Peer& peer) {
    emit OnLogRecord(peer.address, e.port > 0 ? e.port : peer.port, e.device, e.enroll, e.verify, e.inOut,
                     e.time, e.serial);
}
