/*
 * Builds the hardware-setup user-rights window on top of UserRightsWindow and adds a "Group
 * Creation" tab whose three TZ boxes hold one group's zones. For an FKAttend terminal, the list
 * operations share fkUserRun: it checks the ticked rows and resets the grid inside deviceFrame,
 * then runs a per-row lambda. That lambda fills UserZones, packs them into passTimeBuffer and
 * sends them, or reads them back, and lists each success through addZoneRow. GroupZones is the
 * tab's shared state: CollectUserPassTime fills it from the boxes, GetGroupPassTime fills it from
 * the terminal, and ShowUserPassTime copies it back to the boxes. FrmSetupV72 reuses the window on
 * an SBXPC link, using SetEnrollData and EnableUser and leaving read-back disabled.
 */
#include "FrmSetup.h"
#include "DeviceLink.h"
#include "DeviceNumbers.h"
#include "FKAttend.h"
#include "MachinePanel.h"
#include "OCOM.h"
#include "SBXPC.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Result grid heads; addZoneRow supplies five cells matching Card No. through TZ3.
const QStringList kZoneHeads{QStringLiteral("Sr.No."), QStringLiteral("Card No."), QStringLiteral("Group"),
                             QStringLiteral("TZ1"),    QStringLiteral("TZ2"),      QStringLiteral("TZ3")};

// Sets the object name and hands the same widget back, so a widget can be created, named and
// stored in one expression.
template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

// A terminal call's result on the window's line; true when the call succeeded.
bool showResult(QLabel* line, int result) {
    // Only 1 counts as success; any other code is turned into words by ResultCodeText, and callers
    // such as sendRowPassTime then reuse the label's text as the row's failure reason.
    line->setText(result == 1 ? QStringLiteral("Success!") : ResultCodeText(result));
    return result == 1;
}

} // namespace

// Delegates to the protected constructor and then runs Form_Load; FrmSetupV72 calls the protected
// constructor instead and runs Form_Load itself after its own setup, so each window loads once.
FrmSetup::FrmSetup(QWidget* parent) : FrmSetup(QStringLiteral("Hardware Setup"), parent) {
    Form_Load();
}

FrmSetup::FrmSetup(const QString& title, QWidget* parent)
    : UserRightsWindow(Config{title,
                              QStringLiteral("TZ1"),
                              false,
                              false,
                              {QStringLiteral("K27-K28-K29-K280"), QStringLiteral("Face Terminal"),
                               QStringLiteral("Face-ID"), QStringLiteral("K41-K45 (with Camera)")},
                              QStringLiteral("txtGroupID"),
                              QStringLiteral("1")},
                       parent) {
    // The base window's write buttons are relabelled for user-write operations on this window.
    CmdSetUserWrite->setText(QStringLiteral("Set User Write"));
    CmdGetUserWrite->setText(QStringLiteral("Get User Write"));

    // The group tab is parented to SSTab1 and placed by insertGroupTab under the name "Group
    // Creation".
    auto* tab = new QWidget(SSTab1);
    auto* frame = new QGroupBox(QStringLiteral("Group Access"), tab);
    txtGroupNum = named(new QLineEdit(QStringLiteral("1"), frame), QStringLiteral("txtGroupNum"));
    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(QStringLiteral("Group (1~5)"), frame), 0, 0);
    grid->addWidget(txtGroupNum, 0, 1);
    // Box i is TZ(i+1) and maps to GroupZones[i]; the boxes fill grid rows 1 to 3 below the group
    // number.
    for (int i = 0; i < 3; ++i) {
        txtGroupPassTime << named(new QLineEdit(QStringLiteral("0"), frame),
                                  QStringLiteral("txtGroupPassTime_%1").arg(i));
        grid->addWidget(new QLabel(QStringLiteral("TZ%1").arg(i + 1), frame), 1 + i, 0);
        grid->addWidget(txtGroupPassTime[i], 1 + i, 1);
    }
    cmdGetGroupPassTime =
        named(new QPushButton(QStringLiteral("Get Group"), frame), QStringLiteral("cmdGetGroupPassTime"));
    cmdSetGroupPassTime =
        named(new QPushButton(QStringLiteral("Set Group"), frame), QStringLiteral("cmdSetGroupPassTime"));
    grid->addWidget(cmdGetGroupPassTime, 4, 0);
    grid->addWidget(cmdSetGroupPassTime, 4, 1);
    lblGroupMessag = named(new QLabel(QStringLiteral("Message"), tab), QStringLiteral("lblGroupMessag"));
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(frame);
    layout->addWidget(lblGroupMessag);
    layout->addStretch();
    insertGroupTab(tab, QStringLiteral("Group Creation"));
    m_extraOperationWidgets = {cmdGetGroupPassTime, cmdSetGroupPassTime};

    // The group buttons call the two click handlers that talk to the terminal about a whole group
    // rather than the ticked users.
    connect(cmdGetGroupPassTime, &QPushButton::clicked, this, [this] { cmdGetGroupPassTime_Click(); });
    connect(cmdSetGroupPassTime, &QPushButton::clicked, this, [this] { cmdSetGroupPassTime_Click(); });
}

