// Downloads a log of 100,000 punches from an emulated terminal of each family into an empty database
// (duplicate test, EmpAttendance and RealSvr rows, day-file lines), then the same log again (all
// duplicates), and prints punches per second and peak memory. SQLite always; PostgreSQL when
// PORTAVO_TEST_PGHOST/PGPORT/PGUSER/PGPASSWORD name a server (bench/collect_bench.sh starts one).
//   build/bench/collect_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "Database.h"
#include "DeviceLogReaders.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "LogCollection.h"
#include "SBXPC.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <memory>

namespace {
constexpr int kPunches = 100000;

using Bench::out;
using Bench::peakMiB;

struct Terminal {
    QString name;
    CollectFamily family;
    QString model;
    quint16 port = 0;
};

// One family's control, connected, and its log reader.
struct Link {
    std::unique_ptr<FKAttend> fk;
    std::unique_ptr<SBXPC> sbxpc;
    std::unique_ptr<FP_CLOCK> fpClock;
    std::unique_ptr<LogReader> reader;
    bool connected = false;

    explicit Link(const Terminal& t) {
        const QString host = QStringLiteral("127.0.0.1");
        switch (t.family) {
        case CollectFamily::FKAttend:
            fk = std::make_unique<FKAttend>();
            connected = fk->ConnectNet(1, host, t.port, 5000, 0, 0) == 1;
            reader = std::make_unique<FkAttendLogReader>(*fk);
            break;
        case CollectFamily::SBXPC:
            sbxpc = std::make_unique<SBXPC>();
            connected = sbxpc->ConnectTcpip(1, host, t.port, 0);
            reader = std::make_unique<SbxpcLogReader>(*sbxpc, 1);
            break;
        case CollectFamily::FpClock:
            fpClock = std::make_unique<FP_CLOCK>();
            fpClock->SetIPAddress(host, t.port, 0);
            connected = fpClock->OpenCommPort(1);
            reader = std::make_unique<FpClockLogReader>(*fpClock, 1);
            break;
        }
    }
};

int runEngine(bool postgres, const QList<Terminal>& terminals) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    const char* engine = site.engine();
    int failures = 0;
    for (const Terminal& t : terminals) {
        Database::exec(QStringLiteral("DELETE FROM EmpAttendance"));
        Database::exec(QStringLiteral("DELETE FROM RealSvr"));
        Link link(t);
        if (!link.connected) {
            out() << t.name << ": cannot connect" << Qt::endl;
            return 1;
        }
        DownloadRequest request;
        request.machine = {
            t.family, 1, QStringLiteral("1"), QStringLiteral("127.0.0.1"), QString::number(t.port),
            t.model,  8};
        request.format = DayFileFormat::Txt;
        request.from = QDate(2000, 1, 1);
        request.to = QDate(2100, 1, 1);
        request.dataFolder = site.filePath(QStringLiteral("DataFile"));
        request.tempFolder = site.filePath(QStringLiteral("TempDataFile"));
        QDir().mkpath(request.dataFolder);
        QDir().mkpath(request.tempFolder);
        for (const char* run : {"new", "repeat"}) {
            QElapsedTimer timer;
            timer.start();
            const CollectOutcome outcome = DownloadLog(request, *link.reader);
            const qint64 ms = qMax<qint64>(1, timer.elapsed());
            out() << engine << " " << t.model << " " << run << ": " << outcome.read << " punches, "
                  << outcome.stored << " stored, " << ms << " ms, " << outcome.read * 1000 / ms
                  << " punches/s, peak memory " << peakMiB() << " MB" << Qt::endl;
            const bool expected = outcome.result == CollectOutcome::Result::Completed &&
                                  outcome.read == kPunches &&
                                  outcome.stored == (qstrcmp(run, "new") == 0 ? kPunches : 0);
            if (!expected) {
                out() << "  unexpected outcome: " << outcome.reason << Qt::endl;
                ++failures;
            }
        }
    }
    return failures;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), R"({"terminals": [
        {"name": "fk", "family": "FKAttend", "model": "K27-K28-K29-K280", "machineNumber": 1},
        {"name": "sb", "family": "SBXPC", "model": "Face Terminal", "machineNumber": 1},
        {"name": "fp", "family": "FP_CLOCK", "model": "R3-MX", "machineNumber": 1}]})"))
        return 1;
    QList<Terminal> terminals = {
        {QStringLiteral("fk"), CollectFamily::FKAttend, QStringLiteral("K27-K28-K29-K280")},
        {QStringLiteral("sb"), CollectFamily::SBXPC, QStringLiteral("Face Terminal")},
        {QStringLiteral("fp"), CollectFamily::FpClock, QStringLiteral("R3-MX")}};
    for (Terminal& terminal : terminals)
        terminal.port = emulator.port(terminal.name);
    EmulatorControl& control = emulator.control();
    // 3,000 cards punching every 7 seconds: about eight days of day files.
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (const Terminal& t : terminals)
        if (!control.addPunches(t.name, kPunches, start, 7, 1, 3000, 1, 1)) {
            out() << control.errorText() << Qt::endl;
            return 1;
        }
    out() << "emulator ready; peak memory before downloading " << peakMiB() << " MB" << Qt::endl;

    int failures = qEnvironmentVariableIsSet("COLLECT_BENCH_PG_ONLY") ? 0 : runEngine(false, terminals);
    if (Bench::postgresRequested())
        failures += runEngine(true, terminals);
    else
        Bench::postgresNotMeasured("bench/collect_bench.sh");
    emulator.quit();
    return failures == 0 ? 0 : 1;
}
