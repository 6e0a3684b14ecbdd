// Live events from 10 emulated terminals (5 FKAttend over UDP, 5 FP_CLOCK over TCP; the emulator runs as
// a process of its own) through the host port into the monitor's storage road (LiveEventQueue and
// LiveEventStore: data, RealSvr, day files), each event acknowledged after its commit. Phase 1 is paced
// at 6,000 events per second for 20 s; phase 2 runs 10 s with every insert failing for 2 s in the middle;
// phase 3 runs 10 s after a flood of 20,000 datagrams in 3 s from a sender that is not registered (the
// load starts with the flood's last second). Checks that every event is stored once, in order per
// terminal, and acknowledged; prints events per second, the rows of data and RealSvr and the day-file
// lines against the punches, the longest delay from punch to stored per family and the longest stall of
// the event loop. On PostgreSQL it then measures the day after the upgrade: the store alone, in batches of
// 500, on a database that an earlier version filled with 100,000 punches stored shifted by the zones, each
// event looked up among them, in turns with the same database where no look-up runs.
//   build/bench/eventserver_bench [path to portavo-emulator]     (bench/eventserver_bench.sh: both engines)

#include "BenchSupport.h"
#include "Database.h"
#include "EventServers.h"
#include "Frame.h"
#include "LiveEventQueue.h"
#include "LiveEvents.h"
#include "ProgramSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <vector>

namespace {
constexpr int kTerminals = 10;
constexpr int kRate = 6000; // events per second, all terminals together
constexpr int kTickMs = 10;
constexpr int kPerTick = kRate * kTickMs / 1000 / kTerminals;
constexpr int kEnrollSpan = 1000000; // terminal t punches enrol numbers t * span + 1 ...

using Bench::out;
using Bench::waitFor;

QString name(int t) {
    return QStringLiteral("t%1").arg(t + 1);
}

// When each tick's punches were handed to the emulator; tick k holds the punches k * kPerTick + 1 ...
struct Issued {
    QMutex lock;
    qint64 firstIndex = 0; // of the running phase
    std::vector<qint64> at;
    qint64 when(qint64 index) {
        QMutexLocker l(&lock);
        const size_t k = size_t((index - firstIndex) / kPerTick);
        return k < at.size() ? at[k] : -1;
    }
};

// Pushes kPerTick punches to every terminal each tick for `seconds`, from a thread of its own (its
// control calls block; the servers must not).
QThread* startLoad(quint16 controlPort, int seconds, qint64 firstIndex, Issued& issued,
                   std::atomic<bool>& ok) {
    return QThread::create([=, &issued, &ok] {
        EmulatorControl control;
        if (!control.connectTo(QStringLiteral("127.0.0.1"), controlPort)) {
            ok = false;
            return;
        }
        const QDateTime start(QDate(2024, 3, 5), QTime(0, 0));
        QElapsedTimer pace;
        pace.start();
        const int ticks = seconds * 1000 / kTickMs;
        for (int k = 0; k < ticks; ++k) {
            const qint64 index = firstIndex + qint64(k) * kPerTick;
            {
                QMutexLocker l(&issued.lock);
                issued.at.push_back(QDateTime::currentMSecsSinceEpoch());
            }
            for (int t = 0; t < kTerminals; ++t)
                if (!control.addPunches(name(t), kPerTick, start.addSecs(index), 1,
                                        int(t * kEnrollSpan + index + 1), kPerTick))
                    ok = false;
            Bench::sleepUntil(pace, qint64(k + 1) * kTickMs);
        }
    });
}

qint64 dayFileLines(const QString& folder) {
    qint64 lines = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            lines += f.readAll().count("\r\n");
    }
    return lines;
}

