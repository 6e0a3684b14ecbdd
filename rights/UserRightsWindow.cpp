/*
 * Builds the common frame of the user-rights windows from a Config: a machine panel, a button bar
 * and three tabs. The tabs hold the user list beside a result grid or a manual pane, the
 * unlock-group boxes, and the bell alarms. The radio views reload the list from EmpMast and set
 * which list buttons are enabled. The device actions shown here go through deviceFrame, which
 * marks the window busy, claims the panel's link, checks the machine family, disables the device,
 * runs the action, enables it again and then sums up the cards gathered by rowNotDone and
 * validityEnded. Bell and pass-time values live in members that the Show and Collect helpers share
 * with the terminal calls.
 */
#include "UserRightsWindow.h"
#include "ColumnFit.h"
#include "DateFormats.h"
#include "DeviceLink.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"
#include "FKAttend.h"
#include "MachinePanel.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "OCOM.h"
#include "WindowBusy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name and hands the same widget back, so creating, naming and assigning fit in
// one expression.
template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

QLineEdit* box(QWidget* parent, const QString& name, const QString& text = {}) {
    auto* e = named(new QLineEdit(text, parent), name);
    return e;
}

} // namespace

// The panel's lblMessage becomes the window's lblMessage, so the panel and deviceFrame report into
// one label.
UserRightsWindow::UserRightsWindow(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
    setWindowTitle(m_config.title);
    panel = new MachinePanel({.connectOptions = m_config.connectOptions, .adoptSharedOnPick = true}, this);
    lblMessage = panel->lblMessage;

    const auto button = [this](const char* name, const QString& caption, QWidget* parent) {
        return named(new QPushButton(caption, parent), QLatin1String(name));
    };
    CmdSetUserWrite = button("CmdSetUserWrite", QString(), this);
    cmdDelete = button("cmdDelete", QStringLiteral("Block Access"), this);
    cmdselect = button("cmdselect", QStringLiteral("Select All"), this);
    CmdGetUserWrite = button("CmdGetUserWrite", QString(), this);
    cmdUnBlock = button("cmdUnBlock", QStringLiteral("UnBlock Access"), this);
    CmdClose = button("CmdClose", QStringLiteral("&Exit"), this);

    SSTab1 = named(new QTabWidget(this), QStringLiteral("SSTab1"));

    // Tab "User Access Write": the views, the list and grid, or the manual pane.
    auto* access = new QWidget(SSTab1);
    Option1 = named(new QRadioButton(QStringLiteral("Active"), access), QStringLiteral("Option1"));
    Option2 = named(new QRadioButton(QStringLiteral("Users Details"), access), QStringLiteral("Option2"));
    Option3 = named(new QRadioButton(QStringLiteral("Manual Creation"), access), QStringLiteral("Option3"));
    Option4 = named(new QRadioButton(QStringLiteral("Block"), access), QStringLiteral("Option4"));
    // Option2, the view of all users, starts checked, which matches Form_Load filling the list
    // with UserFilter::All.
    Option2->setChecked(true);
    frmfromemp = named(new QWidget(access), QStringLiteral("frmfromemp"));
    lvempenrolldel = named(new QTreeWidget(frmfromemp), QStringLiteral("lvempenrolldel"));
    QStringList heads{QStringLiteral("SNo"),   QStringLiteral("Card No"), QStringLiteral("Group"),
                      m_config.tz1Heading,     QStringLiteral("TZ2"),     QStringLiteral("TZ3"),
                      QStringLiteral("Status")};
    // With dateColumns the list gets FDate and EDate at indexes 7 and 8. FillEmpList fills them
    // from the validity dates, so these headers and those texts must stay in step.
    if (m_config.dateColumns)
        heads << QStringLiteral("FDate") << QStringLiteral("EDate");
    lvempenrolldel->setHeaderLabels(heads);
    lvempenrolldel->setRootIsDecorated(false);
    ColumnFit::apply(lvempenrolldel);
    // In the date layout, TZ2 and TZ3 (columns 4 and 5) are hidden, but FillEmpList still fills
    // them.
    if (m_config.dateColumns) {
        lvempenrolldel->setColumnHidden(4, true);
        lvempenrolldel->setColumnHidden(5, true);
    }
    GridGetWrite = named(new QTableWidget(frmfromemp), QStringLiteral("GridGetWrite"));
    GridGetWrite->horizontalHeader()->setVisible(false);
    ProcSetGrid(GridGetWrite, 0);
    auto* listRow = new QHBoxLayout(frmfromemp);
    listRow->setContentsMargins(0, 0, 0, 0);
    listRow->addWidget(lvempenrolldel, 3);
    listRow->addWidget(GridGetWrite, 2);

    frmmanuall = named(new QGroupBox(QStringLiteral("User Access"), access), QStringLiteral("frmmanuall"));
    txtUserID = box(frmmanuall, QStringLiteral("txtUserID"));
    txtManualGroup = box(frmmanuall, m_config.manualGroupName, m_config.manualGroupDefault);
    // txtGroupID is assigned only when Config names the manual group box txtGroupID; otherwise
    // this constructor leaves it unassigned.
    if (m_config.manualGroupName == QLatin1String("txtGroupID"))
        txtGroupID = txtManualGroup;
    auto* manualGrid = new QGridLayout(frmmanuall);
    manualGrid->addWidget(new QLabel(QStringLiteral("User ID"), frmmanuall), 0, 0);
    manualGrid->addWidget(txtUserID, 0, 1);
    manualGrid->addWidget(new QLabel(QStringLiteral("Group (1~5)"), frmmanuall), 1, 0);
    manualGrid->addWidget(txtManualGroup, 1, 1);
    // The three TZ boxes start at "0" and sit in grid rows 2 to 4, under User ID and Group. Their
    // index i matches UserZones[i] in ShowUserPassTime and CollectUserPassTime.
    for (int i = 0; i < 3; ++i) {
        txtUserPassTime << box(frmmanuall, QStringLiteral("txtUserPassTime_%1").arg(i), QStringLiteral("0"));
        manualGrid->addWidget(new QLabel(QStringLiteral("TZ%1").arg(i + 1), frmmanuall), 2 + i, 0);
        manualGrid->addWidget(txtUserPassTime[i], 2 + i, 1);
    }
    cmdGetUserPasstime = button("cmdGetUserPasstime", QStringLiteral("Get User"), frmmanuall);
    cmdSetUserPassTime = button("cmdSetUserPassTime", QStringLiteral("Set User "), frmmanuall);
    manualGrid->addWidget(cmdGetUserPasstime, 5, 0);
    manualGrid->addWidget(cmdSetUserPassTime, 5, 1);
    // The manual pane starts hidden; Option3_Click swaps it in for the list.
    frmmanuall->hide();
    lblUserMessag = named(new QLabel(QStringLiteral("Message"), access), QStringLiteral("lblUserMessag"));

    auto* views = new QHBoxLayout;
    for (QRadioButton* o : {Option1, Option2, Option3, Option4})
        views->addWidget(o);
    auto* accessLayout = new QVBoxLayout(access);
    accessLayout->addLayout(views);
    accessLayout->addWidget(frmfromemp, 1);
    accessLayout->addWidget(frmmanuall, 1);
    accessLayout->addWidget(lblUserMessag);
    SSTab1->addTab(access, QStringLiteral("User Access Write"));

    // Tab "Unlock Group": ten boxes that only mirror GroupMatch.
    auto* unlock = new QWidget(SSTab1);
    auto* unlockFrame = new QGroupBox(QStringLiteral("Unlock Group"), unlock);
    auto* unlockGrid = new QGridLayout(unlockFrame);
    // Box j sits under label j + 1 and mirrors GroupMatch[j] in ShowUserPassTime and
    // CollectUserPassTime.
    for (int j = 0; j < 10; ++j) {
        txtGroupMatch << box(unlockFrame, QStringLiteral("txtGroupMatch_%1").arg(j), QStringLiteral("0"));
        unlockGrid->addWidget(new QLabel(QString::number(j + 1), unlockFrame), 0, j);
        unlockGrid->addWidget(txtGroupMatch[j], 1, j);
    }
    cmdSetMatch = button("cmdSetMatch", QStringLiteral("Set Match"), unlockFrame);
    cmdGetMatch = button("cmdGetMatch", QStringLiteral("Get Match"), unlockFrame);
    unlockGrid->addWidget(cmdSetMatch, 2, 0, 1, 5);
    unlockGrid->addWidget(cmdGetMatch, 2, 5, 1, 5);
    (new QVBoxLayout(unlock))->addWidget(unlockFrame);
    SSTab1->addTab(unlock, QStringLiteral("Unlock Group"));

    // Tab "Alarm Setting": 24 bells of a K27-K28-K29-K280 terminal.
    auto* alarm = new QWidget(SSTab1);
    auto* bells = new QGridLayout;
    bells->addWidget(new QLabel(QStringLiteral("Point   UseFlag   Start Time"), alarm), 0, 0, 1, 8);
    for (int i = 0; i < BellSchedule::kBells; ++i) {
        chkValid << named(new QCheckBox(alarm), QStringLiteral("chkValid_%1").arg(i));
        txtHour << box(alarm, QStringLiteral("txtHour_%1").arg(i));
        txtMinute << box(alarm, QStringLiteral("txtMinute_%1").arg(i));
        // Bells fill two blocks of 12 rows, each block four columns wide. For example, bell 13 (i
        // = 12) goes to row 1, column 4, and bell 12 (i = 11) goes to row 12, column 0.
        const int r = 1 + i % 12, c = 4 * (i / 12);
        bells->addWidget(new QLabel(QStringLiteral("Point %1:").arg(i + 1), alarm), r, c);
        bells->addWidget(chkValid[i], r, c + 1);
        bells->addWidget(txtHour[i], r, c + 2);
        bells->addWidget(txtMinute[i], r, c + 3);
    }
    txtBellCount = box(alarm, QStringLiteral("txtBellCount"));
    cmdGet = button("cmdGet", QStringLiteral("Read"), alarm);
    cmdSet = button("cmdSet", QStringLiteral("Write"), alarm);
    lblAlarmMessage = named(new QLabel(QStringLiteral("Message"), alarm), QStringLiteral("lblAlarmMessage"));
    auto* alarmRow = new QHBoxLayout;
    alarmRow->addWidget(new QLabel(QStringLiteral("No. Of Bell  :"), alarm));
    alarmRow->addWidget(txtBellCount);
    alarmRow->addWidget(cmdGet);
    alarmRow->addWidget(cmdSet);
    auto* alarmLayout = new QVBoxLayout(alarm);
    alarmLayout->addLayout(alarmRow);
    alarmLayout->addLayout(bells);
    alarmLayout->addWidget(lblAlarmMessage);
    SSTab1->addTab(alarm, QStringLiteral("Alarm Setting"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(panel->cmdConnect);
    for (QPushButton* b : {CmdSetUserWrite, cmdDelete, cmdselect, CmdGetUserWrite, cmdUnBlock})
        bar->addWidget(b);
    m_barLayout = bar;
    auto* root = new QVBoxLayout(this);
    root->addWidget(panel);
    root->addLayout(bar);
    root->addWidget(SSTab1, 1);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(CmdClose);
    root->addLayout(exitRow);

    // The machine pane runs the machine pick itself.
    connect(panel->cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });
    connect(Option3, &QRadioButton::clicked, this, [this] { Option3_Click(); });
    connect(Option4, &QRadioButton::clicked, this, [this] { Option4_Click(); });
    connect(cmdselect, &QPushButton::clicked, this, [this] { cmdselect_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdClose_Click(); });
    connect(CmdSetUserWrite, &QPushButton::clicked, this, [this] { CmdSetUserWrite_Click(); });
    connect(CmdGetUserWrite, &QPushButton::clicked, this, [this] { CmdGetUserWrite_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { CmdDelete_Click(); });
    connect(cmdUnBlock, &QPushButton::clicked, this, [this] { cmdUnBlock_Click(); });
    connect(cmdGet, &QPushButton::clicked, this, [this] { cmdGet_Click(); });
    connect(cmdSet, &QPushButton::clicked, this, [this] { cmdSet_Click(); });
    connect(cmdGetUserPasstime, &QPushButton::clicked, this, [this] { cmdGetUserPasstime_Click(); });
    connect(cmdSetUserPassTime, &QPushButton::clicked, this, [this] { cmdSetUserPassTime_Click(); });
}

// Inserting at index 1 puts the tab right after User Access Write and ahead of Unlock Group. A
// second insert lands before the first.
void UserRightsWindow::insertGroupTab(QWidget* tab, const QString& caption) {
    SSTab1->insertTab(1, tab, caption);
}

// These are the widgets handed to WindowBusy for each operation; the widgets in
// m_extraOperationWidgets are appended to them.
QList<QWidget*> UserRightsWindow::operationWidgets() const {
    QList<QWidget*> w{panel->cbomachine, panel->cmdConnect, CmdSetUserWrite, cmdDelete, cmdselect,
                      CmdGetUserWrite,   cmdUnBlock,        CmdClose,        Option1,   Option2,
                      Option3,           Option4,           cmdGet,          cmdSet,    cmdGetUserPasstime,
                      cmdSetUserPassTime};
    return w + m_extraOperationWidgets;
}

// The list is filled with all users to match the checked Option2; then the panel loads its
// machines.
void UserRightsWindow::Form_Load() {
    FillEmpList(UserFilter::All);
    lblMessage->clear();
    panel->loadMachines();
}

void UserRightsWindow::cmdConnect_Click() {
    // When outer() is false, the click returns without touching the link.
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    panel->toggleUnlessBusy(m_config.machineTypes, lblMessage);
}

// The five flags map in order to Select All, Set, Get, Block and UnBlock.
void UserRightsWindow::setListButtons(bool select, bool setWrite, bool getWrite, bool block, bool unblock) {
    cmdselect->setEnabled(select);
    CmdSetUserWrite->setEnabled(setWrite);
    CmdGetUserWrite->setEnabled(getWrite);
    cmdDelete->setEnabled(block);
    cmdUnBlock->setEnabled(unblock);
}

// Active view: UnBlock is off, since this list holds only Status "A".
void UserRightsWindow::Option1_Click() {
    FillEmpList(UserFilter::Active);
    frmmanuall->hide();
    frmfromemp->show();
    setListButtons(true, true, true, true, false);
}

void UserRightsWindow::Option2_Click() {
    FillEmpList(UserFilter::All);
    frmmanuall->hide();
    frmfromemp->show();
    setListButtons(true, true, true, true, true);
}

// The manual pane has its own Get and Set buttons, so every list button is turned off.
void UserRightsWindow::Option3_Click() {
    frmfromemp->hide();
    frmmanuall->show();
    setListButtons(false, false, false, false, false);
}

// Blocked view: Block is off, since this list holds only Status "B".
void UserRightsWindow::Option4_Click() {
    FillEmpList(UserFilter::Blocked);
    frmmanuall->hide();
    frmfromemp->show();
    setListButtons(true, true, true, false, true);
}

// The caption holds the toggle state. "Select All" ticks every row and changes the caption to
// "Unselect All"; the next click clears the ticks and changes it back.
void UserRightsWindow::cmdselect_Click() {
    const bool select = cmdselect->text() == QLatin1String("Select All");
    cmdselect->setText(select ? QStringLiteral("Unselect All") : QStringLiteral("Select All"));
    SetAllTicked(select);
}

void UserRightsWindow::CmdClose_Click() {
    close();
}

// The list is cleared before the load, so a failed load leaves it empty. The wait cursor is
// restored before the error box opens.
void UserRightsWindow::FillEmpList(UserFilter filter) {
    WaitCursor cursor;
    lvempenrolldel->clear();
    QList<RightsUser> users;
    try {
        users = LoadRightsUsers(filter);
    } catch (const AppError& e) {
        cursor.restore();
        ShowErrorBox(e, this);
        return;
    }
    QList<QTreeWidgetItem*> items;
    int n = 0;
    for (const RightsUser& u : users) {
        // SNo counts from 1 in card order, so the third user gets "3". The status must stay at
        // index 6, because showStoredStatus writes that column.
        QStringList texts{QString::number(++n), u.cardNo, u.groupNo, u.tz1, u.tz2, u.tz3, u.status};
        if (m_config.dateColumns)
            texts << DateFormats::dateText(u.validFrom) << DateFormats::dateText(u.validTo);
        auto* item = new QTreeWidgetItem(texts);
        // Every row is checkable and starts unticked; tickedRows reads the check state of column
        // 0.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    lvempenrolldel->addTopLevelItems(items);
}

void UserRightsWindow::SetAllTicked(bool flag) {
    for (int i = 0; i < lvempenrolldel->topLevelItemCount(); ++i)
        lvempenrolldel->topLevelItem(i)->setCheckState(0, flag ? Qt::Checked : Qt::Unchecked);
}

// Returns the rows in list order whose column 0 is Checked; the list is empty when nothing is
// ticked.
QList<QTreeWidgetItem*> UserRightsWindow::tickedRows() const {
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < lvempenrolldel->topLevelItemCount(); ++i)
        if (lvempenrolldel->topLevelItem(i)->checkState(0) == Qt::Checked)
            rows << lvempenrolldel->topLevelItem(i);
    return rows;
}

// Stops at the first bad ticked row and names it in lblUserMessag. The card must be a whole
// number. An empty group passes, but a non-empty one must be whole: group "x" on card 12 gives
// "Card No 12: Group x is not a number".
bool UserRightsWindow::tickedRowsAreNumbers() {
    for (const QTreeWidgetItem* row : tickedRows()) {
        const QString card = rowText(row, 1);
        const QString group = rowText(row, 2);
        if (!WholeNumber(card)) {
            lblUserMessag->setText(QStringLiteral("Card No %1 is not a number").arg(card));
            return false;
        }
        if (!group.isEmpty() && !WholeNumber(group)) {
            lblUserMessag->setText(QStringLiteral("Card No %1: Group %2 is not a number").arg(card, group));
            return false;
        }
    }
    return true;
}

// A card that is not a whole number yields 0. Callers that need a real card rely on
// tickedRowsAreNumbers having passed.
qint32 UserRightsWindow::rowEnroll(const QTreeWidgetItem* row) {
    return WholeNumber(rowText(row, 1)).value_or(0);
}

qint32 UserRightsWindow::rowGroup(const QTreeWidgetItem* row) {
    return WholeNumber(rowText(row, 2)).value_or(0);
}

// No is the default button, so only an explicit Yes confirms.
bool UserRightsWindow::confirmed(const QString& question) {
    return MsgAsk(question, MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) ==
           MsgAnswer::Yes;
}

// With nothing ticked this returns true without asking. Otherwise %1 gets the tick count and %2
// the trimmed machine text, so three ticked rows give "...block access for the 3 ticked users on
// machine ...".
bool UserRightsWindow::confirmTicked(const QString& question) {
    const qsizetype ticked = tickedRows().size();
    return ticked == 0 || confirmed(question.arg(ticked).arg(panel->cbomachine->currentText().trimmed()));
}

bool UserRightsWindow::confirmBlock() {
    return confirmTicked(QStringLiteral("Are you sure you want to block access for the %1 ticked users on "
                                        "machine %2?"));
}

// Reads the Status stored now rather than the row's text, so a block made after the list was
// filled is still caught. True means the caller skips the row.
bool UserRightsWindow::blockedNow(const QTreeWidgetItem* row) {
    if (StoredUserStatus(rowText(row, 1)) != QLatin1String("B"))
        return false;
    lblUserMessag->setText(QStringLiteral("Already Blocked!"));
    return true;
}

// Rewrites column 6 of each ticked row from EmpMast, so the list shows the statuses written during
// the run.
void UserRightsWindow::showStoredStatus() {
    for (QTreeWidgetItem* row : tickedRows())
        row->setText(6, StoredUserStatus(rowText(row, 1)));
}

// Besides the message, the card is added to m_validityEnded, which deviceFrame reports after the
// body ends.
bool UserRightsWindow::validityEnded(const QTreeWidgetItem* row) {
    const QString card = rowText(row, 1);
    if (!ValidityEnded(card, QDate::currentDate()))
        return false;
    lblUserMessag->setText(QStringLiteral("validity ended"));
    m_validityEnded << card;
    return true;
}

// Cells are trimmed, so " 12 " parses as 12 and compares as "12".
QString UserRightsWindow::rowText(const QTreeWidgetItem* row, int column) {
    return row->text(column).trimmed();
}

// Row 0 holds the bold headings, and row 1 is left empty as the slot that AddGridRow fills next.
void UserRightsWindow::ResetGrid(const QStringList& heads) {
    GridGetWrite->clear();
    GridGetWrite->setColumnCount(int(heads.size()));
    GridGetWrite->setRowCount(2);
    for (int c = 0; c < heads.size(); ++c) {
        auto* item = new QTableWidgetItem(heads[c]);
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
        GridGetWrite->setItem(0, c, item);
    }
}

// Writes into the last row, then adds a fresh empty one. After ResetGrid (2 rows), the first call
// puts SNo "1" in row 1 and leaves 3 rows. Cells shift one column right of the SNo. A null QString
// leaves its cell unset, while an empty one writes an empty item.
void UserRightsWindow::AddGridRow(const QStringList& cells) {
    const int r = GridGetWrite->rowCount() - 1;
    GridGetWrite->setItem(r, 0, new QTableWidgetItem(QString::number(r)));
    for (int c = 0; c < cells.size(); ++c)
        if (!cells[c].isNull())
            GridGetWrite->setItem(r, c + 1, new QTableWidgetItem(cells[c]));
    GridGetWrite->setRowCount(r + 2);
}

qint32 UserRightsWindow::machineNumber() const {
    return panel->link().machineNumber();
}

// FKAttend terminals report through the returned code. For any other family, fkResult is ignored
// and the link's last error code is used.
QString UserRightsWindow::failText(int fkResult) {
    DeviceLink& link = panel->link();
    if (link.family() == DeviceFamily::FKAttend)
        return ResultCodeText(fkResult);
    return LastErrorText(link.lastErrorCode());
}

// Returns false without running body when the window is busy, the link cannot be claimed, the
// machine is of another family or the device does not disable. It also returns false when body
// throws AppError.
bool UserRightsWindow::deviceFrame(DeviceFamily family, QLabel* progressLabel, const QString& progress,
                                   QLabel* noDevice, const std::function<void()>& beforeDisable,
                                   const std::function<void()>& body) {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return false;
    DeviceLink& link = panel->link();
    // The Operation holds the link for this run; the error path ends it early with op.end().
    DeviceLink::Operation op(link);
    if (!MachinePanel::claim(op, lblMessage))
        return false;
    panel->adoptShared();
    if (progressLabel)
        progressLabel->setText(progress);
    DeviceLink::yieldOnce();
    // beforeDisable runs after the progress text but before the family check, so it runs even when
    // the machine is then refused.
    if (beforeDisable)
        beforeDisable();
    // The link serves the machine the window shows; a machine of another family is not this operation's,
    // whether or not its link is up.
    const QString refusal = link.family() != family
                                ? QStringLiteral("Machine %1 is not a %2")
                                      .arg(link.machineText().trimmed(), MachineTypesText(family))
                            : !link.disableDevice() ? link.notConnectedText(QStringLiteral("No Device"))
                                                    : QString();
    if (!refusal.isEmpty()) {
        noDevice->setText(refusal);
        // The run's own line ends too: its progress text would say it is still at work.
        if (progressLabel && progressLabel != noDevice)
            progressLabel->setText(refusal);
        return false;
    }
    // The per-run lists start empty only once the device is disabled, so the summary below covers
    // this run alone.
    m_notDone.clear();
    m_validityEnded.clear();
    try {
        body();
    } catch (const AppError& e) {
        // The device is enabled again on the error path too, so a failed body does not leave it
        // disabled.
        link.enableDevice();
        // The machine goes back before the box, which may stay open for long: an enable that a lost database
        // kept back waits for the server here, the window busy, not for the box to be closed.
        op.end();
        ShowErrorBox(e, this);
        return false;
    }
    // Reached whether body returned early or ran to the end, so every run that disabled the device
    // enables it again.
    link.enableDevice();
    // Suppose cards 5 and 7 were not done with reason R and card 9 has ended. The label then reads
    // "R - not done for Card No 5, 7; validity ended - no access for Card No 9". Only the last
    // reason is kept, so cards not done for different reasons share one reason text.
    QStringList summary;
    if (!m_notDone.isEmpty())
        summary << m_lastNotDoneReason + QStringLiteral(" - not done for Card No ") +
                       m_notDone.join(QStringLiteral(", "));
    if (!m_validityEnded.isEmpty())
        summary << QStringLiteral("validity ended - no access for Card No ") +
                       m_validityEnded.join(QStringLiteral(", "));
    // When nothing was gathered, the label keeps whatever the body wrote last.
    if (!summary.isEmpty())
        lblUserMessag->setText(summary.join(QStringLiteral("; ")));
    return true;
}

// The reason shows at once and is kept as the run's last reason for deviceFrame's summary.
void UserRightsWindow::rowNotDone(const QString& card, const QString& reason) {
    lblUserMessag->setText(reason);
    m_lastNotDoneReason = reason;
    m_notDone << card;
}

// A BellOn of 2 or more is reset to 0 in the schedule itself, so that bell shows unticked.
void UserRightsWindow::ShowBellSchedule() {
    for (int i = 0; i < BellSchedule::kBells; ++i) {
        txtHour[i]->setText(QString::number(bellSchedule.BellHour[size_t(i)]));
        txtMinute[i]->setText(QString::number(bellSchedule.BellMinute[size_t(i)]));
        if (bellSchedule.BellOn[size_t(i)] >= 2)
            bellSchedule.BellOn[size_t(i)] = 0;
        chkValid[i]->setChecked(bellSchedule.BellOn[size_t(i)] == 1);
    }
    txtBellCount->setText(QString::number(BellCount));
}

// A BellCount box that is not a number sets BellCount to 0.
void UserRightsWindow::CollectBellSchedule() {
    for (int i = 0; i < BellSchedule::kBells; ++i) {
        // A box that is no byte keeps the value the schedule had.
        if (const auto h = ByteOfText(txtHour[i]->text()))
            bellSchedule.BellHour[size_t(i)] = *h;
        if (const auto m = ByteOfText(txtMinute[i]->text()))
            bellSchedule.BellMinute[size_t(i)] = *m;
        bellSchedule.BellOn[size_t(i)] = chkValid[i]->isChecked() ? 1 : 0;
    }
    BellCount = NumericValue(txtBellCount->text()).value_or(0);
}

// The result text shows for every answer. Only result 1 replaces the schedule and count, so a
// failed read leaves the boxes as they were.
void UserRightsWindow::cmdGet_Click() {
    deviceFrame(DeviceFamily::FKAttend, lblAlarmMessage, QStringLiteral("Working..."), lblAlarmMessage, {},
                [this] {
                    std::array<qint32, BellSchedule::kWords> words{};
                    int count = 0;
                    const int r = panel->link().fk().GetBellTime(count, words);
                    lblAlarmMessage->setText(ResultCodeText(r));
                    if (r == 1) {
                        bellSchedule = BellSchedule::fromWords(words);
                        BellCount = count;
                        ShowBellSchedule();
                    }
                });
}

// The boxes are collected before sending, so the members hold what was sent even when the terminal
// refuses it.
void UserRightsWindow::cmdSet_Click() {
    deviceFrame(DeviceFamily::FKAttend, lblAlarmMessage, QStringLiteral("Working..."), lblAlarmMessage, {},
                [this] {
                    CollectBellSchedule();
                    const int r = panel->link().fk().SetBellTime(BellCount, bellSchedule.toWords());
                    lblAlarmMessage->setText(ResultCodeText(r));
                });
}

void UserRightsWindow::ShowUserPassTime() {
    for (int i = 0; i < 3; ++i)
        txtUserPassTime[i]->setText(QString::number(UserZones[size_t(i)]));
    for (int j = 0; j < 10; ++j)
        txtGroupMatch[j]->setText(QString::number(GroupMatch[size_t(j)]));
}

// Each TZ box must be a byte from 0 to 255. The first bad box fails the collect and leaves
// UserZones unchanged, because UserZones is assigned only after all three pass.
bool UserRightsWindow::CollectUserPassTime(QString& error) {
    std::array<quint8, 3> zones{};
    for (int i = 0; i < 3; ++i) {
        const auto b = ByteOfText(txtUserPassTime[i]->text());
        if (!b) {
            error = QStringLiteral("TZ%1 must be a number from 0 to 255").arg(i + 1);
            return false;
        }
        zones[size_t(i)] = *b;
    }
    UserZones = zones;
    for (int j = 0; j < 10; ++j) {
        // Nothing of these reaches a terminal: a box that is no 16-bit number keeps its value.
        const auto v = WholeNumber(txtGroupMatch[j]->text().trimmed());
        // For example, 40000 is out of range, so GroupMatch keeps its old value for that box.
        if (v && *v >= -32768 && *v <= 32767)
            GroupMatch[size_t(j)] = qint16(*v);
    }
    return true;
}

// The user ID is checked before deviceFrame, so a bad ID never touches the link.
void UserRightsWindow::cmdGetUserPasstime_Click() {
    const std::optional<qint32> enroll = NumericValue(txtUserID->text());
    if (!enroll) {
        lblUserMessag->setText(QStringLiteral("User ID is not a number"));
        return;
    }
    deviceFrame(DeviceFamily::FKAttend, lblUserMessag, QStringLiteral("Getting..."), lblUserMessag, {}, [&] {
        int group = 0;
        const int r = panel->link().fk().GetUserPassTime(*enroll, group, passTimeBuffer, 28);
        if (r != 1) {
            lblUserMessag->setText(ResultCodeText(r));
            return;
        }
        txtManualGroup->setText(QString::number(group));
        lblUserMessag->setText(QStringLiteral("Success!"));
        // Only on result 1 are the bytes taken into UserZones; the TZ and GroupMatch boxes are
        // then redrawn from the members.
        TakeBytes(passTimeBuffer, UserZones);
        ShowUserPassTime();
    });
}

// Both numbers are checked before deviceFrame. The TZ boxes are checked inside it, after the
// device is disabled, so a bad TZ still costs a disable and enable.
void UserRightsWindow::cmdSetUserPassTime_Click() {
    const std::optional<qint32> enroll = NumericValue(txtUserID->text());
    const std::optional<qint32> group = WholeNumber(txtManualGroup->text().trimmed());
    if (!enroll || !group) {
        lblUserMessag->setText(!enroll ? QStringLiteral("User ID is not a number")
                                       : QStringLiteral("Group is not a number"));
        return;
    }
    QString error;
    deviceFrame(DeviceFamily::FKAttend, lblUserMessag, QStringLiteral("Setting..."), lblUserMessag, {}, [&] {
        if (!CollectUserPassTime(error)) {
            lblUserMessag->setText(error); // nothing goes to the terminal
            return;
        }
        PutBytes(passTimeBuffer, UserZones);
        const int r = panel->link().fk().SetUserPassTime(*enroll, *group, passTimeBuffer, 28);
        if (r != 1) {
            lblUserMessag->setText(ResultCodeText(r));
            return;
        }
        lblUserMessag->setText(QStringLiteral("Success!"));
        ShowUserPassTime();
        // EmpMast is updated only after the terminal accepts, with the card zero-padded to 8
        // digits: user 42 is stored against "00000042". If this update throws AppError,
        // deviceFrame enables the device and shows the error box, even though the terminal already
        // holds the new values.
        SetUserGroupAndZones(ZeroPad(*enroll, 8), *group, UserZones);
    });
}
