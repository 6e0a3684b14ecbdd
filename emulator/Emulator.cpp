/*
 * Hosts the emulated terminals of one site and the control channel that drives them. Each
 * configured terminal gets a TCP server and, optionally, a pseudo-terminal line. Both feed
 * EmulatorSession, which cuts the byte stream into frames: a terminal's frames go to serve() and
 * the control channel's frames go to control(). serve() journals every request and runs the
 * Hello/Prove challenge handshake. It applies scripted refusal rules, then hands the request to
 * the terminal object. Changed state is written to the state file by a debounced timer, and an
 * optional demo mode seeds users and punches and adds a random punch on each tick. start() must
 * run before any traffic; stop() saves and releases everything.
 */
#include "Emulator.h"

#include "EventService.h"
#include "FaceIdTerminal.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "UsbLogFile.h"
#include "WholeFile.h"

#include <QCborArray>
#include <QCborValue>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

using namespace Protocol;

namespace {
// The exact text form of the "start" and "t" fields in control requests. A string in any other
// shape parses to an invalid QDateTime.
const QString kTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
// Once the journal grows past this, the oldest entries are dropped, so the newest kMaxJournal
// entries remain.
constexpr int kMaxJournal = 100000;
// Bound on bytes waiting to be written to a pseudo-terminal. If adding a frame would pass it,
// send() throws away the whole backlog first.
constexpr qsizetype kMaxPendingOutput = 64 * 1024 * 1024;

// The demo's people: enrol numbers 1.. with these names; card numbers kDemoCardBase + enrol number.
const char* const kDemoNames[] = {"Ada Kaya",   "Berk Demir", "Cem Aydin",  "Deniz Sahin",
                                  "Elif Celik", "Funda Oz",   "Gul Arslan", "Hakan Dogan"};
// Must not exceed the number of entries in kDemoNames, because seedDemo reads kDemoNames[e - 1]
// for e from 1 to kDemoUsers.
constexpr qint32 kDemoUsers = 8;
// For example, enrol number 3 gets 5000103 as its "pw" value in seedDemo.
constexpr qint32 kDemoCardBase = 5000100;
constexpr quint32 kDemoSeed = 7005;     // a fixed seed: the same site gives the same demo
// Number of random 32-bit words packed into each fake template in seedDemo.
constexpr int kDemoTemplateWords = 460; // the one size every family takes

// `count` punches from `at`, one every `step` seconds, enrol numbers cycling from firstEnroll.
QList<LogRecord> punchRecords(qint32 machine, const QDateTime& at, qint64 count, qint64 step,
                              qint32 firstEnroll, qint32 enrollCount, qint32 verify, qint32 inOut) {
    // Punch i is stamped at + i * step seconds and belongs to enrol number firstEnroll + i %
    // enrollCount. With firstEnroll 5, enrollCount 3 and count 5, the enrol numbers are 5, 6, 7,
    // 5, 6. A step of 0 stamps every punch at the same second. enrollCount must not be zero, since
    // it divides. A count of zero or less returns an empty list.
    QList<LogRecord> records;
    records.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const QDateTime ti = at.addSecs(i * step);
        LogRecord r;
        // The machine number fills the first and third slots and the sixth slot is zero. The last
        // six slots split ti into year, month, day, hour, minute and second.
        r.v = {machine,
               firstEnroll + qint32(i % enrollCount),
               machine,
               verify,
               inOut,
               0,
               ti.date().year(),
               ti.date().month(),
               ti.date().day(),
               ti.time().hour(),
               ti.time().minute(),
               ti.time().second()};
        records.append(r);
    }
    return records;
}

// Operations the host calls by another name than the request carries.
QString requestName(const QString& op) {
    // Used by the Refuse control operation, so that a rule given under the host's name matches the
    // op that serve() actually sees. For example, refusing "ConnectTcpip" refuses the next
    // "Hello". Names not in the table pass through unchanged.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("ConnectNet"), QStringLiteral("Hello")},
        {QStringLiteral("ConnectTcpip"), QStringLiteral("Hello")},
        {QStringLiteral("ConnectSerial"), QStringLiteral("Hello")},
        {QStringLiteral("OpenCommPort"), QStringLiteral("Hello")},
        {QStringLiteral("GetProductData"), QStringLiteral("GetSerialNumber")},
        {QStringLiteral("SetEnrollDataArray"), QStringLiteral("SetEnrollData")},
        {QStringLiteral("SetUserNameText"), QStringLiteral("SetUserName")},
        {QStringLiteral("GetUserCtrlEx"), QStringLiteral("GetUserCtrl")},
        {QStringLiteral("SetUserCtrlEx"), QStringLiteral("SetUserCtrl")},
        {QStringLiteral("GetUsbLogData"), QStringLiteral("GetGeneralLogData")},
    };
    return aliases.value(op, op);
}
} // namespace

// One peer of a terminal or of the control channel: frames in, frames out.
class EmulatorSession : public QObject {
public:
    EmulatorSession(Emulator* emulator, int terminal) : m_emulator(emulator), m_terminal(terminal) {}
    virtual void send(const QByteArray& bytes) = 0;
    virtual void closeLink() = 0;
    virtual void newSession() {}

