// What the proof keys cost, against one emulated FKAttend terminal with a password (the emulator runs as a
// process of its own): how many passwords a guesser tries per second on one core against one recorded
// live event, beside the same guess without the key's derivation; the link's connect time, the first
// (the key made here by a key maker; the emulator made its own when it started) and the later ones (kept
// keys); and the live events per second the host port takes from the terminal, each with its proof checked.
//   build/bench/proof_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "EventServers.h"
#include "FKAttend.h"
#include "Frame.h"
#include "LiveEvents.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>
#include <time.h>

namespace {
constexpr qint32 kMachine = 1;
constexpr qint32 kLiveMachine = 2; // pushes the live events, its key not yet derived
constexpr qint32 kPassword = 27182818;
constexpr int kConnects = 50;
constexpr int kEvents = 5000;

using Bench::out;
using Bench::waitFor;

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Guesses per second of one core at checking passwords against the recorded event with `check`, for at
// least `seconds` of processor time; `found` tells whether a guess held.
double guessRate(double seconds, const std::function<bool(qint32)>& check, bool& found) {
    const double start = threadCpuSeconds();
    qint64 guesses = 0;
    double spent = 0;
    found = false;
    // The right password comes last, so every guess before it is a miss.
    for (qint32 guess = kPassword - 1; spent < seconds || guesses < 3; --guess) {
        found = found || check(guess);
        ++guesses;
        spent = threadCpuSeconds() - start;
    }
    found = !found && check(kPassword);
    return double(guesses) / spent;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv),
                        QStringLiteral(R"({"terminals": [{"name": "fk", "family": "FKAttend",
                            "model": "K27-K28-K29-K280", "machineNumber": %1, "password": %2},
                           {"name": "live", "family": "FKAttend", "model": "K27-K28-K29-K280",
                            "machineNumber": %3, "password": %2}]})")
                            .arg(kMachine)
                            .arg(kPassword)
                            .arg(kLiveMachine)
                            .toUtf8()))
        return 1;
    EmulatorControl& control = emulator.control();
    int failures = 0;

    // One recorded exchange: a live event the terminal pushes to a socket of ours, unanswered.
    QUdpSocket recorder;
    recorder.bind(QHostAddress::LocalHost, 0);
    control.request(
        QStringLiteral("SetEventServer"),
        QCborMap{{QStringLiteral("address"), "127.0.0.1"}, {QStringLiteral("port"), recorder.localPort()}});
    control.addPunches(QStringLiteral("fk"), 1, QDateTime::currentDateTime().addSecs(-60));
    if (!waitFor([&] { return recorder.hasPendingDatagrams(); }, 10000)) {
        out() << "no live event came from the emulated terminal" << Qt::endl;
        return 1;
    }
    const QNetworkDatagram datagram = recorder.receiveDatagram();
    Protocol::FrameDecoder decoder;
    decoder.append(datagram.data());
    QCborMap recorded;
    LiveEvents::Event event;
    if (decoder.next(recorded) != Protocol::FrameDecoder::Status::Frame ||
        !LiveEvents::fromMap(recorded, event)) {
        out() << "the recorded event is no event" << Qt::endl;
        return 1;
    }
    // Acknowledged, so the terminal does not send it again later.
    recorder.writeDatagram(Protocol::encodeFrame(LiveEvents::ack(event.session, event.seq,
                                                                 Protocol::proofKey(kMachine, kPassword))),
                           datagram.senderAddress(), quint16(datagram.senderPort()));
    const QByteArray proof = recorded.value(QStringLiteral("proof")).toByteArray();
    bool found = false;
    const double rate = guessRate(
        3.0,
        [&](qint32 guess) {
            return Protocol::sameProof(
                proof,
                Protocol::proofOf(recorded, Protocol::deriveProofKey(kMachine, QByteArray::number(guess))));
        },
        found);
    out() << "offline guessing against one recorded live event: " << QString::number(rate, 'f', 1)
          << " guesses/s per core (goal: at most 20)" << (found ? "" : ", the right password NOT FOUND")
          << Qt::endl;
    failures += !found || rate > 20;
    // The same check with a key at hand, as one HMAC per guess was before.
    bool unused = false;
    const Protocol::ProofKey known = Protocol::deriveProofKey(kMachine, "0");
    const double plain = guessRate(
        1.0, [&](qint32) { return Protocol::sameProof(proof, Protocol::proofOf(recorded, known)); }, unused);
    out() << "  the same check without the derivation: " << qint64(plain) << " guesses/s per core"
          << Qt::endl;

    // The link: the first connect has its key made, the later ones use the kept key. The recording's
    // acknowledgement above made it already: forgotten, as after a start with nothing stored.
    Protocol::forgetProofKeys();
    const quint64 derivedBefore = Protocol::proofKeyDerivations();
    FKAttend fk;
    QElapsedTimer t;
    t.start();
    failures += fk.ConnectNet(kMachine, QStringLiteral("127.0.0.1"), emulator.port(QStringLiteral("fk")),
                              5000, 0, kPassword) != 1;
    const qint64 firstConnectMs = t.elapsed();
    fk.Disconnect();
    t.restart();
    for (int i = 0; i < kConnects; ++i) {
        failures += fk.ConnectNet(kMachine, QStringLiteral("127.0.0.1"), emulator.port(QStringLiteral("fk")),
                                  5000, 0, kPassword) != 1;
        fk.Disconnect();
    }
    const quint64 linkKeys = Protocol::proofKeyDerivations() - derivedBefore;
    failures += linkKeys != 1;
    out() << "link connect: first " << firstConnectMs << " ms (" << linkKeys << " key made here), then "
          << QString::number(double(t.elapsed()) / kConnects, 'f', 2) << " ms each (" << kConnects
          << " connects)" << Qt::endl;

    // Live events through the host port, each proof checked with the kept key.
    const int hostPort = freeHostPort();
    FKRealSvr server;
    server.setSenderCheck([](const QString& address, qint32 machine) -> std::optional<RegisteredMachine> {
        if (address != QLatin1String("127.0.0.1") || machine != kLiveMachine)
            return std::nullopt;
        return RegisteredMachine{DeviceFamily::FKAttend, kPassword};
    });
    int port = hostPort;
    if (server.OpenNetwork(port) != 1) {
        out() << "cannot listen on port " << hostPort << Qt::endl;
        return 1;
    }
    qint64 raised = 0, firstMs = -1;
    QObject::connect(&server, &FKRealSvr::OnLogRecord, [&] {
        if (++raised == 1)
            firstMs = t.elapsed();
    });
    control.request(QStringLiteral("SetEventServer"),
                    QCborMap{{QStringLiteral("address"), "127.0.0.1"}, {QStringLiteral("port"), hostPort}});
    const quint64 liveBefore = Protocol::proofKeyDerivations();
    t.restart();
    control.addPunches(QStringLiteral("live"), kEvents, QDateTime(QDate(2024, 3, 5), QTime(8, 0)), 1, 1,
                       kEvents);
    const bool complete = waitFor([&] { return raised >= kEvents; }, 120000);
    const qint64 ms = qMax<qint64>(1, t.elapsed());
    out() << "live events with their proofs checked: " << raised << " in " << ms << " ms, "
          << raised * 1000 / ms << " events/s, the first after " << firstMs << " ms ("
          << Protocol::proofKeyDerivations() - liveBefore << " key made here); refused "
          << server.refusedCount() << Qt::endl;
    failures += !complete || server.refusedCount() != 0;
    server.CloseNetwork(port);
    emulator.quit();
    out() << (failures ? "FAIL" : "PASS") << Qt::endl;
    return failures ? 1 : 0;
}
