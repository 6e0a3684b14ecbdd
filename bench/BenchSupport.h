#pragma once

#include "FreePort.h"

// What every benchmark sets up the same way: output, peak memory, a temporary program folder with a fresh
// database on either engine, and the emulator as a process of its own.
//
//   Bench::Site site(postgres);                  // PORTAVO_TEST_PG* name the server for PostgreSQL
//   if (!site.ok()) return 1;                     // the reason is printed
//   Bench::EmulatorProcess emu;
//   if (!emu.start(Bench::emulatorPath(argc, argv), siteJson)) return 1;
//   emu.control().addPunches("fk", ...); FKAttend fk; fk.ConnectNet(1, "127.0.0.1", emu.port("fk"), ...);

#include "EmulatorControl.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>

namespace Bench {

QTextStream& out();

// Peak resident memory of this process so far (VmHWM), in MB; -1 when unknown.
long peakMiB();
// Starts a new peak-memory measurement at the present size.
void resetPeak();

// Processes events until `done` holds (true) or timeoutMs have passed (false).
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// The window's clock: how late a 50 ms timer fires at worst between start() and stop(), the longest stall
// of the event loop.
class StallClock {
public:
    StallClock();
    void start();
    void stop();
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_longestMs = 0;
};

// Waits until `dueMs` has come by `elapsedMs()`, which it reads once: read again for the wait, the clock
// can have passed the due time meanwhile, and the wait left, below zero, made an unsigned sleep that never
// ended.
template <typename Clock, typename Sleep> void sleepUntil(qint64 dueMs, Clock&& elapsedMs, Sleep&& sleepMs) {
    const qint64 left = dueMs - elapsedMs();
    if (left > 0)
        sleepMs(left);
}
// The same on this thread, by a loop's clock started with it.
void sleepUntil(const QElapsedTimer& pace, qint64 dueMs);

// Sends FKAttend events without proof to the host port from `senders` device numbers that are not
// registered (9000 and on, each event a sender's run of its own), `perSecond` a second: `count` of them, or
// with count 0 until `stop` holds; from a thread of its own, started by the caller.
// `progress`, when given, counts the datagrams sent and the thread's CPU time so far.
struct FloodProgress {
    std::atomic<qint64> sent{0};
    std::atomic<qint64> cpuNs{0};
};
QThread* startFlood(quint16 hostPort, int senders, int perSecond, qint64 count,
                    const std::atomic<bool>* stop = nullptr, FloodProgress* progress = nullptr);

// CPU time (user and system) of this process, and of another process by its id, in ns; and the
// machine's load averages as /proc/loadavg gives them.
qint64 processCpuNs();
qint64 processCpuNs(qint64 pid);
QString loadAverages();

// Windows are shown on the offscreen platform unless QT_QPA_PLATFORM names another; call before the
// application object is made.
void offscreenUnlessSet();

// PostgreSQL is measured when the PORTAVO_TEST_PG* variables name a server.
bool postgresRequested();
// Says that PostgreSQL was not measured, and which script starts a server for it.
void postgresNotMeasured(const char* script);
// Runs a measurement on SQLite, then on PostgreSQL when requested (else says so, naming `script`);
// 0 when every run returned 0, else 1.
int onEngines(const char* script, const std::function<int(bool postgres)>& run);
// A site of one FKAttend terminal, named "fk", machine 1, without a password.
inline constexpr char kOneFKAttend[] = R"({"terminals": [
    {"name": "fk", "family": "FKAttend", "model": "K27-K28-K29-K280", "machineNumber": 1}]})";

// A temporary program folder (PORTAVO_HOME) with a fresh database opened as the program's connection;
// on PostgreSQL a database of its own, dropped again with the site.
class Site {
public:
    explicit Site(bool postgres);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    bool ok() const { return m_ok; }
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString& name) const;
    const char* engine() const { return m_postgres ? "PostgreSQL" : "SQLite"; }

private:
    QTemporaryDir m_dir;
    bool m_postgres;
    QString m_pgDatabase;
    bool m_ok = false;
};

// The emulator path given as the first argument, else the one built beside the benchmarks.
QString emulatorPath(int argc = 0, char** argv = nullptr);

// portavo-emulator started on a site file, its terminals' ports and its control channel.
class EmulatorProcess {
public:
    EmulatorProcess() = default;
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    // Writes the site file, starts the emulator (extra options go before the site file) and connects the
    // control channel; false, with the reason printed, when it does not come up within ten seconds.
    bool start(const QString& path, const QByteArray& siteJson, const QStringList& options = {});
    quint16 port(const QString& terminal) const { return m_ports.value(terminal); }
    int terminalCount() const { return int(m_ports.size()); }
    quint16 controlPort() const { return m_controlPort; }
    qint64 processId() const { return m_process.processId(); }
    QString filePath(const QString& name) const;
    EmulatorControl& control() { return m_control; }
    qint64 pid() const { return m_process.processId(); }
    // Tells the emulator to quit and waits for it.
    void quit(int waitMs = 5000);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QHash<QString, quint16> m_ports;
    quint16 m_controlPort = 0;
    EmulatorControl m_control;
};

} // namespace Bench
