// Reads 100,000 log records and 3,000 users with ten templates each from an emulated terminal of each
// family (the emulator runs as a process of its own), and prints records per second and peak memory.
//   build/bench/devices_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "SBXPC.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <array>

namespace {
constexpr int kLogRecords = 100000;
constexpr int kUsers = 3000;
constexpr int kFingers = 10;

using Bench::out;

// The rate is count * 1000 / ms; a run under 1 ms would divide by zero, so it is reported as if it
// took 1 ms. For example, 100,000 records in 2,000 ms print 50,000 /s.
void report(const char* family, const char* what, qint64 count, qint64 ms) {
    out() << family << " " << what << ": " << count << " in " << ms << " ms, "
          << (ms > 0 ? count * 1000 / ms : count * 1000) << " /s, peak memory " << Bench::peakMiB() << " MB"
          << Qt::endl;
}

// Builds a fake template of `words` words. Word i is seed * 31 plus 7i for even i and minus 7i for
// odd i. For seed 12, the first words are 372, 365 and 386.
QList<qint32> tpl(int words, int seed) {
    QList<qint32> w(words);
    for (int i = 0; i < words; ++i)
        w[i] = seed * 31 + i * (i % 2 ? -7 : 7);
    return w;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench::EmulatorProcess emulator;
    const QString emulatorPath = Bench::emulatorPath(argc, argv);
    // The machine numbers 1, 2 and 3 given here are the ones the clients below pass to each
    // terminal's calls.
    if (!emulator.start(emulatorPath, R"({"terminals": [
        {"name": "fk", "family": "FKAttend", "model": "K27-K28-K29-K280", "machineNumber": 1},
        {"name": "sb", "family": "SBXPC", "model": "Face Terminal", "machineNumber": 2},
        {"name": "fp", "family": "FP_CLOCK", "model": "Fingerprint Terminal", "machineNumber": 3}]})"))
        return 1;
    // Start can succeed with fewer terminals up, which would make every read below come up short.
    if (emulator.terminalCount() != 3) {
        out() << "cannot start " << emulatorPath << Qt::endl;
        return 1;
    }
    EmulatorControl& control = emulator.control();
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (const QString& name : {QStringLiteral("fk"), QStringLiteral("sb"), QStringLiteral("fp")})
        control.addPunches(name, kLogRecords, start, 7, 1, 3000);
    out() << "emulator ready; client peak memory before reading " << Bench::peakMiB() << " MB" << Qt::endl;
    // Each of the six checks below that reads fewer items than expected adds one, and any failure
    // makes the exit code 1.
    int failures = 0;

    { // FKAttend
        FKAttend fk;
        fk.ConnectNet(1, QStringLiteral("127.0.0.1"), emulator.port(QStringLiteral("fk")), 5000, 0, 0);
        QElapsedTimer t;
        t.start();
        // ReadGeneralLogData loads the log, then GetGeneralLogData yields one record per call
        // while it returns 1. The timer covers both steps.
        fk.ReadGeneralLogData(0);
        int e, v, io, n = 0;
        QDateTime when;
        while (fk.GetGeneralLogData(e, v, io, when) == 1)
            ++n;
        report("FKAttend", "log records", n, t.elapsed());
        failures += n != kLogRecords;

        // The seed u * 10 + b differs for every user and finger, since b stays below 10. User 1,
        // finger 9 gives 19 and user 2, finger 0 gives 20.
        std::array<qint32, FKAttend::kTemplateWords> words{};
        for (int u = 1; u <= kUsers; ++u) {
            for (int b = 0; b < kFingers; ++b) {
                const QList<qint32> w = tpl(FKAttend::kTemplateWords, u * 10 + b);
                std::copy(w.cbegin(), w.cend(), words.begin());
                fk.SetEnrollData(u, b, 0, words, 0);
            }
        }
        // The upload is left out of the time, so only listing the users and reading their
        // templates back is measured.
        t.restart();
        fk.ReadAllUserID();
        int b, p, en, pw, read = 0;
        while (fk.GetAllUserID(e, b, p, en) == 1)
            read += fk.GetEnrollData(e, b, p, words, pw) == 1;
        report("FKAttend", "users x templates", read, t.elapsed());
        failures += read != kUsers * kFingers;
    }
    { // SBXPC
        SBXPC sb;
        sb.ConnectTcpip(2, QStringLiteral("127.0.0.1"), emulator.port(QStringLiteral("sb")), 0);
        QElapsedTimer t;
        t.start();
        sb.ReadGeneralLogData(2);
        int a, e, em, v, y, mo, d, h, mi, s, n = 0;
        while (sb.GetGeneralLogData(2, a, e, em, v, y, mo, d, h, mi, s))
            ++n;
        report("SBXPC", "log records", n, t.elapsed());
        failures += n != kLogRecords;

        for (int u = 1; u <= kUsers; ++u)
            for (int b = 0; b < kFingers; ++b)
                sb.SetEnrollData(2, u, 2, b, 0, QVariant::fromValue(tpl(354, u * 10 + b)), 0);
        t.restart();
        sb.ReadAllUserID(2);
        int b, p, en, pw, read = 0;
        QVariant data;
        while (sb.GetAllUserID(2, e, em, b, p, en))
            read += sb.GetEnrollData(2, e, em, b, p, data, pw);
        report("SBXPC", "users x templates", read, t.elapsed());
        failures += read != kUsers * kFingers;
    }
    { // FP_CLOCK
        FP_CLOCK fp;
        fp.SetIPAddress(QStringLiteral("127.0.0.1"), emulator.port(QStringLiteral("fp")), 0);
        // The address is set first, and then the port is opened under machine number 3.
        fp.OpenCommPort(3);
        QElapsedTimer t;
        t.start();
        fp.ReadGeneralLogData(3);
        // The twelve out-values are never inspected; only the record count matters.
        int r[12], n = 0;
        while (
            fp.GetGeneralLogData(3, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]))
            ++n;
        report("FP_CLOCK", "log records", n, t.elapsed());
        failures += n != kLogRecords;

        for (int u = 1; u <= kUsers; ++u)
            for (int b = 0; b < kFingers; ++b)
                fp.SetEnrollData(3, u, 3, b, 0, QVariant::fromValue(tpl(355, u * 10 + b)), 0);
        t.restart();
        fp.ReadAllUserID(3);
        int e, em, b, p, en, pw, read = 0;
        QVariant data;
        while (fp.GetAllUserID(3, e, em, b, p, en))
            read += fp.GetEnrollData(3, e, em, b, p, data, pw);
        report("FP_CLOCK", "users x templates", read, t.elapsed());
        failures += read != kUsers * kFingers;
    }
    // The emulator is stopped before the final memory line is printed.
    emulator.quit(10000);
    out() << "client peak memory " << Bench::peakMiB() << " MB" << (failures ? ", with SHORT READS" : "")
          << Qt::endl;
    return failures ? 1 : 0;
}
