#pragma once

#include "BellSchedule.h"
#include "DeviceFamily.h"
#include "RightsData.h"
#include "ZoneRecords.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class MachinePanel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// What the user-rights windows of every family share: the machine pane, the user list with its four views
// and the result grid, the manual pane of a K27-K28-K29-K280 user's group and zones, the "Unlock Group"
// boxes and the bells of a K27-K28-K29-K280 terminal. The bulk buttons are the family window's.
class UserRightsWindow : public QWidget {
    Q_OBJECT
public:
    MachinePanel* panel; // the machine box, its fields and Connect
    QLabel* lblMessage;

    QPushButton* CmdSetUserWrite;
    QPushButton* cmdDelete;
    QPushButton* cmdselect;
    QPushButton* CmdGetUserWrite;
    QPushButton* cmdUnBlock;
    QPushButton* CmdClose;

    QTabWidget* SSTab1;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QRadioButton* Option3;
    QRadioButton* Option4;
    QWidget* frmfromemp;
    QTreeWidget* lvempenrolldel;
    QTableWidget* GridGetWrite;
    QGroupBox* frmmanuall;
    QLineEdit* txtUserID;
    QLineEdit* txtManualGroup; // the manual pane's own group box: the group of "Get User" and "Set User "
    QLineEdit* txtGroupID = nullptr; // that same box, or (V95) the "GROUP ID:" box of the user-control tab
    QList<QLineEdit*> txtUserPassTime;
    QPushButton* cmdGetUserPasstime;
    QPushButton* cmdSetUserPassTime;
    QLabel* lblUserMessag;

    QList<QLineEdit*> txtGroupMatch;
    QPushButton* cmdSetMatch;
    QPushButton* cmdGetMatch;

    QList<QCheckBox*> chkValid;
    QList<QLineEdit*> txtHour;
    QList<QLineEdit*> txtMinute;
    QLineEdit* txtBellCount;
    QPushButton* cmdGet;
    QPushButton* cmdSet;
    QLabel* lblAlarmMessage;

    // Values the window keeps between operations.
    PassTimeBuffer passTimeBuffer{};
    std::array<quint8, 3> UserZones{};
    std::array<qint16, 10> GroupMatch{};
    BellSchedule bellSchedule;
    qint32 BellCount = 0;

    virtual void Form_Load();
    void cmdConnect_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void cmdselect_Click();
    virtual void CmdClose_Click();
    virtual void CmdSetUserWrite_Click() = 0;
    virtual void CmdGetUserWrite_Click() = 0;
    virtual void CmdDelete_Click() = 0;
    virtual void cmdUnBlock_Click() = 0;

    void FillEmpList(UserFilter filter);
    void SetAllTicked(bool flag);

    // K27-K28-K29-K280 operations on the window's own FKAttend link.
    void cmdGet_Click();
    void cmdSet_Click();
    void cmdGetUserPasstime_Click();
    void cmdSetUserPassTime_Click();
    void ShowBellSchedule();
    void CollectBellSchedule();
    virtual void ShowUserPassTime();
    // False, naming the box in `error`, when a zone box holds no number 0 to 255.
    virtual bool CollectUserPassTime(QString& error);

    // Row texts of the user list (column 1 "Card No" .. 6 "Status", 7 and 8 the dates where shown).
    static QString rowText(const QTreeWidgetItem* row, int column);

protected:
    struct Config {
        QString title;
        QString tz1Heading;       // "TZ1" or "Week Pass Time"
        bool dateColumns = false; // "FDate" and "EDate"
        bool connectOptions = false;
        QStringList machineTypes; // what Connect accepts
        QString manualGroupName;  // the group box of the manual pane
        QString manualGroupDefault;
    };
    UserRightsWindow(Config config, QWidget* parent);

    // Subclass-built tab at index 1.
    void insertGroupTab(QWidget* tab, const QString& caption);
    QList<QWidget*> operationWidgets() const;
    virtual void setListButtons(bool select, bool setWrite, bool getWrite, bool block, bool unblock);

    void ResetGrid(const QStringList& heads);
    // Fills the grid's last row r with r and the cells, then adds an empty row.
    void AddGridRow(const QStringList& cells);
    QList<QTreeWidgetItem*> tickedRows() const;
    // A bulk run sends nothing when a ticked row's card or group is not a number: false, with the first
    // such row named in lblUserMessag.
    bool tickedRowsAreNumbers();
    // The enrol number and the group of a row that passed that check (no group is group 0).
    static qint32 rowEnroll(const QTreeWidgetItem* row);
    static qint32 rowGroup(const QTreeWidgetItem* row);
    // Asked before what cannot be undone; true only on Yes, which Enter does not give.
    bool confirmed(const QString& question);
    // The question filled with the number of ticked rows and the machine; true without asking when no row
    // is ticked (the run then sends nothing).
    bool confirmTicked(const QString& question);
    bool confirmBlock();
    // Whether the row's user is blocked in EmpMast now ("Already Blocked!" in lblUserMessag): a Block run
    // since the list was filled counts, so a later Set never grants the user again.
    bool blockedNow(const QTreeWidgetItem* row);
    // The ticked rows' "Status" as EmpMast holds it now, after a run changed it. Throws AppError.
    void showStoredStatus();
    // Whether the row's card validity has ended (EmpMast now): no run sends such a card access, whatever its
    // status, and the run names it when it ends.
    bool validityEnded(const QTreeWidgetItem* row);

    // The frame of every device operation: the window is busy (its operation buttons disabled), the
    // progress text painted, the machine disabled for the work and enabled again after it. `family` is the
    // family the operation talks to; a machine of another family, or one that cannot be disabled, gives
    // "No Device" in `noDevice`. `beforeDisable` runs once the window is busy, `body` once the machine is
    // disabled. Database errors of the body end it with the error box, once the machine has been given back.
    bool deviceFrame(DeviceFamily family, QLabel* progressLabel, const QString& progress, QLabel* noDevice,
                     const std::function<void()>& beforeDisable, const std::function<void()>& body);
    qint32 machineNumber() const;
    QString failText(int fkResult = 0);
    // A ticked user that a bulk run could not serve: `reason` in lblUserMessag now, and the card named
    // again when the run ends, so a later user's "Success!" does not hide it.
    void rowNotDone(const QString& card, const QString& reason);

    bool m_running = false;
    QStringList m_notDone; // cards of the present run and the last reason, see rowNotDone
    QString m_lastNotDoneReason;
    QStringList m_validityEnded; // cards of the present run sent no access, see validityEnded
    Config m_config;
    QList<QWidget*> m_extraOperationWidgets;
    class QHBoxLayout* m_barLayout = nullptr; // the button bar, for a family's own buttons
};
