/*
 * Queues one terminal's events and sends them to the target in order. push stamps each event with
 * its family's numbering and calls pump: FKAttend gets session and seq, FP_CLOCK gets serial and
 * proof. pump moves events from m_queue to m_inFlight, up to kWindow datagrams at once for
 * FKAttend and one framed TCP message at a time for FP_CLOCK. Acknowledgements remove events from
 * the front of m_inFlight; timeouts, errors and refusals put them back at the front of m_queue, so
 * order holds. One timer serves the datagram resend and the TCP reply and connect wait, and
 * m_retryPending keeps at most one delayed pump scheduled.
 */
#include "LiveEventPusher.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

using namespace Protocol;

LiveEventPusher::LiveEventPusher(Family family, qint32 device, const QString& serialText, qint32 ownPort,
                                 QObject* parent)
    : QObject(parent), m_family(family), m_device(device), m_serialText(serialText), m_ownPort(ownPort),
      m_session(qint64(QRandomGenerator::global()->generate64() >> 1)) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LiveEventPusher::resendOrRetry);
    if (m_family == Family::FKAttend) {
        m_udp = new QUdpSocket(this);
        // The socket is bound to any free IPv4 port, and acknowledgements coming back to that port
        // are read in onDatagrams.
        m_udp->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        connect(m_udp, &QUdpSocket::readyRead, this, &LiveEventPusher::onDatagrams);
    }
}

LiveEventPusher::~LiveEventPusher() = default;

void LiveEventPusher::setTarget(const QHostAddress& address, quint16 port) {
    m_target = address;
    m_targetPort = port;
    if (m_tcp) {
        // The old socket's signals are cut before it is aborted, so its error and disconnected
        // handlers cannot schedule a retry against the new target.
        m_tcp->disconnect(this);
        m_tcp->abort();
        m_tcp->deleteLater();
        m_tcp = nullptr;
    }
    // Whatever was in flight goes again to the new address.
    while (!m_inFlight.empty()) {
        // Taking from the back and pushing to the front keeps the original order: in flight [1,2]
        // ahead of queue [3] becomes queue [1,2,3].
        m_queue.push_front(m_inFlight.back());
        m_inFlight.pop_back();
    }
    pump();
}

void LiveEventPusher::push(LiveEvents::Event e) {
    e.family = m_family;
    e.device = m_device;
    e.port = m_ownPort;
    if (m_family == Family::FKAttend) {
        e.serialText = m_serialText;
        e.session = m_session;
        e.seq = m_nextSeq++;
    } else {
        e.serial = m_nextSerial++;
        if (m_nextSerial <= 0)
            m_nextSerial = 1;
        // The FP_CLOCK proof is made once, over the event's map. onTcpReadable later requires the
        // reply to prove this same value.
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), key());
    }
    // Once kMaxQueued (1,000,000) events are waiting, the oldest unsent one is dropped and counted
    // as lost; events in flight are never dropped here.
    if (m_queue.size() >= size_t(kMaxQueued)) {
        m_queue.pop_front();
        ++m_lost;
    }
    m_queue.push_back(std::move(e));
    pump();
}

void LiveEventPusher::push(const LogRecord& r) {
    LiveEvents::Event e;
    e.enroll = r.v[LogRecord::Enroll];
    e.verify = r.v[LogRecord::Verify];
    e.inOut = r.v[LogRecord::InOut];
    const QDate date(r.v[LogRecord::Year], r.v[LogRecord::Month], r.v[LogRecord::Day]);
    const QTime time(r.v[LogRecord::Hour], r.v[LogRecord::Minute], r.v[LogRecord::Second]);
    // A record of a broken clock goes as it is, as a terminal sends it; the host leaves it in the log.
    if (LiveEvents::takesTime(date, time))
        e.time = QDateTime(date, time);
    else
        e.untakenTime =
            LiveEvents::TimeParts{r.v[LogRecord::Year], r.v[LogRecord::Month],  r.v[LogRecord::Day],
                                  r.v[LogRecord::Hour], r.v[LogRecord::Minute], r.v[LogRecord::Second]};
    push(std::move(e));
}

