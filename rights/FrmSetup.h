#pragma once

#include "UserRightsWindow.h"

#include <optional>

// "Hardware Setup": user rights of the K27-K28-K29-K280 terminals on the window's own FKAttend link: each
// ticked user's group and three zones written, read back, blocked (zones 0, 0, 0) and unblocked; the
// zones of a user group.
class FrmSetup : public UserRightsWindow {
    Q_OBJECT
public:
    explicit FrmSetup(QWidget* parent = nullptr);

    QLineEdit* txtGroupNum;
    QList<QLineEdit*> txtGroupPassTime;
    QPushButton* cmdGetGroupPassTime;
    QPushButton* cmdSetGroupPassTime;
    QLabel* lblGroupMessag;
    std::array<quint8, 3> GroupZones{};

    void CmdSetUserWrite_Click() override;
    void CmdGetUserWrite_Click() override;
    void CmdDelete_Click() override;
    void cmdUnBlock_Click() override;
    void cmdGetGroupPassTime_Click();
    void cmdSetGroupPassTime_Click();
    void ShowUserPassTime() override;
    bool CollectUserPassTime(QString& error) override;

protected:
    FrmSetup(const QString& title, QWidget* parent);

private:
    // UserZones from the row's TZ1 to TZ3; false (with the reason shown) when one is no byte.
    bool TakeListPassTime(const QTreeWidgetItem* row);
    // The "Group (1~5)" box as a number; none (said in lblGroupMessag) when it is not one.
    std::optional<qint32> groupOfBox();
    void fkUserRun(const QString& progress, bool resetAfterDisable,
                   const std::function<void(QTreeWidgetItem*)>& perRow);
    void addZoneRow(const QString& card, qint32 group);
    // Sends passTimeBuffer as the row's user's pass time; on success marks the user with status (when one
    // is given) and lists the row.
    void sendRowPassTime(const QTreeWidgetItem* row, const QString& status);
};

// The same window for the "Face Terminal" family: users written, blocked and unblocked on the window's
// own SBXPC link.
class FrmSetupV72 : public FrmSetup {
    Q_OBJECT
public:
    explicit FrmSetupV72(QWidget* parent = nullptr);

    void CmdSetUserWrite_Click() override;
    void CmdGetUserWrite_Click() override {} // no read-back on this window
    void CmdDelete_Click() override;
    void cmdUnBlock_Click() override;
    void CmdClose_Click() override;

protected:
    void setListButtons(bool select, bool setWrite, bool getWrite, bool block, bool unblock) override;

private:
    void enableUserRun(bool enable);
};
