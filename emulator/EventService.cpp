/*
 * Keeps one LiveEventPusher per pushing terminal, plus one P2SDialer for each FP_CLOCK terminal
 * marked p2s. Both are keyed by the terminal's index and owned as QObject children. The target may
 * be set before or after terminals are added: addTerminal passes on a target that is already
 * known, and setTarget passes a new one to every pusher and dialer. Sessions that a dialer makes
 * ready come back out as sessionReady with that index.
 */
#include "EventService.h"

#include "LiveEventPusher.h"
#include "P2SDialer.h"

using namespace Protocol;

EventService::EventService(QObject* parent) : QObject(parent) {}

EventService::~EventService() = default;

void EventService::addTerminal(int index, const TerminalConfig& c) {
    // SBXPC terminals and the Face-ID model (compared after trimming) get no pusher, so push and
    // stats find nothing for their index.
    if (c.family == Family::SBXPC || c.model.trimmed() == QLatin1String("Face-ID"))
        return;
    auto* pusher = new LiveEventPusher(c.family, c.machineNumber, c.serial, c.port, this);
    pusher->setPassword(c.password);
    m_pushers.insert(index, pusher);
    if (c.family == Family::FP_CLOCK && c.p2s) {
        auto* dialer = new P2SDialer(c.machineNumber, this);
        dialer->setPassword(c.password);
        connect(dialer, &P2SDialer::sessionReady, this,
                [this, index](QTcpSocket* s) { emit sessionReady(index, s); });
        m_dialers.insert(index, dialer);
    }
    // A zero port means no target yet; setTarget will reach this pusher later.
    if (m_port) {
        pusher->setTarget(m_address, m_port);
        if (P2SDialer* d = m_dialers.value(index))
            d->setTarget(m_address, m_port);
    }
}

void EventService::setTarget(const QHostAddress& address, quint16 port) {
    m_address = address;
    m_port = port;
    for (LiveEventPusher* p : std::as_const(m_pushers))
        p->setTarget(address, port);
    for (P2SDialer* d : std::as_const(m_dialers))
        d->setTarget(address, port);
}

void EventService::push(int index, const QList<LogRecord>& records) {
    LiveEventPusher* p = m_pushers.value(index);
    // Before any target is set, records are dropped here rather than queued in the pusher.
    if (!p || !m_port)
        return;
    for (const LogRecord& r : records)
        p->push(r);
}

QCborMap EventService::stats(int index) const {
    QCborMap s;
    if (const LiveEventPusher* p = m_pushers.value(index)) {
        s.insert(QStringLiteral("sent"), p->sent());
        s.insert(QStringLiteral("answered"), p->answered());
        s.insert(QStringLiteral("refused"), p->refused());
        s.insert(QStringLiteral("waiting"), p->waiting());
        s.insert(QStringLiteral("lost"), p->lost());
    }
    // Dialer counters go into the same map, so a dialling terminal's stats hold both sets.
    if (const P2SDialer* d = m_dialers.value(index))
        s.insert(QStringLiteral("p2sRefusals"), d->refusals());
    return s;
}
