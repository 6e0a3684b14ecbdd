// What the machines' proof keys cost the operator. Download Data: the connects of a first pass over 30
// emulated FKAttend terminals with passwords through the window, each machine picked in the list as the
// operator picks it and checked to be the one connected, for machines never seen before, after a start
// whose keys were made in an earlier run (kept in the register), and with the keys in memory. The monitor:
// opened with 50 pushing terminals each holding one punch, the time until all 50 are stored and the
// window's longest stall, with the keys not made before and made before, and the peak memory of the start
// that makes the 50 keys (the program and its key makers). Each beside its goal, in units of one derivation
// as the programs make it, measured in this run, and beside what the key makers achieved in this run on this
// computer. SQLite.
//   build/bench/keys_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "Database.h"
#include "MachineKeys.h"
#include "Messages.h"
#include "ProgramSettings.h"
#include "RegisteredSenders.h"
#include "TestSite.h"
#include "frmFetchData.h"
#include "frmMainMenu.h"
#include "frmRealLog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <thread>

namespace {

using Bench::out;

constexpr int kDownloadMachines = 30;
constexpr int kPushingMachines = 50;

QByteArray siteJson(int count, int firstNumber, int eventPort) {
    QStringList terminals;
    for (int i = 0; i < count; ++i)
        terminals << QStringLiteral(R"({"name": "t%1", "family": "FKAttend", "model": "K27-K28-K29-K280",
            "machineNumber": %1, "password": %2})")
                         .arg(firstNumber + i)
                         .arg(500000 + firstNumber + i);
    return QStringLiteral(R"({"terminals": [%1], "events": {"address": "127.0.0.1", "port": %2}})")
        .arg(terminals.join(','))
        .arg(eventPort)
        .toUtf8();
}

void registerMachines(Bench::EmulatorProcess& emu, int count, int firstNumber) {
    for (int i = 0; i < count; ++i) {
        const int number = firstNumber + i;
        Database::exec(
            QStringLiteral("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, "
                           "ConnectMode) VALUES (?,?,?,?,?,?)"),
            {QString::number(number), QStringLiteral("K27-K28-K29-K280"), QStringLiteral("127.0.0.1"),
             QString::number(emu.port(QStringLiteral("t%1").arg(number))), QString::number(500000 + number),
             QStringLiteral("Lan")});
    }
}

// A process's children: its key makers (and, for this one, the emulator).
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& child : children.readAll().simplified().split(' '))
                if (!child.isEmpty())
                    found << child.toLongLong();
    }
    return found;
}

long residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The resident memory of this program and its key makers together, the emulator left out, sampled every
// 2 ms on a thread of its own (a maker lives for a few hundred milliseconds).
class MemoryWatch {
public:
    explicit MemoryWatch(qint64 emulator) : m_emulator(emulator) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                long kib = residentKiB(QCoreApplication::applicationPid());
                for (const qint64 child : childrenOf(QCoreApplication::applicationPid()))
                    if (child != m_emulator)
                        kib += residentKiB(child);
                m_peakKiB = qMax(m_peakKiB.load(), kib);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~MemoryWatch() { stop(); }
    long stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return (m_peakKiB + 1023) / 1024;
    }

private:
    qint64 m_emulator;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peakKiB{0};
    std::thread m_thread;
};

// Lets the emulator make its own keys first: its cost is not the host's. Done when no key maker of it has
// run for half a second.
void letEmulatorMakeItsKeys(const Bench::EmulatorProcess& emu) {
    QElapsedTimer quiet;
    quiet.start();
    Bench::waitFor(
        [&] {
            if (!childrenOf(emu.pid()).isEmpty())
                quiet.restart();
            return quiet.elapsed() > 500;
        },
        120000);
}

// Until the keys a pass asked for are all made and stored in the register, as before a program ends.
void settle(int count, int firstNumber) {
    Bench::waitFor(
        [&] {
            for (int i = 0; i < count; ++i)
                if (!Protocol::proofKeyKept(firstNumber + i, QByteArray::number(500000 + firstNumber + i)))
                    return false;
            return true;
        },
        60000);
    Bench::waitFor([] { return false; }, 300); // their queued writes to the register
}

