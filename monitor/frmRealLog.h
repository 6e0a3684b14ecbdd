#pragma once

#include "BellRules.h"
#include "BellSchedule.h"
#include "EventServers.h"
#include "LiveEventModel.h"
#include "LiveEventQueue.h"
#include "LiveEventStore.h"
#include "MachinePanel.h"

#include <QDateTime>
#include <QMap>
#include <QPixmap>
#include <QVector>
#include <QWidget>
#include <memory>
#include <utility>

class AppError;
class FKRealSvr;
class FPCLOCK_Svr;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class LiveEventModel;
class QTimer;
class QTreeWidget;
class QVBoxLayout;

// The real-time monitor: lists and stores the live events of the two event servers, shows the person of
// the newest event, and offers door commands, the bell page and a clock for the machines of the register.
// At every load it blocks the active cards whose validity has ended.
class frmRealLog : public QWidget {
    Q_OBJECT
public:
    explicit frmRealLog(QWidget* parent = nullptr);
    ~frmRealLog() override;

    // Event list and network
    QTabWidget* SSTab1;
    QLabel* lblEnrollData;
    QLabel* lblTotal;
    QTableView* gridLogView;
    QVector<QTableView*> EventPages; // page 1 is gridLogView, each a view of its own LiveEventModel
    QLabel* lblPortNo;
    QLineEdit* txtPortNo;
    QPushButton* cmdOpenNetWork;
    QPushButton* cmdCloseNetWork;
    QPushButton* cmdClear;
    QLabel* lblMessage;
    QLabel* lblStorage; // punches waiting for storage and day-file lines not written, while they wait
    QLabel* lblRefused; // senders whose events were refused, left for the download or held, and why
    QLabel* lblConnectDissconnect;
    QLabel* lblfoldername;
    QComboBox* Combo1;
    ::FKRealSvr* FKRealSvr;
    FPCLOCK_Svr* FPCLOCK_Svr1;

    // Device panel
    MachinePanel* panel; // cbomachine, the machine's fields, the (hidden) connect options and cmdConnect
    QComboBox* cmbdoor;
    QPushButton* cmdOpenDoor;
    QPushButton* cmdOpenCloseDoor;
    QPushButton* cmdResetDoor;
    QPushButton* cmdopenall;
    QPushButton* cmdcloseall;
    QPushButton* OsenXPButton2;

    // Clock face
    QFrame* ClockFace;
    QLabel *Hour1, *Hour2, *Min1, *Min2, *Sec1, *Sec2;
    QLabel* lblAMPM;
    QLabel* lblDate;
    QTimer* timTime;
    QPushButton* CmdSetAlarm;

    // Bell page
    QGroupBox* frmalarm;
    QTreeWidget* lvAlarmTime;
    QListWidget* Lsttime;
    QLineEdit* txtBellCount;
    QPushButton* cmdAlarmON;
    QCheckBox* ChkAlarmOn;
    QPushButton* CmdONAll;
    QPushButton* CmdOffAll;
    QPushButton* cmdClearAlarm;
    QPushButton* OsenXPButton1;

    // Person panel
    QLabel* picphoto;
    QLineEdit *txtCardno, *txtSwipeCardNo, *txtempname, *txtDepartment, *txtvalidfrom, *txtregdate, *txtgroup,
        *txtTZ1, *txtTZ2, *txtTZ3, *txtcontact;
    QPushButton* CmdExit;

    qint64 EventCount = 0;
    int CurrentPage = 1;
    bool ServersOpen = false;
    BellSchedule WorkingBells;
    qint32 BellCount = 0;

    DeviceLink& link() const { return panel->link(); }
    bool operationRunning() const { return m_running; }

