#pragma once

#include "DeviceFamily.h"
#include "DeviceInfo.h"
#include "MachineRow.h"
#include "MachineTurn.h"
#include "SharedControls.h"
#include "TerminalLink.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>
#include <optional>

class FKAttend;
class SBXPC;
class FP_CLOCK;

// One window's link to one registered machine: the machine pick, connect and disconnect through the
// machine's family, and the connect-first rule of device operations. A link knows the machine it is open
// to: picking another machine closes it first, and the shared controls are used only while they are
// still open to the machine the window shows. Outcomes go to the window's message line through a callback.
// Usage: see devices/README.md.
class DeviceLink {
public:
    enum class SbxpcInstance { Shared, Own }; // SBXPC1 of the program, or the window's own control
    enum class Outcome { Nothing, Connected, Failed, Disconnected };
    using TextSink = std::function<void(const QString&)>;

    explicit DeviceLink(SbxpcInstance sbxpc = SbxpcInstance::Own, bool hasConnectOptions = false);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Callbacks of the owning window.
    void setMessageSink(TextSink sink);       // the message line (lblmessage)
    void setSerialFailureSink(TextSink sink); // the FKAttend serial read's result text; default: message line
    void setStateChanged(std::function<void()> f);  // connected flag or serial changed (caption, lblSerial)
    void setConnectAction(std::function<void()> f); // what EnsureConnected runs; default Toggle()
    // A widget of the owning window (its machine pane): a close of that window while its busy wait for an
    // owed enable runs is kept, and the window closes once the terminal is enabled.
    void setWindowPart(QObject* part) { m_windowPart = part; }

    // The machine pick (cbomachine_Click). Loads the machine's fields; returns false, changing nothing,
    // when the text is empty or names no machine. A link open to another machine is closed first.
    bool PickMachine(const QString& machineNo);
    // A machine number typed instead of picked; closes a link open to another machine.
    void setMachineText(const QString& text);
    QString machineText() const { return m_machineText; }
    const MachineRow& machine() const { return m_row; }
    DeviceFamily family() const { return m_family; }
    ConnectMode connectMode() const { return m_mode; }
    void setConnectMode(ConnectMode mode) { m_mode = mode; }

    // Connected to the machine shown; false once a shared control was reopened to another machine.
    bool connected();
    bool connectedFlag() const {
        return m_connected;
    } // as last reported, without checking the shared control
    QString serial() const { return m_serial; }
    qint32 machineNumber() const { return m_machineNumber; } // stored at the last Connect
    LinkTarget shownTarget() const;

    Outcome Toggle(); // the Connect button: disconnect when connected, else connect
    Outcome ConnectDevice();
    // Whether the last connect failed because the terminal did not take the machine's password.
    bool passwordRefused() const { return m_passwordRefused; }
    // What the operator is told when an operation finds the link closed: `otherwise` (by default "Machine
    // Not Connected ..."), unless the last connect was refused for the password or its key could not be made,
    // which this names as the message line did.
    QString notConnectedText(const QString& otherwise = {}) const;
    void DisconnectDevice();
    void EnsureConnected(); // runs the connect action when not connected; the operation goes on either way
    // Takes over a shared control that another window left open to the machine this link shows.
    bool adoptShared();

    // The controls. For a shared family they are the shared control only while it is open to this
    // link's machine, otherwise a closed control whose every call fails.
    FKAttend& fk();
    SBXPC& sbxpc();
    FP_CLOCK& fpClock();

    // Disables the terminal for an operation (false when it refused, or no link); enableDevice undoes it.
    // A terminal left disabled is enabled again when the program quits, and by the end of the next operation
    // that takes it, whatever state it found (another program may have died with it disabled).
    bool disableDevice();
    bool enableDevice(); // true when the terminal took it
    bool deviceDisabled() const { return m_disabled; }
    int lastErrorCode(); // GetLastError of the family's control
    // After a list read returned no record: true when the list ended, false when the read failed.
    bool endOfData();
    // After a call on one user failed: true when the terminal holds no such user, not when it refused.
    bool noSuchUser();