struct Pass {
    qint64 passMs = 0;    // from the window's opening to the last machine's connect
    qint64 connectMs = 0; // the connects alone
    int connected = 0;    // machines connected to, each checked by its serial
    quint64 derivations = 0;
    qint64 longestStall = 0; // the window's opening included
};

// Derivations at once, as the programs make them.
int makersAtOnce() {
    return Protocol::keyMakersAtOnce();
}

// The Data Download window opened anew (as after a start), each machine picked, connected, disconnected.
Pass downloadPass(TestSite& site) {
    Pass pass;
    const quint64 before = Protocol::proofKeyDerivations();
    QElapsedTimer turn, connecting;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { pass.longestStall = qMax(pass.longestStall, turn.restart()); });
    turn.start();
    tick.start(1);
    QElapsedTimer whole;
    whole.start();
    auto* w = site.open<frmFetchData>(QStringLiteral("frmFetchData"));
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("cbomachine"));
    auto* connect = w->findChild<QPushButton*>(QStringLiteral("cmdConnect"));
    auto* serial = w->findChild<QLabel*>(QStringLiteral("lblSerial"));
    QSet<QString> reached;
    for (int i = 0; i < combo->count(); ++i) {
        // As the operator picks: the list opened, the machine chosen in it (the panel picks on `activated`).
        combo->showPopup();
        combo->view()->setCurrentIndex(combo->model()->index(i, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QCoreApplication::processEvents();
        connecting.start();
        connect->click();
        pass.connectMs += connecting.elapsed();
        pass.passMs = whole.elapsed();
        // Connected to the machine picked, not to the one before: each terminal has its own serial.
        const QString expected =
            QStringLiteral("EMU%1").arg(combo->itemText(i).toInt(), 6, 10, QLatin1Char('0'));
        if (connect->text() == QStringLiteral("DisConnect") && serial->text() == expected)
            reached.insert(expected);
        connect->click();
        QCoreApplication::processEvents();
    }
    pass.connected = int(reached.size());
    tick.stop();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pass.derivations = Protocol::proofKeyDerivations() - before;
    return pass;
}

// "goal X ms (n derivations / cores + 1 s)", and what n derivations take at least with the makers allowed.
// The time the key makers took for as many keys as run at once, measured in this run: what this computer,
// as busy as it is now, allows.
double g_makersAtOnceSeconds = 0;

QString goalText(int keys, double goalMs) {
    return QStringLiteral("goal %1 ms (%2 derivations / %3 cores + 1 s; the makers here now: %2 keys at %4 "
                          "per %5 ms + 1 s = %6 ms)")
        .arg(qRound64(goalMs))
        .arg(keys)
        .arg(QThread::idealThreadCount())
        .arg(makersAtOnce())
        .arg(qRound64(g_makersAtOnceSeconds * 1000))
        .arg(qRound64(1000 * (keys * g_makersAtOnceSeconds / makersAtOnce() + 1)));
}

int download(const QString& emulatorPath, double deriveSeconds) {
    Bench::EmulatorProcess emu;
    if (!emu.start(emulatorPath, siteJson(kDownloadMachines, 1, 0)))
        return 1;
    letEmulatorMakeItsKeys(emu);
    TestSite site(TestEngine::SQLite);
    site.mainWindow()->show();
    registerMachines(emu, kDownloadMachines, 1);

    Protocol::forgetProofKeys();
    const Pass fresh = downloadPass(site);
    settle(kDownloadMachines, 1);
    Protocol::forgetProofKeys(); // a new start: the keys are in the register only
    const Pass afterStart = downloadPass(site);
    const Pass inMemory = downloadPass(site);

    const double ratio = double(afterStart.passMs) / qMax<qint64>(1, inMemory.passMs);
    const double freshGoalMs = 1000 * (kDownloadMachines * deriveSeconds / QThread::idealThreadCount() + 1);
    bool ok = true;
    auto line = [&](const char* what, const Pass& p) {
        const bool passed = p.connected == kDownloadMachines && p.longestStall < 100;
        ok = ok && passed;
        out() << "  " << what << ": " << p.connected << " of " << kDownloadMachines
              << " machines connected in " << p.passMs << " ms from the window's opening (the connects "
              << p.connectMs << " ms), " << p.derivations
              << " keys derived, longest stall of the window (its opening included) " << p.longestStall
              << " ms (goal 100) " << (passed ? "PASS" : "FAIL") << Qt::endl;
    };
    out() << "Download Data, " << kDownloadMachines
          << " terminals with passwords, each picked, connects of a first pass:" << Qt::endl;
    line("machines never seen before", fresh);
    line("after a start, keys made in an earlier run", afterStart);
    line("keys in memory", inMemory);
    out() << "  after a start / in memory " << QString::number(ratio, 'f', 2)
          << (ratio <= 1.5 ? " PASS" : " FAIL") << " (goal 1.5)" << Qt::endl;
    out() << "  never seen: " << fresh.passMs << " ms, " << goalText(kDownloadMachines, freshGoalMs) << " "
          << (fresh.passMs <= freshGoalMs ? "PASS" : "FAIL") << Qt::endl;
    emu.quit();
    return ok && ratio <= 1.5 && fresh.passMs <= freshGoalMs ? 0 : 1;
}

struct Opening {
    qint64 allStoredMs = -1;
    qint64 longestStall = 0;
    quint64 derivations = 0;
    long programMiB = -1;    // this process's own peak, from the opening on
    long withMakersMiB = -1; // this process and its key makers together
};

Opening openMonitor(TestSite& site, Bench::EmulatorProcess& emu) {
    Opening o;
    const quint64 before = Protocol::proofKeyDerivations();
    for (int i = 0; i < kPushingMachines; ++i)
        emu.control().addPunches(QStringLiteral("t%1").arg(101 + i), 1,
                                 QDateTime::currentDateTime().addSecs(-600 + i), 60, 100 + i, 1, 1, 0);
    Database::exec(QStringLiteral("DELETE FROM data"));
    RegisteredSenders::refresh();
    QElapsedTimer turn, opened;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { o.longestStall = qMax(o.longestStall, turn.restart()); });
    Bench::resetPeak();
    MemoryWatch memory(emu.pid());
    turn.start();
    tick.start(1);
    opened.start();
    auto* monitor = site.open<frmRealLog>(QStringLiteral("frmRealLog"));
    if (!monitor || !monitor->ServersOpen)
        out() << "  cannot open the monitor: "
              << (monitor ? monitor->lblMessage->text() : QStringLiteral("no window")) << Qt::endl;
    else if (Bench::waitFor(
                 [] {
                     return Database::scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toInt() >=
                            kPushingMachines;
                 },
                 120000))
        o.allStoredMs = opened.elapsed();
    else
        out() << "  stored " << Database::scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toInt()
              << " of " << kPushingMachines
              << " in 120 s; the monitor's note: " << monitor->lblRefused->text() << Qt::endl;
    tick.stop();
    o.withMakersMiB = memory.stop();
    o.programMiB = Bench::peakMiB();
    if (monitor)
        monitor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    o.derivations = Protocol::proofKeyDerivations() - before;
    return o;
}