void LiveEventPusher::pump() {
    // Without a target port nothing moves, and events wait in the queue until setTarget is called.
    if (!m_targetPort)
        return;
    if (m_family == Family::FKAttend) {
        // Each datagram is counted in m_sent once here; resends from the timer are not counted
        // again.
        while (m_inFlight.size() < size_t(kWindow) && !m_queue.empty()) {
            m_inFlight.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
            sendDatagram(m_inFlight.back());
            ++m_sent;
        }
        // The timer starts only if it is not already running, so fresh sends do not postpone the
        // resend of older ones.
        if (!m_inFlight.empty() && !m_timer->isActive())
            m_timer->start(kResendMs);
        return;
    }
    // FP_CLOCK keeps at most one event in flight, and sends nothing while a retry pause is
    // pending.
    if (!m_inFlight.empty() || m_queue.empty() || m_retryPending)
        return;
    // With no socket or a dead one, pump dials first; the connected handler calls pump again.
    if (!m_tcp || m_tcp->state() == QAbstractSocket::UnconnectedState) {
        restartTcp();
        return;
    }
    // While the socket is still connecting, pump waits for the connected signal.
    if (m_tcp->state() != QAbstractSocket::ConnectedState)
        return;
    m_inFlight.push_back(std::move(m_queue.front()));
    m_queue.pop_front();
    m_tcp->write(encodeFrame(LiveEvents::toMap(m_inFlight.front())));
    ++m_sent;
    // The timer now bounds the wait for this event's reply. On timeout, resendOrRetry drops the
    // connection and the event goes again after the pause.
    m_timer->start(kReplyTimeoutMs);
}

// Each datagram names the oldest event still unacknowledged, so a host that never saw the first ones
// (lost on the way, or a host that has just started) waits for them instead of taking this one first.
void LiveEventPusher::sendDatagram(LiveEvents::Event e) {
    // With seq 5, 6 and 7 in flight, every datagram carries base 5. The old proof is cleared and a
    // new one is made over the whole message, base included, so a resend with a newer base still
    // proves correctly.
    e.base = m_inFlight.front().seq;
    e.proof.clear();
    QCborMap message = LiveEvents::toMap(e);
    message.insert(QLatin1String("proof"), LiveEvents::proofOf(message, key()));
    m_udp->writeDatagram(encodeFrame(message), m_target, m_targetPort);
}

Protocol::ProofKey LiveEventPusher::key() {
    // The key is cached only once proofKeyKept confirms it for this device and password.
    if (m_key)
        return *m_key;
    const ProofKey made = Protocol::proofKey(m_device, m_password);
    // A key that could not be made is asked for again next time.
    if (Protocol::proofKeyKept(m_device, QByteArray::number(m_password)))
        m_key = made;
    return made;
}

// Only the host it sends to answers, from the address and port it sends to, with the proof of its key:
// its session travels in clear, so anyone could name it.
void LiveEventPusher::onDatagrams() {
    bool progress = false;
    const ProofKey key = this->key();
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udp->receiveDatagram(65536);
        // Datagrams from any other address or port are ignored, and IPv4-mapped IPv6 senders
        // compare as IPv4.
        if (d.senderPort() != m_targetPort ||
            !d.senderAddress().isEqual(m_target, QHostAddress::ConvertV4MappedToIPv4))
            continue;
        FrameDecoder decoder;
        decoder.append(d.data());
        QCborMap frame;
        // Each datagram is decoded on its own; one without a complete frame is dropped rather than
        // buffered.
        if (decoder.next(frame) != FrameDecoder::Status::Frame)
            continue;
        // readAck checks the session and proof. The ack is cumulative: seq 7 with 5, 6, 7 and 8 in
        // flight clears 5, 6 and 7.
        const std::optional<qint64> seq = LiveEvents::readAck(frame, m_session, key);
        if (!seq)
            continue;
        while (!m_inFlight.empty() && m_inFlight.front().seq <= *seq) {
            const qint64 number = m_inFlight.front().seq;
            ++m_answered;
            m_inFlight.pop_front();
            progress = true;
            emit answeredEvent(number, true);
        }
    }
    // The resend timer is reset only on progress; pump then refills the window and restarts the
    // timer if events remain.
    if (progress) {
        m_timer->stop();
        pump();
    }
}

