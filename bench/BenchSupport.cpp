/*
 * Shared setup and measuring tools for the benchmarks. One thread sends paced UDP event floods.
 * CPU, memory and load are read from getrusage and /proc, a stall clock watches the event loop,
 * and a wait keeps events flowing. Two owners hold temporary state. Site points PORTAVO_HOME at a
 * temporary folder, saves settings and opens the database. On PostgreSQL it also creates and later
 * drops a database through an admin connection built from the PORTAVO_TEST_PG* variables.
 * EmulatorProcess writes a site file into its own temporary folder, starts the emulator, reads
 * terminal and control ports from its output, and then drives it over the control channel. Both
 * must outlive the measurements that use them, because their destructors close the database or
 * stop the emulator.
 */
#include "BenchSupport.h"
#include "AppError.h"
#include "Database.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "ProgramSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QUuid>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace Bench {

// Each datagram carries one event from device 9000 + i % senders, so with senders 4 the devices
// run 9000, 9001, 9002, 9003, 9000 and on. Enroll numbers climb from 1 and wrap after 1,000,000,
// and each session is i + 1, so no two events share one. The arguments are captured by value, so
// the caller must keep stop and progress alive until the thread ends.
QThread* startFlood(quint16 hostPort, int senders, int perSecond, qint64 count, const std::atomic<bool>* stop,
                    FloodProgress* progress) {
    return QThread::create([=] {
        QUdpSocket socket;
        QElapsedTimer pace;
        pace.start();
        // With count above zero the loop sends exactly count datagrams and never looks at stop;
        // with count 0 it runs until *stop turns true.
        for (qint64 i = 0; count > 0 ? i < count : !*stop; ++i) {
            LiveEvents::Event e;
            e.device = 9000 + int(i % senders);
            e.enroll = int(i % 1000000) + 1;
            e.time = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
            e.serialText = QStringLiteral("FLOOD");
            e.session = i + 1;
            e.seq = e.base = 1;
            socket.writeDatagram(Protocol::encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost,
                                 hostPort);
            // Both counters are atomics, so another thread can read them while the flood runs;
            // cpuNs is this thread's own CPU clock, not the process's.
            if (progress) {
                timespec cpu{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
                progress->cpuNs = qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
                ++progress->sent;
            }
            // Pacing is by due time since the start rather than a fixed sleep per datagram, so
            // send time does not pile up. With perSecond 500, datagram 10 goes out at 20 ms.
            // Integer division can give several datagrams the same due time: at 3000 a second the
            // waits after datagrams 0 and 1 both end at 0 ms, so datagrams 0, 1 and 2 go out back
            // to back.
            sleepUntil(pace, (i + 1) * 1000 / perSecond);
        }
    });
}

void sleepUntil(const QElapsedTimer& pace, qint64 dueMs) {
    // The timer's elapsed time is the clock and QThread::msleep the sleep, so the template reads
    // the clock once and sleeps only for a positive remainder.
    sleepUntil(
        dueMs, [&] { return pace.elapsed(); }, [](qint64 ms) { QThread::msleep(ulong(ms)); });
}

qint64 processCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system seconds become microseconds, the two microsecond parts are added, and the
    // sum times 1000 gives nanoseconds.
    return (qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
            usage.ru_stime.tv_usec) *
           1000;
}

qint64 processCpuNs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may itself hold spaces or parentheses, so the split
    // starts two bytes past the last ')', skipping it and the space; field 0 is then the process
    // state.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The two values are clock ticks; times 1e9 over ticks per second gives nanoseconds, e.g. 250
    // ticks at 100 a second make 2,500,000,000 ns.
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000000000 / sysconf(_SC_CLK_TCK);
}