int monitor(const QString& emulatorPath, double deriveSeconds) {
    const int port = freeHostPort();
    Bench::EmulatorProcess emu;
    if (!port || !emu.start(emulatorPath, siteJson(kPushingMachines, 101, port)))
        return 1;
    letEmulatorMakeItsKeys(emu);
    TestSite site(TestEngine::SQLite);
    site.mainWindow()->show();
    ProgramSettings settings = ProgramSettings::load();
    settings.hostPort = port;
    settings.save();
    Database::exec(QStringLiteral("INSERT INTO SetDataFormat (FileFormat) VALUES ('txt')"));
    registerMachines(emu, kPushingMachines, 101);

    Protocol::forgetProofKeys();
    const Opening fresh = openMonitor(site, emu);
    settle(kPushingMachines, 101);
    Protocol::forgetProofKeys(); // a new start: the keys are in the register only
    const Opening madeBefore = openMonitor(site, emu);

    const double freshGoalMs = 1000 * (kPushingMachines * deriveSeconds / QThread::idealThreadCount() + 1);
    auto passed = [](const Opening& o, double goalMs) {
        return o.allStoredMs >= 0 && o.allStoredMs <= goalMs && o.longestStall < 100;
    };
    auto line = [&](const char* what, const Opening& o, const QString& goal, double goalMs) {
        out() << "  " << what << ": all stored at " << o.allStoredMs << " ms (" << goal
              << "), longest stall of the window " << o.longestStall << " ms (goal 100), " << o.derivations
              << " keys derived " << (passed(o, goalMs) ? "PASS" : "FAIL") << Qt::endl;
    };
    out() << "The monitor opened with " << kPushingMachines
          << " pushing terminals, one punch each:" << Qt::endl;
    line("keys not made before", fresh, goalText(kPushingMachines, freshGoalMs), freshGoalMs);
    line("keys made in an earlier run", madeBefore, QStringLiteral("goal 2000 ms"), 2000);
    // The keys' memory is the makers', never the program's, and given back as each ends.
    out() << "  peak memory of the start that made " << fresh.derivations << " keys: " << fresh.withMakersMiB
          << " MB, the program and its key makers together (at most " << makersAtOnce()
          << " at once); the program alone " << fresh.programMiB << " MB" << Qt::endl;
    emu.quit();
    return passed(fresh, freshGoalMs) && passed(madeBefore, 2000) ? 0 : 1;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().simplified()) : QStringLiteral("?");
}

} // namespace

