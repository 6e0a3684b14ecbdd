/*
 * A loopback TCP relay for tests, standing between the program and its database server. One
 * acceptor thread takes each client. A client arriving while new links are silenced only has its
 * bytes drained. Otherwise the relay opens a server connection and spends a link thread pumping
 * bytes both ways through two queues. Rate limiting and trickling pace the pumping. Each client
 * read is matched against the one pending order, which the first matching link takes and acts on,
 * ending that link. A shared mutex guards the order, the counting text and the thread list; simple
 * settings are atomics read on each pass of the loop.
 */
#include "CuttingRelay.h"
#include "AppError.h"
#include "Database.h"
#include "ProgramSettings.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace {

// Poll timeout in milliseconds, so each loop notices m_stop and its deadlines within about this
// time.
constexpr int kPollMs = 50;

// Repeats send until every byte has gone. MSG_NOSIGNAL makes a closed peer an error instead of a
// SIGPIPE. Returns false on an error or a zero-byte send.
bool sendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Resolves host and port, then tries each address in turn until one connects. Returns -1 if
// resolution or every connect fails. Otherwise the caller owns the returned socket.
int connectTo(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// While bytes wait to be passed on at a limited rate, the link looks this often whether it may pass more.
constexpr int kPaceMs = 10;

// What one end sent that the other has not been given yet.
class Queue {
public:
    void add(const char* data, qsizetype size) { m_bytes.append(data, size); }
    // m_at is the read position in m_bytes; bytes before it have been sent.
    bool empty() const { return m_at == m_bytes.size(); }
    // Gives `to` what `bytesPerSecond` allows after `seconds` (all of it at 0); false when that end is gone.
    bool pass(int to, int bytesPerSecond, double seconds) {
        if (empty()) {
            // An empty queue banks no allowance, so bytes that arrive later start from none.
            m_allowance = 0;
            return true;
        }
        qsizetype n = m_bytes.size() - m_at;
        if (bytesPerSecond > 0) {
            // No burst beyond a tenth of a second's worth after a pause.
            m_allowance = std::min(m_allowance + bytesPerSecond * seconds, bytesPerSecond / 10.0);
            // The fraction cut off by the conversion stays in m_allowance for the next pass.
            n = std::min(n, qsizetype(m_allowance));
            m_allowance -= double(n);
        }
        return passFirst(to, n);
    }
    // A rate of 0 skips the allowance and sends all that waits.
    bool flush(int to) { return pass(to, 0, 0); }
    // Gives `to` at most `n` bytes; false when that end is gone.
    bool passFirst(int to, qsizetype n) {
        n = std::min(n, m_bytes.size() - m_at);
        if (n > 0 && !sendAll(to, m_bytes.constData() + m_at, n))
            return false;
        m_at += n;
        // A fully sent queue is emptied so the buffer does not grow with the link's lifetime.
        if (empty()) {
            m_bytes.clear();
            m_at = 0;
        }
        return true;
    }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
    double m_allowance = 0;
};

// The server's answer to a query ends with its ready-for-query message.
bool answered(const QByteArray& reply) {
    return reply.contains(QByteArray("Z\0\0\0\x05", 5));
}

} // namespace

CuttingRelay::CuttingRelay(const QString& serverHost, int serverPort) {
    // The listener binds to loopback only; at{} leaves the port 0, so bind picks a free one, read
    // back by getsockname.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        throw std::runtime_error("the relay cannot listen");
    m_port = ntohs(at.sin_port);
    // The thread copies the server address, so it outlives the constructor's arguments.
    m_acceptor = std::thread([this, serverHost, serverPort] {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            // m_silent is read per accepted client: such a link never gets a server connection.
            // Its thread drains the client in 50 ms rounds until heal() or stop, then closes it.
            if (m_silent) {
                std::lock_guard guard(m_lock);
                m_links.emplace_back([this, client] {
                    while (m_silent && !m_stop)
                        drop(client, -1, kPollMs);
                    ::close(client);
                });
                continue;
            }
            // A client whose server connection fails is closed at once.
            const int server = connectTo(serverHost, serverPort);
            if (server < 0) {
                ::close(client);
                continue;
            }
            std::lock_guard guard(m_lock);
            // The link thread owns both sockets and closes them when relay returns, whatever the
            // reason.
            m_links.emplace_back([this, client, server] {
                relay(client, server);
                ::close(client);
                ::close(server);
            });
        }
    });
}

