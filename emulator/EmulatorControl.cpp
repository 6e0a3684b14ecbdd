/*
 * Blocking client for the emulator's control channel. connectTo opens a TCP socket and wraps it in
 * a Channel. Every named call builds a CBOR argument map and sends it through request, which keeps
 * the last frame of the exchange as the reply. A missing channel, a failed exchange, or a reply
 * whose ok is false all end in false, and the text is kept for errorText(). connectTo must succeed
 * before any call works.
 */
#include "EmulatorControl.h"

#include "Channel.h"

#include <QCborArray>

using namespace Protocol;

namespace {
// The text has second resolution, with no zone and no milliseconds. The same format is used for
// start in addPunches and for t in SetClock.
const QString kTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
}

EmulatorControl::EmulatorControl() = default;
EmulatorControl::~EmulatorControl() = default;

bool EmulatorControl::connectTo(const QString& host, quint16 port, int timeoutMs) {
    // Any earlier connection is dropped before dialling, so connectTo can be called again on the
    // same object.
    m_socket.abort();
    m_socket.connectToHost(host, port);
    if (!m_socket.waitForConnected(timeoutMs)) {
        m_error = m_socket.errorString();
        return false;
    }
    // Its own emulator's replies may hold far more items than any terminal's frame (a journal of 100,000
    // entries, a terminal's whole state): bounded by their bytes alone.
    m_channel = std::make_unique<Channel>(&m_socket, kMaxFrameBytes);
    // The timeout is generous because replies such as a whole journal or a terminal's state can be
    // large.
    m_channel->setTimeout(60000);
    return true;
}

bool EmulatorControl::request(const QString& op, QCborMap args, QCborMap* reply) {
    if (!m_channel) {
        m_error = QStringLiteral("not connected");
        return false;
    }
    // The operation name goes into the same map as the arguments, so an argument stored under
    // Key::Op would be overwritten.
    args.insert(Key::Op, op);
    QCborMap last;
    // The callback accepts every frame and keeps only the latest, so the reply judged below is
    // whatever frame arrived last.
    if (m_channel->exchange(args, [&](const QCborMap& f) {
            last = f;
            return true;
        }) != Channel::Result::Ok) {
        m_error = m_channel->errorText();
        return false;
    }
    // The reply is handed back even when ok is false, so a caller can read the emulator's whole
    // answer to a refusal.
    if (reply)
        *reply = last;
    // Getting an answer over the channel is not enough: the emulator's own ok flag decides, and
    // its error text becomes errorText().
    if (!last.value(Key::Ok).toBool()) {
        m_error = last.value(Key::Error).toString();
        return false;
    }
    return true;
}

bool EmulatorControl::addPunches(const QString& terminal, const QList<LogRecord>& records) {
    QCborMap args;
    args.insert(QStringLiteral("terminal"), terminal);
    // Records go packed under recs. The other overload sends count, start, step and enrol fields
    // under the same AddPunches operation instead of records.
    args.insert(QStringLiteral("recs"), packRecords(records));
    return request(QStringLiteral("AddPunches"), args);
}

bool EmulatorControl::addPunches(const QString& terminal, int count, const QDateTime& start, int stepSeconds,
                                 int firstEnroll, int enrollCount, int verify, int inOut) {
    QCborMap args;
    args.insert(QStringLiteral("terminal"), terminal);
    args.insert(QStringLiteral("count"), count);
    args.insert(QStringLiteral("start"), start.toString(kTime));
    args.insert(QStringLiteral("step"), stepSeconds);
    args.insert(QStringLiteral("enroll"), firstEnroll);
    args.insert(QStringLiteral("enrollCount"), enrollCount);
    args.insert(QStringLiteral("verify"), verify);
    args.insert(QStringLiteral("inOut"), inOut);
    return request(QStringLiteral("AddPunches"), args);
}

bool EmulatorControl::setClock(const QString& terminal, const QDateTime& time) {
    QCborMap args;
    args.insert(QStringLiteral("terminal"), terminal);
    args.insert(QStringLiteral("t"), time.toString(kTime));
    return request(QStringLiteral("SetClock"), args);
}

bool EmulatorControl::refuse(const QString& terminal, const QString& operation, int nth, int code) {
    QCborMap args;
    args.insert(QStringLiteral("terminal"), terminal);
    args.insert(QStringLiteral("operation"), operation);
    args.insert(QStringLiteral("nth"), nth);
    // The refusal code travels under the protocol's Key::Code; the other fields use plain names.
    args.insert(Key::Code, code);
    return request(QStringLiteral("Refuse"), args);
}

bool EmulatorControl::clearRefusals() {
    return request(QStringLiteral("ClearRefusals"), {});
}

QList<QString> EmulatorControl::journal(const QString& terminal, bool clear) {
    QCborMap args;
    // An empty terminal name sends no terminal key at all.
    if (!terminal.isEmpty())
        args.insert(QStringLiteral("terminal"), terminal);
    args.insert(QStringLiteral("clear"), clear);
    QCborMap reply;
    QList<QString> ops;
    // On failure an empty list comes back, and only errorText() tells that apart from an empty
    // journal.
    if (!request(QStringLiteral("Journal"), args, &reply))
        return ops;
    // Only each entry's op survives. A non-map entry yields an empty string.
    for (const QCborValue& e : reply.value(QStringLiteral("entries")).toArray())
        ops.append(e.toMap().value(QStringLiteral("op")).toString());
    return ops;
}

bool EmulatorControl::exportUsbLog(const QString& terminal, const QString& path) {
    QCborMap args;
    args.insert(QStringLiteral("terminal"), terminal);
    args.insert(QStringLiteral("path"), path);
    return request(QStringLiteral("ExportUsbLog"), args);
}

QCborMap EmulatorControl::inspect(const QString& terminal) {
    QCborMap args;
    args.insert(QStringLiteral("terminal"), terminal);
    QCborMap reply;
    // An empty map means failure here, but an emulator reply that lacks state also yields an empty
    // map.
    if (!request(QStringLiteral("Inspect"), args, &reply))
        return {};
    return reply.value(QStringLiteral("state")).toMap();
}

bool EmulatorControl::save() {
    return request(QStringLiteral("Save"), {});
}