int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    // One derivation on one core, here and now, as the programs make it (by a key maker), the unit of the
    // goals: the middle of three. Beside it one made in this process, as the library makes it unaided.
    auto middleOfThree = [](const std::function<void(int)>& derive) {
        QList<double> seconds;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            derive(i);
            seconds << t.nsecsElapsed() / 1e9;
        }
        std::sort(seconds.begin(), seconds.end());
        return seconds[1];
    };
    const double hereSeconds = middleOfThree([](int) { Protocol::deriveProofKey(1, "123456"); });
    Protocol::forgetProofKeys();
    const double deriveSeconds = middleOfThree([](int i) { Protocol::proofKey(900 + i, "123456"); });
    QElapsedTimer t;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const long makerMiB = (children.ru_maxrss + 1023) / 1024;
    t.start();
    for (int m = 0; m < makersAtOnce(); ++m)
        Protocol::requestProofKey(3 + m, "123456");
    Bench::waitFor(
        [] {
            for (int m = 0; m < makersAtOnce(); ++m)
                if (!Protocol::proofKeyKept(3 + m, "123456"))
                    return false;
            return true;
        },
        120000);
    g_makersAtOnceSeconds = t.nsecsElapsed() / 1e9;
    out() << "load average " << loadAverage() << Qt::endl;
    out() << "one key derivation: " << qRound64(deriveSeconds * 1000) << " ms by a key maker (" << makerMiB
          << " MB), the unit of the goals; " << qRound64(hereSeconds * 1000) << " ms in this process; "
          << makersAtOnce() << " keys by " << makersAtOnce() << " key makers at once "
          << qRound64(g_makersAtOnceSeconds * 1000) << " ms; " << QThread::idealThreadCount() << " cores"
          << Qt::endl;
    const QString emulatorPath = Bench::emulatorPath(argc, argv);
    int result = download(emulatorPath, deriveSeconds);
    result |= monitor(emulatorPath, deriveSeconds);
    out() << "load average at the end " << loadAverage() << Qt::endl;
    return result;
}