// The base shows its own values first, then the three group boxes are overwritten from GroupZones.
void FrmSetup::ShowUserPassTime() {
    UserRightsWindow::ShowUserPassTime();
    for (int i = 0; i < 3; ++i)
        txtGroupPassTime[i]->setText(QString::number(GroupZones[size_t(i)]));
}

// All three group boxes are checked before the base collects its fields, and GroupZones changes
// only when both succeed; "256" in TZ2 returns "Group TZ2 must be a number from 0 to 255" and
// keeps the old zones.
bool FrmSetup::CollectUserPassTime(QString& error) {
    std::array<quint8, 3> zones{};
    for (int i = 0; i < 3; ++i) {
        const auto b = ByteOfText(txtGroupPassTime[i]->text());
        if (!b) {
            error = QStringLiteral("Group TZ%1 must be a number from 0 to 255").arg(i + 1);
            return false;
        }
        zones[size_t(i)] = *b;
    }
    if (!UserRightsWindow::CollectUserPassTime(error))
        return false;
    GroupZones = zones;
    return true;
}

// Columns 3, 4 and 5 of the row are TZ1 to TZ3; UserZones is replaced only when all three are
// bytes, and the failing row is reported with its card number from column 1.
bool FrmSetup::TakeListPassTime(const QTreeWidgetItem* row) {
    std::array<quint8, 3> zones{};
    for (int i = 0; i < 3; ++i) {
        const auto b = ByteOfText(rowText(row, 3 + i));
        if (!b) {
            rowNotDone(rowText(row, 1), QStringLiteral("Card No %1: TZ%2 is not a number from 0 to 255")
                                            .arg(rowText(row, 1))
                                            .arg(i + 1));
            return false;
        }
        zones[size_t(i)] = *b;
    }
    UserZones = zones;
    return true;
}

// Lists the card, the group and the three values now in UserZones, so callers must set UserZones
// first.
void FrmSetup::addZoneRow(const QString& card, qint32 group) {
    AddGridRow({card, QString::number(group), QString::number(UserZones[0]), QString::number(UserZones[1]),
                QString::number(UserZones[2])});
}

// The caller must already have packed UserZones into passTimeBuffer; the group is the row's own,
// not the group box's.
void FrmSetup::sendRowPassTime(const QTreeWidgetItem* row, const QString& status) {
    const QString card = rowText(row, 1);
    const qint32 group = rowGroup(row);
    const int r = panel->link().fk().SetUserPassTime(rowEnroll(row), group, passTimeBuffer, 28);
    // On failure the label holds the result text, which becomes the row's not-done reason.
    if (!showResult(lblUserMessag, r))
        return rowNotDone(card, lblUserMessag->text());
    // An empty status, as Set User Write passes, leaves the stored user status as it was.
    if (!status.isEmpty())
        SetUserStatus(card, status);
    addZoneRow(card, group);
}

