// Live events from 10 emulated terminals (5 FKAttend over UDP, 5 FP_CLOCK over TCP; the emulator runs as
// a process of its own) to the two event servers on one host port. Phase 1 saturates: every terminal gets
// its punches at once. Phase 2 is paced: punches come in small batches at a steady rate for some seconds.
// Checks that every event reaches its callback once, in order per terminal, and that every terminal got
// its acknowledgements; prints events per second and the longest delay from punch to callback.
//   build/bench/eventserver_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "EventServers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <atomic>
#include <vector>

namespace {
constexpr int kTerminals = 10;
constexpr int kSaturationPerTerminal = 20000;
constexpr int kPacedRate = 6000; // events per second, all terminals together
constexpr int kPacedSeconds = 10;
constexpr int kPaceTickMs = 10;

using Bench::out;

int freePort() {
    for (int i = 0; i < 50; ++i) {
        QTcpServer tcp;
        QUdpSocket udp;
        if (tcp.listen(QHostAddress::Any, 0) && udp.bind(QHostAddress::Any, tcp.serverPort()))
            return tcp.serverPort();
    }
    return 0;
}

QString name(int t) {
    return QStringLiteral("t%1").arg(t + 1);
}

// What the callbacks saw, per terminal (machine number t + 1); written on the main thread only.
struct Seen {
    std::vector<qint64> count = std::vector<qint64>(kTerminals, 0);
    std::vector<qint32> last = std::vector<qint32>(kTerminals, 0);
    qint64 outOfOrder = 0;
    qint64 total = 0;
    qint64 maxDelayMs = 0;
    qint64 lastAtMs = 0;
};

// When each batch of punches was handed to the emulator, per terminal; batch b holds enrol numbers
// b * batch + 1 .. (b + 1) * batch.
struct Issued {
    QMutex lock;
    std::vector<std::vector<qint64>> at = std::vector<std::vector<qint64>>(kTerminals);
    int batch = 1;
    qint64 when(int t, qint32 enroll) {
        QMutexLocker l(&lock);
        const size_t b = size_t((enroll - 1) / batch);
        return b < at[size_t(t)].size() ? at[size_t(t)][b] : -1;
    }
};

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int hostPort = freePort();
    QString terminals;
    for (int t = 0; t < kTerminals; ++t)
        terminals += QStringLiteral(R"(%1{"name": "%2", "family": "%3", "model": "%4", "machineNumber": %5})")
                         .arg(t ? "," : "", name(t), t % 2 ? "FP_CLOCK" : "FKAttend",
                              t % 2 ? "Fingerprint Terminal" : "K27-K28-K29-K280")
                         .arg(t + 1);
    const QByteArray site =
        QStringLiteral(R"({"events": {"address": "127.0.0.1", "port": %1}, "terminals": [%2]})")
            .arg(hostPort)
            .arg(terminals)
            .toUtf8();

