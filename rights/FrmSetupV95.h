#pragma once

#include "UserRightsWindow.h"

class QDate;
class QDateEdit;

// User rights of the FP_CLOCK family (terminals and the "R3-MX" / "R5-MX" door controllers) on the
// program's shared FP_CLOCK link: each ticked user's user-control record with the week passes of the
// user's door authority, read back, blocked, unblocked and cleared; single records and lock groups.
class FrmSetupV95 : public UserRightsWindow {
    Q_OBJECT
public:
    explicit FrmSetupV95(QWidget* parent = nullptr);

    QLabel* lblprocessname;
    QPushButton* OsenXPButton1; // "Clear Right"

    QLineEdit* txtEnrollnumber;
    QLineEdit* txtWeekid;
    QLineEdit* txtWeekid2;
    QLineEdit* txtWeekid3;
    QLineEdit* txtWeekid4;
    QDateEdit* dtpStartdate;
    QDateEdit* dtpEnddate;
    QPushButton* cmdGetuserctrl;
    QPushButton* cmdSetuserctrl;
    QPushButton* cmdDeleteuserttrl;
    QPushButton* cmdclearalluserctrl;
    QComboBox* cmbgroupindex;
    QLineEdit* txtgroup;
    QPushButton* cmdreadlockgroup;
    QPushButton* cmdwritelockgroup;
    QLabel* lblGroupMessag;

    void Form_Load() override;
    void CmdSetUserWrite_Click() override;
    void CmdGetUserWrite_Click() override;
    void CmdDelete_Click() override;
    void cmdUnBlock_Click() override;
    void OsenXPButton1_Click();
    void cmdGetuserctrl_Click();
    void cmdSetuserctrl_Click();
    void cmdDeleteuserttrl_Click();
    void cmdclearalluserctrl_Click();
    void cmdreadlockgroup_Click();
    void cmdwritelockgroup_Click();

private:
    struct ListUser {
        QString card;
        qint32 enroll = 0, group = 0, week = 0;
        QString status;
        QDate from, to;
    };
    // The row's values; false (with the reason in lblUserMessag) when the card or a needed date is unusable.
    bool takeRow(const QTreeWidgetItem* row, ListUser& user, bool needFrom, bool needTo);
    // Each ticked row that accept() (when given) lets through and takeRow() can use goes to send(); a send()
    // that the terminal refuses shows its error, and the next row follows. releaseEach: the terminal is
    // enabled again after each user sent, whatever the answer.
    void eachTickedUser(bool needFrom, bool needTo, const std::function<bool(const QTreeWidgetItem*)>& accept,
                        const std::function<bool(const ListUser&)>& send, bool releaseEach = false);
    // The week pass of each door that the user's rights give on the machine: the doors of the user's
    // authority for this controller, else the user's week pass on door 1 only.
    std::array<int, 4> rightDoors(qint32 machine, const ListUser& user) const;
    bool doorController() const;
    void groupStep(const QString& progress, const QString& success, const std::function<bool(qint32)>& call);
};