QString loadAverages() {
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three space-separated fields, the 1, 5 and 15 minute averages, and drops the
    // rest of the line.
    return QString::fromLatin1(load.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Each tick records the gap since the previous one, so an idle loop shows about 50 ms and a loop
// blocked for 300 ms about 300. The first tick after start() finds the clock invalid and only
// starts it, so the time before that tick is never counted.
StallClock::StallClock() {
    m_tick.setInterval(50);
    QObject::connect(&m_tick, &QTimer::timeout, [this] {
        if (m_clock.isValid())
            m_longestMs = qMax(m_longestMs, m_clock.elapsed());
        m_clock.restart();
    });
}

void StallClock::start() {
    m_longestMs = 0;
    // Invalidating makes the first tick a starting point instead of a gap measured from an earlier
    // run.
    m_clock.invalidate();
    m_tick.start();
}

void StallClock::stop() {
    // Stopping leaves m_longestMs as it is, so it can be read after the measurement.
    m_tick.stop();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The loop sleeps between events, as the program's own does, and looks again every 2 ms; spinning
    // through processEvents would bill the wait as the program's work.
    QTimer look;
    // This timer's events wake WaitForMoreEvents when nothing else arrives; without them
    // processEvents could block until some unrelated event and the timeout would go unchecked. A
    // true done() wins over the timeout, being tested first on each pass.
    look.start(2);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {
const QString kAdminConnection = QStringLiteral("bench_admin");

// The connection is shared by name across calls, so a Site's destructor reaches the same server to
// drop its database. It is returned whether or not open() succeeded, and callers check isOpen();
// an unset PORTAVO_TEST_PGPORT reads as port 0.
QSqlDatabase adminConnection() {
    QSqlDatabase admin = QSqlDatabase::contains(kAdminConnection)
                             ? QSqlDatabase::database(kAdminConnection, false)
                             : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kAdminConnection);
    if (!admin.isOpen()) {
        admin.setHostName(qEnvironmentVariable("PORTAVO_TEST_PGHOST"));
        admin.setPort(qEnvironmentVariable("PORTAVO_TEST_PGPORT").toInt());
        admin.setUserName(qEnvironmentVariable("PORTAVO_TEST_PGUSER"));
        admin.setPassword(qEnvironmentVariable("PORTAVO_TEST_PGPASSWORD"));
        // The postgres database is the one connected to, so the benchmark databases can be created
        // and dropped without being connected to themselves.
        admin.setDatabaseName(QStringLiteral("postgres"));
        admin.open();
    }
    return admin;
}
} // namespace

QTextStream& out() {
    // One stream serves all callers; each benchmark line ends with Qt::endl, which also flushes
    // it.
    static QTextStream stream(stdout);
    return stream;
}

long peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    // VmHWM is given in kB, and the integer division rounds down: 2,047 kB reads as 1 MB.
    return m.hasMatch() ? m.captured(1).toLong() / 1024 : -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // When the file cannot be opened nothing happens, and peakMiB keeps reporting the earlier
    // peak.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void offscreenUnlessSet() {
    // Only an empty or unset value is replaced; an explicit platform choice stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool postgresRequested() {
    return !qEnvironmentVariableIsEmpty("PORTAVO_TEST_PGHOST");
}

void postgresNotMeasured(const char* script) {
    out() << "PostgreSQL: not measured (PORTAVO_TEST_PGHOST is not set; " << script << " starts a server)"
          << Qt::endl;
}

int onEngines(const char* script, const std::function<int(bool postgres)>& run) {
    // SQLite always runs first; results are or-ed, so a nonzero result from either run makes the
    // total nonzero.
    int failures = run(false);
    if (postgresRequested())
        failures |= run(true);
    else
        postgresNotMeasured(script);
    return failures == 0 ? 0 : 1;
}

Site::Site(bool postgres) : m_postgres(postgres) {
    // The variable is set before the ProgramSettings object below is made and saved, so it already
    // points at this site's temporary folder.
    qputenv("PORTAVO_HOME", m_dir.path().toUtf8());
    ProgramSettings settings;
    if (postgres) {
        QSqlDatabase admin = adminConnection();
        // The first 12 hex digits of a UUID make the name unique per site, so benchmark runs
        // against one server do not collide, and the name needs no quoting in CREATE DATABASE.
        m_pgDatabase = QStringLiteral("portavo_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (!admin.isOpen() || !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase)) {
            out() << "PostgreSQL: " << admin.lastError().text() << Qt::endl;
            // Clearing the name keeps the destructor from dropping a database this site never
            // made; m_ok stays false.
            m_pgDatabase.clear();
            return;
        }
        settings.engine = QStringLiteral("postgres");
        settings.host = admin.hostName();
        settings.port = admin.port();
        settings.user = admin.userName();
        settings.password = admin.password();
        settings.database = m_pgDatabase;
    }
    settings.save();
    try {
        // Only a successful open sets m_ok; an AppError leaves the site not ok, with its
        // description printed.
        Database::open(settings);
        m_ok = true;
    } catch (const AppError& e) {
        out() << "database: " << e.description << Qt::endl;
    }
}

Site::~Site() {
    // The program's connection is closed before the drop; WITH (FORCE) also ends any other
    // sessions still on that database.
    Database::close();
    if (!m_pgDatabase.isEmpty())
        QSqlQuery(adminConnection())
            .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
}

QString Site::filePath(const QString& name) const {
    return QDir(m_dir.path()).filePath(name);
}

QString emulatorPath(int argc, char** argv) {
#ifdef PORTAVO_EMULATOR_PATH
    const QString built = QStringLiteral(PORTAVO_EMULATOR_PATH);
#else
    const QString built;
#endif
    // An argument overrides the built-in path; with neither, the result is empty.
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : built;
}

EmulatorProcess::~EmulatorProcess() {
    if (m_process.state() != QProcess::NotRunning)
        quit();
}

bool EmulatorProcess::start(const QString& path, const QByteArray& siteJson, const QStringList& options) {
    QFile site(filePath(QStringLiteral("site.json")));
    // A short write fails the start just as a failed open does.
    if (!site.open(QIODevice::WriteOnly) || site.write(siteJson) != siteJson.size()) {
        out() << "cannot write " << site.fileName() << Qt::endl;
        return false;
    }
    site.close();
    // Only stdout is captured, for the ready and port lines; the emulator's stderr goes straight
    // to this process's stderr.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(path, QStringList(options) << site.fileName());
    // Events keep being served while waiting: a benchmark may host servers on this thread.
    QString lines;
    QElapsedTimer wait;
    wait.start();
    // The loop ends on the ready line, after ten seconds, or when the emulator exits; whatever
    // lines arrived are parsed in every case.
    while (!lines.contains(QLatin1String("ready\n")) && wait.elapsed() < 10000 &&
           m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(20);
        QCoreApplication::processEvents();
        lines += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    }
    const QRegularExpression terminal(QStringLiteral("^terminal (\\S+) .* port=(\\d+)"));
    const QRegularExpression control(QStringLiteral("^control \\S+ (\\d+)"));
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        // A line such as 'terminal fk FKAttend port=40001' maps fk to 40001; a name seen twice
        // keeps its last port.
        if (const auto t = terminal.match(line); t.hasMatch())
            m_ports.insert(t.captured(1), quint16(t.captured(2).toInt()));
        if (const auto c = control.match(line); c.hasMatch())
            m_controlPort = quint16(c.captured(1).toInt());
    }
    // A missing control line leaves the port 0 and fails the start.
    if (m_controlPort == 0 || !m_control.connectTo(QStringLiteral("127.0.0.1"), m_controlPort)) {
        out() << "cannot start " << path << Qt::endl;
        return false;
    }
    return true;
}

QString EmulatorProcess::filePath(const QString& name) const {
    return QDir(m_dir.path()).filePath(name);
}

void EmulatorProcess::quit(int waitMs) {
    // A failed Quit request falls back to kill, so the wait below does not depend on the emulator
    // obeying.
    if (!m_control.request(QStringLiteral("Quit"), {}))
        m_process.kill();
    m_process.waitForFinished(waitMs);
}

} // namespace Bench