// resetAfterDisable chooses where the grid is reset: in deviceFrame's first callback when false,
// or in the second just before the row loop when true, as Get User Write uses.
void FrmSetup::fkUserRun(const QString& progress, bool resetAfterDisable,
                         const std::function<void(QTreeWidgetItem*)>& perRow) {
    // One ticked row that is not a number stops the whole run before any device work.
    if (!tickedRowsAreNumbers())
        return;
    deviceFrame(
        DeviceFamily::FKAttend, lblUserMessag, progress, lblUserMessag,
        [&] {
            if (!resetAfterDisable)
                ResetGrid(kZoneHeads);
        },
        [&] {
            if (resetAfterDisable)
                ResetGrid(kZoneHeads);
            for (QTreeWidgetItem* row : tickedRows()) {
                // The stop request is checked before each row, so rows after it are left
                // untouched.
                if (DeviceLink::stopRequested())
                    break;
                perRow(row);
            }
        });
}

// Rows whose validity has ended or whose TZ cells are not bytes are skipped; the zones are read
// before the block check, so a blocked row with a bad TZ still reports the TZ error.
void FrmSetup::CmdSetUserWrite_Click() {
    fkUserRun(QStringLiteral("Setting..."), false, [this](QTreeWidgetItem* row) {
        if (validityEnded(row) || !TakeListPassTime(row))
            return;
        PutBytes(passTimeBuffer, UserZones);
        if (blockedNow(row))
            return;
        sendRowPassTime(row, QString());
    });
}

// The terminal reports the user's group through the reference, and the zones come back in
// passTimeBuffer to be unpacked into UserZones before the row is listed.
void FrmSetup::CmdGetUserWrite_Click() {
    fkUserRun(QStringLiteral("Getting..."), true, [this](QTreeWidgetItem* row) {
        const QString card = rowText(row, 1);
        int group = 0;
        const int r = panel->link().fk().GetUserPassTime(rowEnroll(row), group, passTimeBuffer, 28);
        if (!showResult(lblUserMessag, r))
            return rowNotDone(card, lblUserMessag->text());
        TakeBytes(passTimeBuffer, UserZones);
        addZoneRow(card, group);
    });
}

// Blocking writes zones 0, 0, 0 and status "B"; fkUserRun checks the rows again after the
// confirmation.
void FrmSetup::CmdDelete_Click() {
    if (!tickedRowsAreNumbers() || !confirmBlock())
        return;
    fkUserRun(QStringLiteral("Setting..."), false, [this](QTreeWidgetItem* row) {
        UserZones = {0, 0, 0};
        PutBytes(passTimeBuffer, UserZones);
        sendRowPassTime(row, QStringLiteral("B"));
    });
}

// Unblocking sends the row's own zones with status "A"; unlike Set User Write, blocked rows are
// not skipped, since they are the ones being restored.
void FrmSetup::cmdUnBlock_Click() {
    fkUserRun(QStringLiteral("Setting..."), false, [this](QTreeWidgetItem* row) {
        if (validityEnded(row) || !TakeListPassTime(row))
            return;
        PutBytes(passTimeBuffer, UserZones);
        sendRowPassTime(row, QStringLiteral("A"));
    });
}

// Any whole number after trimming is accepted; the 1~5 range in the label is not checked here.
std::optional<qint32> FrmSetup::groupOfBox() {
    const std::optional<qint32> group = WholeNumber(txtGroupNum->text().trimmed());
    if (!group)
        lblGroupMessag->setText(QStringLiteral("Group is not a number"));
    return group;
}

void FrmSetup::cmdGetGroupPassTime_Click() {
    const std::optional<qint32> group = groupOfBox();
    if (!group)
        return;
    deviceFrame(DeviceFamily::FKAttend, lblGroupMessag, QStringLiteral("Getting..."), lblGroupMessag, {},
                [&] {
                    const int r = panel->link().fk().GetGroupPassTime(*group, passTimeBuffer, 28);
                    if (!showResult(lblGroupMessag, r))
                        return;
                    TakeBytes(passTimeBuffer, GroupZones);
                    ShowUserPassTime();
                });
}