void failInserts(bool on) {
    if (Database::engine() == Database::Engine::SQLite)
        Database::exec(on ? QStringLiteral("CREATE TRIGGER bench_failure BEFORE INSERT ON RealSvr "
                                           "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                          : QStringLiteral("DROP TRIGGER bench_failure"));
    else
        Database::exec(
            on ? QStringLiteral("ALTER TABLE RealSvr ADD CONSTRAINT bench_failure CHECK (false) NOT VALID")
               : QStringLiteral("ALTER TABLE RealSvr DROP CONSTRAINT bench_failure"));
}

qint64 scalar(const char* sql) {
    return Database::scalar(QString::fromLatin1(sql)).toLongLong();
}

// Rows of `data` per terminal in the order stored: each terminal's enrol numbers only grow.
qint64 storedOutOfOrder() {
    Database::Query q = Database::exec(QStringLiteral("SELECT machineid, enrollno FROM data ORDER BY RowId"));
    std::vector<qint64> last(kTerminals + 1, 0);
    qint64 bad = 0;
    while (q.next()) {
        const int t = q.value(0).toInt();
        const qint64 e = q.value(1).toLongLong();
        if (t < 1 || t > kTerminals)
            continue;
        if (e <= last[size_t(t)])
            ++bad;
        last[size_t(t)] = e;
    }
    return bad;
}

int runEngine(bool postgres, Bench::EmulatorProcess& emulator, int hostPort) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    out() << "== " << site.engine() << Qt::endl;

    // The program side, on this (the user-interface) thread, as the monitor wires it.
    FKRealSvr fk;
    FPCLOCK_Svr fp;
    // Odd machine numbers are FKAttend terminals, even ones FP_CLOCK (see main); password 0.
    auto registered = [](const QString& address, qint32 machine) -> std::optional<RegisteredMachine> {
        if (address != QLatin1String("127.0.0.1") || machine < 1 || machine > kTerminals)
            return std::nullopt;
        return RegisteredMachine{machine % 2 ? DeviceFamily::FKAttend : DeviceFamily::FP_CLOCK};
    };
    fk.setSenderCheck(registered);
    fp.setSenderCheck(registered);
    int port = hostPort;
    if (fk.OpenNetwork(port) != 1 || fp.OpenNetwork(port) != 1) {
        out() << "cannot listen on port " << hostPort << ": " << fk.lastError() << Qt::endl;
        return 1;
    }
    LiveEventQueue queue;
    queue.setStore(
        std::make_unique<LiveEventStore>(site.filePath(QStringLiteral("DataFile")), QStringLiteral("dat")));
    Issued issued;
    qint64 raised = 0, acknowledged = 0, lastAckMs = 0;
    qint64 maxStoredDelayMs[2] = {}; // FKAttend, FP_CLOCK
    auto take = [&](EventServerBase& server, bool isFk, const QString& ip, int devId, int enroll,
                    const QDateTime& t, const QString& serialText, int serial) {
        ++raised;
        const HostPort::Ticket ticket = server.holdAcknowledgement();
        const qint64 index = enroll - qint64(devId - 1) * kEnrollSpan - 1;
        LiveEvent e{enroll,
                    QStringLiteral("Fp"),
                    t,
                    ip,
                    QStringLiteral("5005"),
                    QString::number(devId),
                    isFk ? serialText : QString::number(serial),
                    isFk ? ip : QString(),
                    !isFk};
        EventServerBase* from = &server;
        queue.add(e, [&, from, ticket, isFk, serial, devId, enroll, index](bool stored) {
            if (!stored) {
                from->settle(ticket, false);
                return;
            }
            if (isFk) {
                from->settle(ticket, true);
            } else {
                int s = serial, d = devId, n = enroll, one = 1;
                fp.SendEventReply(s, d, n, one);
            }
            ++acknowledged;
            lastAckMs = QDateTime::currentMSecsSinceEpoch();
            const qint64 at = issued.when(index);
            if (at > 0)
                maxStoredDelayMs[isFk ? 0 : 1] = qMax(maxStoredDelayMs[isFk ? 0 : 1], lastAckMs - at);
        });
    };
    QObject::connect(&fk, &FKRealSvr::OnLogRecord,
                     [&](QString, QString ip, int, int devId, int enroll, int, int, QDateTime t,
                         QString serial) { take(fk, true, ip, devId, enroll, t, serial, 0); });
    QObject::connect(&fp, &FPCLOCK_Svr::OnLogRecord,
                     [&](QString ip, int, int devId, int enroll, int, int, QDateTime t, int serial) {
                         take(fp, false, ip, devId, enroll, t, QString(), serial);
                     });
    Bench::StallClock stalls;

    int failures = 0;
    qint64 expected = 0;
    const QString dayFiles = site.filePath(QStringLiteral("DataFile"));
    auto phase = [&](const char* title, int seconds, int failFromMs, int failForMs, int flood = 0) {
        raised = acknowledged = maxStoredDelayMs[0] = maxStoredDelayMs[1] = 0;
        {
            QMutexLocker l(&issued.lock);
            issued.at.clear();
            issued.firstIndex = expected / kTerminals;
        }
        const qint64 before = expected;
        const qint64 events = qint64(seconds) * 1000 / kTickMs * kPerTick * kTerminals;
        expected += events;
        std::atomic<bool> ok{true};
        QThread* load = startLoad(emulator.controlPort(), seconds, before / kTerminals, issued, ok);
        stalls.start();
        // The flood runs from its own thread while the event loop here takes it; the punches begin in its
        // last second.
        constexpr int kFloodMs = 3000;
        Bench::FloodProgress progress;
        QThread* flooding = flood > 0 ? Bench::startFlood(quint16(hostPort), 1000, flood * 1000 / kFloodMs,
                                                          flood, nullptr, &progress)
                                      : nullptr;
        if (flooding) {
            flooding->start();
            waitFor([] { return false; }, kFloodMs - 1000);
        }
        // The host's CPU time is this process's without the flood's thread.
        const qint64 hostCpu = Bench::processCpuNs() + progress.cpuNs;
        const qint64 emulatorCpu = Bench::processCpuNs(emulator.processId());
        QElapsedTimer span;
        span.start();
        load->start();
        if (failForMs > 0) {
            waitFor([] { return false; }, failFromMs);
            failInserts(true);
            waitFor([] { return false; }, failForMs);
            failInserts(false);
        }
        const bool complete = waitFor([&] { return acknowledged >= events && load->isFinished(); }, 120000);
        const qint64 perEvent = qMax<qint64>(1, acknowledged) * 1000;
        const qint64 hostUs = (Bench::processCpuNs() - progress.cpuNs - hostCpu) / perEvent;
        const qint64 emulatorUs = (Bench::processCpuNs(emulator.processId()) - emulatorCpu) / perEvent;
        stalls.stop();
        load->wait();
        delete load;
        if (flooding) {
            flooding->wait();
            delete flooding;
        }
        const qint64 ms = qMax<qint64>(1, span.elapsed());
        const qint64 rows = scalar("SELECT COUNT(*) FROM RealSvr");
        const qint64 dataRows = scalar("SELECT COUNT(*) FROM data");
        const qint64 lines = dayFileLines(dayFiles);
        const qint64 doubled = scalar("SELECT COUNT(*) FROM (SELECT machineid, enrollno FROM data "
                                      "GROUP BY machineid, enrollno HAVING COUNT(*) > 1) d");
        const qint64 disorder = storedOutOfOrder();
        out() << title << ": " << acknowledged << " of " << events << " events stored and acknowledged in "
              << ms << " ms, " << acknowledged * 1000 / ms << " events/s; of " << expected
              << " punches: data rows " << dataRows << ", RealSvr rows " << rows << ", day-file lines "
              << lines << ", doubled " << doubled << ", out of order " << disorder
              << "; longest delay punch to stored: FKAttend " << maxStoredDelayMs[0] << " ms, FP_CLOCK "
              << maxStoredDelayMs[1] << " ms; longest event-loop stall " << stalls.longestMs()
              << " ms; peak memory " << Bench::peakMiB() << " MiB; CPU per event: host " << hostUs
              << " us, emulator " << emulatorUs << " us; load " << Bench::loadAverages() << Qt::endl;
        failures += !complete || !ok || rows != expected || dataRows != expected || lines != expected ||
                    doubled != 0 || disorder != 0;
        return acknowledged * 1000 / ms;
    };

    const qint64 rate = phase("sustained 20 s", 20, 0, 0);
    phase("10 s, inserts failing from 4 s to 6 s", 10, 4000, 2000);
    phase("10 s from the last second of a flood of 20,000 datagrams in 3 s from a sender not registered", 10,
          0, 0, 20000);
    fk.CloseNetwork(port);
    fp.CloseNetwork(port);
    const bool pass = failures == 0 && (postgres || rate >= 5000);
    out() << site.engine() << ": " << (pass ? "PASS" : "FAIL")
          << (postgres ? " (none lost, doubled or out of order)"
                       : " (goal: >= 5000 events/s sustained, none lost, doubled or out of order)")
          << Qt::endl;
    return pass ? 0 : 1;
}

// An earlier version sent each time as a moment, which the server stored as its session's zone reads it;
// the test server keeps a zone far from this computer's. The new events fall among those rows' times, on the
// same ten machines with other cards, so each of them is looked up; a few of each batch are rows of that
// version sent again, which the look-up must find.
int lookupDay() {
    constexpr int kOldPunches = 100000;
    constexpr int kRoundEvents = 20000;
    constexpr int kBatch = 500;
    constexpr int kPairs = 3;
    constexpr int kSentAgain = 5; // of each batch
    Bench::Site site(true);
    if (!site.ok())
        return 1;
    out() << "== PostgreSQL, the day after the upgrade" << Qt::endl;
    const QDateTime from(QDate(2024, 3, 4), QTime(0, 0));
    Database::exec(
        QStringLiteral(
            "INSERT INTO data (enrollno, vdatetime, Mode, machineip, Port, machineid, serial, rootip, ETime, "
            "VerifyCode, InOutCode, EventNo) SELECT lpad((9000000 + g)::text, 8, '0'), date_trunc('minute', "
            "w) AT TIME ZONE ?, 'Fp', '127.0.0.1', '5005', (1 + g % 10)::text, '', '', to_char(w, "
            "'HH24:MI:SS'), CASE WHEN g % 2 = 0 THEN 1 END, CASE WHEN g % 2 = 0 THEN 0 END, CASE WHEN g % 2 "
            "= "
            "0 THEN g::text END FROM generate_series(1, ?) AS g, LATERAL (SELECT ?::timestamp + g * "
            "interval '3 s') AS t(w)"),
        {QString::fromLatin1(QTimeZone::systemTimeZoneId()), kOldPunches, from});
    // The upgrade notes where they end.
    Database::exec(QStringLiteral("DROP TABLE ZoneShiftedRows"));
    Database::close();
    Database::open(ProgramSettings::load());
    Database::exec(QStringLiteral("CREATE TABLE bench_zone_shifted AS SELECT * FROM ZoneShiftedRows"));
    Database::exec(QStringLiteral("ANALYZE data"));
    out() << "earlier version's rows: " << scalar("SELECT COUNT(*) FROM data") << ", to "
          << Database::scalar(QStringLiteral("SELECT LastTime FROM ZoneShiftedRows")).toString() << Qt::endl;

    int failures = 0;
    qint64 next = 0, resent = 0;
    double rate[2][kPairs] = {};
    for (int pair = 0; pair < kPairs; ++pair)
        for (const bool lookUp : {true, false}) {
            // A store made anew reads where the earlier version's rows end; without the note it looks up
            // none.
            Database::exec(QStringLiteral("DELETE FROM ZoneShiftedRows"));
            if (lookUp)
                Database::exec(
                    QStringLiteral("INSERT INTO ZoneShiftedRows SELECT * FROM bench_zone_shifted"));
            LiveEventStore store(site.filePath(QStringLiteral("DataFile")), QStringLiteral("dat"));
            qint64 added = 0, sentAgain = 0, foundStored = 0;
            QElapsedTimer span;
            span.start();
            for (int at = 0; at < kRoundEvents; at += kBatch) {
                QList<LiveEvent> batch;
                for (int i = 0; i < kBatch; ++i, ++next) {
                    const int machine = int(1 + next % 10);
                    batch.append({int(1 + next % 5000), QStringLiteral("Fp"), from.addSecs(next * 2 + 1),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("5005"),
                                  QString::number(machine), QString(), QString(), machine % 2 == 0, 1, 0,
                                  QString::number(next)});
                }
                // A few events of the earlier version's rows, sent again by their terminals (numbered rows).
                for (int i = 0; i < kSentAgain; ++i) {
                    const int g = 2 * int(++resent);
                    const int machine = 1 + g % 10;
                    batch.append({9000000 + g, QStringLiteral("Fp"), from.addSecs(3LL * g),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("5005"),
                                  QString::number(machine), QString(), QString(), machine % 2 == 0, 1, 0,
                                  QString::number(g)});
                }
                const QList<bool> stored = store.Store(batch).added;
                for (qsizetype i = 0; i < stored.size(); ++i) {
                    if (i < kBatch)
                        added += stored[i];
                    else
                        foundStored += !stored[i];
                }
                sentAgain += kSentAgain;
            }
            const qint64 ms = qMax<qint64>(1, span.elapsed());
            const qint64 events = kRoundEvents + sentAgain;
            rate[lookUp ? 0 : 1][pair] = events * 1000.0 / ms;
            out() << (lookUp ? "with the look-up:    " : "without the look-up: ") << added << " of "
                  << kRoundEvents << " new events stored, " << foundStored << " of " << sentAgain
                  << " sent again found stored, in " << ms << " ms, " << qint64(rate[lookUp ? 0 : 1][pair])
                  << " events/s" << Qt::endl;
            // Without the note nothing is looked up: the events sent again are stored as new.
            failures += added != kRoundEvents || foundStored != (lookUp ? sentAgain : 0);
        }
    double worst = 1e9;
    for (int pair = 0; pair < kPairs; ++pair)
        worst = qMin(worst, rate[0][pair] / rate[1][pair]);
    const bool pass = failures == 0 && worst >= 0.8;
    out() << "PostgreSQL, the day after the upgrade: " << (pass ? "PASS" : "FAIL")
          << " (goal: every new event stored, every one sent again found stored, at least 0.8 of the speed "
             "without the look-up; worst pair "
          << QString::number(worst, 'f', 2) << ")" << Qt::endl;
    return pass ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int hostPort = freeHostPort();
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
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), site))
        return 1;
    const int result = Bench::onEngines(
        "bench/eventserver_bench.sh", [&](bool postgres) { return runEngine(postgres, emulator, hostPort); });
    emulator.quit();
    return Bench::postgresRequested() ? qMax(result, lookupDay()) : result;
}
