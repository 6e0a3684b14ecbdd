/*
 * Builds the "User Rights" window for FP_CLOCK devices, with list operations over the ticked rows
 * (set, read, block, unblock and clear rights) and a "Group/UserInfo" tab that edits one user's
 * record and the lock groups by hand. Each list operation resets the grid and runs inside
 * deviceFrame. Its rows pass through eachTickedUser, which turns each accepted row into a ListUser
 * with takeRow, calls a send lambda and marks failures with failText. Door values come from
 * rightDoors, which prefers AuthorityStore's per-gate passes to the row's week pass, and
 * setUserDoors is told whether the machine type is a door controller. The tab's buttons all go
 * through groupStep, which puts the call's outcome on lblGroupMessag.
 */
#include "FrmSetupV95.h"
#include "AuthorityStore.h"
#include "DateFormats.h"
#include "DatePicker.h"
#include "DeviceFamily.h"
#include "DeviceLink.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"
#include "FP_CLOCK.h"
#include "MachinePanel.h"
#include "OCOM.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Grid heads for set, read, block and unblock; kClearHeads below is used only by Clear Right.
const QStringList kUserCtrlHeads{QStringLiteral("Sr.No."), QStringLiteral("Card No."),
                                 QStringLiteral("Group"),  QStringLiteral("WeekPassTime"),
                                 QStringLiteral("FDate"),  QStringLiteral("EDate")};
const QStringList kClearHeads{QStringLiteral("Sr.No."), QStringLiteral("Card No."), QStringLiteral("Group"),
                              QStringLiteral("TZ1"),    QStringLiteral("TZ2"),      QStringLiteral("TZ3")};

// Pads to at least two digits, so 5 gives "05"; wider numbers are not cut, so 123 gives "123".
QString two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Day/month/year cell text, for example y 7, m 3, d 9 gives "09/03/07".
QString dateCell(int y, int m, int d) {
    return two(d) + QLatin1Char('/') + two(m) + QLatin1Char('/') + two(y);
}

QString dateCell(const QDate& d) {
    return dateCell(d.year(), d.month(), d.day());
}

template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

} // namespace

