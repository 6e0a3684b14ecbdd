#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Keeps the window's thread from waiting without bound on a PostgreSQL server that stopped answering.
// A statement whose connection carried no bytes either way for a few seconds (by its socket's own counts),
// or less than a floor over the last ten, has the server asked on a connection of its own (TCP connect,
// startup, one statement) at the address and port its socket is connected to: a host list, or a name that
// balances between servers, would send the question elsewhere. When that gets no answer either, the
// statement's socket is shut, so the statement returns with an error instead of waiting for the server.
// When it answers, the statement's own session is looked at too: one that runs nothing while the program
// still waits lost the request or its answer on the way (a firewall or proxy that dropped that one
// connection), and the statement is cut the same way. A slow link moves bytes and is never asked about;
// long work on a server that answers is never cut. After a lost connection, the same question is asked in
// the background until the server answers (where the connection was, every half second, and the configured
// hosts walked beside it with libpq's connect_timeout for each address), so the window's thread opens a
// connection only to a server known to answer, trying first where it answered.
namespace ServerWatch {

// How long a statement runs before the server is asked, and how long that question waits for its answer.
constexpr int kAnswerBoundMs = 2000;
constexpr int kProbeTimeoutMs = 3000;
// How long the first statement after a lost connection waits to hear whether the server answers.
constexpr int kFirstProbeWaitMs = 2000;
// A request the socket handed on at once (to a tunnel or port forward) may still be on its way at this
// pace, below the slowest links of sites: its link may carry nothing for the time its size needs at it, up
// to the ceiling: a larger request is waited for only through a tunnel that passes it within that.
constexpr int kSlowLinkBytesPerSecond = 8 * 1024;
constexpr int kRequestCeilingMs = 30000;
// A link carries a statement only while it moves this many bytes over this long, 26 bytes a second, far
// below the slowest site link (8 KB/s) and far above a broken path that passes a byte now and then; below
// it, the server is asked as for a silent link. Once the answer has begun, the span runs from when the link
// took the request, whatever its size, or from the last look before the answer when the server worked in
// silence until then, and counts only what the server brought.
constexpr int kFloorBytes = 256;
constexpr int kFloorWindowMs = 10000;
// How long the statement's session has run nothing before the answer is taken as lost: room for an answer
// on its way when the session was looked at.
constexpr int kIdleSessionMs = 1000;

// The server asked: libpq's connection keywords and their values. An empty list stops all asking.
void setServer(const QStringList& keywords, const QStringList& values);

// What asking the server found.
struct Answer {
    // The server answered within the time, if only to refuse the connection (too many connections, cannot
    // connect now, authentication): it is alive. A refused or reset TCP connect, or silence, is no answer.
    bool heard = false;
    // Why no session of its own ran the question; empty when one did.
    QString failure;
    // The session asked about, when the question ran: Unknown where the server does not say (a pooler
    // between, whose process ids are not the server's; a role that may not see it; activity not tracked).
    // Sends: it runs, but waits for the link to take its answer.
    enum class Session { Unknown, Runs, Sends, Idle, Gone };
    Session session = Session::Unknown;
    // Idle: for how long it has run nothing, by the server's clock.
    qint64 idleMs = 0;
};

// Asks the server on a connection of its own (TCP connect, startup, one statement) within timeoutMs; when
// `backend` is not 0, the statement also reads what the session of that server process runs. The connect
// tries one address: the keywords name a single host (or hostaddr).
Answer probe(const QStringList& keywords, const QStringList& values, int timeoutMs, int backend = 0);

// What the program does while a statement is watched.
enum class Client {
    // It waits for the server's answer throughout.
    Waits,
    // It works on rows read between its reads (a report laid out and printed as it reads): its session
    // may rightly run nothing meanwhile.
    WorksBetweenReads,
};

// While it lives, a statement runs on the libpq connection `pgconn` (nothing is watched when null).
class Statement {
public:
    explicit Statement(void* pgconn, Client client = Client::Waits);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Why the statement was cut; empty when it was not.
    QString cutBecause() const;

private:
    std::uint64_t m_serial = 0;
};

// After a lost connection: whether a new one may be opened now. True when the server answered a question
// just now; false with the reason while it does not answer or its answer is not in yet, and it is asked
// again in the background meanwhile. Waits at most kFirstProbeWaitMs, and only when nothing is known yet.
// `at`, when given, is where the server last answered (host, hostaddr and port, as libpq names them), for
// the new connection to try first; empty before any answer.
bool reachable(QString* reason, QStringList* at = nullptr);

} // namespace ServerWatch