    // One read may carry several frames, or only part of one. The loop therefore decodes until the
    // decoder needs more bytes, answering each complete frame in order.
    void received(const QByteArray& bytes) {
        m_decoder.append(bytes);
        for (;;) {
            QCborMap frame;
            const auto status = m_decoder.next(frame);
            if (status == FrameDecoder::Status::NeedMore)
                return;
            if (status == FrameDecoder::Status::Error) {
                // Out of step: say why, then drop the link.
                QCborMap reply;
                // The faulty frame's id cannot be read, so the error reply carries id 0. The
                // decoder and link state are cleared before closing, so a pseudo-terminal line,
                // which stays open, starts the next exchange unauthenticated and with an empty
                // buffer.
                reply.insert(Key::Id, 0);
                reply.insert(Key::Ok, false);
                reply.insert(Key::Code, -1);
                reply.insert(Key::Error, m_decoder.errorText());
                send(encodeFrame(reply));
                m_decoder.clear();
                m_link = {};
                closeLink();
                return;
            }
            bool closeAfter = false;
            QList<QCborMap> replies;
            // Control replies get the request's id copied in here, because control() builds them
            // without one. Terminal replies come from serve() with their ids already set.
            if (m_terminal < 0) {
                QCborMap reply = m_emulator->control(frame);
                reply.insert(Key::Id, frame.value(Key::Id));
                replies.append(reply);
            } else {
                // On a pseudo-terminal this drops output still queued for an earlier host session.
                // A TCP session keeps the base class's empty newSession.
                if (frame.value(Key::Op).toString() == QLatin1String("Hello"))
                    newSession();
                replies = m_emulator->serve(m_terminal, frame, m_link, closeAfter);
            }
            for (const QCborMap& r : replies)
                send(encodeFrame(r));
            // The terminal asked to end the link. No further frames are decoded in this call, and
            // the link state is reset before closing.
            if (closeAfter) {
                m_link = {};
                closeLink();
                return;
            }
        }
    }

protected:
    Emulator* m_emulator;
    // m_terminal is an index into the emulator's hosted terminals.
    int m_terminal; // -1: the control channel
    FrameDecoder m_decoder;
    // Per-peer handshake state: the pending challenge and whether Prove succeeded. It is passed to
    // serve() by reference, so it lives exactly as long as this session or line.
    Emulator::LinkState m_link;
};

namespace {
class TcpSession : public EmulatorSession {
public:
    TcpSession(Emulator* emulator, int terminal, QTcpSocket* socket)
        : EmulatorSession(emulator, terminal), m_socket(socket) {
        // Reparenting makes the socket a child, so deleting the session deletes the socket.
        // LowDelay turns off Nagle's algorithm, so small reply frames leave at once.
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] { received(m_socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { m_emulator->sessionClosed(this); });
    }
    // Cuts the socket's signals before the child socket is destroyed. This keeps the socket's
    // teardown from calling sessionClosed for a session already being deleted.
    ~TcpSession() override { QObject::disconnect(m_socket, nullptr, this, nullptr); }
    void send(const QByteArray& bytes) override {
        // Bytes sent while the socket is not connected are dropped.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(bytes);
    }
    void closeLink() override { m_socket->disconnectFromHost(); }

private:
    QTcpSocket* m_socket;
};
} // namespace

// A pseudo-terminal standing for a terminal's serial or USB line; the host opens the slave side.
class PtyLine : public EmulatorSession {
public:
    PtyLine(Emulator* emulator, int terminal) : EmulatorSession(emulator, terminal) {}
    // The notifiers go first so that nothing watches a descriptor after it is closed. A symlink
    // made by open() is removed with the line.
    ~PtyLine() override {
        delete m_readNotifier;
        delete m_writeNotifier;
        if (!m_link.isEmpty())
            QFile::remove(m_link);
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }

    bool open(const QString& linkPath, QString& error) {
        // The usual posix_openpt, grantpt, unlockpt sequence. On failure the descriptor already
        // obtained stays in m_master and is closed by the destructor.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            error = QStringLiteral("cannot open a pseudo-terminal");
            return false;
        }
        const char* name = ::ptsname(m_master);
        m_slaveName = QString::fromLocal8Bit(name ? name : "");
        // Hold the slave open ourselves so the master never reads a hang-up between host sessions.
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        if (m_slave < 0) {
            error = QStringLiteral("cannot open %1").arg(m_slaveName);
            return false;
        }
        // Raw mode passes frame bytes through unchanged: no echo, no line editing and no newline
        // translation.
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        if (!linkPath.isEmpty()) {
            const QFileInfo existing(linkPath);
            // exists() is false for a dangling symlink, so isSymLink() is checked too. Any
            // existing symlink is replaced, while a file or directory at the path makes open()
            // fail.
            if (existing.exists() || existing.isSymLink()) {
                if (!existing.isSymLink()) {
                    error = QStringLiteral("%1 exists and is not a link").arg(linkPath);
                    return false;
                }
                QFile::remove(linkPath);
            }
            if (!QFile::link(m_slaveName, linkPath)) {
                error = QStringLiteral("cannot create %1").arg(linkPath);
                return false;
            }
            m_link = linkPath;
        }
        // Reading is watched all the time. The write notifier is enabled only while output waits,
        // because the master is nearly always writable and would otherwise fire continuously.
        m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
        m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
        return true;
    }

    // The configured link if one was made, else the slave device's own name.
    QString path() const { return m_link.isEmpty() ? m_slaveName : m_link; }

    void send(const QByteArray& bytes) override {
        if (m_pending.size() + bytes.size() > kMaxPendingOutput)
            m_pending.clear(); // nobody reads the line; drop what waits
        m_pending.append(bytes);
        // Tries to write at once; whatever the pseudo-terminal does not take waits for the write
        // notifier.
        flush();
    }
    void closeLink() override {
        // A line cannot be hung up; forget the session and what it still had to read.
        m_pending.clear();
        m_writeNotifier->setEnabled(false);
    }
    void newSession() override { closeLink(); }