// The Clear Right button and the process label go on the base's button bar, and the tab's
// user-info and lock-group boxes follow; Form_Load runs last because it touches lblprocessname.
FrmSetupV95::FrmSetupV95(QWidget* parent)
    : UserRightsWindow(
          Config{QStringLiteral("User Rights"),
                 QStringLiteral("Week Pass Time"),
                 true,
                 true,
                 {QStringLiteral("K27-K28-K29-K280"), QStringLiteral("Face Terminal"),
                  QStringLiteral("K41-K45 (with Camera)"), QStringLiteral("Face-ID"),
                  QStringLiteral("Fingerprint Terminal"), QStringLiteral("R3-MX"), QStringLiteral("R5-MX")},
                 QStringLiteral("txtGroupID1"),
                 QStringLiteral("1")},
          parent) {
    CmdSetUserWrite->setText(QStringLiteral("Set User Right"));
    CmdGetUserWrite->setText(QStringLiteral("Get User Right"));
    OsenXPButton1 =
        named(new QPushButton(QStringLiteral("Clear Right"), this), QStringLiteral("OsenXPButton1"));
    m_barLayout->addWidget(OsenXPButton1);
    lblprocessname = named(new QLabel(QStringLiteral("Processing For Employee :"), this),
                           QStringLiteral("lblprocessname"));
    m_barLayout->addWidget(lblprocessname);

    auto* tab = new QWidget(SSTab1);
    auto* info = new QGroupBox(QStringLiteral("User access info"), tab);
    // Creates named line edits with starting text; the tab's boxes are created through it so their
    // object names match the member names.
    const auto box = [](QWidget* parent, const char* name, const QString& text) {
        return named(new QLineEdit(text, parent), QLatin1String(name));
    };
    txtEnrollnumber = box(info, "txtEnrollnumber", QStringLiteral("1"));
    txtWeekid = box(info, "txtWeekid", QStringLiteral("0"));
    txtWeekid2 = box(info, "txtWeekid2", QStringLiteral("0"));
    txtWeekid3 = box(info, "txtWeekid3", QStringLiteral("0"));
    txtWeekid4 = box(info, "txtWeekid4", QStringLiteral("0"));
    txtGroupID = box(info, "txtGroupID", QStringLiteral("0"));
    dtpStartdate = named(new QDateEdit(QDate::currentDate(), info), QStringLiteral("dtpStartdate"));
    dtpEnddate = named(new QDateEdit(QDate::currentDate(), info), QStringLiteral("dtpEnddate"));
    // Both pickers share DateFormats::Date and open a calendar popup.
    for (QDateEdit* d : {dtpStartdate, dtpEnddate}) {
        d->setDisplayFormat(DateFormats::Date);
        d->setCalendarPopup(true);
    }
    const auto button = [](QWidget* parent, const char* name, const QString& caption) {
        return named(new QPushButton(caption, parent), QLatin1String(name));
    };
    cmdGetuserctrl = button(info, "cmdGetuserctrl", QStringLiteral("Get Usetctrl"));
    cmdSetuserctrl = button(info, "cmdSetuserctrl", QStringLiteral("Set Userctrl"));
    cmdDeleteuserttrl = button(info, "cmdDeleteuserttrl", QStringLiteral("Delete Userctrl"));
    cmdclearalluserctrl = button(info, "cmdclearalluserctrl", QStringLiteral("Clear ALL Userctrl"));
    auto* infoGrid = new QGridLayout(info);
    infoGrid->addWidget(new QLabel(QStringLiteral("USER ID:"), info), 0, 0);
    infoGrid->addWidget(txtEnrollnumber, 0, 1);
    // The four week boxes sit in one row as doors 1 to 4; cmdSetuserctrl and cmdGetuserctrl use
    // boxes 2 to 4 only on a door controller.
    infoGrid->addWidget(new QLabel(QStringLiteral("WEEK ID(Door1-2-3-4):"), info), 1, 0);
    auto* weeks = new QHBoxLayout;
    for (QLineEdit* e : {txtWeekid, txtWeekid2, txtWeekid3, txtWeekid4})
        weeks->addWidget(e);
    infoGrid->addLayout(weeks, 1, 1);
    infoGrid->addWidget(new QLabel(QStringLiteral("GROUP ID:"), info), 2, 0);
    infoGrid->addWidget(txtGroupID, 2, 1);
    infoGrid->addWidget(new QLabel(QStringLiteral("Start date:"), info), 3, 0);
    infoGrid->addWidget(dtpStartdate, 3, 1);
    infoGrid->addWidget(new QLabel(QStringLiteral("End date:"), info), 4, 0);
    infoGrid->addWidget(dtpEnddate, 4, 1);
    auto* infoButtons = new QHBoxLayout;
    for (QPushButton* b : {cmdGetuserctrl, cmdSetuserctrl, cmdDeleteuserttrl, cmdclearalluserctrl})
        infoButtons->addWidget(b);
    infoGrid->addLayout(infoButtons, 5, 0, 1, 2);

    auto* lock = new QGroupBox(QStringLiteral("lockGroup"), tab);
    cmbgroupindex = named(new QComboBox(lock), QStringLiteral("cmbgroupindex"));
    // Lock group indexes 1 to 5, with 1 selected; cmdreadlockgroup reads the current text back as
    // a number.
    for (int i = 1; i <= 5; ++i)
        cmbgroupindex->addItem(QString::number(i));
    cmbgroupindex->setCurrentIndex(0);
    txtgroup = box(lock, "txtgroup", QStringLiteral("0"));
    cmdreadlockgroup = button(lock, "cmdreadlockgroup", QStringLiteral("Read"));
    cmdwritelockgroup = button(lock, "cmdwritelockgroup", QStringLiteral("Write"));
    auto* lockRow = new QHBoxLayout(lock);
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmbgroupindex, txtgroup, cmdreadlockgroup, cmdwritelockgroup})
        lockRow->addWidget(w);
    lblGroupMessag = named(new QLabel(QStringLiteral("Message"), tab), QStringLiteral("lblGroupMessag"));
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->addWidget(info);
    tabLayout->addWidget(lock);
    tabLayout->addWidget(lblGroupMessag);
    tabLayout->addStretch();
    insertGroupTab(tab, QStringLiteral("Group/UserInfo"));

    // Handed to the base together with the tab's buttons, as this window's extra operation
    // widgets.
    m_extraOperationWidgets = {OsenXPButton1,       cmdGetuserctrl,   cmdSetuserctrl,   cmdDeleteuserttrl,
                               cmdclearalluserctrl, cmdreadlockgroup, cmdwritelockgroup};

    connect(OsenXPButton1, &QPushButton::clicked, this, [this] { OsenXPButton1_Click(); });
    connect(cmdGetuserctrl, &QPushButton::clicked, this, [this] { cmdGetuserctrl_Click(); });
    connect(cmdSetuserctrl, &QPushButton::clicked, this, [this] { cmdSetuserctrl_Click(); });
    connect(cmdDeleteuserttrl, &QPushButton::clicked, this, [this] { cmdDeleteuserttrl_Click(); });
    connect(cmdclearalluserctrl, &QPushButton::clicked, this, [this] { cmdclearalluserctrl_Click(); });
    connect(cmdreadlockgroup, &QPushButton::clicked, this, [this] { cmdreadlockgroup_Click(); });
    connect(cmdwritelockgroup, &QPushButton::clicked, this, [this] { cmdwritelockgroup_Click(); });

    Form_Load();
}

