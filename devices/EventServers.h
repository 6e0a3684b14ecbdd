#pragma once

#include "HostPort.h"
#include "RegisteredSenders.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>
#include <utility>

class QTimer;

// The two event servers of the monitor. Both listen on the program's host port and raise OnLogRecord once
// per event a registered machine sends, on the user-interface thread and one at a time: an event that
// arrives while a handler runs (also while it yields) is raised after that handler returns, in order.
// An event is taken only from a sender the register (the check) holds with the event's family, with the
// proof of that machine's communication password; any other is refused: left unanswered (its terminal
// keeps it and sends it again) and never raised. While the program's register cannot be read, events are
// held the same way, not refused. An event of an admitted sender with a time more than a few minutes ahead
// of this clock, a time that is no day and time taken here (LiveEvents::takesTime), or a negative enrol
// number, is not raised either: it is answered so that its terminal goes on with the next and keeps it in
// its log for the download. Each such event is counted once per sender and reason, however often its
// terminal sends it.
// A handler may hold an event's acknowledgement (holdAcknowledgement) and settle it once the event is
// stored; otherwise an FKAttend event is acknowledged when its handler returns, and an FP_CLOCK event
// when its handler calls SendEventReply.
class EventServerBase : public QObject {
    Q_OBJECT
public:
    Protocol::Family family() const { return m_family; }
    bool isListening() const { return m_port != nullptr; }
    int listeningPort() const { return m_port ? m_port->port() : 0; }
    HostPort* hostPort() const { return m_port.get(); }

    // What became of an event that is not raised.
    enum class NotRaised {
        Refused, // its sender is not admitted
        Left,    // answered, and left in its terminal for the download
        Held,    // unanswered while the register cannot be read
    };

    // Default: RegisteredSenders::find (address and machine number in Machines), whose register is held
    // unreadable while the database cannot read it. Another check has no such state.
    void setSenderCheck(SenderCheck check) {
        m_check = std::move(check);
        m_programRegister = false;
    }
    // The address the host port listens on when this server opens it (empty: every interface).
    void setHostAddress(const QString& address) { m_hostAddress = address; }
    // How far ahead of this computer's clock an event's time may be.
    void setAheadMinutes(int minutes) { m_aheadMinutes = minutes; }
    // Events counted since the server opened or the counts were cleared, each once.
    qint64 refusedCount() const { return m_counts[int(NotRaised::Refused)]; }
    // Events of admitted senders left in their terminals for the download.
    qint64 leftCount() const { return m_counts[int(NotRaised::Left)]; }
    // Counts from nothing again, every sender and event included.
    void clearCounts();
    // The machine's log was cleared (this program erased it): the events left in it for the download are
    // gone, on every server of the program.
    static void logCleared(qint32 machine);
    QString lastError() const { return m_error; }

    // Only inside a handler: the raised event's acknowledgement waits for settle().
    HostPort::Ticket holdAcknowledgement();
    // Only inside a handler: the raised event's own number at its terminal, which a repeat of it carries
    // too: "run/sequence" of an FKAttend event, the event's number of an FP_CLOCK one.
    QString raisedNumber() const { return m_currentNumber; }
    // Stored: the terminal is acknowledged now; not stored: it sends the event again, which is raised anew.
    void settle(HostPort::Ticket ticket, bool stored);

signals:
    // A sender whose event was not raised, with the events of that sender not raised for that reason since
    // the counts were cleared. `registered`: the register holds the sender; while it cannot be read, the
    // last register read held it. Every registered sender is named; only the first few others.
    void senderRefused(const QString& address, int devId, qint64 count, const QString& reason,
                       EventServerBase::NotRaised what, bool registered);
    // The events not raised for that outcome since the counts were cleared, of the senders outside the
    // register beyond the ones named.
    void othersNotRaised(qint64 count, EventServerBase::NotRaised what);
    // The register reads again (found at an event, or looked at a second after events were held): no event
    // waits for it any more, and the held ones are counted from nothing.
    void heldOver();
    // The events left in the terminals of that sender are gone (its log was cleared): it has none now.
    void leftGone(const QString& address, int devId);

protected:
    EventServerBase(Protocol::Family family, QObject* parent);
    ~EventServerBase() override;
    // 1 listening; else the failure (the caller turns it into its family's code).
    bool open(int hostPort, Protocol::Fault& fault);
    void close();
    virtual void raise(const LiveEvents::Event& event, const HostPort::Peer& peer) = 0;

private:
    std::optional<Protocol::ProofKey> admit(const LiveEvents::Event& event, const HostPort::Peer& peer);
    HostPort::Verdict take(const LiveEvents::Event& event, const HostPort::Peer& peer,
                           HostPort::Ticket ticket);
    void drain();
    void count(const LiveEvents::Event& event, const HostPort::Peer& peer, const QString& why, NotRaised what,
               bool registered);
    void forgetHeld();
    void forgetLeft(qint32 machine);
    void lookAtRegister();

