#pragma once

#include "Frame.h"
#include "Messages.h"

#include <QCborMap>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

// Live events that terminals push to the host port, and the host's answers.
// FKAttend terminals send one datagram per event, numbered per run (session, seq), each naming the oldest
// number the terminal still holds unacknowledged (base); the host acknowledges the highest number it took
// in order, and the terminal sends again what stays unacknowledged.
// FP_CLOCK terminals send over a TCP connection and wait for the reply of each event, which the program
// gives with SendEventReply. A P2S terminal opens its TCP connection with P2SHello, answers the host's
// challenge, and once welcomed answers the host's pings until a link takes the connection and sends requests.
namespace LiveEvents {

inline constexpr QLatin1StringView OpEvent{"LiveEvent"};
inline constexpr QLatin1StringView OpAck{"LiveEventAck"};
inline constexpr QLatin1StringView OpReply{"LiveEventReply"};
inline constexpr QLatin1StringView OpP2SHello{"P2SHello"};
inline constexpr QLatin1StringView OpP2SChallenge{"P2SChallenge"};
inline constexpr QLatin1StringView OpP2SAnswer{"P2SAnswer"};
inline constexpr QLatin1StringView OpP2SWelcome{"P2SWelcome"};
inline constexpr QLatin1StringView OpP2SPing{"P2SPing"};
inline constexpr QLatin1StringView OpP2SPong{"P2SPong"};

constexpr int kMaxSerialText = 64;
using Protocol::kProofBytes;
// Body limit of every message on the host port (an event is a few hundred bytes). A P2S session, once an
// FP_CLOCK link takes it, carries terminal frames with their own limit.
constexpr qsizetype kMaxMessageBytes = 4096;
// Items of a message (every map, key, value and list item): an event holds 33, a greeting 5. Their keys are
// text.
constexpr qsizetype kMaxMessageItems = 256;
// How the host port reads its messages: within both bounds, every key text.
Protocol::FrameDecoder messageDecoder();

// The times both ends of the live road take: a real day and time of the years 1 to 9999, which the tables,
// the day files and the list all write with four digits. A terminal's clock is set only within them.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
bool takesTime(const QDate& date, const QTime& time);
// Year, month, day, hour, minute and second, as a terminal sends them.
using TimeParts = std::array<qint32, 6>;

struct Event {
    Protocol::Family family = Protocol::Family::FKAttend;
    qint32 device = 0; // device id: the machine number
    qint32 enroll = 0;
    qint32 verify = 0;
    qint32 inOut = 0;
    QDateTime time; // local time, to the second; invalid when the terminal sent one that is not taken
    // A time the terminal sent that is no time taken here (a broken clock): kept as it came, so that the
    // event is still proven and answered.
    std::optional<TimeParts> untakenTime = std::nullopt;
    qint32 port = 0;    // the terminal's own port
    QString serialText; // FKAttend: the terminal's serial number
    qint32 serial = 0;  // FP_CLOCK: the event's number, given back in the reply
    qint64 session = 0; // FKAttend: the sender's run
    qint64 seq = 0;     // FKAttend: running number within the run, from 1
    qint64 base = 1;    // FKAttend: the oldest number of the run not yet acknowledged, at most seq
    QByteArray proof;   // made with the key of the terminal's communication password (proofOf)
};

QCborMap toMap(const Event& event);
// Strict: false for anything but a complete event of the FKAttend or FP_CLOCK family. A time of six whole
// numbers that is not taken (takesTime) still makes an event, with its untakenTime.
bool fromMap(const QCborMap& map, Event& event);

// Every answer of the host carries a proof made with the key that proved the event it answers, so a
// terminal takes no answer from whoever merely knows its session or numbers, which travel in clear.
// FKAttend: the events of the run up to `seq` are taken (stored, or left for the download).
QCborMap ack(qint64 session, qint64 seq, const Protocol::ProofKey& key);
// The highest number an acknowledgement of that run proves taken; none for anything else.
std::optional<qint64> readAck(const QCborMap& map, qint64 session, const Protocol::ProofKey& key);
// FP_CLOCK: each answer proves also which event it answers (that event's own proof, not sent again), so an
// answer of an earlier run is worth nothing for an event that reuses its number.
QCborMap reply(qint32 serial, qint32 device, qint32 enroll, qint32 result, const QByteArray& eventProof,
               const Protocol::ProofKey& key);
QCborMap refusal(qint32 serial, qint32 device, int code, const QByteArray& eventProof,
                 const Protocol::ProofKey& key);
// The FP_CLOCK event is not taken live; the terminal goes on with its next and keeps it in its log.
QCborMap left(qint32 serial, qint32 device, int code, const QByteArray& eventProof,
              const Protocol::ProofKey& key);
// The answer carries the proof of that key for the event of that proof.
bool answerProves(const QCborMap& answer, const QByteArray& eventProof, const Protocol::ProofKey& key);

// Every event carries the proof of its terminal's communication password.
using Protocol::proofOf;
using Protocol::proven;

// A terminal's dial-in: it names its machine number, the host sends a fresh challenge, the terminal
// answers it with its password's key (Protocol::challengeAnswer of OpP2SHello), and the host welcomes it or
// not.
QCborMap p2sHello(qint32 machine);
// False unless the map is a hello with a machine number.
bool readP2SHello(const QCborMap& map, qint32& machine);
QCborMap p2sChallenge(const QByteArray& challenge);
// False unless the map is a challenge of the right size.
bool readP2SChallenge(const QCborMap& map, QByteArray& challenge);
QCborMap p2sAnswer(qint32 machine, const QByteArray& challenge, const Protocol::ProofKey& key);
// The answer proves the key (of the machine's password) for that machine and challenge.
bool p2sAnswerProves(const QCborMap& map, qint32 machine, const QByteArray& challenge,
                     const Protocol::ProofKey& key);
QCborMap p2sWelcome(bool ok, int code);
// A message of `op` alone: the keep-alive of a parked session.
QCborMap bare(QLatin1StringView op);

// Reads a whole number that fits 32 bits; false for any other value.
bool readInt32(const QCborMap& map, QLatin1StringView key, qint32& value);

} // namespace LiveEvents
