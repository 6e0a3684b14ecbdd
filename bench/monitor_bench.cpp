// The monitor's heavy paths. Storage: live events as the monitor stores them (data, RealSvr, day-file
// line) into an empty database, 20,000 one per transaction, then 100,000 in the monitor's batches. Memory:
// the whole program with the monitor's event list filled to its cap (7 pages of 30,000 rows) and the peak
// memory of the process, against the goal of 150 MB. Live: the whole program with the monitor open and 4
// emulated FKAttend terminals (the emulator runs as a process of its own) pushing 2,000 punches, without
// and then with a flood of 1,000 datagrams a second from 60 senders that are not registered: the time until
// all are stored and the longest stall of the window's thread.
//   build/bench/monitor_bench [--terminals N] [--rounds N] [--live-only] [path to portavo-emulator]
//   (bench/monitor_bench.sh: both engines). The live part runs 4 terminals unless told.

#include "BenchSupport.h"
#include "Database.h"
#include "Frame.h"
#include "LiveEventQueue.h"
#include "LiveEventRows.h"
#include "LiveEventStore.h"
#include "LiveEvents.h"
#include "ProgramSettings.h"
#include "RegisteredSenders.h"
#include "TestSite.h"
#include "frmMainMenu.h"
#include "frmRealLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>
#include <atomic>

namespace {

using Bench::out;

LiveEvent eventNo(int i) {
    const QDateTime t = QDateTime(QDate(2024, 3, 5), QTime(6, 0)).addSecs(i);
    return {1000 + i,
            QStringLiteral("Fp"),
            t,
            QStringLiteral("127.0.0.1"),
            QStringLiteral("5005"),
            QString::number(1 + i % 10),
            QStringLiteral("SN-1"),
            QStringLiteral("127.0.0.1")};
}

int storage(bool postgres, int singles = 20000) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    LiveEventStore store(site.filePath(QStringLiteral("DataFile")), QStringLiteral("dat"));
    constexpr int kBatched = 100000, kBatch = LiveEventQueue::kBatch;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < singles; ++i)
        store.StoreLiveEvent(eventNo(i));
    const double single = singles / (timer.nsecsElapsed() / 1e9);
    out() << site.engine() << ", one event per transaction: " << singles << " events, " << qRound(single)
          << " events/s\n";
    timer.restart();
    for (int i = 0; i < kBatched; i += kBatch) {
        QList<LiveEvent> batch;
        for (int j = i; j < i + kBatch; ++j)
            batch.append(eventNo(singles + j));
        store.Store(batch);
    }
    const double batched = kBatched / (timer.nsecsElapsed() / 1e9);
    out() << site.engine() << ", batches of " << kBatch << ": " << kBatched << " events, " << qRound(batched)
          << " events/s; rows in RealSvr: "
          << Database::scalar(QStringLiteral("SELECT COUNT(*) FROM RealSvr")).toLongLong() << Qt::endl;
    return 0;
}

