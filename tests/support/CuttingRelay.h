#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on loopback between the program and a server that can be told to cut the link at one
// statement: the link a client message containing a given text passes through is cut, either after the
// server has answered it (the answer dropped: the client cannot tell whether it ran) or before the message
// reaches the server. Each order serves one cut; connections made afterwards pass untouched. It also counts
// the client messages that hold a given text, so a test sees how often the program asked the server.
class CuttingRelay {
public:
    CuttingRelay(const QString& serverHost, int serverPort);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    int port() const { return m_port; }
    void cutAfterAnswer(const QByteArray& text);
    void cutBeforeSending(const QByteArray& text);
    // The link goes silent once the message has reached the server, as one that dies without closing: from
    // then on nothing passes it either way, and connections made meanwhile are taken but never answered,
    // until heal(). The silent link itself stays so (the server's session lives on) until the relay ends,
    // or until `rescueMs` have passed, when it is closed, so a client waiting on it forever still ends.
    void silenceAfterSending(const QByteArray& text, int rescueMs);
    // Only the link the message passes goes silent, from that message on, the message passed to the server
    // or not (its answer lost, or the request): connections made meanwhile pass, as through a firewall or
    // proxy that dropped one connection. The link ends when the server ends its session, or after
    // `rescueMs`.
    void silenceLinkAt(const QByteArray& text, bool passIt, int rescueMs);
    // Connections made from now on are taken but never answered, until heal(); the links open pass on.
    void silenceNewLinks();
    void heal();
    // Every link carries at most this many bytes a second each way from now on (0: as fast as they come),
    // taking what either end sends at once, as a tunnel with a buffer on a slow line; for `forMs` only,
    // when it is not 0.
    void limitRate(int bytesPerSecond, int forMs = 0);
    // For `forMs` from now, the links open now pass what the server sends one byte each `periodMs`, as a
    // broken path that barely moves, taking no more from the server while they hold some; what the client
    // sends passes as before, and so do later links.
    void trickle(int periodMs, int forMs);
    int cuts() const { return m_cuts; }
    // Counts from now on the client messages holding `text`.
    void count(const QByteArray& text);
    int counted() const { return m_counted; }

private:
    enum class Cut { None, AfterAnswer, BeforeSending, Silence, LinkSilentAfter, LinkSilentBefore };
    void relay(int client, int server);
    // Reads and drops what either end sends, until the relay ends or the rescue time passed.
    void drop(int client, int server, int rescueMs);
    // The order, taken by the link whose client message holds its text.
    Cut take(const QByteArray& before, const QByteArray& fresh);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_cuts{0};
    std::atomic<int> m_counted{0};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_rate{0};
    // When the rate's limit ends, as the steady clock's counts; 0: when it is changed.
    std::atomic<std::int64_t> m_rateUntil{0};
    std::atomic<int> m_trickleMs{0};
    // When the trickle was ordered and when it ends, as the steady clock's counts.
    std::atomic<std::int64_t> m_trickleFrom{0}, m_trickleUntil{0};
    int m_rescueMs = 0;
    QByteArray m_counting;
    std::mutex m_lock;
    Cut m_cut = Cut::None;
    QByteArray m_text;
    std::thread m_acceptor;
    std::vector<std::thread> m_links;
};

// Opens the program's PostgreSQL connection (the test site's, from portavo.ini) again through a new relay,
// which lives until the next call. `host` names the relay's address, or a list of addresses ending in it.
CuttingRelay& RelayProgramConnection(const QString& host = QStringLiteral("127.0.0.1"));

// Whether a statement runs on the program's connection within `ms`, tried again and again as an operator
// would (the connection is opened again once the server is known to answer).
bool StatementRunsWithin(qint64 ms);
