#pragma once

#include "Messages.h"
#include "SiteFile.h"

#include <QCborMap>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>

class LiveEventPusher;
class P2SDialer;

// The emulator's side of the program's host port: each FKAttend and FP_CLOCK terminal pushes its new
// punches and door events there as they happen, and FP_CLOCK terminals marked p2s dial in to it.
class EventService : public QObject {
    Q_OBJECT
public:
    explicit EventService(QObject* parent = nullptr);
    ~EventService() override;

    // `config` with the port the terminal really uses.
    void addTerminal(int index, const TerminalConfig& config);
    void setTarget(const QHostAddress& address, quint16 port);
    QHostAddress targetAddress() const { return m_address; }
    quint16 targetPort() const { return m_port; }

    void push(int index, const QList<Protocol::LogRecord>& records);
    // sent, answered, refused, waiting, lost; p2sRefusals for dialling terminals.
    QCborMap stats(int index) const;

signals:
    // A P2S connection of terminal `index` was welcomed; serve it as a link of that terminal.
    void sessionReady(int index, QTcpSocket* socket);

private:
    QHash<int, LiveEventPusher*> m_pushers;
    QHash<int, P2SDialer*> m_dialers;
    QHostAddress m_address;
    quint16 m_port = 0;
};
