#include "ServerWatch.h"

#include <QByteArray>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <libpq-fe.h>
#include <linux/tcp.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace ServerWatch {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While the server does not answer after a lost connection, it is asked again after this pause.
constexpr int kAskAgainMs = 500;
// An answer older than this is asked for again before a connection is opened on it.
constexpr int kAnswerFreshMs = 2000;
// A statement still running this soon is looked at once, without asking: that dates when the link took its
// request, before an answer may have come.
constexpr int kFirstLookMs = 250;

// Waits until the socket can be read (or written); false when the deadline passed first.
bool waitFor(int fd, bool read, Clock::time_point deadline) {
    pollfd p{fd, short(read ? POLLIN : POLLOUT), 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        const int n = ::poll(&p, 1, int(left));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true; // libpq reports the socket's own error
    }
}

QString messageOf(const char* text) {
    return QString::fromUtf8(text).trimmed();
}

// The session of the probe's row: its process found, its state, for how long it has been in it, and what
// it waits on. Only the idle states run nothing; a statement waiting on a lock or on the client is active.
Answer::Session sessionOf(const PGresult* r, qint64* idleMs) {
    if (qstrcmp(PQgetvalue(r, 0, 1), "t") != 0)
        return Answer::Session::Gone;
    const QByteArray state = PQgetvalue(r, 0, 2);
    if (PQgetisnull(r, 0, 2) || PQgetisnull(r, 0, 3) || state == "disabled")
        return Answer::Session::Unknown;
    if (!state.startsWith("idle"))
        return qstrcmp(PQgetvalue(r, 0, 4), "ClientWrite") == 0 ? Answer::Session::Sends
                                                                : Answer::Session::Runs;
    *idleMs = qint64(std::atof(PQgetvalue(r, 0, 3)));
    return Answer::Session::Idle;
}

// What the socket counted of the bytes that crossed its link; not known where it does not say (a Unix
// socket: no link between to be slow).
struct Traffic {
    bool known = false;
    std::uint64_t received = 0, acked = 0, sent = 0, resent = 0;
    std::uint32_t notSent = 0;
    // How long ago data last came, and an acknowledgement: a keepalive's refreshes it without bytes.
    milliseconds sinceData{0}, sinceAck{0};
};

Traffic trafficOf(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    Traffic t;
    // An older kernel fills less of it.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans)
        return t;
    t.known = true;
    t.received = info.tcpi_bytes_received;
    t.acked = info.tcpi_bytes_acked;
    t.sent = info.tcpi_bytes_sent;
    t.resent = info.tcpi_bytes_retrans;
    t.notSent = info.tcpi_notsent_bytes;
    t.sinceData = milliseconds(info.tcpi_last_data_recv);
    t.sinceAck = milliseconds(info.tcpi_last_ack_recv);
    return t;
}

// Bytes that crossed the link either way, each counted once.
std::uint64_t movedBytes(const Traffic& t) {
    return t.received + t.acked;
}

// Bytes the program handed to the socket and the socket sent, each counted once however often it resent it.
std::uint64_t sentOnce(const Traffic& t) {
    return t.sent - t.resent;
}

struct Armed {
    std::uint64_t serial = 0;
    int fd = -1;
    // The server process of the statement's session; 0 where its session is not looked at.
    int backend = 0;
    // Where the statement's socket is connected: host, hostaddr and port, as libpq names them.
    QStringList at;
    Clock::time_point askAt;
    QString cut;
    // The socket's counts at the last look, the bytes sent and acknowledged at the start, and when bytes last
    // moved either way, and when the link last took the program's, as far as they tell (the start, at first).
    Traffic seen;
    std::uint64_t sentBefore = 0, ackedBefore = 0;
    Clock::time_point movedAt, takenAt;
    // The span the floor is judged over: its start, and the bytes moved, and received, by then; whether it
    // was started again when the request had gone. The last look that found none of the server's answer
    // yet: it began after that.
    Clock::time_point spanFrom, answerNotYet;
    std::uint64_t spanBytes = 0, spanReceived = 0;
    bool spanAfterRequest = false;
    // What the link carried over that span when that was below the floor; empty while it was not.
    QString slow;
};

