// What asking for the machine's turn before every request costs: 2,000 requests to an emulated FKAttend
// terminal (its clock read) inside an operation that holds the turn, against as many on the same link
// outside one, in turns of 500, on each engine. Prints the time per request of both and their ratio.
//   build/bench/turn_bench [path to portavo-emulator]   (bench/turn_bench.sh: both engines)

#include "BenchSupport.h"
#include "Database.h"
#include "DeviceLink.h"
#include "FKAttend.h"
#include "TestSite.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

namespace {
constexpr int kRequests = 2000, kTurn = 500;

using Bench::out;

int runEngine(TestEngine engine, quint16 port) {
    TestSite site(engine);
    const char* name = engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
    Database::exec(
        QStringLiteral("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, "
                       "ConnectMode) VALUES ('1', 'K27-K28-K29-K280', '127.0.0.1', ?, '0', 'Lan')"),
        {QString::number(port)});
    DeviceLink link;
    if (!link.PickMachine(QStringLiteral("1")) || link.ConnectDevice() != DeviceLink::Outcome::Connected) {
        out() << name << ": cannot connect to the emulated terminal" << Qt::endl;
        return 1;
    }
    const auto requests = [&](int count) {
        QDateTime t;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            if (link.fk().GetDeviceTime(t) != 1)
                return -1.0;
        return double(timer.nsecsElapsed());
    };
    double plainNs = 0, turnNs = 0;
    for (int done = 0; done < kRequests; done += kTurn) {
        const double plain = requests(kTurn);
        double inTurn = -1;
        {
            DeviceLink::Operation op(link);
            if (op)
                inTurn = requests(kTurn);
        }
        if (plain < 0 || inTurn < 0) {
            out() << name << ": a request failed" << Qt::endl;
            return 1;
        }
        plainNs += plain;
        turnNs += inTurn;
    }
    out() << name << ": " << kRequests << " requests, outside an operation " << plainNs / kRequests / 1000
          << " us each, inside one (its turn asked before each) " << turnNs / kRequests / 1000
          << " us each, ratio " << QString::number(turnNs / plainNs, 'f', 2) << "; load "
          << Bench::loadAverages() << Qt::endl;
    link.DisconnectDevice();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), Bench::kOneFKAttend))
        return 1;
    const int result = Bench::onEngines("bench/turn_bench.sh", [&](bool postgres) {
        return runEngine(postgres ? TestEngine::PostgreSQL : TestEngine::SQLite,
                         emulator.port(QStringLiteral("fk")));
    });
    emulator.quit();
    return result;
}
