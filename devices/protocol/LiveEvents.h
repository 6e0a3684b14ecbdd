#pragma once

#include "Messages.h"

#include <QCborMap>
#include <QDateTime>
#include <QString>

// Live events that terminals push to the host port, and the host's answers.
// FKAttend terminals send one datagram per event, numbered per run (session, seq), each naming the oldest
// number the terminal still holds unacknowledged (base); the host acknowledges the highest number it took
// in order, and the terminal sends again what stays unacknowledged.
// FP_CLOCK terminals send over a TCP connection and wait for the reply of each event, which the program
// gives with SendEventReply. A P2S terminal opens its TCP connection with P2SHello and then serves requests.
namespace LiveEvents {

inline constexpr QLatin1StringView OpEvent{"LiveEvent"};
inline constexpr QLatin1StringView OpAck{"LiveEventAck"};
inline constexpr QLatin1StringView OpReply{"LiveEventReply"};
inline constexpr QLatin1StringView OpP2SHello{"P2SHello"};
inline constexpr QLatin1StringView OpP2SWelcome{"P2SWelcome"};

constexpr int kMaxSerialText = 64;
constexpr qsizetype kProofBytes = 16;
// Body limit of every message on the host port (an event is a few hundred bytes). A P2S session, once an
// FP_CLOCK link takes it, carries terminal frames with their own limit.
constexpr qsizetype kMaxMessageBytes = 4096;

struct Event {
    Protocol::Family family = Protocol::Family::FKAttend;
    qint32 device = 0; // device id: the machine number
    qint32 enroll = 0;
    qint32 verify = 0;
    qint32 inOut = 0;
    QDateTime time;     // local time, to the second
    qint32 port = 0;    // the terminal's own port
    QString serialText; // FKAttend: the terminal's serial number
    qint32 serial = 0;  // FP_CLOCK: the event's number, given back in the reply
    qint64 session = 0; // FKAttend: the sender's run
    qint64 seq = 0;     // FKAttend: running number within the run, from 1
    qint64 base = 1;    // FKAttend: the oldest number of the run not yet acknowledged, at most seq
    QByteArray proof;   // made with the terminal's communication password (proofOf)
};

QCborMap toMap(const Event& event);
// Strict: false for anything but a complete event of the FKAttend or FP_CLOCK family.
bool fromMap(const QCborMap& map, Event& event);

QCborMap ack(qint64 session, qint64 seq, bool ok, int code);
QCborMap reply(qint32 serial, qint32 device, qint32 enroll, qint32 result);
QCborMap refusal(qint32 serial, qint32 device, int code);
// The FP_CLOCK event is not taken live; the terminal goes on with its next and keeps it in its log.
QCborMap left(qint32 serial, qint32 device, int code);

// Proves that a message comes from a terminal that knows the communication password: HMAC-SHA256 keyed
// with the password as decimal text, over the deterministic CBOR encoding (keys ordered by their encoded
// bytes) of the message without its "proof"; the first kProofBytes bytes.
QByteArray proofOf(const QCborMap& message, qint32 password);
// The message carries the proof of that password.
bool proven(const QCborMap& message, qint32 password);

// A terminal's dial-in: its machine number and its clock (seconds since 1970, UTC), with its proof.
QCborMap p2sHello(qint32 machine, qint64 utcSeconds, qint32 password);
// False unless the map is a hello with a machine number and a clock (its proof is checked apart).
bool readP2SHello(const QCborMap& map, qint32& machine, qint64& utcSeconds);
QCborMap p2sWelcome(bool ok, int code);

// Reads a whole number that fits 32 bits; false for any other value.
bool readInt32(const QCborMap& map, QLatin1StringView key, qint32& value);

} // namespace LiveEvents