void FrmSetup::cmdSetGroupPassTime_Click() {
    const std::optional<qint32> group = groupOfBox();
    if (!group)
        return;
    deviceFrame(DeviceFamily::FKAttend, lblGroupMessag, QStringLiteral("Setting..."), lblGroupMessag, {},
                [&] {
                    QString error;
                    // The collect call also gathers the base window's fields, and GroupZones only
                    // changes when everything parses.
                    if (!CollectUserPassTime(error)) {
                        lblGroupMessag->setText(error); // nothing goes to the terminal
                        return;
                    }
                    PutBytes(passTimeBuffer, GroupZones);
                    const int r = panel->link().fk().SetGroupPassTime(*group, passTimeBuffer, 28);
                    if (!showResult(lblGroupMessag, r))
                        return;
                    // Reshows the boxes, so the group boxes show GroupZones as just written.
                    ShowUserPassTime();
                });
}

// The read-back button is disabled before Form_Load, and setListButtons keeps it that way.
FrmSetupV72::FrmSetupV72(QWidget* parent) : FrmSetup(QStringLiteral("Form1"), parent) {
    CmdGetUserWrite->setEnabled(false);
    Form_Load();
}

// The getWrite argument is ignored and the button's current state is passed on, so the base's
// button updates cannot re-enable Get User Write.
void FrmSetupV72::setListButtons(bool select, bool setWrite, bool, bool block, bool unblock) {
    FrmSetup::setListButtons(select, setWrite, CmdGetUserWrite->isEnabled(), block, unblock);
}

// Rows are skipped without a message when their validity has ended or they are blocked; each
// success lists the card with group "0".
void FrmSetupV72::CmdSetUserWrite_Click() {
    if (!tickedRowsAreNumbers())
        return;
    deviceFrame(
        DeviceFamily::SBXPC, lblUserMessag, QStringLiteral("Setting..."), lblMessage,
        [this] { ResetGrid(kZoneHeads); },
        [this] {
            SBXPC& sb = panel->link().sbxpc();
            const qint32 m = machineNumber();
            for (QTreeWidgetItem* row : tickedRows()) {
                if (DeviceLink::stopRequested())
                    break;
                if (validityEnded(row) || blockedNow(row))
                    continue;
                const QString card = rowText(row, 1);
                // A failed call marks the row with failText and the loop goes on to the next row.
                if (!sb.SetEnrollData(m, rowEnroll(row), m, 14, 0, QVariant(), 0)) {
                    rowNotDone(card, failText());
                    continue;
                }
                lblUserMessag->setText(QStringLiteral("Success!"));
                AddGridRow({card, QStringLiteral("0")});
            }
        });
}

// Enabling skips rows whose validity has ended; disabling does not, so an expired user can still
// be blocked. Status becomes "A" or "B" to match.
void FrmSetupV72::enableUserRun(bool enable) {
    if (!tickedRowsAreNumbers())
        return;
    deviceFrame(
        DeviceFamily::SBXPC, lblUserMessag, QStringLiteral("Setting..."), lblMessage,
        [this] { ResetGrid(kZoneHeads); },
        [&] {
            SBXPC& sb = panel->link().sbxpc();
            const qint32 m = machineNumber();
            for (QTreeWidgetItem* row : tickedRows()) {
                if (DeviceLink::stopRequested())
                    break;
                if (enable && validityEnded(row))
                    continue;
                const QString card = rowText(row, 1);
                if (!sb.EnableUser(m, rowEnroll(row), m, 0, enable)) {
                    rowNotDone(card, failText());
                    continue;
                }
                lblUserMessag->setText(QStringLiteral("Success!"));
                SetUserStatus(card, enable ? QStringLiteral("A") : QStringLiteral("B"));
                AddGridRow({card, QStringLiteral("0")});
            }
        });
}

void FrmSetupV72::CmdDelete_Click() {
    if (!tickedRowsAreNumbers() || !confirmBlock())
        return;
    enableUserRun(false);
}

void FrmSetupV72::cmdUnBlock_Click() {
    enableUserRun(true);
}

// The SBXPC link is disconnected only when it is that family and connected, before the base close
// runs.
void FrmSetupV72::CmdClose_Click() {
    DeviceLink& link = panel->link();
    if (link.family() == DeviceFamily::SBXPC && link.connected())
        link.DisconnectDevice();
    FrmSetup::CmdClose_Click();
}
