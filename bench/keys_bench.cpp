// What the machines' proof keys cost the operator. Download Data: the connects of a first pass over 30
// emulated FKAttend terminals with passwords through the window, for machines never seen before, after a
// start whose keys were made in an earlier run (kept in the register), and with the keys in memory. The
// monitor: opened with 50 pushing terminals each holding one punch, the time until all 50 are stored and
// the window's longest stall, with the keys not made before and made before. Each beside its goal. SQLite.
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

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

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

// Lets the emulator make its own keys first: its cost is not the host's.
void letEmulatorMakeItsKeys(int count, double deriveSeconds) {
    Bench::waitFor([] { return false; },
                   int(1000 * (count * deriveSeconds / QThread::idealThreadCount() + 1.5)));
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
    qint64 connectMs = 0;
    int connected = 0;
    quint64 derivations = 0;
    qint64 longestStall = 0;
};

// The Data Download window opened anew (as after a start), each machine picked, connected, disconnected.
Pass downloadPass(TestSite& site) {
    Pass pass;
    const quint64 before = Protocol::proofKeyDerivations();
    QElapsedTimer turn, connecting;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { pass.longestStall = qMax(pass.longestStall, turn.restart()); });
    auto* w = site.open<frmFetchData>(QStringLiteral("frmFetchData"));
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("cbomachine"));
    auto* connect = w->findChild<QPushButton*>(QStringLiteral("cmdConnect"));
    turn.start();
    tick.start(1);
    for (int i = 0; i < combo->count(); ++i) {
        combo->setCurrentIndex(i);
        QCoreApplication::processEvents();
        connecting.start();
        connect->click();
        pass.connectMs += connecting.elapsed();
        pass.connected += connect->text() == QStringLiteral("DisConnect");
        connect->click();
    }
    tick.stop();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pass.derivations = Protocol::proofKeyDerivations() - before;
    return pass;
}

int download(const QString& emulatorPath, double deriveSeconds) {
    Bench::EmulatorProcess emu;
    if (!emu.start(emulatorPath, siteJson(kDownloadMachines, 1, 0)))
        return 1;
    letEmulatorMakeItsKeys(kDownloadMachines, deriveSeconds);
    TestSite site(TestEngine::SQLite);
    site.mainWindow()->show();
    registerMachines(emu, kDownloadMachines, 1);

    Protocol::forgetProofKeys();
    const Pass fresh = downloadPass(site);
    settle(kDownloadMachines, 1);
    Protocol::forgetProofKeys(); // a new start: the keys are in the register only
    const Pass afterStart = downloadPass(site);
    const Pass inMemory = downloadPass(site);

    const double ratio = double(afterStart.connectMs) / qMax<qint64>(1, inMemory.connectMs);
    const double freshGoalMs = 1000 * (kDownloadMachines * deriveSeconds / QThread::idealThreadCount() + 1);
    auto line = [](const char* what, const Pass& p) {
        out() << "  " << what << ": " << p.connected << " connected in " << p.connectMs << " ms, "
              << p.derivations << " keys derived, longest stall of the window " << p.longestStall << " ms"
              << Qt::endl;
    };
    out() << "Download Data, " << kDownloadMachines
          << " terminals with passwords, connects of a first pass:" << Qt::endl;
    line("machines never seen before", fresh);
    line("after a start, keys made in an earlier run", afterStart);
    line("keys in memory", inMemory);
    out() << "  after a start / in memory " << QString::number(ratio, 'f', 2)
          << (ratio <= 1.5 ? " PASS" : " FAIL") << " (goal 1.5); never seen " << fresh.connectMs
          << " ms against " << qRound64(freshGoalMs) << " ms (" << kDownloadMachines << " derivations / "
          << QThread::idealThreadCount() << " cores + 1 s) "
          << (fresh.connectMs <= freshGoalMs ? "PASS" : "FAIL") << Qt::endl;
    emu.quit();
    const bool all = fresh.connected == kDownloadMachines && afterStart.connected == kDownloadMachines &&
                     inMemory.connected == kDownloadMachines;
    return all && ratio <= 1.5 && fresh.connectMs <= freshGoalMs ? 0 : 1;
}

struct Opening {
    qint64 allStoredMs = -1;
    qint64 longestStall = 0;
    quint64 derivations = 0;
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
    turn.start();
    tick.start(1);
    opened.start();
    auto* monitor = site.open<frmRealLog>(QStringLiteral("frmRealLog"));
    if (monitor && monitor->ServersOpen &&
        Bench::waitFor(
            [] {
                return Database::scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toInt() >=
                       kPushingMachines;
            },
            120000))
        o.allStoredMs = opened.elapsed();
    tick.stop();
    if (monitor)
        monitor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    o.derivations = Protocol::proofKeyDerivations() - before;
    return o;
}

int monitor(const QString& emulatorPath, double deriveSeconds) {
    const int port = Bench::freePort();
    Bench::EmulatorProcess emu;
    if (!port || !emu.start(emulatorPath, siteJson(kPushingMachines, 101, port)))
        return 1;
    letEmulatorMakeItsKeys(kPushingMachines, deriveSeconds);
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
    auto line = [](const char* what, const Opening& o, double goalMs) {
        out() << "  " << what << ": all stored at " << o.allStoredMs << " ms (goal " << qRound64(goalMs)
              << "), longest stall of the window " << o.longestStall << " ms (goal 100), " << o.derivations
              << " keys derived "
              << (o.allStoredMs >= 0 && o.allStoredMs <= goalMs && o.longestStall <= 100 ? "PASS" : "FAIL")
              << Qt::endl;
    };
    out() << "The monitor opened with " << kPushingMachines
          << " pushing terminals, one punch each:" << Qt::endl;
    line("keys not made before", fresh, freshGoalMs);
    line("keys made in an earlier run", madeBefore, 2000);
    emu.quit();
    const bool ok = fresh.allStoredMs >= 0 && fresh.allStoredMs <= freshGoalMs && fresh.longestStall <= 100 &&
                    madeBefore.allStoredMs >= 0 && madeBefore.allStoredMs <= 2000 &&
                    madeBefore.longestStall <= 100;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    // One derivation on one core, the unit of the goals.
    QElapsedTimer t;
    t.start();
    Protocol::deriveProofKey(1, "123456");
    const double deriveSeconds = t.nsecsElapsed() / 1e9;
    out() << "one key derivation: " << qRound64(deriveSeconds * 1000) << " ms; "
          << QThread::idealThreadCount() << " cores" << Qt::endl;
    const QString emulatorPath = Bench::emulatorPath(argc, argv);
    int result = download(emulatorPath, deriveSeconds);
    result |= monitor(emulatorPath, deriveSeconds);
    return result;
}
