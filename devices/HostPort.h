#pragma once

#include "Frame.h"
#include "LiveEvents.h"
#include "ProgramSettings.h"
#include "RegisteredSenders.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

// The program's host port: one listening service per port number, shared by the event servers and the
// P2S links. FKAttend-family events come as UDP datagrams; FP_CLOCK-family event sessions and P2S sessions
// come over TCP and are told apart by their first frame. It lives on the user-interface thread.
// An event is acknowledged only when the program settles it as stored; a terminal that sends it again
// meanwhile, or after a reconnect, is answered again but the event is raised once. Each read of the
// sockets handles a bounded number of events and then returns to the event loop.
// What TCP peers can make it hold is bounded: a capped number of connections, each holding at most one
// read chunk and one message, and closed when it sends no whole frame in time.
class HostPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = ProgramSettings::kDefaultHostPort;
    // The program's host port: `[devices] host_port` of portavo.ini (kDefaultPort when not set). The event
    // servers open it and every P2S link of the program waits on it.
    static int programPort();

    struct Peer {
        QString address;
        int port = 0;
    };
    // Names one raised event until it is settled.
    using Ticket = quint64;
    // What the program makes of one event of an admitted sender.
    enum class Verdict {
        Taken, // raised; acknowledged once it is settled as stored
        // The event itself is not taken live (a time ahead of this clock or none it takes, a negative enrol
        // number): it is answered so that its terminal goes on with the next, and stays in the terminal's
        // log, which the download reads.
        Left,
    };
    // Whether the event's sender is admitted (its machine registered with the family, the proof of its
    // password holding): the key that proved it, which then proves the answers to that sender; none when
    // it is not admitted. Asked of every event before anything of it is taken in: its session and numbers
    // travel in clear, so an event that fails changes nothing here and is not answered. A refused event's
    // terminal keeps it and sends it again.
    using Gate = std::function<std::optional<Protocol::ProofKey>(const LiveEvents::Event&, const Peer&)>;
    // Judges one event of an admitted sender that is new in its order, and raises it when taken.
    using Sink = std::function<Verdict(const LiveEvents::Event&, const Peer&, Ticket)>;
    static constexpr int kEventsPerRead = 256;
    static constexpr qsizetype kReadChunkBytes = 16 * 1024; // bytes taken from one connection at a time

    struct Limits {
        int connections = 256; // open TCP connections (parked P2S sessions not counted)
        int connectionsPerAddress = 32;
        qint64 firstFrameMs = 10000; // a connection must send a whole first frame within this
        qint64 idleMs = 120000;      // an event session that sends no whole frame for this long is closed
        // A parked P2S session quiet for this long is pinged, and closed when it leaves the ping unanswered
        // as long: a silent dial-in frees its machine's slot.
        qint64 p2sKeepAliveMs = 30000;
    };

    // The service listening on `port` at `address` (empty: every interface), shared while anyone holds
    // it; null when the port cannot be opened. Once open, the port's service is shared whatever address
    // a later caller names.
    static std::shared_ptr<HostPort> acquire(int port, const QString& address = {}, QString* error = nullptr);
    ~HostPort() override;

    int port() const { return m_port; }
    // Tests shorten the deadlines and lower the caps.
    void setLimits(const Limits& limits);

    // The event servers install a gate and a sink per family while they listen. False when another
    // sink of the family is installed.
    bool setSink(Protocol::Family family, Gate gate, Sink sink, const void* owner);
    // Gives up every unsettled event of the family.
    void clearSink(Protocol::Family family, const void* owner);

    // Answers a waiting FP_CLOCK event; false when no event of that device and number waits.
    bool sendEventReply(qint32 serial, qint32 device, qint32 enroll, qint32 result);
    // The program stored the event (its terminal is acknowledged now) or gave it up (nothing is
    // acknowledged, and the terminal's next sending of it is raised as new).
    void settle(Ticket ticket, bool stored);

    // P2S: waits up to timeoutMs for machine `machine` to dial in (processing events meanwhile) and hands
    // over its connection, never between a ping and its answer; null on timeout.
    std::unique_ptr<QTcpSocket> takeP2SSession(qint32 machine, int timeoutMs);
    bool hasP2SSession(qint32 machine) const { return m_parked.contains(machine); }
    void setP2SCheck(SenderCheck check) { m_p2sCheck = std::move(check); }

    // What an event says, so a new event that reuses a number (a terminal restarted) is told apart from a
    // repeat.
    static quint64 contentOf(const LiveEvents::Event& event);

    int connectionCount() const { return int(m_connections.size()); }
    qint64 malformedCount() const { return m_malformed; }
    qint64 refusedP2SCount() const { return m_refusedP2S; }