    // Marks the link (and a shared control) busy for one operation, and takes the machine's turn among
    // the windows and workstations (MachineTurn; the backup and erase of its log takes it alone). False when
    // another window's operation is running on the same shared control, or another window or workstation
    // holds the machine. Before each request to the terminal the turn is asked again: once it broke (the
    // shared database's session ended, another workstation may have had the machine meanwhile) the operation
    // sends nothing more but the enable that ends its work (at its end, or at a DisConnect inside it), and
    // that only when this workstation holds the machine again on its new session, where no other can have
    // it; else the workstation holding the turn enables the terminal. Work that never disables the terminal
    // (Kind::KeepsEnabled) sends its requests without the database, and an enable only on a turn of its own.
    // While the database cannot tell (its server restarting), that enable is owed: asked for again from a
    // timer of its own for up to kServerBackWaitMs, the window painting, busy and telling the operator so;
    // and so while this workstation's own former session, which the server is slow to end, still has the
    // machine, until the server has ended it, at most twice its peer timeout
    // (Database::formerSessionWaitEnds: a session whose server process stalls outlives the peer timeout);
    // past that, it is handed on: asked for from a timer of the program's until that session has ended, no
    // window held, and sent then; an exit asks once more, and names the machine when it does not go. The
    // other windows answer meanwhile, and a box one of them opens holds neither the enable nor its bound. An
    // exit asked meanwhile waits for the owed enables, saying so, and ends the program once they have gone;
    // one that did not go keeps the program open, telling which machine stays disabled and why. A close of
    // the working window is kept alike: it closes once the terminal is enabled, and stays open, telling why,
    // when it was not.
    class Operation {
    public:
        static constexpr int kServerBackWaitMs = 10000;
        explicit Operation(DeviceLink& link, MachineTurn::Kind turn = MachineTurn::Kind::Shared);
        ~Operation();
        explicit operator bool() const { return m_ok; }
        // Refused because another workstation holds the machine (else another window holds it or the shared
        // control, or the database could not be asked).
        bool heldElsewhere() const { return m_heldElsewhere; }
        // Of those, refused because this workstation's own former session, left running, holds it: no other
        // workstation.
        bool heldByFormerSession() const { return m_heldByFormerSession; }
        // Refused because the shared database, which keeps the workstations' turns, cannot be reached.
        bool databaseUnreachable() const { return m_unreachable; }
        // Whether the machine's turn has stood without a break since the operation took it (a shared
        // database's session that ended meanwhile let other workstations in).
        bool turnUnbroken() const { return !m_turn || m_turn->unbroken(); }
        // A request was kept from the terminal because the turn had broken.
        bool stoppedByBrokenTurn() const { return m_stopped; }
        // The operator's text for a turn that broke: whether the terminal was enabled again or stays
        // disabled, and why, then that nothing more was sent. Empty while no request was kept back.
        QString brokenTurnNote() const;
        // What became of the enable that ends the work, after a break.
        enum class AfterBreak {
            NotAsked,
            HeldAgain,
            EnableFailed,
            HeldElsewhere,
            HeldByFormerSession,
            Unknown
        };
        // That text for each outcome of the closing enable: `leftDisabled`, the operation's last state
        // request disabled the terminal; `waitedForServer`, the enable waited for the database server.
        static QString brokenTurnText(AfterBreak afterBreak, bool leftDisabled, const QTime& enabledAt,
                                      bool waitedForServer);
        // The operator's text for a refusal.
        QString refusal() const;
        // Ends the operation before its scope does, giving the link and the machine's turn back: the work
        // is over, and a box that tells its outcome may stay open for long.
        void end();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        friend class DeviceLink;
        bool take();
        void release();
        bool maySend(const QString& request, const QCborMap& args);
        void enableAtEnd();
        // After a break, with the terminal left disabled and the database not answering (or the former
        // session holding the machine): the enable is asked for again until it is decided or
        // kServerBackWaitMs have passed (or the bound of the wait for that session); returns then.
        void enableOnceServerAnswers();
        // The operator's line while the enable is owed: what it waits for, and for how long at the most; once
        // an exit, or the window's close, waits for it, when that happens. Told as its count of seconds
        // changes.
        void tellOwed();
        // Notes a wait for the server; while this workstation's former session has the machine, the enable is
        // owed until it ends, within the bound of the wait for it.
        void owedUntilFormerSessionEnds();
        // What the closing enable came to, once asked.
        void settle(bool enabled);
        // The operator's line while an exit waits for this operation's owed enable.
        void tellExitWaits();
        // The whole seconds left of the owed enable's wait.
        qint64 secondsOwed() const;
        static QString lostText();
        DeviceLink& m_link;
        MachineTurn::Kind m_kind;
        bool m_ok;
        bool m_heldElsewhere = false;
        bool m_heldByFormerSession = false; // of them, by this workstation's former session, left running
        bool m_unreachable = false;
        bool m_stopped = false;
        bool m_closing = false;      // sending the enable that ends the work
        bool m_leftDisabled = false; // the last state request it sent disabled the terminal
        AfterBreak m_afterBreak = AfterBreak::NotAsked;
        bool m_waitedForServer = false;
        bool m_owed = false; // the closing enable was kept back while the database did not answer, or this
                             // workstation's former session had the machine; asked for again
        bool m_concluded = false; // the closing enable was decided: sent, or given up
        QDeadlineTimer m_owedUntil;
        bool m_closeAsked = false; // the window's close was asked while the enable was owed
        QString m_toldOwed;        // the line last told while the enable is owed
        QTime m_enabledAt;
        std::unique_ptr<MachineTurn> m_turn;
        DeviceFamily m_gated = DeviceFamily::None; // whose control asks maySend
    };
    bool busy() const { return m_opDepth > 0; }
    // Runs ask (a question to the operator, in the middle of an operation) with the machine's turn and the
    // shared control given back, so that a question left open holds neither; takes them again afterwards.
    // False when they cannot be taken again (the message line says why): the operation stops there.
    bool outsideTurn(const std::function<void()>& ask);

