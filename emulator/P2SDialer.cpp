/*
 * Dials a host port for one machine, sends a hello frame, answers the host's challenge with a
 * proof made from the machine number and password, and waits for a welcome frame. Once welcomed it
 * stays parked, answering ping frames with pongs, until a frame that is not a ping arrives. It
 * then hands the socket over through sessionReady. One single-shot timer serves as both the redial
 * delay and the welcome deadline. Every failure goes through redial, which drops the socket and
 * restarts the timer only while a port is set.
 */
#include "P2SDialer.h"

#include "Frame.h"
#include "LiveEvents.h"

#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <memory>

using namespace Protocol;

P2SDialer::P2SDialer(qint32 machine, QObject* parent) : QObject(parent), m_machine(machine) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // Fires when a redial is due, or when a dialled connection got no welcome in time.
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The welcome stops the timer, so a live socket here means the welcome deadline passed. No
        // socket means a redial delay ran out.
        if (m_socket)
            redial(kRedialMs);
        else
            dial();
    });
}

P2SDialer::~P2SDialer() {
    stop();
}

void P2SDialer::setTarget(const QHostAddress& address, quint16 port) {
    // Any previous connection and pending timer are dropped before the new target is kept; port 0
    // leaves the dialer idle.
    stop();
    m_target = address;
    m_port = port;
    if (m_port)
        dial();
}

void P2SDialer::stop() {
    m_timer->stop();
    if (m_socket) {
        // Signals to this object are cut before aborting, so nothing the dying socket emits
        // reaches the handlers.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void P2SDialer::redial(int afterMs) {
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // With port 0 nothing is rearmed; otherwise the timer's handler finds no socket and calls dial
    // after afterMs.
    if (m_port)
        m_timer->start(afterMs);
}

void P2SDialer::dial() {
    m_socket = new QTcpSocket(this);
    m_welcomed = false;
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        // Low delay sends the small handshake frames at once instead of batching them.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->write(encodeFrame(LiveEvents::p2sHello(m_machine)));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &P2SDialer::onReadable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { redial(kRedialMs); });
    m_socket->connectToHost(m_target, m_port);
    // If no welcome arrives within kWelcomeTimeoutMs, the timer tears this socket down and
    // redials.
    m_timer->start(kWelcomeTimeoutMs);
}

void P2SDialer::onReadable() {
    // Read exactly one frame at a time: the host's first request may follow in the same bytes, and it is
    // left in the socket for the served link.
    while (m_socket && m_socket->bytesAvailable() >= kHeaderBytes) {
        const QByteArray head = m_socket->peek(kHeaderBytes);
        // The length is read big-endian from the peeked header, so nothing is consumed yet; a
        // length of 16 waits until kHeaderBytes + 16 bytes are available.
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        if (length == 0 || length > LiveEvents::kMaxMessageBytes) {
            if (m_welcomed)
                handOver(); // a request of the link; the served session judges it
            else
                redial(kRefusedRedialMs);
            return;
        }
        // The rest of the frame has not arrived; the next readyRead calls this again.
        if (m_socket->bytesAvailable() < kHeaderBytes + qint64(length))
            return;
        const QByteArray bytes = m_socket->peek(kHeaderBytes + length);
        // A fresh decoder over peeked bytes decodes the frame without taking it out of the socket.
        FrameDecoder decoder;
        decoder.append(bytes);
        QCborMap frame;
        const bool ok = decoder.next(frame) == FrameDecoder::Status::Frame;
        const QString op = frame.value(Key::Op).toString();
        QByteArray challenge;
        if (m_welcomed) {
            // Parked: answer the host's pings until a link sends its first request.
            if (!ok || op != LiveEvents::OpP2SPing) {
                handOver();
                return;
            }
            // Only a confirmed ping is consumed; anything else stays unread for the receiver.
            m_socket->skip(bytes.size());
            m_socket->write(encodeFrame(LiveEvents::bare(LiveEvents::OpP2SPong)));
            continue;
        }
        // Before the welcome, every complete frame belongs to the handshake and is consumed.
        m_socket->skip(bytes.size());
        if (ok && LiveEvents::readP2SChallenge(frame, challenge)) {
            m_socket->write(encodeFrame(
                LiveEvents::p2sAnswer(m_machine, challenge, Protocol::proofKey(m_machine, m_password))));
            continue;
        }
        // A decode failure, any other op, or a welcome whose Ok is false counts as a refusal and
        // waits the longer delay.
        if (!ok || op != LiveEvents::OpP2SWelcome || !frame.value(Key::Ok).toBool()) {
            ++m_refusals;
            redial(kRefusedRedialMs);
            return;
        }
        m_welcomed = true;
        // Stopping the deadline keeps the timer from tearing down the parked connection.
        m_timer->stop();
    }
}

void P2SDialer::handOver() {
    // Clearing m_socket and the parent leaves the socket to the receiver, so stop and redial no
    // longer touch it.
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->setParent(nullptr);
    // When the served link ends, dial again.
    auto ended = std::make_shared<bool>(false);
    // Both disconnected and destroyed may fire; the shared flag lets only the first one redial.
    auto again = [this, ended] {
        if (!*ended) {
            *ended = true;
            redial(kRedialMs);
        }
    };
    connect(socket, &QTcpSocket::disconnected, this, again);
    connect(socket, &QObject::destroyed, this, again);
    emit sessionReady(socket);
}