// Runs the base load, then clears the "Processing For Employee :" caption set in the constructor.
void FrmSetupV95::Form_Load() {
    UserRightsWindow::Form_Load();
    lblprocessname->clear();
}

// Row columns used: 1 card, 2 group, 3 week pass, 6 status, 7 FDate, 8 EDate; the card must be
// numeric because it is the enroll number sent to the device.
bool FrmSetupV95::takeRow(const QTreeWidgetItem* row, ListUser& user, bool needFrom, bool needTo) {
    user.card = rowText(row, 1);
    const std::optional<qint32> enroll = NumericValue(user.card);
    if (!enroll) {
        rowNotDone(user.card, QStringLiteral("Card No %1 is not a number").arg(user.card));
        return false;
    }
    user.enroll = *enroll;
    // A group or week pass that is not a number becomes 0 instead of failing the row.
    user.group = NumericValue(rowText(row, 2)).value_or(0);
    user.week = NumericValue(rowText(row, 3)).value_or(0);
    user.status = rowText(row, 6);
    user.from = DateFormats::parseDate(rowText(row, 7));
    user.to = DateFormats::parseDate(rowText(row, 8));
    if ((needFrom && !user.from.isValid()) || (needTo && !user.to.isValid())) {
        // The record needs both dates; a user without them is not sent.
        rowNotDone(user.card, QStringLiteral("Card No %1 has no valid FDate or EDate").arg(user.card));
        return false;
    }
    return true;
}

// An empty accept lets every row through; rows it rejects are skipped silently, while takeRow
// failures report themselves. With releaseEach, enableDevice is called after every sent row,
// successful or not.
void FrmSetupV95::eachTickedUser(bool needFrom, bool needTo,
                                 const std::function<bool(const QTreeWidgetItem*)>& accept,
                                 const std::function<bool(const ListUser&)>& send, bool releaseEach) {
    for (QTreeWidgetItem* row : tickedRows()) {
        if (DeviceLink::stopRequested())
            break;
        ListUser u;
        if ((accept && !accept(row)) || !takeRow(row, u, needFrom, needTo))
            continue;
        if (!send(u))
            rowNotDone(u.card, failText());
        if (releaseEach)
            panel->link().enableDevice();
    }
}

// Example: with no stored passes and a week pass of 3, the doors are {3, 0, 0, 0}.
std::array<int, 4> FrmSetupV95::rightDoors(qint32 machine, const ListUser& u) const {
    if (const auto passes = AuthorityStore::DoorPasses(machine, u.card))
        return *passes;
    // Doors 2 to 4 stay closed for a user whose authority names no gates on this controller.
    return {u.week, 0, 0, 0};
}

// Decided by the machine type text on the panel, read at each call.
bool FrmSetupV95::doorController() const {
    return IsDoorController(panel->txtmctype->text());
}