// The whole program (main window shown, the monitor open in it) with the event list filled to its cap
// through the monitor's own event handler, every event stored as it goes.
int fullList() {
    TestSite site(TestEngine::SQLite); // its monitor listens on a free host port
    frmMainMenu* main = site.mainWindow();
    main->resize(1366, 768);
    main->show();
    auto* monitor = site.open<frmRealLog>(QStringLiteral("frmRealLog"));
    if (!monitor) {
        out() << "cannot open the monitor" << Qt::endl;
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const QDateTime start(QDate(2024, 3, 5), QTime(6, 0));
    const QString ip = QStringLiteral("127.0.0.1");
    for (int n = 1; n <= LiveEventRows::kCapacity; ++n) {
        monitor->FKRealSvr_OnLogRecord(ip, ip, 5005, 1 + n % 10, 1000 + n % 3000, 1, 0, start.addSecs(n),
                                       QStringLiteral("SN-1"));
        if (n % 250 == 0) // as events come from the network: the event loop turns between them
            QCoreApplication::processEvents();
    }
    while (!monitor->StoreQueued())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const long peak = Bench::peakMiB();
    const qint64 stored = Database::scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toLongLong();
    const bool pass = peak >= 0 && peak < 143 && stored == LiveEventRows::kCapacity;
    out() << "monitor list full: " << LiveEventRows::kCapacity << " events listed and " << stored
          << " stored in " << timer.elapsed() << " ms, peak memory of the program " << peak
          << " MiB (goal: under 150 MB) " << (pass ? "PASS" : "FAIL") << Qt::endl;
    return pass ? 0 : 1;
}

// The whole program with the monitor open, its terminals pushing punches live, without and with a flood
// of refused datagrams, `rounds` times each in turn. Each line gives the punches counted and the rows
// stored, the flood's datagrams sent while measured and their rate, and the CPU time per punch of the
// program (the flood's thread taken out), of the flood and of the emulator. Each terminal pushes 500
// punches.
int live(const QString& emulatorPath, TestEngine engine, int rounds, int terminalCount) {
    const int punches = 500 * terminalCount;
    constexpr int kFloodSenders = 60, kFloodPerSecond = 1000;
    TestSite site(engine);
    const char* engineName = engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
    const int hostPort = freeHostPort();
    {
        ProgramSettings settings = ProgramSettings::load();
        settings.hostPort = hostPort;
        settings.save();
    }
    QString terminals;
    for (int t = 1; t <= terminalCount; ++t) {
        Database::exec(QStringLiteral("INSERT INTO Machines (MachineNo, MachineType, IPAddress, password, "
                                      "ConnectMode) VALUES (?, 'K27-K28-K29-K280', '127.0.0.1', '0', 'Lan')"),
                       {QString::number(t)});
        terminals += QStringLiteral(R"(%1{"name": "t%2", "family": "FKAttend", "model": "K27-K28-K29-K280",
                                       "machineNumber": %2})")
                         .arg(t > 1 ? "," : "")
                         .arg(t);
    }
    RegisteredSenders::refresh();
    Bench::EmulatorProcess emulator;
    if (!emulator.start(
            emulatorPath,
            QStringLiteral(R"({"events": {"address": "127.0.0.1", "port": %1}, "terminals": [%2]})")
                .arg(hostPort)
                .arg(terminals)
                .toUtf8()))
        return 1;
    frmMainMenu* main = site.mainWindow();
    main->resize(1366, 768);
    main->show();
    auto* monitor = site.open<frmRealLog>(QStringLiteral("frmRealLog"));
    if (!monitor || !monitor->ServersOpen) {
        out() << "cannot open the monitor on port " << hostPort << Qt::endl;
        return 1;
    }
    Bench::StallClock stalls;
    // The terminals' first events make their keys: a first punch of each before the measured runs.
    for (int t = 1; t <= terminalCount; ++t)
        emulator.control().addPunches(QStringLiteral("t%1").arg(t), 1,
                                      QDateTime(QDate(2024, 3, 4), QTime(6, 0)));
    if (!Bench::waitFor([&] { return monitor->EventCount >= terminalCount; }, 120000)) {
        out() << "the terminals' first events were not stored" << Qt::endl;
        return 1;
    }
    const auto rows = [] {
        return Database::scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toLongLong();
    };
    int failures = 0;
    QDateTime start(QDate(2024, 3, 5), QTime(6, 0));
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool flood = round % 2 == 1;
        std::atomic<bool> stop{false};
        Bench::FloodProgress progress;
        QThread* flooding =
            flood ? Bench::startFlood(quint16(hostPort), kFloodSenders, kFloodPerSecond, 0, &stop, &progress)
                  : nullptr;
        if (flooding) {
            flooding->start();
            Bench::waitFor([] { return false; }, 1000);
        }
        const qint64 before = monitor->EventCount, rowsBefore = rows();
        const qint64 sentBefore = progress.sent, floodCpuBefore = progress.cpuNs;
        const qint64 cpuBefore = Bench::processCpuNs(),
                     emulatorBefore = Bench::processCpuNs(emulator.processId());
        stalls.start();
        QElapsedTimer timer;
        timer.start();
        // Each terminal's punches at times of their own, so that none is the duplicate of another's.
        for (int t = 1; t <= terminalCount; ++t)
            emulator.control().addPunches(QStringLiteral("t%1").arg(t), punches / terminalCount,
                                          start.addSecs(t * punches), 1);
        start = start.addSecs(3600 * 4);
        const bool complete = Bench::waitFor([&] { return monitor->EventCount >= before + punches; }, 300000);
        const qint64 ms = timer.elapsed();
        const qint64 sent = progress.sent - sentBefore, floodCpu = progress.cpuNs - floodCpuBefore;
        const qint64 cpu = Bench::processCpuNs() - cpuBefore - floodCpu;
        const qint64 emulatorCpu = Bench::processCpuNs(emulator.processId()) - emulatorBefore;
        stalls.stop();
        stop = true;
        if (flooding) {
            flooding->wait();
            delete flooding;
        }
        const qint64 counted = monitor->EventCount - before, stored = rows() - rowsBefore;
        const qint64 per = qMax<qint64>(1, counted);
        out() << "monitor live, " << engineName << ", " << terminalCount << " terminals, " << punches
              << " punches"
              << (flood ? QStringLiteral(", with a flood of %1 datagrams/s from %2 senders not registered")
                              .arg(kFloodPerSecond)
                              .arg(kFloodSenders)
                        : QString())
              << ": " << counted << " counted, " << stored << " rows stored in " << ms << " ms, "
              << counted * 1000 / qMax<qint64>(1, ms) << " events/s; longest stall " << stalls.longestMs()
              << " ms; CPU per punch: program " << cpu / 1000 / per << " us, emulator "
              << emulatorCpu / 1000 / per << " us";
        if (flood)
            out() << ", flood " << floodCpu / 1000 / per << " us; flood sent " << sent
                  << " datagrams while measured (" << sent * 1000 / qMax<qint64>(1, ms) << "/s)";
        out() << "; load " << Bench::loadAverages() << Qt::endl;
        failures += !complete || stored != counted;
    }
    monitor->close();
    emulator.quit();
    return failures ? 1 : 0;
}

} // namespace

