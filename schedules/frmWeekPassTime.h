#pragma once

#include "ZoneRecords.h"

#include <QList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class MachinePanel;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Week pass times of the FP_CLOCK family: kept in weekPassTime, written to a machine, read and written
// by hand; and a machine's user-control records and lock groups. Device work runs on the program's
// shared FP_CLOCK link.
class frmWeekPassTime : public QWidget {
    Q_OBJECT
public:
    explicit frmWeekPassTime(QWidget* parent = nullptr);

    QLabel* lblHeading;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QRadioButton* Option3;
    QLabel* lblTimeMessage;
    QGroupBox* fraDatabase;
    QComboBox* cmbweekindexCreate;
    QList<QLineEdit*> txtWeekdata1;
    QPushButton* cmdSave;
    QComboBox* cmbweekindexUpdate;
    QList<QLineEdit*> txtWeekdata2;
    QPushButton* cmdUploadWeekPass;
    QGroupBox* fraDevice;
    QComboBox* cmbweekindex;
    QPushButton* cmdReadWeekpasstime;
    QPushButton* cmdWriteWeekpasstime;
    QList<QLineEdit*> txtWeekdata;
    // User access info
    QLineEdit* txtEnrollnumber;
    QLineEdit* txtWeekid;
    QLineEdit* txtWeekid2;
    QLineEdit* txtWeekid3;
    QLineEdit* txtWeekid4;
    QLineEdit* txtGroupid;
    QDateEdit* dtpStartdate;
    QDateEdit* dtpEnddate;
    QPushButton* cmdGetuserctrl;
    QPushButton* cmdSetuserctrl;
    QPushButton* cmdGetuserctrlEx;
    QPushButton* cmdSetuserctrlEx;
    QPushButton* cmdDeleteuserttrl;
    QPushButton* cmdclearalluserctrl;
    // lockGroup
    QComboBox* cmbgroupindex;
    QLineEdit* txtgroup;
    QPushButton* cmdreadlockgroup;
    QPushButton* cmdwritelockgroup;
    // machine panel and button row
    MachinePanel* panel;
    QComboBox* cbomachine;
    QLabel* lblMessage;
    QPushButton* cmdConnect;
    QPushButton* Cmdtransfer;
    QPushButton* cmdDownload;
    QPushButton* CmdUpload;
    QPushButton* CmdClose;

    bool found() const { return m_found; }
    const WeekPassWords& record() const { return m_record; }

    void Form_Load();
    void cmdConnect_Click();
    void Option1_Click();
    void Option3_Click();
    void enableButtons(const QString& seltype);
    void cmbweekindexCreate_Click();
    void cmdSave_Click();
    void cmbweekindexUpdate_Click();
    void cmdUploadWeekPass_Click();
    void cmdReadWeekpasstime_Click();
    void cmdWriteWeekpasstime_Click();
    void Cmdtransfer_Click();
    void CmdClose_Click();
    void cmdGetuserctrl_Click();
    void cmdSetuserctrl_Click();
    void cmdGetuserctrlEx_Click();
    void cmdSetuserctrlEx_Click();
    void cmdDeleteuserttrl_Click();
    void cmdclearalluserctrl_Click();
    void cmdreadlockgroup_Click();
    void cmdwritelockgroup_Click();

private:
    // The frame of every device operation: progress, disable, call, result text in `out`, enable.
    void deviceStep(QLabel* out, const QString& progress, const QString& successText,
                    const std::function<bool(int machine)>& call);
    void writeWeekPass(const QString& idText, const QList<QLineEdit*>& boxes);
    // The seven pass-time numbers of a row of boxes; none, with the first bad box named in lblTimeMessage,
    // when one is not a number from 0 to 255.
    std::optional<std::array<quint8, 7>> dayBytes(const QList<QLineEdit*>& boxes);
    bool loadStored(const QString& idText, const QList<QLineEdit*>& boxes);
    void userCtrl(bool get, bool fourDoors);
    QList<QWidget*> operationWidgets() const;

    WeekPassWords m_record{};
    bool m_found = false;
    bool m_running = false;
};