    // Lets pending window events run once.
    static void yieldOnce();
    // What the controls run while a device call waits (keeps windows painting).
    static void waitYield();
    // True once the program is quitting: operations stop and enable their terminal.
    static bool stopRequested();

private:
    // A box opened inside a device call's wait (another window's, as the call yields to the windows) holds
    // the call until it is closed, and with it every running operation whose terminal it disabled (from the
    // disable's request on): the box names those machines.
    static QString heldDisabledNote();
    // Past the bound of the wait for this workstation's former session the closing enable is handed on: a
    // timer of the program's asks for it once a second, holding no window, and it goes once this link, still
    // connected to the machine, takes the machine's turn (that session has ended). `named`: an exit box named
    // the machine as staying disabled.
    void handOnEnable(bool named);
    // One ask of this link's handed-on enable: whether it went, or is no longer owed. Otherwise `why` tells
    // why the machine stays disabled (empty where other work of this program enables it).
    bool enableHandedOn(QString* why);
    static void askHandedOn();
    // The exit asks each handed-on enable once more; one that does not go keeps the program open once, told.
    static bool exitMayEnd();
    // The machine number its turns are taken on.
    QString turnMachine() const;
    void message(const QString& text);
    void changed();
    void setConnected(bool on);
    bool sharedStillOurs() const;
    bool controlOpen();
    // What `ask` finds of the control a connect of `family` uses (open or not); `otherwise` for the others.
    template <typename Ask> bool askControl(DeviceFamily family, Ask ask, bool otherwise);
    SBXPC& realSbxpc();
    Outcome connectFK();
    Outcome connectSBXPC();
    Outcome connectFPClock();
    Outcome connectHwDev();
    bool numbersFor(bool needPort, bool needWholePassword, qint32& port, qint32& password);
    void enableIfDisabledAtExit();
    void setSendGate(DeviceFamily family, TerminalLink::SendGate gate);
    DeviceLink*& sharedUser();

    SbxpcInstance m_sbxpcInstance;
    bool m_hasConnectOptions;
    TextSink m_message;
    QPointer<QObject> m_windowPart;
    TextSink m_serialFailure;
    std::function<void()> m_stateChanged;
    std::function<void()> m_connectAction;

    MachineRow m_row;
    QString m_machineText;
    DeviceFamily m_family = DeviceFamily::None;
    ConnectMode m_mode = ConnectMode::None;

    bool m_connected = false;
    bool m_passwordRefused = false;
    QString m_failureText;               // why the last connect failed, when it was the password or the key
    bool m_hwDevPasswordRefused = false; // the last text command's reply named a wrong password
    DeviceFamily m_openFamily = DeviceFamily::None;
    LinkTarget m_openTo;
    QString m_serial;
    qint32 m_machineNumber = 0;
    bool m_disabled = false;
    bool m_enabledInOperation = false; // the running operation's last state call enabled the terminal
    int m_opDepth = 0;
    Operation* m_outerOp = nullptr;
    bool m_enablingHandedOn = false; // no operation nests in that of a handed-on enable

    std::unique_ptr<FKAttend> m_fk;
    std::unique_ptr<SBXPC> m_ownSbxpc;
    std::unique_ptr<SBXPC> m_closedSbxpc;
    std::unique_ptr<FP_CLOCK> m_closedFpClock;
};