signals:
    // A session of the machine is parked and may be taken now.
    void p2sParked(qint32 machine);

private:
    struct Connection;
    // A welcomed P2S session waiting for its link; it only answers pings.
    struct Parked {
        QTcpSocket* socket = nullptr;
        Protocol::FrameDecoder decoder = LiveEvents::messageDecoder();
        qint64 aliveMs = 0; // the welcome, or the last answer to a ping
        qint64 pingMs = 0;  // when the ping that waits for its answer went out; 0: none waits
    };
    struct Sender {
        qint64 next = 0;   // next FKAttend number expected in order
        qint64 stored = 0; // highest number settled as stored: what the acknowledgement says
        qint64 lastSeenMs = 0;
        // Where its answers go: moved only by a proven event new in its order, never by a repeat, which
        // anyone who captured it can send again from elsewhere.
        QHostAddress address;
        quint16 port = 0;
        QHostAddress local; // the host's address it sends to, which its answers come from
        qint64 session = 0;
        Protocol::ProofKey key = {}; // the key that proved its events: it proves their answers
        QSet<qint64> left = {};      // events left for the download behind others not yet settled
        bool ackOwed = false;        // its acknowledgement goes out once the event loop turns
        // Events taken and not yet settled.
        bool inFlight() const { return next > stored + 1; }
    };
    struct Raised {
        Protocol::Family family;
        QString sender; // FKAttend
        qint64 seq = 0;
        quint64 key = 0; // FP_CLOCK: device and serial
        qint32 enroll = 0;
        quint64 content = 0;
        Protocol::ProofKey proofKey = {}; // FP_CLOCK: the key that proved the event, and its proof
        QByteArray eventProof = {};
    };

    explicit HostPort(int port);
    bool listen(const QString& address, QString* error);
    bool admit(const QString& address);
    void onNewConnection();
    void onReadable(Connection* c);
    void onDatagrams();
    void handleFrame(Connection* c, const QCborMap& frame);
    void welcome(Connection* c, const QCborMap& answer);
    void onParkedReadable(qint32 machine);
    void unpark(qint32 machine);
    std::optional<Protocol::ProofKey> admits(Protocol::Family family, const LiveEvents::Event& event,
                                             const Peer& peer) const;
    void handleEvent(Connection* c, const LiveEvents::Event& event, const Peer& peer,
                     const Protocol::ProofKey& key);
    // Tells the sender how far its order is taken, at the address given, from the host's address `from`
    // (null: the system's choice).
    void acknowledge(const Sender& sender, const QHostAddress& to, quint16 port, const QHostAddress& from);
    // Sends the answer of a raised FP_CLOCK event to the connections that wait for it.
    void answerFp(quint64 key, Ticket ticket, const QCborMap& answer);
    void rememberAnswered(quint64 key, quint64 content, bool left = false);
    // Settles what is stored or left of a sender in order, and acknowledges it once the event loop turns.
    void advance(const QString& senderKey, Sender& sender);
    void sendOwedAcknowledgements();
    void continueLater(const std::function<void()>& step);
    void makeRoomForSenders(const QString& keep);
    void dropConnection(Connection* c, bool malformed);
    void sweep();
    Connection* find(QTcpSocket* socket);

    int m_port;
    QTcpServer* m_tcp = nullptr;
    QUdpSocket* m_udp = nullptr;
    QTimer* m_sweep = nullptr;
    std::list<std::unique_ptr<Connection>> m_connections;
    QHash<qint32, Parked> m_parked;
    QHash<QString, Sender> m_senders;
    QStringList m_acksOwed; // senders whose acknowledgement waits for the event loop
    QHash<Ticket, Raised> m_raised;
    QHash<quint64, Ticket> m_fpRaised; // device and serial of each raised, unsettled FP_CLOCK event (newest)
    struct Answered {
        quint64 content = 0;
        bool left = false;
    };
    QHash<quint64, Answered> m_fpAnswered; // recently answered FP_CLOCK events, their contents and answers
    std::deque<quint64> m_fpAnsweredOrder;
    Ticket m_nextTicket = 1;
    bool m_datagramsScheduled = false;
    Gate m_gates[3];
    Sink m_sinks[3];
    const void* m_owners[3] = {};
    SenderCheck m_p2sCheck = RegisteredSenders::find;
    Limits m_limits;
    qint64 m_malformed = 0;
    qint64 m_refusedP2S = 0;
};