// Takes what moved on the statement's socket since the last look. Only the counts tell that bytes moved;
// the times date a movement they showed.
void look(Armed& a) {
    const Traffic t = a.seen.known ? trafficOf(a.fd) : Traffic{};
    if (!t.known)
        return;
    const auto now = Clock::now();
    if (t.received != a.seen.received)
        a.movedAt = std::max(a.movedAt, now - t.sinceData);
    if (t.acked != a.seen.acked) {
        a.movedAt = std::max(a.movedAt, now - t.sinceAck);
        a.takenAt = std::max(a.takenAt, now - t.sinceAck);
    }
    a.seen = t;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Until when the statement's link carries it: the bound after bytes last moved, or more for a long request,
// which a tunnel or port forward may have taken at once to pass it on at a slow link's pace while the
// server's session waits for its end (up to the ceiling). Past that request's time after the link took it,
// the link carries it only while it moved the floor's bytes over the span judged (ten seconds or a little
// more): a byte now and then does not. A time not after `now` when it does not carry it.
Clock::time_point carriedUntil(Armed& a, Clock::time_point now) {
    const std::uint64_t request = a.seen.known ? sentOnce(a.seen) - a.sentBefore + a.seen.notSent : 0;
    const auto requestTime =
        std::min(milliseconds(request * 1000 / kSlowLinkBytesPerSecond), milliseconds(kRequestCeilingMs));
    const auto until = a.movedAt + std::max(milliseconds(kAnswerBoundMs), requestTime);
    // A request the link took at once (a tunnel) tells nothing of the pace the answer comes at: once the
    // link has taken all of it and the server's answer has begun, the span starts when it was taken and
    // holds only what the server brought. A request still going counts as the link's pace. The server's
    // work before its answer began is no time of the link's either: what was judged over it is dropped.
    if (a.seen.known && !a.spanAfterRequest && a.seen.received > a.spanReceived && a.seen.notSent == 0 &&
        a.seen.acked - a.ackedBefore >= sentOnce(a.seen) - a.sentBefore) {
        a.spanAfterRequest = true;
        a.spanFrom = std::max({a.spanFrom, a.takenAt, a.answerNotYet});
        a.spanBytes = a.spanReceived + a.seen.acked;
        a.slow.clear();
    }
    if (!a.spanAfterRequest && a.seen.received == a.spanReceived)
        a.answerNotYet = now;
    if (!a.seen.known || now < a.takenAt + requestTime || now - a.spanFrom < milliseconds(kFloorWindowMs))
        return until;
    // Judged at the floor's rate over the span measured: one that ran past the window (the server asked
    // meanwhile, over the same slow link) holds more bytes at the same pace.
    const std::uint64_t moved = movedBytes(a.seen) - a.spanBytes;
    const auto spanMs = std::uint64_t(std::chrono::duration_cast<milliseconds>(now - a.spanFrom).count());
    if (moved * kFloorWindowMs < std::uint64_t(kFloorBytes) * spanMs) {
        // What came from the server: the program's own request, acknowledged, carried no answer.
        const std::uint64_t brought = a.seen.received - a.spanReceived;
        const double span = seconds(now - a.spanFrom);
        a.slow = QStringLiteral("brought %1 bytes in the last %2 seconds (%3 bytes a second)")
                     .arg(brought)
                     .arg(span, 0, 'f', 1)
                     .arg(double(brought) / span, 0, 'f', 1);
        return now;
    }
    a.spanFrom = now;
    a.spanBytes = movedBytes(a.seen);
    a.spanReceived = a.seen.received;
    a.slow.clear();
    return until;
}

// The start of a cut's reason, as the operator reads it.
QString closedAfterSilence(const Armed& a) {
    if (!a.slow.isEmpty())
        return QStringLiteral("the connection %1 and was closed").arg(a.slow);
    return QStringLiteral("the connection carried nothing for %1 seconds and was closed")
        .arg(seconds(Clock::now() - a.movedAt), 0, 'f', 1);
}

// The question's keywords aimed at one server: `at` holds host, hostaddr and port as libpq reports them of
// a connection, in place of the configured host list and port.
void aimAt(const QStringList& at, QStringList* keywords, QStringList* values) {
    static const QStringList where{"host", "hostaddr", "port"};
    QStringList k, v;
    for (int i = 0; i < keywords->size(); ++i)
        if (!where.contains(keywords->at(i))) {
            k << keywords->at(i);
            v << values->value(i);
        }
    for (int i = 0; i < where.size(); ++i)
        if (!at.value(i).isEmpty()) {
            k << where[i];
            v << at[i];
        }
    *keywords = k;
    *values = v;
}

// Asks the configured servers as the program's own connection reaches them: libpq tries each address of
// the host list in turn, each within the connect timeout among the keywords. `at` is where it answered.
Answer probeHosts(const QStringList& keywords, const QStringList& values, int timeoutMs, QStringList* at);

// Whether bytes wait to be read on the socket: an answer that came, which the program is about to read.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

enum class Lost { No, Asking, Answered };

class Watcher {
public:
    ~Watcher() {
        {
            std::lock_guard l(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_walk.joinable())
            m_walk.join();
    }

    void setServer(const QStringList& keywords, const QStringList& values) {
        std::thread ended, walked;
        {
            std::lock_guard l(m_mutex);
            m_keywords = keywords;
            m_values = values;
            ++m_server;
            m_lost = Lost::No;
            m_reason.clear();
            m_conn = nullptr;
            m_connAt.clear();
            m_heardAt.clear();
            if (keywords.isEmpty() && m_thread.joinable()) {
                m_stop = true;
                ended = std::move(m_thread);
                walked = std::move(m_walk);
            } else if (!keywords.isEmpty() && !m_thread.joinable()) {
                m_stop = false;
                m_thread = std::thread([this] { loop(); });
            }
            m_wake.notify_all();
        }
        // Ended with its server, not at the process's exit: by then libpq's TLS library has ended and no
        // longer frees what the thread kept of its own.
        if (ended.joinable())
            ended.join();
        if (walked.joinable())
            walked.join();
    }

    std::uint64_t arm(PGconn* c, bool session) {
        const int fd = PQsocket(c);
        const Traffic traffic = fd < 0 ? Traffic{} : trafficOf(fd);
        const auto now = Clock::now();
        std::lock_guard l(m_mutex);
        if (m_keywords.isEmpty() || fd < 0)
            return 0;
        const int backend = PQbackendPID(c);
        // Read once for each session: they stay as they are for the connection's life.
        if (c != m_conn || backend != m_connBackend) {
            m_conn = c;
            m_connBackend = backend;
            m_connAt = {QString::fromUtf8(PQhost(c)), QString::fromUtf8(PQhostaddr(c)),
                        QString::fromUtf8(PQport(c))};
        }
        Armed a;
        a.serial = ++m_serials;
        a.fd = fd;
        a.backend = session ? backend : 0;
        a.at = m_connAt;
        a.askAt = now + milliseconds(kFirstLookMs);
        a.seen = traffic;
        a.sentBefore = sentOnce(traffic);
        a.ackedBefore = traffic.acked;
        a.movedAt = a.takenAt = a.spanFrom = a.answerNotYet = now;
        a.spanBytes = movedBytes(traffic);
        a.spanReceived = traffic.received;
        m_armed.push_back(std::move(a));
        // Woken only when it would sleep past the time this statement's server may be asked: a wake for every
        // statement cost the statement a switch to the watching thread and back. The first look comes when
        // it wakes, then.
        if (now + milliseconds(kAnswerBoundMs) < m_sleepsUntil)
            m_wake.notify_all();
        return m_armed.back().serial;
    }

    // The statement's own entry: statements end in the reverse order of their start.
    QString disarm(std::uint64_t serial) {
        std::lock_guard l(m_mutex);
        QString cut;
        const auto it =
            std::find_if(m_armed.begin(), m_armed.end(), [&](const Armed& a) { return a.serial == serial; });
        if (it != m_armed.end()) {
            cut = it->cut;
            m_armed.erase(it);
        }
        return cut;
    }

    QString cutBecause(std::uint64_t serial) {
        std::lock_guard l(m_mutex);
        for (const Armed& a : m_armed)
            if (a.serial == serial)
                return a.cut;
        return QString();
    }

    bool reachable(QString* reason, QStringList* at) {
        std::unique_lock l(m_mutex);
        if (at)
            *at = m_heardAt;
        if (m_lost == Lost::Answered && Clock::now() - m_answeredAt < milliseconds(kAnswerFreshMs)) {
            m_lost = Lost::No;
            return true;
        }
        if (m_lost != Lost::Asking) {
            startAsking(QString());
            const std::uint64_t before = m_answers;
            m_wake.wait_for(l, milliseconds(kFirstProbeWaitMs),
                            [&] { return m_answers != before || m_stop; });
            if (m_lost == Lost::Answered) {
                if (at)
                    *at = m_heardAt;
                m_lost = Lost::No;
                return true;
            }
        }
        *reason = m_reason.isEmpty() ? QStringLiteral("the server did not answer in time.") : m_reason;
        return false;
    }

private:
    // Takes what moved on the statement's link; while that carries it, it is looked at again once it may
    // no longer.
    static bool carried(Armed& a) {
        look(a);
        const auto now = Clock::now();
        const auto until = carriedUntil(a, now);
        if (until <= now)
            return false;
        a.askAt = until;
        return true;
    }

    void startAsking(const QString& reason) {
        m_lost = Lost::Asking;
        m_reason = reason;
        m_askAt = Clock::now();
        m_wake.notify_all();
    }

    void loop() {
        std::unique_lock l(m_mutex);
        while (!m_stop) {
            const auto now = Clock::now();
            // Only the innermost statement runs; the ones around it wait on it.
            Armed* due = m_armed.empty() || m_armed.back().askAt > now ? nullptr : &m_armed.back();
            const bool ask = m_lost == Lost::Asking && m_askAt <= now;
            if (!due && !ask) {
                Clock::time_point wake = Clock::time_point::max();
                if (!m_armed.empty())
                    wake = m_armed.back().askAt;
                if (m_lost == Lost::Asking)
                    wake = std::min(wake, m_askAt);
                m_sleepsUntil = wake;
                if (wake == Clock::time_point::max())
                    m_wake.wait(l);
                else
                    m_wake.wait_until(l, wake);
                m_sleepsUntil = Clock::time_point::min();
                continue;
            }
            // While bytes move on its link, the statement is carried, and the server is not asked.
            if (due && carried(*due))
                continue;
            const std::uint64_t statement = due ? due->serial : 0;
            const int backend = due ? due->backend : 0;
            const std::uint64_t server = m_server;
            const QStringList keywords = m_keywords, values = m_values;
            // The statement's own server, or, after a loss, first the one the connection was on.
            const QStringList at = due ? due->at : m_connAt;
            l.unlock();
            Answer answer;
            if (!at.isEmpty()) {
                QStringList atKeywords = keywords, atValues = values;
                aimAt(at, &atKeywords, &atValues);
                answer = probe(atKeywords, atValues, kProbeTimeoutMs, backend);
            }
            l.lock();
            if (server != m_server)
                continue;
            // The host list is walked on a thread of its own, as each address may take the connect timeout;
            // where the connection was is asked again meanwhile, so a server back there does not wait
            // behind a dead address.
            if (!statement && (at.isEmpty() || !answer.failure.isEmpty()))
                walkHosts();
            if (!statement && at.isEmpty()) {
                m_askAt = Clock::time_point::max();
                continue;
            }
            if (statement) {
                const auto it = std::find_if(m_armed.begin(), m_armed.end(),
                                             [&](const Armed& a) { return a.serial == statement; });
                if (it == m_armed.end())
                    continue;
                // Bytes that moved while the server was asked: the link carries the statement after all.
                if (carried(*it))
                    continue;
                // A server that answered, refusal or not, is working: the statement runs on, unless its own
                // session runs nothing while the program, after that was read, still waits for its answer,
                // or it waits to send its answer over a link below the floor, which would take it for ever.
                if (answer.heard) {
                    const bool idle = answer.session == Answer::Session::Idle;
                    const bool sendsOnSlowLink =
                        answer.session == Answer::Session::Sends && !it->slow.isEmpty();
                    const bool lostOnItsWay = ((answer.session == Answer::Session::Gone ||
                                                (idle && answer.idleMs >= kIdleSessionMs)) &&
                                               !readable(it->fd)) ||
                                              sendsOnSlowLink;
                    if (!lostOnItsWay) {
                        // An answer on its way has the little time left to come before the session is
                        // looked at again.
                        const qint64 wait = idle && answer.idleMs < kIdleSessionMs
                                                ? std::max<qint64>(kIdleSessionMs - answer.idleMs, 100)
                                                : kAnswerBoundMs;
                        it->askAt = Clock::now() + milliseconds(wait);
                        continue;
                    }
                    ::shutdown(it->fd, SHUT_RDWR);
                    it->cut = closedAfterSilence(*it) +
                              (answer.session == Answer::Session::Gone
                                   ? QStringLiteral(": the server no longer runs its session.")
                               : sendsOnSlowLink
                                   ? QStringLiteral(": the server answers, but its session waits for the "
                                                    "link to take its answer.")
                               : !it->slow.isEmpty()
                                   ? QStringLiteral(": the server answers, and its session sent its answer, "
                                                    "which the link brings too slowly.")
                                   : QStringLiteral(": the server answers, but its session had run "
                                                    "nothing for %1 seconds while its answer was awaited.")
                                         .arg(answer.idleMs / 1000.0, 0, 'f', 1));
                    it->askAt = Clock::time_point::max();
                    // The question's own session ran: a connection may be opened again at once.
                    ++m_answers;
                    m_lost = Lost::Answered;
                    m_answeredAt = Clock::now();
                    m_heardAt = at;
                    m_wake.notify_all();
                    continue;
                }
                // Still running under the lock, so the socket is still the statement's own.
                ::shutdown(it->fd, SHUT_RDWR);
                it->cut = closedAfterSilence(*it) +
                          QStringLiteral(", as the server did not answer a new one either: ") +
                          answer.failure;
                it->askAt = Clock::time_point::max();
                startAsking(answer.failure);
                m_askAt = Clock::now() + milliseconds(kAskAgainMs);
                continue;
            }
            takeAnswer(answer, at);
        }
    }

    // The answer to the question after a loss, asked at `at`; under the lock. A connection is opened again
    // only on a server that took the question's: one that refuses connections would refuse it too, and its
    // reason is the operator's.
    void takeAnswer(const Answer& answer, const QStringList& at) {
        ++m_answers;
        if (answer.failure.isEmpty()) {
            m_lost = Lost::Answered;
            m_answeredAt = Clock::now();
            m_heardAt = at;
        } else {
            m_reason = answer.failure;
            m_askAt = Clock::now() + milliseconds(kAskAgainMs);
        }
        m_wake.notify_all();
    }

    // Starts a walk of the host list on a thread of its own, unless one runs. Under the lock.
    void walkHosts() {
        if (m_walking)
            return;
        if (m_walk.joinable())
            m_walk.join(); // done: it said so under the lock
        m_walking = true;
        m_walk = std::thread([this, keywords = m_keywords, values = m_values, server = m_server] {
            QStringList at;
            const Answer answer = probeHosts(keywords, values, kProbeTimeoutMs, &at);
            std::lock_guard l(m_mutex);
            m_walking = false;
            if (server == m_server && m_lost == Lost::Asking)
                takeAnswer(answer, at);
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    // The walk of the host list after a loss, and whether it runs.
    std::thread m_walk;
    bool m_walking = false;
    // Where the server last answered the question: host, hostaddr and port.
    QStringList m_heardAt;
    bool m_stop = false;
    QStringList m_keywords, m_values;
    std::uint64_t m_server = 0;
    // The program's connection as last seen by a statement, and where it is connected.
    PGconn* m_conn = nullptr;
    int m_connBackend = 0;
    QStringList m_connAt;
    std::uint64_t m_serials = 0;
    std::vector<Armed> m_armed;
    // Until when the watching thread sleeps; the least time while it looks at the statements.
    Clock::time_point m_sleepsUntil = Clock::time_point::min();
    Lost m_lost = Lost::No;
    QString m_reason;
    Clock::time_point m_askAt;
    Clock::time_point m_answeredAt;
    std::uint64_t m_answers = 0;
};

Watcher& watcher() {
    static Watcher w;
    return w;
}

} // namespace

void setServer(const QStringList& keywords, const QStringList& values) {
    watcher().setServer(keywords, values);
}

namespace {

// libpq's keyword and value arrays, each ended by a null, for as long as it lives.
class Params {
public:
    Params(const QStringList& keywords, const QStringList& values) {
        for (int i = 0; i < keywords.size(); ++i) {
            m_texts.push_back(keywords[i].toUtf8());
            m_texts.push_back(values.value(i).toUtf8());
        }
        for (size_t i = 0; i < m_texts.size(); i += 2) {
            m_keys.push_back(m_texts[i].constData());
            m_values.push_back(m_texts[i + 1].constData());
        }
        m_keys.push_back(nullptr);
        m_values.push_back(nullptr);
    }
    const char* const* keys() const { return m_keys.data(); }
    const char* const* values() const { return m_values.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<const char*> m_keys, m_values;
};

QString lateAnswer(int timeoutMs) {
    return QStringLiteral("the server did not answer within %1 seconds.").arg(timeoutMs / 1000.0);
}

// Runs the question on the connection `c`, open, by the deadline.
Answer ask(PGconn* c, Clock::time_point deadline, int timeoutMs, int backend) {
    const Answer late{false, lateAnswer(timeoutMs)};
    // The startup is answered by the postmaster's child; a statement shows the server works. The session
    // asked about is read in the same statement; its state is shown to sessions of the same role.
    PQsetnonblocking(c, 1);
    const QByteArray backendText = QByteArray::number(backend);
    const char* const params[] = {backendText.constData()};
    const int sent =
        backend
            ? PQsendQueryParams(c,
                                "SELECT pg_backend_pid(), s.pid IS NOT NULL, s.state, "
                                "1000 * extract(epoch FROM clock_timestamp() - s.state_change), s.wait_event "
                                "FROM (SELECT 1) AS one LEFT JOIN pg_stat_activity s ON s.pid = $1::integer",
                                1, nullptr, params, nullptr, nullptr, 0)
            : PQsendQuery(c, "SELECT 1");
    if (!sent)
        return {false, messageOf(PQerrorMessage(c))};
    for (int f; (f = PQflush(c)) != 0;) {
        if (f < 0)
            return {false, messageOf(PQerrorMessage(c))};
        if (!waitFor(PQsocket(c), false, deadline))
            return late;
    }
    Answer answer{true, QString()};
    for (;;) {
        while (PQisBusy(c)) {
            if (!waitFor(PQsocket(c), true, deadline))
                return late;
            if (!PQconsumeInput(c))
                return {false, messageOf(PQerrorMessage(c))};
        }
        PGresult* r = PQgetResult(c);
        if (!r)
            break;
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            answer.failure = messageOf(PQresultErrorMessage(r));
        else if (backend && PQntuples(r) == 1 && PQnfields(r) == 5 &&
                 std::atoi(PQgetvalue(r, 0, 0)) == PQbackendPID(c))
            answer.session = sessionOf(r, &answer.idleMs);
        PQclear(r);
    }
    return answer;
}

Answer probeHosts(const QStringList& keywords, const QStringList& values, int timeoutMs, QStringList* at) {
    const Params params(keywords, values);
    PGconn* c = PQconnectdbParams(params.keys(), params.values(), 0);
    if (!c)
        return {false, QStringLiteral("out of memory.")};
    const auto finish = qScopeGuard([c] { PQfinish(c); });
    if (PQstatus(c) != CONNECTION_OK)
        return {false, messageOf(PQerrorMessage(c))};
    *at = {QString::fromUtf8(PQhost(c)), QString::fromUtf8(PQhostaddr(c)), QString::fromUtf8(PQport(c))};
    return ask(c, Clock::now() + milliseconds(timeoutMs), timeoutMs, 0);
}

} // namespace

Answer probe(const QStringList& keywords, const QStringList& values, int timeoutMs, int backend) {
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    const Params params(keywords, values);
    PGconn* c = PQconnectStartParams(params.keys(), params.values(), 0);
    if (!c)
        return {false, QStringLiteral("out of memory.")};
    const auto finish = qScopeGuard([c] { PQfinish(c); });
    const Answer late{false, lateAnswer(timeoutMs)};
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    // Whether the step that failed read bytes of the server's: a refusal it sent (too many connections, an
    // authentication it did not accept) shows it alive; a connect refused or a link closed does not.
    bool heard = false;
    for (;;) {
        if (PQstatus(c) == CONNECTION_BAD || state == PGRES_POLLING_FAILED)
            return {heard, messageOf(PQerrorMessage(c))};
        if (state == PGRES_POLLING_OK)
            break;
        const bool reading = state == PGRES_POLLING_READING;
        if (!waitFor(PQsocket(c), reading, deadline))
            return late;
        char byte;
        heard = reading && ::recv(PQsocket(c), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        state = PQconnectPoll(c);
    }
    return ask(c, deadline, timeoutMs, backend);
}

Statement::Statement(void* pgconn, Client client) {
    if (!pgconn)
        return;
    m_serial = watcher().arm(static_cast<PGconn*>(pgconn), client == Client::Waits);
}

Statement::~Statement() {
    if (m_serial)
        watcher().disarm(m_serial);
}

QString Statement::cutBecause() const {
    return m_serial ? watcher().cutBecause(m_serial) : QString();
}

bool reachable(QString* reason, QStringList* at) {
    return watcher().reachable(reason, at);
}

} // namespace ServerWatch