// Both dates are required, and rows whose validity has ended or that are blocked are skipped; the
// grid's WeekPassTime column shows door 1.
void FrmSetupV95::CmdSetUserWrite_Click() {
    if (!tickedRowsAreNumbers())
        return;
    deviceFrame(
        DeviceFamily::FP_CLOCK, lblUserMessag, QStringLiteral("Setting..."), lblUserMessag,
        [this] { ResetGrid(kUserCtrlHeads); },
        [this] {
            FP_CLOCK& fp = panel->link().fpClock();
            const qint32 m = machineNumber();
            const bool controller = doorController();
            const auto send = [&](const ListUser& u) {
                const std::array<int, 4> doors = rightDoors(m, u);
                if (!fp.setUserDoors(m, controller, u.enroll, doors, u.group, u.from, u.to))
                    return false;
                lblUserMessag->setText(QStringLiteral("SetUserctrl OK"));
                AddGridRow({u.card, QString::number(u.group), QString::number(doors[0]), dateCell(u.from),
                            dateCell(u.to)});
                return true;
            };
            eachTickedUser(
                true, true,
                [this](const QTreeWidgetItem* row) { return !validityEnded(row) && !blockedNow(row); }, send,
                true);
        });
}

// Reading needs neither date and has no row filter; the dates come back as separate year, month
// and day numbers, and the device is not released per user.
void FrmSetupV95::CmdGetUserWrite_Click() {
    if (!tickedRowsAreNumbers())
        return;
    deviceFrame(
        DeviceFamily::FP_CLOCK, lblUserMessag, QStringLiteral("Getting..."), lblUserMessag,
        [this] { ResetGrid(kUserCtrlHeads); },
        [this] {
            FP_CLOCK& fp = panel->link().fpClock();
            const qint32 m = machineNumber();
            eachTickedUser(false, false, {}, [&](const ListUser& u) {
                int week = 0, group = 0, sy = 0, sm = 0, sd = 0, ey = 0, em = 0, ed = 0;
                if (!fp.GetUserCtrl(m, u.enroll, week, group, sy, sm, sd, ey, em, ed))
                    return false;
                AddGridRow({u.card, QString::number(group), QString::number(week), dateCell(sy, sm, sd),
                            dateCell(ey, em, ed)});
                lblUserMessag->setText(QStringLiteral("Success!"));
                return true;
            });
        });
}

// Only FDate is required because the end date is replaced by yesterday, which is computed once
// before the loop; afterwards showStoredStatus runs once for the whole list.
void FrmSetupV95::CmdDelete_Click() {
    if (!tickedRowsAreNumbers() || !confirmBlock())
        return;
    deviceFrame(
        DeviceFamily::FP_CLOCK, lblUserMessag, QStringLiteral("Setting..."), lblMessage,
        [this] { ResetGrid(kUserCtrlHeads); },
        [this] {
            FP_CLOCK& fp = panel->link().fpClock();
            const qint32 m = machineNumber();
            const bool controller = doorController();
            const QDate end = QDate::currentDate().addDays(-1);
            eachTickedUser(true, false, {}, [&](const ListUser& u) {
                // Every door of a controller shuts; a terminal's one door ends yesterday.
                const std::array<int, 4> doors{controller ? 0 : u.week, 0, 0, 0};
                if (!fp.setUserDoors(m, controller, u.enroll, doors, u.group, u.from, end))
                    return false;
                lblUserMessag->setText(QStringLiteral("Success!"));
                SetUserStatus(u.card, QStringLiteral("B"));
                AddGridRow({u.card, QString::number(u.group), QString::number(u.week)});
                return true;
            });
            showStoredStatus();
        });
}

// No progress label is given to deviceFrame; the filter writes "Setting..." only for rows it
// accepts, which are rows stored as "B" whose validity has not ended.
void FrmSetupV95::cmdUnBlock_Click() {
    if (!tickedRowsAreNumbers())
        return;
    deviceFrame(
        DeviceFamily::FP_CLOCK, nullptr, QString(), lblUserMessag, [this] { ResetGrid(kUserCtrlHeads); },
        [this] {
            FP_CLOCK& fp = panel->link().fpClock();
            const qint32 m = machineNumber();
            const bool controller = doorController();
            const auto blocked = [this](const QTreeWidgetItem* row) {
                if (validityEnded(row) || StoredUserStatus(rowText(row, 1)) != QLatin1String("B"))
                    return false;
                lblUserMessag->setText(QStringLiteral("Setting..."));
                return true;
            };
            const auto send = [&](const ListUser& u) {
                // Exactly the doors Set User Right gives the user, and active again in EmpMast.
                const std::array<int, 4> doors = rightDoors(m, u);
                if (!fp.setUserDoors(m, controller, u.enroll, doors, u.group, u.from, u.to))
                    return false;
                SetUserStatus(u.card, QStringLiteral("A"));
                lblUserMessag->setText(QStringLiteral("Success!"));
                AddGridRow({u.card, QString::number(u.group), QString::number(doors[0]), dateCell(u.from),
                            dateCell(u.to)});
                return true;
            };
            eachTickedUser(true, true, blocked, send, true);
            // Refills the employee list with every user so the new "A" statuses show.
            FillEmpList(UserFilter::All);
        });
}