// The acceptor is joined first so no link thread is added while the others are joined. Each link
// loop ends within about a poll timeout of m_stop.
CuttingRelay::~CuttingRelay() {
    m_stop = true;
    m_acceptor.join();
    for (std::thread& t : m_links)
        t.join();
    ::close(m_listener);
}

void CuttingRelay::cutAfterAnswer(const QByteArray& text) {
    std::lock_guard guard(m_lock);
    // One order is kept at a time; a new order replaces one not yet taken.
    m_cut = Cut::AfterAnswer;
    m_text = text;
}

void CuttingRelay::cutBeforeSending(const QByteArray& text) {
    std::lock_guard guard(m_lock);
    m_cut = Cut::BeforeSending;
    m_text = text;
}

void CuttingRelay::silenceAfterSending(const QByteArray& text, int rescueMs) {
    std::lock_guard guard(m_lock);
    m_cut = Cut::Silence;
    m_text = text;
    m_rescueMs = rescueMs;
}

void CuttingRelay::silenceLinkAt(const QByteArray& text, bool passIt, int rescueMs) {
    std::lock_guard guard(m_lock);
    // passIt chooses whether the matching message reaches the server before the link goes silent.
    m_cut = passIt ? Cut::LinkSilentAfter : Cut::LinkSilentBefore;
    m_text = text;
    m_rescueMs = rescueMs;
}

void CuttingRelay::silenceNewLinks() {
    // Only links accepted from now on are held; open links keep passing.
    m_silent = true;
}

void CuttingRelay::limitRate(int bytesPerSecond, int forMs) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // A forMs of 0 stores 0, which the relay loop reads as no end to the limit.
    m_rateUntil = forMs ? (now + std::chrono::milliseconds(forMs)).count() : 0;
    m_rate = bytesPerSecond;
}

void CuttingRelay::trickle(int periodMs, int forMs) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    m_trickleMs = periodMs;
    m_trickleUntil = (now + std::chrono::milliseconds(forMs)).count();
    // Links compare their opening time with this, so only links already open trickle.
    m_trickleFrom = now.count();
}

void CuttingRelay::heal() {
    m_silent = false;
}