    void Form_Load();
    void cmdClear_Click();
    void ResetEventList();
    void getpath();
    void SetNetworkControls(bool enabled);
    void cmdOpenNetWork_Click();
    void cmdCloseNetWork_Click();
    void FKRealSvr_OnLogRecord(const QString& rootIP, const QString& ip, int port, int devId, int enrollNo,
                               int verifyMode, int inOut, const QDateTime& dateTime, const QString& serialNo);
    void FPCLOCK_Svr1_OnLogRecord(const QString& ip, int port, int devId, int enrollNo, int verifyMode,
                                  int inOut, const QDateTime& dateTime, int serialNo);
    // List a stored event as row n; false when the list is full.
    bool AddFkEventRow(qint64 n, int enrollNo, int verifyMode, int inOut, const QDateTime& dateTime,
                       const QString& ip, int port, int devId, const QString& serialNo,
                       const QString& rootIP);
    bool AddFpEventRow(qint64 n, int enrollNo, int verifyMode, int inOut, const QDateTime& dateTime,
                       const QString& ip, int port, int devId, int serialNo);
    // Queues the event for storage; its terminal is acknowledged once it is committed, and `list` runs
    // before when it is stored as new.
    void StoreLiveEvent(const LiveEvent& event, std::function<void()> list = {});
    // Stores what is queued, a bounded batch at a time; false when it could not (it is tried again).
    bool StoreQueued();
    int queuedEvents() const;

    void cmdOpenDoor_Click();
    void cmdOpenCloseDoor_Click();
    void cmdResetDoor_Click();
    void cmdcloseall_Click();
    void cmdopenall_Click();
    void Door_OpenClose(qint16 mno, qint16 gate);

    void timTime_Timer();
    void CmdSetAlarm_Click();
    void cmdAlarmON_Click();
    void CmdONAll_Click();
    void CmdOffAll_Click();
    void cmdClearAlarm_Click();
    void lvAlarmTime_ItemCheck();

    void viewDetails(QTableView* page, int row);
    void gridLogView_DblClick();

    void BlockExpiredCards();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void addBellRows();
    bool writeRow(LiveEventModel::Row row, QTableView*& page, int& at);
    // Widens a column on every page, so that they stay lined up, when a cell needs more room.
    void fitColumns(const QStringList& texts);
    LiveEventModel* pageModel(int i) const;
    void showNewest();
    void clearPerson(const QString& cardText);
    void showPhoto(const QString& cardNo);
    void selectMachine(int index);
    void useMessageLine();
    bool connectSelected(); // the panel's connect of the selected machine's family
    void disconnectSelected();
    void doorRoad(const std::function<void()>& send);
    void doorLoop(int code);
    void bellRun(QPushButton* button, BellRules::Rule rule);
    void blockOn(bool fk, bool& stop);
    // Disabled while an operation runs.
    QList<QWidget*> operationWidgets() const;

    // What the raised event's acknowledgement needs, until the handler queues it for storage.
    struct Raising {
        EventServerBase* server = nullptr; // the server that raised the event
        quint64 ticket = 0;
        QString eventNo; // the terminal's own number of the event
    };
    bool takeEvent(bool fk);
    void showStorage();
    // On the message line; one of a lost connection is kept in m_lostShown.
    void showDatabaseError(const AppError& e);
    void noteChanged();
    void refreshRefusedNote();

    LiveEventQueue* m_queue = nullptr;
    Raising m_raising;
    // The newest listed row: shown, made current and its person looked up once per turn of the event
    // loop, however many events came in it.
    QTableView* m_newestPage = nullptr;
    int m_newestRow = -1;
    bool m_newestDue = false;
    // Senders of each family whose events were not raised, by what became of them (refused, left in the
    // terminals for the download, held while the register cannot be read): each reason with its count.
    // Keyed by whether the register lacks the sender, then the sender: one address and device number may
    // send events of both families, each counted by its own server.
    QMap<std::pair<bool, QString>, QMap<QString, qint64>> m_notRaised[3];
    // The events of the strangers a server does not name, by what became of them and family.
    QMap<QString, qint64> m_othersNotRaised[3];
    QWidget* m_refusedNote = nullptr; // the box lblRefused shows in
    // A flood of refused events redraws the note once a while, not once an event.
    QTimer* m_noteTimer = nullptr;
    bool m_noteDue = false;
    QVBoxLayout* m_pageLayout = nullptr;
    int m_cellMargin = 0; // what a cell takes beside its text
    QVector<QPixmap> ImgNum;
    bool m_running = false;
    QString m_lostShown; // the lost connection the message line tells, until the store works again
};