// monitor_bench [--live-only | --storage-only N] [--rounds N] [path to portavo-emulator]: --live-only
// measures the live road alone, on both engines when PostgreSQL is named, N times each (2 unless given);
// --storage-only the storage alone, with N events one per transaction.
int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool liveOnly = args.removeAll(QStringLiteral("--live-only")) > 0;
    const auto number = [&](const QString& option, int otherwise) {
        const qsizetype at = args.indexOf(option);
        if (at < 0 || at + 1 >= args.size())
            return otherwise;
        const int n = qMax(1, args.at(at + 1).toInt());
        args.remove(at, 2);
        return n;
    };
    const int rounds = number(QStringLiteral("--rounds"), 2);
    const int terminals = number(QStringLiteral("--terminals"), 4);
    const int single = number(QStringLiteral("--storage-only"), 0);
    if (single > 0) {
        int result = storage(false, single);
        if (Bench::postgresRequested())
            result |= storage(true, single);
        return result;
    }
    const QString emulatorPath = args.isEmpty() ? Bench::emulatorPath() : args.first();
    int result = live(emulatorPath, TestEngine::SQLite, rounds, terminals);
    if (Bench::postgresRequested())
        result |= live(emulatorPath, TestEngine::PostgreSQL, rounds, terminals);
    if (liveOnly)
        return result;
    result |= fullList();
    result |= storage(false);
    if (Bench::postgresRequested())
        result |= storage(true);
    else
        Bench::postgresNotMeasured("bench/monitor_bench.sh");
    return result;
}