// Clears each ticked user's rights record on the device, resets the status to "A" and lists zeros
// in place of group and zones.
void FrmSetupV95::OsenXPButton1_Click() {
    if (!tickedRowsAreNumbers() ||
        !confirmTicked(QStringLiteral("Are you sure you want to clear the rights of the %1 ticked users on "
                                      "machine %2?")))
        return;
    deviceFrame(
        DeviceFamily::FP_CLOCK, lblUserMessag, QStringLiteral("Setting..."), lblUserMessag,
        [this] { ResetGrid(kClearHeads); },
        [this] {
            FP_CLOCK& fp = panel->link().fpClock();
            const qint32 m = machineNumber();
            eachTickedUser(false, false, {}, [&](const ListUser& u) {
                if (!fp.DeleteUserCtrl(m, u.enroll))
                    return false;
                lblUserMessag->setText(QStringLiteral("Success!"));
                SetUserStatus(u.card, QStringLiteral("A"));
                AddGridRow({u.card, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0")});
                return true;
            });
        });
}

// call receives the machine number; true shows success, false shows failText, both on
// lblGroupMessag.
void FrmSetupV95::groupStep(const QString& progress, const QString& success,
                            const std::function<bool(qint32)>& call) {
    deviceFrame(DeviceFamily::FP_CLOCK, lblGroupMessag, progress, lblGroupMessag, {},
                [&] { lblGroupMessag->setText(call(machineNumber()) ? success : failText()); });
}

// The user ID is checked before any device work.
void FrmSetupV95::cmdGetuserctrl_Click() {
    const std::optional<qint32> enroll = NumericValue(txtEnrollnumber->text());
    if (!enroll) {
        lblGroupMessag->setText(QStringLiteral("USER ID is not a number"));
        return;
    }
    QString noValidDate;
    groupStep(QStringLiteral("Working..."), QStringLiteral("GetUserctrl OK"), [&](qint32 m) {
        std::array<int, 4> doors{};
        int group = 0, sy = 0, sm = 0, sd = 0, ey = 0, em = 0, ed = 0;
        if (!panel->link().fpClock().GetUserCtrlEx(m, *enroll, doors[0], doors[1], doors[2], doors[3], group,
                                                   sy, sm, sd, ey, em, ed))
            return false;
        // A controller's doors each show their own week pass; a terminal has door 1 only.
        const QList<QLineEdit*> boxes{txtWeekid, txtWeekid2, txtWeekid3, txtWeekid4};
        // On a terminal only the door 1 box is updated, and boxes 2 to 4 keep what they held
        // before.
        for (int d = 0; d < (doorController() ? 4 : 1); ++d)
            boxes[d]->setText(QString::number(doors[size_t(d)]));
        txtGroupID->setText(QString::number(group));
        // A returned date that is no day clears both pickers: the dates of the record shown before must not
        // go with this one to the next Set.
        const QDate start(sy, sm, sd), end(ey, em, ed);
        if (!start.isValid() || !end.isValid())
            noValidDate = UserCtrlNoValidDateText(sy, sm, sd, ey, em, ed);
        ShowDate(dtpStartdate, noValidDate.isEmpty() ? start : QDate());
        ShowDate(dtpEnddate, noValidDate.isEmpty() ? end : QDate());
        return true;
    });
    // This runs after groupStep has written "GetUserctrl OK", so the date message replaces it.
    if (!noValidDate.isEmpty())
        lblGroupMessag->setText(noValidDate);
}

void FrmSetupV95::cmdSetuserctrl_Click() {
    const bool controller = doorController();
    // v keeps the box order: v[0] enroll, v[1] door 1, v[2] group, and on a controller v[3] to
    // v[5] doors 2 to 4; the first box that is not a number stops with its text shown.
    QList<QLineEdit*> boxes{txtEnrollnumber, txtWeekid, txtGroupID};
    if (controller)
        boxes = {txtEnrollnumber, txtWeekid, txtGroupID, txtWeekid2, txtWeekid3, txtWeekid4};
    QList<qint32> v;
    for (QLineEdit* e : boxes) {
        const std::optional<qint32> n = NumericValue(e->text());
        if (!n) {
            lblGroupMessag->setText(QStringLiteral("Invalid number \"%1\"").arg(e->text()));
            return;
        }
        v << *n;
    }
    // Both shown dates must be valid before anything is sent.
    const QDate s = ShownDate(dtpStartdate), e = ShownDate(dtpEnddate);
    if (!s.isValid() || !e.isValid()) {
        lblGroupMessag->setText(UserCtrlNoDateToWriteText());
        return;
    }
    groupStep(QStringLiteral("Working..."), QStringLiteral("SetUserctrl OK"), [&](qint32 m) {
        // Each door of a controller gets its own box: the one-door record would open all four.
        const std::array<int, 4> doors =
            controller ? std::array<int, 4>{v[1], v[3], v[4], v[5]} : std::array<int, 4>{v[1], 0, 0, 0};
        return panel->link().fpClock().setUserDoors(m, controller, v[0], doors, v[2], s, e);
    });
}

void FrmSetupV95::cmdDeleteuserttrl_Click() {
    const std::optional<qint32> enroll = NumericValue(txtEnrollnumber->text());
    if (!enroll) {
        lblGroupMessag->setText(QStringLiteral("USER ID is not a number"));
        return;
    }
    // The question names the enroll number and the trimmed machine name from the panel; declining
    // sends nothing.
    if (!confirmed(DeleteUserCtrlQuestion(*enroll, panel->cbomachine->currentText().trimmed())))
        return;
    groupStep(QStringLiteral("Working..."), QStringLiteral("DeleteUserCtrl OK"),
              [&](qint32 m) { return panel->link().fpClock().DeleteUserCtrl(m, *enroll); });
}

void FrmSetupV95::cmdclearalluserctrl_Click() {
    // Clears every user's record on the selected machine after the same kind of confirmation.
    if (!confirmed(ClearAllUserCtrlQuestion(panel->cbomachine->currentText().trimmed())))
        return;
    groupStep(QStringLiteral("Working..."), QStringLiteral("ClearUserCtrl OK"),
              [&](qint32 m) { return panel->link().fpClock().ClearUserCtrl(m); });
}

void FrmSetupV95::cmdreadlockgroup_Click() {
    // The index is taken from the combo's text, so only 1 to 5 can be chosen; the group read back
    // goes to txtgroup.
    const std::optional<qint32> index = WholeNumber(cmbgroupindex->currentText().trimmed());
    if (!index) {
        lblGroupMessag->setText(QStringLiteral("Invalid number \"%1\"").arg(cmbgroupindex->currentText()));
        return;
    }
    groupStep(QStringLiteral("Waiting..."), QStringLiteral("Success!"), [&](qint32 m) {
        int group = 0;
        if (!panel->link().fpClock().GetLockGroup(m, *index, group))
            return false;
        txtgroup->setText(QString::number(group));
        return true;
    });
}

void FrmSetupV95::cmdwritelockgroup_Click() {
    const std::optional<qint32> index = WholeNumber(cmbgroupindex->currentText().trimmed());
    const std::optional<qint32> group = WholeNumber(txtgroup->text().trimmed());
    // The index is checked first, so when both are bad the message quotes the combo's text.
    if (!index || !group) {
        lblGroupMessag->setText(QStringLiteral("Invalid number \"%1\"")
                                    .arg(!index ? cmbgroupindex->currentText() : txtgroup->text()));
        return;
    }
    groupStep(QStringLiteral("Waiting..."), QStringLiteral("Success!"),
              [&](qint32 m) { return panel->link().fpClock().SetLockGroup(m, *index, *group); });
}