    // The program side: both servers on one host port, on this (the user-interface) thread.
    FKRealSvr fk;
    FPCLOCK_Svr fp;
    auto registered = [](const QString& address, qint32 machine) {
        return address == QLatin1String("127.0.0.1") && machine >= 1 && machine <= kTerminals;
    };
    fk.setSenderCheck(registered);
    fp.setSenderCheck(registered);
    int port = hostPort;
    if (fk.OpenNetwork(port) != 1 || fp.OpenNetwork(port) != 1) {
        out() << "cannot listen on port " << hostPort << ": " << fk.lastError() << Qt::endl;
        return 1;
    }
    Seen seen;
    Issued issued;
    auto record = [&](int devId, qint32 enroll) {
        const int t = devId - 1;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (t < 0 || t >= kTerminals)
            return;
        if (enroll != seen.last[size_t(t)] + 1)
            ++seen.outOfOrder;
        seen.last[size_t(t)] = enroll;
        ++seen.count[size_t(t)];
        ++seen.total;
        seen.lastAtMs = now;
        const qint64 at = issued.when(t, enroll);
        if (at > 0)
            seen.maxDelayMs = qMax(seen.maxDelayMs, now - at);
    };
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString, int, int devId, int enroll, int, int, QDateTime, QString) {
                         record(devId, enroll);
                     });
    QObject::connect(&fp, &FPCLOCK_Svr::OnLogRecord,
                     [&](QString, int, int devId, int enroll, int, int, QDateTime, int serial) {
                         int s = serial, d = devId, e = enroll, one = 1;
                         fp.SendEventReply(s, d, e, one);
                         record(devId, enroll);
                     });

    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), site))
        return 1;
    const quint16 controlPort = emulator.controlPort();

    // The load comes from a thread of its own: its control calls block, the servers must not.
    std::atomic<bool> loadDone{false};
    std::atomic<bool> loadFailed{false};
    auto runLoad = [&](int perTerminal, int batch, int tickMs) {
        loadDone = false;
        issued.batch = batch;
        {
            QMutexLocker l(&issued.lock);
            for (auto& v : issued.at)
                v.clear();
        }
        QThread* thread = QThread::create([&, perTerminal, batch, tickMs] {
            EmulatorControl control;
            if (!control.connectTo(QStringLiteral("127.0.0.1"), controlPort)) {
                loadFailed = true;
                loadDone = true;
                return;
            }
            const QDateTime punchTime(QDate(2024, 3, 5), QTime(8, 0));
            QElapsedTimer pace;
            pace.start();
            for (int b = 0; b * batch < perTerminal; ++b) {
                for (int t = 0; t < kTerminals; ++t) {
                    {
                        QMutexLocker l(&issued.lock);
                        issued.at[size_t(t)].push_back(QDateTime::currentMSecsSinceEpoch());
                    }
                    if (!control.addPunches(name(t), batch, punchTime, 1, b * batch + 1, batch))
                        loadFailed = true;
                }
                if (tickMs > 0) {
                    const qint64 due = qint64(b + 1) * tickMs;
                    if (pace.elapsed() < due)
                        QThread::msleep(ulong(due - pace.elapsed()));
                }
            }
            loadDone = true;
        });
        thread->start();
        return thread;
    };

    int failures = 0;
    qint64 expectedSoFar = 0; // the terminals' answer counts run on across phases
    auto phase = [&](const char* title, int perTerminal, int batch, int tickMs) {
        seen = Seen{};
        const qint64 expected = qint64(perTerminal) * kTerminals;
        expectedSoFar += expected;
        const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
        QThread* load = runLoad(perTerminal, batch, tickMs);
        const bool complete = waitFor([&] { return seen.total >= expected && loadDone; }, 120000);
        load->wait();
        delete load;
        const qint64 spanMs = qMax<qint64>(1, seen.lastAtMs - startMs);
        out() << title << ": " << seen.total << " of " << expected << " events in " << spanMs << " ms, "
              << seen.total * 1000 / spanMs << " events/s, longest delay punch to callback "
              << seen.maxDelayMs << " ms, out of order " << seen.outOfOrder << Qt::endl;
        failures += !complete || loadFailed || seen.outOfOrder != 0 || seen.total != expected;

        // Every terminal got an answer for every event.
        EmulatorControl control;
        control.connectTo(QStringLiteral("127.0.0.1"), controlPort);
        qint64 answered = 0, refused = 0, lost = 0;
        waitFor(
            [&] {
                answered = refused = lost = 0;
                for (int t = 0; t < kTerminals; ++t) {
                    QCborMap reply;
                    control.request(QStringLiteral("EventStats"),
                                    QCborMap{{QStringLiteral("terminal"), name(t)}}, &reply);
                    const QCborMap s = reply.value(QStringLiteral("stats")).toMap();
                    answered += s.value(QStringLiteral("answered")).toInteger();
                    refused += s.value(QStringLiteral("refused")).toInteger();
                    lost += s.value(QStringLiteral("lost")).toInteger();
                }
                return answered >= expectedSoFar;
            },
            10000);
        out() << "  acknowledged so far " << answered << " of " << expectedSoFar << ", refused " << refused
              << ", lost " << lost << Qt::endl;
        failures += answered != expectedSoFar || refused != 0 || lost != 0;
        for (int t = 0; t < kTerminals; ++t)
            failures += seen.count[size_t(t)] != perTerminal;
        return seen.total * 1000 / spanMs;
    };

    const qint64 rate = phase("saturated", kSaturationPerTerminal, 1000, 0);
    // Enrol numbers restart at 1 in the second phase; the terminals' event numbers go on.
    const int perTick = kPacedRate * kPaceTickMs / 1000 / kTerminals;
    phase("paced", perTick * (1000 / kPaceTickMs) * kPacedSeconds, perTick, kPaceTickMs);

    emulator.quit();
    out() << (failures == 0 && rate >= 5000 ? "PASS" : "FAIL")
          << " (goal: >= 5000 events/s, none lost, in order)" << Qt::endl;
    return failures == 0 && rate >= 5000 ? 0 : 1;
}