void LiveEventPusher::restartTcp() {
    if (m_tcp) {
        m_tcp->disconnect(this);
        m_tcp->abort();
        m_tcp->deleteLater();
    }
    // Each connection gets a fresh decoder, so bytes left from the old stream never join the new
    // one's frames.
    m_decoder.clear();
    m_tcp = new QTcpSocket(this);
    connect(m_tcp, &QTcpSocket::connected, this, [this] {
        m_tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        pump();
    });
    connect(m_tcp, &QTcpSocket::readyRead, this, &LiveEventPusher::onTcpReadable);
    connect(m_tcp, &QTcpSocket::errorOccurred, this, [this] { scheduleRetry(); });
    connect(m_tcp, &QTcpSocket::disconnected, this, [this] { scheduleRetry(); });
    m_tcp->connectToHost(m_target, m_targetPort);
    // The same timer bounds the connect attempt; if it fires first, resendOrRetry treats that as a
    // failure.
    m_timer->start(kReplyTimeoutMs);
}

void LiveEventPusher::scheduleRetry() {
    m_timer->stop();
    while (!m_inFlight.empty()) {
        m_queue.push_front(m_inFlight.back());
        m_inFlight.pop_back();
    }
    if (m_tcp) {
        m_tcp->disconnect(this);
        m_tcp->abort();
        m_tcp->deleteLater();
        m_tcp = nullptr;
    }
    // If a retry is already waiting, for example after a refusal, no second one is added.
    if (m_retryPending)
        return;
    m_retryPending = true;
    QTimer::singleShot(kRetryMs, this, [this] {
        m_retryPending = false;
        pump();
    });
}

void LiveEventPusher::onTcpReadable() {
    m_decoder.append(m_tcp->readAll());
    for (;;) {
        QCborMap frame;
        const FrameDecoder::Status status = m_decoder.next(frame);
        if (status == FrameDecoder::Status::NeedMore)
            return;
        // A corrupt stream cannot be resynchronised, so the connection is dropped and the event is
        // sent again after the pause.
        if (status == FrameDecoder::Status::Error) {
            scheduleRetry();
            return;
        }
        // Frames that are not replies, and replies that arrive with nothing in flight, are
        // skipped.
        if (m_inFlight.empty() || frame.value(Key::Op).toString() != LiveEvents::OpReply)
            continue;
        const LiveEvents::Event& e = m_inFlight.front();
        // A reply counts only if it names this event's serial and device and proves the event's
        // own proof under the key, so a stale reply to an earlier event is skipped.
        if (frame.value(QStringLiteral("serial")).toInteger() != e.serial ||
            frame.value(Key::Machine).toInteger() != e.device ||
            !LiveEvents::answerProves(frame, e.proof, key()))
            continue;
        const bool ok = frame.value(Key::Ok).toBool();
        // Not taken live: the record stays in the log for the download, and the next one goes.
        const bool left = !ok && frame.value(QStringLiteral("left")).toBool();
        const qint64 number = e.serial;
        m_timer->stop();
        if (!ok && !left) {
            // Refused: kept at the head of the queue and sent again after a pause.
            ++m_refused;
            m_queue.push_front(m_inFlight.front());
            m_inFlight.pop_front();
            emit answeredEvent(number, false);
            if (!m_retryPending) {
                m_retryPending = true;
                QTimer::singleShot(kRetryMs, this, [this] {
                    m_retryPending = false;
                    pump();
                });
            }
            continue;
        }
        // Both a taken event and one left for the download count as answered; answeredEvent
        // carries ok, so a left event reports false.
        ++m_answered;
        m_inFlight.pop_front();
        emit answeredEvent(number, ok);
        pump();
    }
}

void LiveEventPusher::resendOrRetry() {
    if (m_family == Family::FKAttend) {
        // FKAttend sends every in-flight datagram again with the current base, and the timer is
        // rearmed while any remain.
        for (const LiveEvents::Event& e : m_inFlight)
            sendDatagram(e);
        if (!m_inFlight.empty())
            m_timer->start(kResendMs);
        return;
    }
    // For FP_CLOCK, a reply or connect timeout is handled like a connection failure.
    scheduleRetry();
}