private:
    // Reads until read() returns 0 or fails with anything but EINTR. With the non-blocking master
    // this includes EAGAIN when drained. Each chunk goes straight to received(), which may answer
    // and reset the session in between.
    void readMaster() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                received(QByteArray(buffer, n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    }
    void flush() {
        while (!m_pending.isEmpty()) {
            // A partial write removes only the bytes taken, and the rest stays at the front of
            // m_pending. The loop stops when the pseudo-terminal accepts no more, and the notifier
            // is re-armed only if bytes remain.
            const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
            if (n > 0) {
                m_pending.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        m_writeNotifier->setEnabled(!m_pending.isEmpty());
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
    // Empty when no link path was configured; only a non-empty link is removed on destruction.
    QString m_link;
    QByteArray m_pending;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
};

Emulator::Emulator(SiteConfig site, QObject* parent) : QObject(parent), m_site(std::move(site)) {
    // Single-shot, and scheduleSave starts it only when idle. Changes within 300 ms of the first
    // one therefore share a single save, timed from that first change.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(300);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
    connect(&m_demoTimer, &QTimer::timeout, this, &Emulator::demoPunch);
}

Emulator::~Emulator() {
    stop();
}

// Builds the terminals and their state, then opens every listener. The function returns false on
// the first failure; anything already opened stays until stop().
bool Emulator::start(QString& error) {
    m_hosted.clear();
    for (const TerminalConfig& config : m_site.terminals) {
        Hosted h;
        h.terminal = std::make_unique<EmulatedTerminal>(config);
        // A Face-ID terminal is chosen by its trimmed model name. A password of 0 is handed over
        // as an empty string, and any other password as its decimal text.
        if (config.model.trimmed() == QLatin1String("Face-ID"))
            h.faceId = std::make_shared<FaceIdTerminal>(
                config.machineNumber, config.password == 0 ? QString() : QString::number(config.password),
                config.serial);
        m_hosted.push_back(std::move(h));
    }
    // State is loaded before any server listens, so the first request already sees the saved users
    // and punches. An unreadable or malformed state file stops start().
    if (!loadState(error))
        return false;
    // The terminals' keys are made at start, several at once, so no link or event of theirs waits long.
    for (const Hosted& h : m_hosted)
        requestProofKey(h.terminal->config().machineNumber,
                        QByteArray::number(h.terminal->config().password));
    for (size_t i = 0; i < m_hosted.size(); ++i) {
        Hosted& h = m_hosted[i];
        const TerminalConfig& c = h.terminal->config();
        h.server = new QTcpServer(this);
        QHostAddress address;
        if (!address.setAddress(c.address)) {
            error = QStringLiteral("%1: address %2 is not an IP address").arg(c.name, c.address);
            return false;
        }
        if (!h.server->listen(address, quint16(c.port))) {
            error = QStringLiteral("%1: cannot listen on %2:%3: %4")
                        .arg(c.name, c.address)
                        .arg(c.port)
                        .arg(h.server->errorString());
            return false;
        }
        // Read back from the server, so a configured port 0 becomes the port the system chose;
        // terminals() reports this value.
        h.port = h.server->serverPort();
        const int index = int(i);
        // The lambda captures the index and looks the server up when the signal fires. It takes
        // every pending connection, since one signal may stand for several.
        connect(h.server, &QTcpServer::newConnection, this, [this, index] {
            QTcpServer* server = m_hosted[size_t(index)].server;
            while (QTcpSocket* socket = server->nextPendingConnection())
                m_sessions.append(new TcpSession(this, index, socket));
        });
        // The pseudo-terminal line is optional. Its error text is prefixed with the terminal's
        // name.
        if (!c.serialLine.isEmpty()) {
            h.line = std::make_unique<PtyLine>(this, index);
            if (!h.line->open(c.serialLine, error)) {
                error = QStringLiteral("%1: %2").arg(c.name, error);
                return false;
            }
        }
    }
    m_control = new QTcpServer(this);
    QHostAddress controlAddress;
    if (!controlAddress.setAddress(m_site.controlAddress) ||
        !m_control->listen(controlAddress, quint16(m_site.controlPort))) {
        error = QStringLiteral("cannot listen for control on %1:%2")
                    .arg(m_site.controlAddress)
                    .arg(m_site.controlPort);
        return false;
    }
    // Control sessions are created with terminal index -1, which routes their frames to control().
    connect(m_control, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_control->nextPendingConnection())
            m_sessions.append(new TcpSession(this, -1, socket));
    });
    m_events = new EventService(this);
    // terminals() supplies the bound ports and line paths. Each terminal is registered under the
    // first index whose name matches its own.
    for (const TerminalConfig& c : terminals())
        m_events->addTerminal(indexOf(c.name), c);
    connect(m_events, &EventService::sessionReady, this, &Emulator::serveSocket);
    // Events are pushed to a target only when the configured event port is positive.
    if (m_site.eventPort > 0)
        m_events->setTarget(QHostAddress(m_site.eventAddress), quint16(m_site.eventPort));
    // Set only after every listener opened, so serveSocket accepts sessions only from a fully
    // started emulator.
    m_running = true;
    if (m_site.demoIntervalMs > 0) {
        // Reseeding here makes the demo's draws repeat from the same start each time start() runs.
        m_demoRandom.seed(kDemoSeed);
        for (int i = 0; i < int(m_hosted.size()); ++i) {
            const EmulatedTerminal& t = *m_hosted[size_t(i)].terminal;
            // Only a fresh terminal: one that kept users or punches in the state file is left as it was.
            if (demoTerminal(i) && t.log().isEmpty() && t.enrolledUsers().isEmpty())
                seedDemo(i);
        }
        m_demoTimer.start(m_site.demoIntervalMs);
    }
    return true;
}

// Every batch is stored and scheduled for saving. Only live batches are announced through
// punchesAdded and pushed to the event service, which exists only between start and stop.
void Emulator::recordPunches(int index, const QList<LogRecord>& records, bool live) {
    EmulatedTerminal& t = *m_hosted[size_t(index)].terminal;
    t.addPunches(records);
    scheduleSave();
    if (!live)
        return;
    emit punchesAdded(t.config().name, int(records.size()));
    if (m_events)
        m_events->push(index, records);
}

bool Emulator::demoTerminal(int index) const {
    // A Face-ID terminal keeps no log the host can read.
    return !m_hosted[size_t(index)].faceId;
}

// An FP_CLOCK terminal always gets 0. Otherwise an enrol number with a template gets 1 or 3 with
// equal chance, and one without gets 3. The random draw happens only when a template exists,
// because of the short-circuit.
qint32 Emulator::demoVerifyMode(const EmulatedTerminal& t, qint32 enroll) {
    if (t.family() == Family::FP_CLOCK)
        return 0;                                                         // "Normal"
    return t.hasTemplate(enroll) && m_demoRandom.bounded(2) == 0 ? 1 : 3; // finger or card
}

void Emulator::seedDemo(int index) {
    EmulatedTerminal& t = *m_hosted[size_t(index)].terminal;
    // Enrolled through the terminal's own requests, as a host would, so the state stays consistent.
    const auto request = [&t](const QString& op, QCborMap args) {
        args.insert(Key::Op, op);
        bool changed = false;
        bool closeAfter = false;
        t.handle(args, {}, changed, closeAfter);
    };
    const auto fakeTemplate = [this] {
        QList<qint32> words(kDemoTemplateWords);
        for (qint32& w : words)
            w = qint32(m_demoRandom.generate());
        return packWords(words);
    };
    // Every demo user gets a backup 11 entry with pw kDemoCardBase + e. Users 1 and 2 also get a
    // backup 0 template. User 1 on an SBXPC terminal gets a backup 50 template as well. Each
    // user's name comes from kDemoNames.
    for (qint32 e = 1; e <= kDemoUsers; ++e) {
        request(QStringLiteral("SetEnrollData"), {{QStringLiteral("e"), e},
                                                  {QStringLiteral("b"), 11},
                                                  {QStringLiteral("p"), 0},
                                                  {QStringLiteral("pw"), kDemoCardBase + e}});
        if (e <= 2)
            request(QStringLiteral("SetEnrollData"), {{QStringLiteral("e"), e},
                                                      {QStringLiteral("b"), 0},
                                                      {QStringLiteral("tpl"), fakeTemplate()}});
        if (e == 1 && t.family() == Family::SBXPC)
            request(QStringLiteral("SetEnrollData"), {{QStringLiteral("e"), e},
                                                      {QStringLiteral("b"), 50},
                                                      {QStringLiteral("tpl"), fakeTemplate()}});
        request(QStringLiteral("SetUserName"),
                {{QStringLiteral("e"), e}, {QStringLiteral("name"), QString::fromLatin1(kDemoNames[e - 1])}});
    }
    // A week of working-hours punches, oldest first.
    const QDateTime now = t.clock();
    QList<QDateTime> times;
    // bounded(31) yields 0 to 30, so a terminal gets between 30 and 60 punches.
    const int count = 30 + int(m_demoRandom.bounded(31));
    for (int i = 0; i < count; ++i) {
        // Each punch falls 0 to 6 days back, at hours 7 to 18, with a random minute and second.
        QDateTime at(now.date().addDays(-qint64(m_demoRandom.bounded(7))),
                     QTime(7 + int(m_demoRandom.bounded(12)), int(m_demoRandom.bounded(60)),
                           int(m_demoRandom.bounded(60))));
        // A draw for today that lies past the clock moves back a week. For example, today at 14:30
        // with the clock at 09:00 becomes 14:30 seven days earlier.
        if (at > now)
            at = at.addDays(-7);
        times.append(at);
    }
    // Sorted so the log is written oldest first, although the days were drawn in random order.
    std::sort(times.begin(), times.end());
    QList<LogRecord> records;
    for (const QDateTime& at : std::as_const(times)) {
        // A user from 1 to kDemoUsers, one record per time, with in/out drawn as 0 or 1.
        const qint32 e = 1 + qint32(m_demoRandom.bounded(kDemoUsers));
        records += punchRecords(t.config().machineNumber, at, 1, 0, e, 1, demoVerifyMode(t, e),
                                qint32(m_demoRandom.bounded(2)));
    }
    // Old punches: the terminal would have pushed them when they happened, not now.
    recordPunches(index, records, false);
}

// Each tick picks a random demo terminal that has enrolled users, then one of its enrolled users.
// It records a single punch at the terminal's clock and pushes it live. Nothing happens when no
// terminal qualifies.
void Emulator::demoPunch() {
    QList<int> candidates;
    for (int i = 0; i < int(m_hosted.size()); ++i) {
        if (demoTerminal(i) && !m_hosted[size_t(i)].terminal->enrolledUsers().isEmpty())
            candidates.append(i);
    }
    if (candidates.isEmpty())
        return;
    const int index = candidates.at(qsizetype(m_demoRandom.bounded(qint32(candidates.size()))));
    const EmulatedTerminal& t = *m_hosted[size_t(index)].terminal;
    const QList<qint32> users = t.enrolledUsers();
    const qint32 e = users.at(qsizetype(m_demoRandom.bounded(qint32(users.size()))));
    recordPunches(index,
                  punchRecords(t.config().machineNumber, t.clock(), 1, 0, e, 1, demoVerifyMode(t, e),
                               qint32(m_demoRandom.bounded(2))),
                  true);
}

void Emulator::stop() {
    m_demoTimer.stop();
    // Saves at once when the emulator ran or a save was still pending, so no change waits on a
    // timer that is about to stop. A second call finds the pointers null, saves only if a save was
    // pending, and has nothing left to free.
    if (m_running || m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
    m_running = false;
    delete m_events;
    m_events = nullptr;
    // m_sessions is emptied before deleting, so a sessionClosed call during the deletions finds
    // nothing to remove.
    const QList<EmulatorSession*> sessions = std::exchange(m_sessions, {});
    for (EmulatorSession* s : sessions)
        delete s;
    for (Hosted& h : m_hosted) {
        delete h.server;
        h.server = nullptr;
        // Resetting the line closes the pseudo-terminal and removes its symlink.
        h.line.reset();
    }
    delete m_control;
    m_control = nullptr;
}

// Receives sockets handed over by the event service's sessionReady signal. When not running, or
// for an index outside the hosted terminals, the socket is aborted and released.
void Emulator::serveSocket(int terminal, QTcpSocket* socket) {
    if (!m_running || terminal < 0 || terminal >= int(m_hosted.size())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_sessions.append(new TcpSession(this, terminal, socket));
    // The host may have asked already, in the bytes that followed the welcome.
    if (socket->bytesAvailable() > 0)
        emit socket->readyRead();
}

void Emulator::sessionClosed(EmulatorSession* session) {
    m_sessions.removeOne(session);
    // Deferred, because this runs inside the socket's disconnected signal, which belongs to the
    // session being deleted.
    session->deleteLater();
}

// Copies of the configurations, with the port actually bound and the pseudo-terminal path put in
// place of the configured values.
QList<TerminalConfig> Emulator::terminals() const {
    QList<TerminalConfig> out;
    for (const Hosted& h : m_hosted) {
        TerminalConfig c = h.terminal->config();
        c.port = h.port;
        if (h.line)
            c.serialLine = h.line->path();
        out.append(c);
    }
    return out;
}

quint16 Emulator::controlPort() const {
    // 0 when the control server does not exist, that is before start or after stop.
    return m_control ? m_control->serverPort() : 0;
}

// Linear search by name; the first match wins, and -1 means no terminal has that name.
int Emulator::indexOf(const QString& name) const {
    for (size_t i = 0; i < m_hosted.size(); ++i) {
        if (m_hosted[i].terminal->config().name == name)
            return int(i);
    }
    return -1;
}

// Only the first rule matching this terminal and op is consulted, so a later rule for the same
// pair waits until the first fires. A rule fires once and is removed. For example, with nth 3 and
// seen 0, single calls leave 3, then 2, then 1 remaining, and the third call is refused at offset
// 0. A batch of 5 calls instead fires at once with offset 2, the zero-based position of the
// refused call.
EmulatedTerminal::Refusal Emulator::refusal(const QString& terminal, const QString& op, qsizetype calls) {
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        Rule& r = m_rules[i];
        if (r.terminal != terminal || r.op != op)
            continue;
        const qint64 remaining = r.nth - r.seen; // the refused call is the remaining-th from now
        if (remaining <= calls) {
            const std::pair<qsizetype, int> hit{qsizetype(remaining - 1), r.code};
            m_rules.removeAt(i);
            return hit;
        }
        r.seen += calls;
        return std::nullopt;
    }
    return std::nullopt;
}

// Each entry records the terminal, op and machine value. Requests carrying "keys" also record
// their length divided by 8, for example 40 bytes gives a count of 5.
void Emulator::journal(const QString& terminal, const QString& op, const QCborMap& request) {
    QCborMap entry;
    entry.insert(QStringLiteral("terminal"), terminal);
    entry.insert(QStringLiteral("op"), op);
    entry.insert(Key::Machine, request.value(Key::Machine));
    if (request.contains(QStringLiteral("keys")))
        entry.insert(QStringLiteral("count"), request.value(QStringLiteral("keys")).toByteArray().size() / 8);
    m_journal.append(entry);
    if (m_journal.size() > kMaxJournal)
        m_journal.remove(0, m_journal.size() - kMaxJournal);
}

// Every request is journalled first, even one that is then refused or malformed.
QList<QCborMap> Emulator::serve(int index, const QCborMap& request, LinkState& link, bool& closeAfter) {
    EmulatedTerminal& t = *m_hosted[size_t(index)].terminal;
    const QString name = t.config().name;
    const qint64 id = request.value(Key::Id).toInteger();
    const QCborValue opValue = request.value(Key::Op);
    const QString op = opValue.toString();
    journal(name, op, request);
    // A Face-ID terminal answers everything itself, including the handshake, using the link's
    // challenge. A save is scheduled whenever its reply is ok.
    if (const auto& faceId = m_hosted[size_t(index)].faceId) {
        const QCborMap reply = faceId->handle(request, link.challenge);
        if (reply.value(Key::Ok).toBool())
            scheduleSave();
        return {reply};
    }
    // The checks run in a fixed order. A malformed request is refused before the handshake, and
    // every op except Hello and Prove needs an authenticated link, then the right machine number,
    // then a pass through the refusal rules.
    if (!opValue.isString() || !request.value(Key::Machine).isInteger())
        return {t.error(id, Fault::InvalidParam)};
    const bool machineMatches = request.value(Key::Machine).toInteger() == t.config().machineNumber;

    // The greeting: Hello gets a fresh challenge, Prove answers it with the password, which never travels.
    if (op == QLatin1String("Hello")) {
        // A Hello always resets the link, so even a refused Hello leaves the session
        // unauthenticated.
        link = {};
        Family family;
        // The family is checked before the machine number, and a mismatch is answered as Refused.
        if (!familyFromName(request.value(QStringLiteral("family")).toString(), family) ||
            family != t.family()) {
            // Refused as before, with the family it is, so the host can tell this from a wrong password.
            QCborMap refusal = t.error(id, Fault::Refused);
            refusal.insert(QStringLiteral("family"), familyName(t.family()));
            return {refusal};
        }
        if (!machineMatches)
            return {t.error(id, Fault::InvalidParam)};
        if (auto r = refusal(name, op, 1))
            return {EmulatedTerminal::errorCode(id, r->second)};
        link.challenge = newChallenge();
        QCborMap reply;
        reply.insert(Key::Id, id);
        reply.insert(Key::Ok, true);
        reply.insert(Key::Challenge, link.challenge);
        return {reply};
    }
    if (op == QLatin1String("Prove")) {
        // The challenge is taken out of the link, so it answers at most one Prove. A second Prove
        // without a fresh Hello finds an empty challenge and is refused.
        const QByteArray challenge = std::exchange(link.challenge, {});
        link.authenticated =
            !challenge.isEmpty() && machineMatches &&
            sameProof(request.value(Key::Answer).toByteArray(),
                      challengeAnswer(QLatin1StringView("Hello"), t.config().machineNumber, challenge,
                                      proofKey(t.config().machineNumber, t.config().password)));
        if (!link.authenticated)
            return {t.error(id, Fault::Refused)};
        QCborMap reply;
        reply.insert(Key::Id, id);
        reply.insert(Key::Ok, true);
        return {reply};
    }
    if (!link.authenticated)
        return {t.error(id, Fault::NoLink)};
    if (!machineMatches)
        return {t.error(id, Fault::InvalidParam)};
    // Template reads are counted per credential inside the request.
    if (op != QLatin1String("GetEnrollData")) {
        if (auto r = refusal(name, op, 1))
            return {EmulatedTerminal::errorCode(id, r->second)};
    }
    bool changed = false;
    // The terminal calls this with a per-record op name and the number of records in the request,
    // so a rule can refuse, say, the third template inside a single GetEnrollData.
    const auto check = [this, &name](const QString& perRecord, qsizetype calls) {
        return refusal(name, perRecord, calls);
    };
    QList<QCborMap> replies = t.handle(request, check, changed, closeAfter);
    if (changed)
        scheduleSave();
    return replies;
}

void Emulator::scheduleSave() {
    // Without a state file nothing is ever saved. While the timer runs, later changes ride on the
    // save already scheduled.
    if (!m_site.stateFile.isEmpty() && !m_saveTimer.isActive())
        m_saveTimer.start();
}

bool Emulator::save(QString* error) {
    // With no state file configured there is nothing to write, which counts as success.
    if (m_site.stateFile.isEmpty())
        return true;
    // The saved map is keyed by terminal name. A Face-ID terminal's own state is nested under
    // "faceId".
    QCborMap terminals;
    for (const Hosted& h : m_hosted) {
        QCborMap state = h.terminal->saveState();
        if (h.faceId)
            state.insert(QStringLiteral("faceId"), h.faceId->saveState());
        terminals.insert(h.terminal->config().name, state);
    }
    QCborMap root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("terminals"), terminals);
    // A write cut short (a full disk, a file-size limit) keeps the former state.
    WholeFile file(m_site.stateFile);
    if (file.open() && file.write(QCborValue(root).toCbor()) && file.commit())
        return true;
    // The reason is logged as a warning and also returned when the caller asked for it.
    const QString why = QStringLiteral("cannot write %1: %2").arg(m_site.stateFile, file.errorString());
    if (error)
        *error = why;
    qWarning("%s", qPrintable(why));
    return false;
}

bool Emulator::loadState(QString& error) {
    // A missing state file is a first run, not an error.
    if (m_site.stateFile.isEmpty() || !QFile::exists(m_site.stateFile))
        return true;
    QFile file(m_site.stateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(m_site.stateFile, file.errorString());
        return false;
    }
    QCborParserError parseError;
    const QCborValue root = QCborValue::fromCbor(file.readAll(), &parseError);
    // The file must parse as CBOR and hold a map at the top; otherwise start fails.
    if (parseError.error != QCborError::NoError || !root.isMap()) {
        error = QStringLiteral("%1 is not a state file of the emulator").arg(m_site.stateFile);
        return false;
    }
    const QCborMap terminals = root.toMap().value(QStringLiteral("terminals")).toMap();
    // A terminal absent from the file keeps its fresh state. A Face-ID terminal still gets
    // loadState, with an empty map in that case.
    for (Hosted& h : m_hosted) {
        const QCborValue state = terminals.value(h.terminal->config().name);
        if (state.isMap())
            h.terminal->loadState(state.toMap());
        if (h.faceId)
            h.faceId->loadState(state.toMap().value(QStringLiteral("faceId")).toMap());
    }
    return true;
}

QCborMap Emulator::controlError(const QString& text) const {
    // Carries no id; received() adds the request's id before sending.
    QCborMap reply;
    reply.insert(Key::Ok, false);
    reply.insert(Key::Error, text);
    return reply;
}

// Operations that need no terminal are handled first. Every operation after the index check needs
// the "terminal" field to name a hosted terminal.
QCborMap Emulator::control(const QCborMap& request) {
    const QString op = request.value(Key::Op).toString();
    const QString name = request.value(QStringLiteral("terminal")).toString();
    const int index = indexOf(name);
    QCborMap reply;
    reply.insert(Key::Ok, true);

    if (op == QLatin1String("Terminals")) {
        QCborArray list;
        for (const TerminalConfig& c : terminals()) {
            QCborMap t;
            t.insert(QStringLiteral("name"), c.name);
            t.insert(QStringLiteral("family"), familyName(c.family));
            t.insert(QStringLiteral("model"), c.model);
            t.insert(QStringLiteral("machineNumber"), c.machineNumber);
            t.insert(QStringLiteral("serial"), c.serial);
            t.insert(QStringLiteral("productCode"), c.productCode);
            // The password is listed along with the bound port and line path from terminals().
            t.insert(QStringLiteral("password"), c.password);
            t.insert(QStringLiteral("address"), c.address);
            t.insert(QStringLiteral("port"), c.port);
            t.insert(QStringLiteral("serialLine"), c.serialLine);
            list.append(t);
        }
        reply.insert(QStringLiteral("terminals"), list);
        return reply;
    }
    if (op == QLatin1String("Journal")) {
        QCborArray entries;
        for (const QCborMap& e : std::as_const(m_journal)) {
            // An empty terminal name returns every entry. The "clear" flag empties the whole
            // journal, including entries the filter left out.
            if (name.isEmpty() || e.value(QStringLiteral("terminal")).toString() == name)
                entries.append(e);
        }
        if (request.value(QStringLiteral("clear")).toBool())
            m_journal.clear();
        reply.insert(QStringLiteral("entries"), entries);
        return reply;
    }
    if (op == QLatin1String("Refuse")) {
        if (index < 0)
            return controlError(QStringLiteral("no terminal %1").arg(name));
        Rule r;
        r.terminal = name;
        // The operation is translated into the name serve() sees. nth defaults to 1 and the code
        // to 0, and rules are kept in the order given.
        r.op = requestName(request.value(QStringLiteral("operation")).toString());
        r.nth = request.value(QStringLiteral("nth")).toInteger(1);
        r.code = int(request.value(Key::Code).toInteger());
        if (r.op.isEmpty() || r.nth < 1)
            return controlError(QStringLiteral("Refuse needs an operation and nth >= 1"));
        m_rules.append(r);
        return reply;
    }
    if (op == QLatin1String("ClearRefusals")) {
        m_rules.clear();
        return reply;
    }
    if (op == QLatin1String("Save")) {
        QString error;
        return save(&error) ? reply : controlError(error);
    }
    if (op == QLatin1String("Quit")) {
        emit quitRequested();
        return reply;
    }
    if (op == QLatin1String("SetEventServer")) {
        const QHostAddress address(request.value(QStringLiteral("address")).toString());
        // A missing port reads as -1 and is rejected; port 0 is accepted. m_events exists only
        // while started.
        const qint64 port = request.value(QStringLiteral("port")).toInteger(-1);
        if (address.isNull() || port < 0 || port > 65535)
            return controlError(QStringLiteral("SetEventServer needs an IP address and a port (0: none)"));
        m_events->setTarget(address, quint16(port));
        return reply;
    }
    if (index < 0)
        return controlError(QStringLiteral("no terminal %1").arg(name));
    EmulatedTerminal& t = *m_hosted[size_t(index)].terminal;

    if (op == QLatin1String("EventStats")) {
        reply.insert(QStringLiteral("stats"), m_events->stats(index));
        return reply;
    }
    if (op == QLatin1String("FaceIdNames")) {
        const auto& faceId = m_hosted[size_t(index)].faceId;
        if (!faceId)
            return controlError(QStringLiteral("%1 is not a Face-ID terminal").arg(name));
        // Taken from the Face-ID terminal's saved state, so it reports what a save would write.
        reply.insert(QStringLiteral("names"), faceId->saveState().value(QStringLiteral("names")));
        return reply;
    }

    if (op == QLatin1String("AddPunches")) {
        QList<LogRecord> records;
        // Records either come packed in "recs" or are generated from the other fields.
        if (request.contains(QStringLiteral("recs"))) {
            bool ok = false;
            records = unpackRecords<LogRecord>(request.value(QStringLiteral("recs")).toByteArray(), &ok);
            if (!ok)
                return controlError(QStringLiteral("recs is not a list of records"));
        } else {
            // count defaults to 1, step to 60 seconds, enroll and enrollCount to 1, verify to 1
            // and inOut to 0. For example, start 08:00:00, count 3 and enrollCount 2 gives enrol 1
            // at 08:00:00, enrol 2 at 08:01:00 and enrol 1 at 08:02:00.
            const qint64 count = request.value(QStringLiteral("count")).toInteger(1);
            if (count < 0 || count > EmulatedTerminal::kMaxLogRecords)
                return controlError(QStringLiteral("count out of range"));
            // A missing or unparsable start falls back to the terminal's clock. A parsed start
            // must fall within the years the live events accept.
            QDateTime at = QDateTime::fromString(request.value(QStringLiteral("start")).toString(), kTime);
            if (!at.isValid())
                at = t.clock();
            else if (!LiveEvents::takesTime(at.date(), at.time()))
                return controlError(QStringLiteral("start lies outside the years %1 to %2")
                                        .arg(LiveEvents::kFirstYear)
                                        .arg(LiveEvents::kLastYear));
            const qint64 step = request.value(QStringLiteral("step")).toInteger(60);
            const qint32 firstEnroll = qint32(request.value(QStringLiteral("enroll")).toInteger(1));
            // Floored at 1, so punchRecords never divides by zero.
            const qint32 enrollCount =
                qint32(qMax<qint64>(1, request.value(QStringLiteral("enrollCount")).toInteger(1)));
            const qint32 verify = qint32(request.value(QStringLiteral("verify")).toInteger(1));
            const qint32 inOut = qint32(request.value(QStringLiteral("inOut")).toInteger(0));
            records = punchRecords(t.config().machineNumber, at, count, step, firstEnroll, enrollCount,
                                   verify, inOut);
        }
        recordPunches(index, records, true);
        // The reply gives the log's total size after adding, not the number added.
        reply.insert(QStringLiteral("logs"), t.log().size());
        return reply;
    }
    if (op == QLatin1String("SetClock")) {
        // Unlike AddPunches there is no fallback to the clock: t must match kTime exactly and lie
        // in the accepted years.
        const QDateTime at = QDateTime::fromString(request.value(QStringLiteral("t")).toString(), kTime);
        if (!LiveEvents::takesTime(at.date(), at.time()))
            return controlError(QStringLiteral("t must be yyyy-MM-ddTHH:mm:ss of the years %1 to %2")
                                    .arg(LiveEvents::kFirstYear)
                                    .arg(LiveEvents::kLastYear));
        t.setClock(at);
        scheduleSave();
        return reply;
    }
    if (op == QLatin1String("ExportUsbLog")) {
        QString error;
        // The error text from UsbLogFile is passed back unchanged. On success the reply gives how
        // many records the log held.
        if (!UsbLogFile::write(request.value(QStringLiteral("path")).toString(), t.log(), &error))
            return controlError(error);
        reply.insert(QStringLiteral("records"), t.log().size());
        return reply;
    }
    if (op == QLatin1String("Inspect")) {
        reply.insert(QStringLiteral("state"), t.inspect());
        return reply;
    }
    // Anything not matched above, for an existing terminal, ends here as an error.
    return controlError(QStringLiteral("unknown control operation %1").arg(op));
}
