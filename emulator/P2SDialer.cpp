#include "P2SDialer.h"

#include "Frame.h"
#include "LiveEvents.h"

#include <QDateTime>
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
    stop();
    m_target = address;
    m_port = port;
    if (m_port)
        dial();
}

void P2SDialer::stop() {
    m_timer->stop();
    if (m_socket) {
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
    if (m_port)
        m_timer->start(afterMs);
}

void P2SDialer::dial() {
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->write(
            encodeFrame(LiveEvents::p2sHello(m_machine, QDateTime::currentSecsSinceEpoch(), m_password)));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &P2SDialer::onReadable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { redial(kRedialMs); });
    m_socket->connectToHost(m_target, m_port);
    m_timer->start(kWelcomeTimeoutMs);
}

void P2SDialer::onReadable() {
    // Read exactly the welcome frame: the host's first request may follow in the same bytes.
    if (m_socket->bytesAvailable() < kHeaderBytes)
        return;
    const QByteArray head = m_socket->peek(kHeaderBytes);
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    if (length == 0 || length > 4096) {
        redial(kRefusedRedialMs);
        return;
    }
    if (m_socket->bytesAvailable() < kHeaderBytes + qint64(length))
        return;
    FrameDecoder decoder;
    decoder.append(m_socket->read(kHeaderBytes + length));
    QCborMap frame;
    if (decoder.next(frame) != FrameDecoder::Status::Frame ||
        frame.value(Key::Op).toString() != LiveEvents::OpP2SWelcome || !frame.value(Key::Ok).toBool()) {
        ++m_refusals;
        redial(kRefusedRedialMs);
        return;
    }
    m_timer->stop();
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->setParent(nullptr);
    // When the served link ends, dial again.
    auto ended = std::make_shared<bool>(false);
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