    Protocol::Family m_family;
    std::shared_ptr<HostPort> m_port;
    struct Judgement {
        enum { Admitted, Refused, Held, Unready } outcome = Refused; // Unready: its key is being made
        bool registered = false;                                     // the register holds the sender
        QString why = {};
        Protocol::ProofKey key = {}; // Admitted: the key that proved the event
    };
    Judgement judge(const LiveEvents::Event& event, const HostPort::Peer& peer) const;

    SenderCheck m_check = RegisteredSenders::find;
    bool m_programRegister = true;
    QString m_hostAddress;
    int m_aheadMinutes = ProgramSettings::kDefaultEventAheadMinutes;
    struct Taken {
        LiveEvents::Event event;
        HostPort::Peer peer;
        HostPort::Ticket ticket;
    };
    std::deque<Taken> m_queue;
    bool m_draining = false;
    HostPort::Ticket m_current = 0;
    QString m_currentNumber;
    bool m_held = false;
    qint64 m_counts[3] = {};
    QHash<QString, qint64> m_named[3]; // by what became of the events, then sender and reason
    int m_namedStrangers[3] = {};      // of those, senders outside the register
    qint64 m_othersNotRaised[3] = {};  // events of the strangers not named
    // The events counted, so that a terminal's sending again counts nothing; the oldest forgotten first.
    struct Counted {
        QSet<size_t> keys;
        std::deque<size_t> order;
        // False when the event was counted already.
        bool add(size_t key, size_t bound);
    };
    // By what became of the events, and whether the sender is registered: however many events strangers
    // send, they never push out a registered machine's.
    Counted m_counted[3][2];
    // While events are held, the register is looked at again: their terminals may send nothing more once the
    // events the monitor took are stored.
    QTimer* m_heldLook;
    QString m_error;
};

// The FKAttend-family server.
class FKRealSvr : public EventServerBase {
    Q_OBJECT
public:
    explicit FKRealSvr(QObject* parent = nullptr);
    // 1 = listening; any other value is a result code of the FKAttend family.
    int OpenNetwork(int& hostPort);
    int CloseNetwork(int& hostPort);

signals:
    void OnLogRecord(const QString& rootIP, const QString& ip, int port, int devId, int enrollNo,
                     int verifyMode, int inOut, const QDateTime& dateTime, const QString& serialNo);

protected:
    void raise(const LiveEvents::Event& event, const HostPort::Peer& peer) override;
};

// The FP_CLOCK-family server; every event waits for SendEventReply.
class FPCLOCK_Svr : public EventServerBase {
    Q_OBJECT
public:
    explicit FPCLOCK_Svr(QObject* parent = nullptr);
    int OpenNetwork(int& hostPort);
    int CloseNetwork(int& hostPort);
    // Answers the event of that serial number and device id; 1 when it was waiting.
    int SendEventReply(int& serialNo, int& devId, int& enrollNo, int& result);

signals:
    void OnLogRecord(const QString& ip, int port, int devId, int enrollNo, int verifyMode, int inOut,
                     const QDateTime& dateTime, int serialNo);

protected:
    void raise(const LiveEvents::Event& event, const HostPort::Peer& peer) override;
};
