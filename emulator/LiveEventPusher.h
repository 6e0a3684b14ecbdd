#pragma once

#include "Frame.h"
#include "LiveEvents.h"
#include "Messages.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <optional>

class QTcpSocket;
class QTimer;
class QUdpSocket;

// Pushes one emulated terminal's live events to the event server address, in order, as a terminal of its
// family does: FKAttend sends datagrams and sends again what stays unacknowledged; FP_CLOCK sends one event
// at a time over TCP and waits for its reply (dialling again and sending again after a timeout). An event
// is kept until the server acknowledges it: a refused one is sent again after a pause. One the server
// leaves for the download (not taken live) counts as answered: the terminal's log keeps every record.
// Lives on the emulator's thread; nothing blocks.
class LiveEventPusher : public QObject {
    Q_OBJECT
public:
    static constexpr int kWindow = 64;           // FKAttend datagrams in flight
    static constexpr int kResendMs = 300;        // FKAttend: send again after this silence
    static constexpr int kReplyTimeoutMs = 5000; // FP_CLOCK: wait for one reply
    static constexpr int kRetryMs = 500;         // dial again after a failure, send again after a refusal
    static constexpr int kMaxQueued = 1000000;   // beyond this the oldest waiting event is lost

    LiveEventPusher(Protocol::Family family, qint32 device, const QString& serialText, qint32 ownPort,
                    QObject* parent = nullptr);
    ~LiveEventPusher() override;

    void setTarget(const QHostAddress& address, quint16 port);
    bool hasTarget() const { return m_targetPort != 0; }
    // The terminal's communication password, which proves each event it pushes from now on.
    void setPassword(qint32 password) {
        m_password = password;
        m_key.reset();
    }

    // Queues one event; the family, device, port, numbering and proof are filled in here.
    void push(LiveEvents::Event event);
    void push(const Protocol::LogRecord& record);

    qint64 sent() const { return m_sent; }
    qint64 answered() const { return m_answered; }
    qint64 refused() const { return m_refused; }
    qint64 lost() const { return m_lost; }
    qint64 waiting() const { return qint64(m_queue.size() + m_inFlight.size()); }
    // FKAttend: this run's number, which every datagram carries in clear.
    qint64 session() const { return m_session; }

signals:
    // One event was answered (ok) or refused by the server; `number` is seq (FKAttend) or serial (FP_CLOCK).
    void answeredEvent(qint64 number, bool ok);

private:
    void pump();
    void sendDatagram(LiveEvents::Event e);
    void onDatagrams();
    void onTcpReadable();
    void resendOrRetry();
    void restartTcp();
    void scheduleRetry();
    Protocol::ProofKey key();

    Protocol::Family m_family;
    qint32 m_device;
    QString m_serialText;
    qint32 m_ownPort;
    qint32 m_password = 0;
    std::optional<Protocol::ProofKey> m_key; // looked up once, not for every datagram
    QHostAddress m_target;
    quint16 m_targetPort = 0;
    qint64 m_session;
    qint64 m_nextSeq = 1;
    qint32 m_nextSerial = 1;
    std::deque<LiveEvents::Event> m_queue;
    std::deque<LiveEvents::Event> m_inFlight;
    QUdpSocket* m_udp = nullptr;
    QTcpSocket* m_tcp = nullptr;
    Protocol::FrameDecoder m_decoder;
    QTimer* m_timer = nullptr;
    bool m_retryPending = false;
    qint64 m_sent = 0, m_answered = 0, m_refused = 0, m_lost = 0;
};
