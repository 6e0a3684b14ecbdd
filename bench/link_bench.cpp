// A terminal's whole log (500,000 records, 24 MB) read over loopback with the yield hook a window gives the
// link (it processes the window's events), in rounds: prints the time of each read, the calls of the hook
// and the longest stall of the event loop. Then decodes 200,000 live events as the host port reads them
// (frame, walk, build, event), best of rounds.
//   build/bench/link_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "Messages.h"
#include "SBXPC.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <limits>

namespace {
constexpr int kLogRecords = Protocol::kMaxLogRecords;
constexpr int kRounds = 3;
constexpr int kEvents = 200000;

using Bench::out;
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), R"({"terminals": [
        {"name": "sb", "family": "SBXPC", "model": "Face Terminal", "machineNumber": 2}]})") ||
        emulator.terminalCount() != 1) {
        out() << "cannot start the emulator" << Qt::endl;
        return 1;
    }
    emulator.control().addPunches(QStringLiteral("sb"), kLogRecords,
                                  QDateTime(QDate(2024, 1, 1), QTime(8, 0)), 7, 1, 3000);
    int failures = 0;
    SBXPC sb;
    int calls = 0;
    sb.setYieldHook([&calls] {
        ++calls;
        QCoreApplication::processEvents();
    });
    if (!sb.ConnectTcpip(2, QStringLiteral("127.0.0.1"), emulator.port(QStringLiteral("sb")), 0)) {
        out() << "cannot connect" << Qt::endl;
        return 1;
    }
    Bench::StallClock stalls;
    for (int round = 1; round <= kRounds; ++round) {
        calls = 0;
        stalls.start();
        QElapsedTimer t;
        t.start();
        sb.ReadGeneralLogData(2);
        int a, e, em, v, y, mo, d, h, mi, s, n = 0;
        while (sb.GetGeneralLogData(2, a, e, em, v, y, mo, d, h, mi, s))
            ++n;
        const qint64 ms = t.elapsed();
        stalls.stop();
        out() << "log read " << round << ": " << n << " records in " << ms << " ms, " << calls
              << " calls of the yield hook, longest stall " << stalls.longestMs() << " ms" << Qt::endl;
        failures += n != kLogRecords;
    }

    LiveEvents::Event event;
    event.device = 1;
    event.enroll = 5;
    event.serialText = QStringLiteral("SN-1");
    event.session = 7;
    event.seq = event.base = 1;
    event.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    event.proof = QByteArray(Protocol::kProofBytes, 'p');
    const QByteArray frame = Protocol::encodeFrame(LiveEvents::toMap(event));
    qint64 bestNs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < kRounds; ++round) {
        int taken = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kEvents; ++i) {
            Protocol::FrameDecoder decoder = LiveEvents::messageDecoder();
            decoder.append(frame);
            QCborMap map;
            LiveEvents::Event read;
            taken +=
                decoder.next(map) == Protocol::FrameDecoder::Status::Frame && LiveEvents::fromMap(map, read);
        }
        bestNs = qMin(bestNs, t.nsecsElapsed());
        failures += taken != kEvents;
    }
    out() << "live event decode: " << kEvents << " in " << bestNs / 1000000 << " ms, " << bestNs / kEvents
          << " ns each" << Qt::endl;
    emulator.quit(10000);
    return failures ? 1 : 0;
}
