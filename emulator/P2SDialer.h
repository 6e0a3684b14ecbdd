#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

class QTimer;

// The P2S side of an emulated FP_CLOCK terminal: dials the program's host port, says which machine it is,
// answers the host's challenge with its password, and once welcomed answers the host's pings while it waits.
// The first request of a link hands the connection over to be served like any other link. When that link
// ends it dials again.
class P2SDialer : public QObject {
    Q_OBJECT
public:
    static constexpr int kRedialMs = 200;
    static constexpr int kRefusedRedialMs = 2000;
    static constexpr int kWelcomeTimeoutMs = 5000;

    P2SDialer(qint32 machine, QObject* parent = nullptr);
    ~P2SDialer() override;

    void setTarget(const QHostAddress& address, quint16 port);
    // The terminal's communication password, which proves its dial-in.
    void setPassword(qint32 password) { m_password = password; }
    void stop();
    qint64 refusals() const { return m_refusals; }

signals:
    // The welcomed connection; the receiver takes it over (and serves bytes already waiting in it).
    void sessionReady(QTcpSocket* socket);

private:
    void dial();
    void onReadable();
    void redial(int afterMs);
    void handOver();

    qint32 m_machine;
    qint32 m_password = 0;
    QHostAddress m_target;
    quint16 m_port = 0;
    QTcpSocket* m_socket = nullptr;
    bool m_welcomed = false; // parked on the host, waiting for a link
    QTimer* m_timer = nullptr;
    qint64 m_refusals = 0;
};