void CuttingRelay::drop(int client, int server, int rescueMs) {
    char buffer[65536];
    // A negative rescueMs gives a deadline already passed, so the loop does not run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rescueMs);
    bool clientOpen = true;
    while (!m_stop && std::chrono::steady_clock::now() < until) {
        // A negative descriptor is ignored by poll, which removes a closed client or a missing
        // server from the wait.
        pollfd p[2] = {{clientOpen ? client : -1, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0)
            continue;
        // A client that gave up is not told to the server, as nothing passes; a server that ended the
        // session ends the link.
        if (p[0].revents && ::recv(client, buffer, sizeof buffer, 0) <= 0)
            clientOpen = false;
        if (p[1].revents && ::recv(server, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

void CuttingRelay::count(const QByteArray& text) {
    std::lock_guard guard(m_lock);
    m_counting = text;
    m_counted = 0;
}

CuttingRelay::Cut CuttingRelay::take(const QByteArray& before, const QByteArray& fresh) {
    std::lock_guard guard(m_lock);
    // Only the fresh bytes are counted, so a text is not counted again when later reads are
    // appended.
    if (!m_counting.isEmpty())
        m_counted += int(fresh.count(m_counting));
    // Only a text that ends in the fresh bytes: what passed before the order does not count.
    const QByteArray seen = before + fresh;
    // The search starts at before.size() - m_text.size() + 1. With 1024 bytes before and a 6-byte
    // text it starts at 1019, so a match takes at least one fresh byte.
    if (m_cut == Cut::None || seen.indexOf(m_text, qMax(qsizetype(0), before.size() - m_text.size() + 1)) < 0)
        return Cut::None;
    // The first matching link clears the order, so no other link acts on it.
    return std::exchange(m_cut, Cut::None);
}

void CuttingRelay::relay(int client, int server) {
    char buffer[65536];
    QByteArray recent; // the end of what the client sent, so a text split between reads is still found
    Queue toClient, toServer;
    auto paced = std::chrono::steady_clock::now();
    // Steady clock counts, compared with m_trickleFrom so that only links opened before the
    // trickle order trickle.
    const auto opened = paced.time_since_epoch().count();
    auto trickled = paced;
    while (!m_stop) {
        const auto polled = std::chrono::steady_clock::now().time_since_epoch().count();
        const bool trickling = opened < m_trickleFrom && polled < m_trickleUntil;
        // A trickling path takes nothing more from the server while it holds some: the server's own
        // buffers fill, and it waits to send.
        pollfd p[2] = {{client, POLLIN, 0}, {trickling && !toClient.empty() ? -1 : server, POLLIN, 0}};
        // While bytes wait, polling every 10 ms lets pacing send them even when neither end sends.
        const int ready = ::poll(p, 2, toClient.empty() && toServer.empty() ? kPollMs : kPaceMs);
        if (ready > 0 && p[1].revents) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            // When the server closes, what it sent is still handed to the client before the link
            // ends.
            if (n <= 0) {
                toClient.flush(client);
                return;
            }
            toClient.add(buffer, n);
        }
        Cut cut = Cut::None;
        if (ready > 0 && p[0].revents) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // When the client closes, the link ends at once, and queued server bytes are
            // discarded.
            if (n <= 0)
                return;
            const QByteArray fresh(buffer, n);
            // The order is checked against the text before this read is appended to recent.
            cut = take(recent, fresh);
            recent = (recent + fresh).right(1024);
            // The message never reaches the server: returning closes both sockets.
            if (cut == Cut::BeforeSending) {
                ++m_cuts;
                return;
            }
            if (cut == Cut::LinkSilentBefore) {
                ++m_cuts;
                // The message is withheld, and the link drains both ends until the server closes
                // or rescue time passes.
                drop(client, server, m_rescueMs);
                return;
            }
            toServer.add(buffer, n);
        }
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - paced).count();
        paced = now;
        const std::int64_t rateUntil = m_rateUntil;
        // The limit applies while its end has not passed; 0 as the end means it never expires.
        const int rate = rateUntil == 0 || now.time_since_epoch().count() < rateUntil ? int(m_rate) : 0;
        if (trickling) {
            // One byte reaches the client per period, while the client's bytes to the server are
            // paced as usual.
            if (now - trickled >= std::chrono::milliseconds(m_trickleMs)) {
                if (!toClient.passFirst(client, 1))
                    return;
                trickled = now;
            }
        } else if (!toClient.pass(client, rate, seconds)) {
            return;
        }
        if (!toServer.pass(server, rate, seconds))
            return;
        if (cut == Cut::None)
            continue;
        // A cut acts once the message has reached the server.
        if (!toServer.flush(server))
            return;
        if (cut == Cut::Silence || cut == Cut::LinkSilentAfter) {
            // Silence also holds every new link until heal(); LinkSilentAfter affects only this
            // link.
            if (cut == Cut::Silence)
                m_silent = true;
            ++m_cuts;
            drop(client, server, m_rescueMs);
            return;
        }
        // The answer is read to its end, so the statement has run, and dropped.
        QByteArray reply;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reading stops at the ready-for-query marker, at a server close, or after 10 s. What was
        // read is then dropped as the link closes.
        while (!answered(reply) && std::chrono::steady_clock::now() < until) {
            pollfd s{server, POLLIN, 0};
            if (::poll(&s, 1, kPollMs) <= 0)
                continue;
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            reply += QByteArray(buffer, got);
        }
        ++m_cuts;
        return;
    }
}

CuttingRelay& RelayProgramConnection(const QString& host) {
    // Each call builds a new relay and assigns it here, destroying the previous one.
    static std::unique_ptr<CuttingRelay> relay;
    ProgramSettings settings = ProgramSettings::load();
    // The connection is closed before any relay changes, so the next open goes through the new
    // relay.
    Database::close();
    // The loaded settings still name the real server, which the new relay connects to. Only this
    // copy is then pointed at the relay.
    relay = std::make_unique<CuttingRelay>(settings.host, settings.port);
    settings.host = host;
    settings.port = relay->port();
    Database::open(settings);
    return *relay;
}

bool StatementRunsWithin(qint64 ms) {
    QElapsedTimer trying;
    trying.start();
    while (trying.elapsed() < ms) {
        try {
            // Retries every 100 ms after each failure until `ms` has passed since the start.
            if (Database::scalar("SELECT 1").toInt() == 1)
                return true;
        } catch (const AppError&) {
            QThread::msleep(100);
        }
    }
    return false;
}
