#pragma once

#include "EmulatedTerminal.h"
#include "SiteFile.h"

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class EventService;
class FaceIdTerminal;
class QTcpServer;
class QTcpSocket;
class EmulatorSession;
class PtyLine;

// Hosts the terminals of a site: a TCP port per terminal, a pseudo-terminal for those with a serial line,
// the control channel, the request journal, refusal rules, and the state file.
// Lives on one thread; a test starts it on a thread of its own (EmulatorFixture).
class Emulator : public QObject {
    Q_OBJECT
public:
    explicit Emulator(SiteConfig site, QObject* parent = nullptr);
    ~Emulator() override;

    bool start(QString& error);
    void stop(); // saves the state and closes every port

    // The terminals with the ports and serial lines they really use.
    QList<TerminalConfig> terminals() const;
    quint16 controlPort() const;
    QString controlAddress() const { return m_site.controlAddress; }

    bool save(QString* error = nullptr);

    // One control request (see README.md); also reachable over the control channel.
    QCborMap control(const QCborMap& request);

    // What one link of a terminal has proved.
    struct LinkState {
        bool authenticated = false;
        QByteArray challenge; // sent with the last Hello; answered at most once
    };
    // Used by the sessions.
    QList<QCborMap> serve(int terminal, const QCborMap& request, LinkState& link, bool& closeAfter);
    void sessionClosed(EmulatorSession* session);
    // Serves a connection the terminal made itself (P2S) as a link of that terminal.
    void serveSocket(int terminal, QTcpSocket* socket);

signals:
    // Punch records were added to a terminal (a later event service may push them).
    void punchesAdded(const QString& terminal, int count);
    void quitRequested();

private:
    struct Rule {
        QString terminal;
        QString op;
        qint64 nth = 1;
        int code = 0;
        qint64 seen = 0;
    };
    struct Hosted {
        std::unique_ptr<EmulatedTerminal> terminal;
        QTcpServer* server = nullptr;
        std::unique_ptr<PtyLine> line;
        quint16 port = 0;
        std::shared_ptr<FaceIdTerminal> faceId; // "Face-ID": text commands instead of the family's requests
    };

    int indexOf(const QString& name) const;
    EmulatedTerminal::Refusal refusal(const QString& terminal, const QString& op, qsizetype calls);
    void journal(const QString& terminal, const QString& op, const QCborMap& request);
    void scheduleSave();
    bool loadState(QString& error);
    QCborMap controlError(const QString& text) const;
    // Adds punches to a terminal's log; live ones are announced and pushed to the event server.
    void recordPunches(int index, const QList<Protocol::LogRecord>& records, bool live);
    bool demoTerminal(int index) const;
    void seedDemo(int index);
    void demoPunch();
    qint32 demoVerifyMode(const EmulatedTerminal& t, qint32 enroll);

    SiteConfig m_site;
    std::vector<Hosted> m_hosted;
    QTcpServer* m_control = nullptr;
    QList<EmulatorSession*> m_sessions;
    QList<Rule> m_rules;
    QList<QCborMap> m_journal;
    QTimer m_saveTimer;
    bool m_running = false;
    EventService* m_events = nullptr;
    QTimer m_demoTimer;
    QRandomGenerator m_demoRandom;
};
