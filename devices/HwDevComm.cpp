/*
 * Runs one text command on a terminal. It reads the descriptor, opens a TCP connection and sends a
 * hello. The terminal answers with a challenge, and the command then goes out with an answer to
 * that challenge, proved with the key made from the machine number and password; the terminal's
 * reply text comes back. Every network wait gives turns to the yield hook. HwDev_Execute copies
 * each reply into a heap buffer and records its address in a locked set. HwDev_Finish frees only
 * addresses it finds there, so a pointer released twice, or never handed out, gets -1.
 */
#include "HwDevComm.h"

#include "Channel.h"
#include "HwDevText.h"
#include "Messages.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QTcpSocket>
#include <cstring>

namespace {

// Read by every later execute; setTimeout keeps it at one millisecond or more.
int g_timeoutMs = 10000;
std::function<void()> g_yield;

QMutex g_repliesLock;
// Guarded by g_repliesLock; an address leaves the set before it is freed, so each buffer is
// deleted once.
QSet<const char*> g_replies; // replies handed out and not yet released

// Stores the text as the reply and passes the status on, so each early return fits on one line.
int finish(int status, const QString& text, QString& reply) {
    reply = text;
    return status;
}

} // namespace

namespace HwDevComm {

void setTimeout(int milliseconds) {
    g_timeoutMs = qMax(1, milliseconds);
}

void setYieldHook(std::function<void()> hook) {
    g_yield = std::move(hook);
}

int execute(const QString& deviceInfo, const QString& command, QString& reply) {
    HwDevText::DeviceInfo info;
    bool portOk = false;
    // A descriptor that does not parse leaves portOk false; a port of "0" or "70000" is also
    // refused as BadDescriptor.
    const int port = HwDevText::parseDeviceInfo(deviceInfo, info) ? info.port.trimmed().toInt(&portOk) : 0;
    if (!portOk || port <= 0 || port > 65535 || info.ip.trimmed().isEmpty())
        return finish(BadDescriptor, HwDevText::failureReply(QStringLiteral("invalid device descriptor")),
                      reply);

    const qint32 machine = HwDevText::machineOf(info);
    const QByteArray password = info.password.toUtf8();
    Protocol::requestProofKey(machine, password, true); // made while the line opens
    QTcpSocket socket;
    socket.connectToHost(info.ip.trimmed(), quint16(port));
    QDeadlineTimer deadline(g_timeoutMs);
    // Connects in slices of at most 20 ms so the yield hook runs between them, e.g. 15 ms left
    // waits 15, 5 s left waits 20; a socket that falls back to unconnected (refused, unreachable)
    // ends at once as NoLink.
    while (socket.state() != QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired() || socket.state() == QAbstractSocket::UnconnectedState)
            return finish(NoLink, HwDevText::failureReply(QStringLiteral("terminal not reachable")), reply);
        socket.waitForConnected(int(qBound(qint64(1), deadline.remainingTime(), qint64(20))));
        if (g_yield && socket.state() != QAbstractSocket::ConnectedState)
            g_yield();
    }

    // The password never travels: the terminal's fresh challenge is answered with its key, made on a worker
    // while this thread yields.
    const Protocol::ProofKey key = Protocol::proofKey(machine, password, g_yield);
    Protocol::Channel channel(&socket);
    channel.setTimeout(g_timeoutMs);
    channel.setYieldHook(g_yield);
    const QString sent = HwDevText::withoutPassword(info);
    QCborMap answer;
    // The exchange ends on the first frame with a reply text or a challenge; that frame is kept in
    // answer for the checks below.
    const auto take = [&](const QCborMap& frame) {
        answer = frame;
        return frame.value(QStringLiteral("reply")).isString() || frame.contains(Protocol::Key::Challenge);
    };
    QCborMap hello;
    hello.insert(Protocol::Key::Op, HwDevText::OpHello);
    hello.insert(QStringLiteral("info"), sent);
    auto result = channel.exchange(hello, take);
    const QByteArray challenge = answer.value(Protocol::Key::Challenge).toByteArray();
    // The command is sent only after an Ok hello that carries a challenge of exactly
    // kChallengeBytes; a wrong length counts as a failed read and ends as NoReply, while a hello
    // refused with a reply text is returned as Refused.
    if (result == Protocol::Channel::Result::Ok && answer.value(Protocol::Key::Ok).toBool()) {
        if (challenge.size() != Protocol::kChallengeBytes)
            result = Protocol::Channel::Result::ReadFailed;
        else {
            QCborMap request;
            request.insert(Protocol::Key::Op, HwDevText::OpExecute);
            request.insert(QStringLiteral("info"), sent);
            request.insert(QStringLiteral("cmd"), command);
            request.insert(Protocol::Key::Answer, HwDevText::commandAnswer(challenge, sent, command, key));
            // Cleared so a failed command exchange cannot return the hello's reply.
            answer = {};
            result = channel.exchange(request, take);
        }
    }
    socket.abort();
    if (result != Protocol::Channel::Result::Ok || !answer.value(QStringLiteral("reply")).isString())
        return finish(NoReply, HwDevText::failureReply(QStringLiteral("no reply from the terminal")), reply);
    reply = answer.value(QStringLiteral("reply")).toString();
    // The terminal replied; without Ok the command counts as refused.
    return answer.value(Protocol::Key::Ok).toBool() ? Success : Refused;
}

} // namespace HwDevComm

int HwDev_Execute(const char* deviceInfo, int deviceInfoLength, const char* command, int commandLength,
                  const char** reply, int* replyLength, int) {
    // With nowhere to put the reply, nothing is run.
    if (!reply || !replyLength)
        return HwDevComm::BadDescriptor;
    *reply = nullptr;
    *replyLength = 0;
    const QString info =
        deviceInfo && deviceInfoLength > 0 ? QString::fromUtf8(deviceInfo, deviceInfoLength) : QString();
    const QString text = command && commandLength > 0 ? QString::fromUtf8(command, commandLength) : QString();
    QString answer;
    const int status = HwDevComm::execute(info, text, answer);
    const QByteArray bytes = answer.toUtf8();
    // One byte more than the text, so the copy keeps the terminating zero that constData provides;
    // replyLength does not count it.
    char* copy = new char[size_t(bytes.size()) + 1];
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()) + 1);
    {
        QMutexLocker lock(&g_repliesLock);
        g_replies.insert(copy);
    }
    *reply = copy;
    *replyLength = int(bytes.size());
    return status;
}

int HwDev_Finish(const char** reply) {
    if (!reply || !*reply)
        return -1;
    {
        QMutexLocker lock(&g_repliesLock);
        // An address not in the set is refused before anything is deleted.
        if (!g_replies.remove(*reply))
            return -1;
    }
    delete[] * reply;
    *reply = nullptr;
    return 0;
}
