/*
 * Handles V95 week pass times and related FP_CLOCK records. Week passes are created in the
 * database and uploaded from it, or read and written on the machine by hand, beside user access
 * records and lock groups. Option1 and Option3 swap which group, fraDatabase or fraDevice, is
 * shown and enabled. A week pass is seven day values, one box per weekday, and dayBytes checks
 * them before they are saved or sent. Every machine call goes through deviceStep, which guards
 * re-entry with WindowBusy, claims the link and disables the device around the call. m_record is
 * the buffer that the week-pass get and set share.
 */
#include "frmWeekPassTime.h"
#include "DatePicker.h"
#include "DeviceFamily.h"
#include "DeviceLink.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"
#include "FP_CLOCK.h"
#include "MachinePanel.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "Numbers.h"
#include "OCOM.h"
#include "WindowBusy.h"
#include "WindowParts.h"
#include "ZoneTables.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Weekday captions, Sunday first. Index d matches the d-th box of each dayBoxes row and the day
// named in dayBytes errors.
const QStringList kDays{"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// The machine types handed to toggleUnlessBusy when connecting.
const QStringList kFamily{"Fingerprint Terminal", "R3-MX", "R5-MX"};

template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

} // namespace

// Builds the database group, device group, lock group and machine panel, connects the handlers,
// and ends with Form_Load.
frmWeekPassTime::frmWeekPassTime(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmWeekPassTime"));
    setWindowTitle(QStringLiteral("Set V95 Week PassTime "));
    lblHeading = named(new QLabel(QStringLiteral("Set V95 Week PassTime "), this), "lblHeading");
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);
    Option1 = named(new QRadioButton(QStringLiteral("From Database"), this), "Option1");
    Option1->setChecked(true);
    Option2 = named(new QRadioButton(QStringLiteral("Upload from Machine"), this), "Option2");
    Option2->setEnabled(false);
    Option3 = named(new QRadioButton(QStringLiteral("Upload Manual"), this), "Option3");
    lblTimeMessage = named(new QLabel(QStringLiteral("Message"), this), "lblTimeMessage");
    lblTimeMessage->setFrameShape(QFrame::Box);
    lblTimeMessage->setAlignment(Qt::AlignCenter);
    auto* top = new QHBoxLayout;
    top->addWidget(Option1);
    top->addWidget(Option2);
    top->addWidget(Option3);
    top->addWidget(lblTimeMessage, 1);

    // The week lists are combo fields from WindowParts; Form_Load fills them.
    const auto weekList = [](QWidget* parent, const char* name) {
        return WindowParts::comboField(parent, name, true);
    };
    // Builds seven boxes named after name and the day index, such as txtWeekdata1_0 to
    // txtWeekdata1_6. The day captions go on grid row `row` and the boxes on the row below. The
    // index order is the order in which dayBytes reads the boxes and loadStored fills them.
    const auto dayBoxes = [](QWidget* parent, const QString& name, bool readOnly, QGridLayout* grid,
                             int row) {
        QList<QLineEdit*> boxes;
        for (int d = 0; d < 7; ++d) {
            auto* e =
                named(new QLineEdit(QStringLiteral("0"), parent), QStringLiteral("%1_%2").arg(name).arg(d));
            e->setReadOnly(readOnly);
            e->setToolTip(readOnly ? QString() : QStringLiteral("Enter Time Zone"));
            e->setAlignment(Qt::AlignCenter);
            grid->addWidget(new QLabel(kDays[d], parent), row, d, Qt::AlignCenter);
            grid->addWidget(e, row + 1, d);
            boxes << e;
        }
        return boxes;
    };
    const auto button = [](QWidget* parent, const char* name, const QString& caption) {
        return named(new QPushButton(caption, parent), name);
    };

    // The database group: create and upload.
    fraDatabase = named(new QGroupBox(this), "fraDatabase");
    auto* create = new QGroupBox(QStringLiteral("CREATE WEEK PASSTIME"), fraDatabase);
    auto* createGrid = new QGridLayout(create);
    createGrid->addWidget(new QLabel(QStringLiteral("Week Pass"), create), 0, 0);
    cmbweekindexCreate = weekList(create, "cmbweekindexCreate");
    createGrid->addWidget(cmbweekindexCreate, 0, 1, 1, 2);
    txtWeekdata1 = dayBoxes(create, QStringLiteral("txtWeekdata1"), false, createGrid, 1);
    cmdSave = button(create, "cmdSave", QStringLiteral("CREATE IN DATABASE"));
    createGrid->addWidget(cmdSave, 3, 0, 1, 7);
    auto* upload = new QGroupBox(QStringLiteral("UPLOAD WEEK PASSTIME"), fraDatabase);
    auto* uploadGrid = new QGridLayout(upload);
    uploadGrid->addWidget(new QLabel(QStringLiteral("Select Week Pass Time"), upload), 0, 0, 1, 2);
    cmbweekindexUpdate = weekList(upload, "cmbweekindexUpdate");
    uploadGrid->addWidget(cmbweekindexUpdate, 0, 2, 1, 2);
    // Read-only: the upload group shows what is stored for the picked number, and
    // cmdUploadWeekPass_Click reloads it before sending.
    txtWeekdata2 = dayBoxes(upload, QStringLiteral("txtWeekdata2"), true, uploadGrid, 1);
    cmdUploadWeekPass = button(upload, "cmdUploadWeekPass", QStringLiteral("UPLOAD TO MACHINE"));
    uploadGrid->addWidget(cmdUploadWeekPass, 3, 0, 1, 7);
    auto* dbLayout = new QHBoxLayout(fraDatabase);
    dbLayout->addWidget(create);
    dbLayout->addWidget(upload);

    // The device group: user access info, and one week pass by hand.
    fraDevice = named(new QGroupBox(this), "fraDevice");
    auto* access = new QGroupBox(QStringLiteral("User access info"), fraDevice);
    auto* accessGrid = new QGridLayout(access);
    const auto field = [&](const char* name, const QString& label, const QString& text, int row, int col) {
        auto* e = named(new QLineEdit(text, access), name);
        accessGrid->addWidget(new QLabel(label, access), row, col);
        accessGrid->addWidget(e, row, col + 1);
        return e;
    };
    txtEnrollnumber = field("txtEnrollnumber", QStringLiteral("USER ID:"), QStringLiteral("1"), 0, 0);
    txtWeekid = field("txtWeekid", QStringLiteral("Door1"), QStringLiteral("0"), 1, 0);
    txtWeekid2 = field("txtWeekid2", QStringLiteral("door2"), QStringLiteral("0"), 1, 2);
    txtWeekid3 = field("txtWeekid3", QStringLiteral("door3"), QStringLiteral("0"), 1, 4);
    txtWeekid4 = field("txtWeekid4", QStringLiteral("door4"), QStringLiteral("0"), 1, 6);
    accessGrid->addWidget(new QLabel(QStringLiteral("only for Portavo "), access), 2, 2, 1, 6);
    txtGroupid = field("txtGroupid", QStringLiteral("GROUP ID:"), QStringLiteral("0"), 3, 0);
    // The start and end pickers begin with fixed dates. A Get can clear them, and a Set in
    // userCtrl refuses to run while ShownDate gives no valid date for either.
    dtpStartdate = named(new QDateEdit(QDate(2013, 1, 22), access), "dtpStartdate");
    dtpEnddate = named(new QDateEdit(QDate(2099, 12, 31), access), "dtpEnddate");
    for (QDateEdit* d : {dtpStartdate, dtpEnddate})
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    accessGrid->addWidget(new QLabel(QStringLiteral("Start date:"), access), 4, 0);
    accessGrid->addWidget(dtpStartdate, 4, 1);
    accessGrid->addWidget(new QLabel(QStringLiteral("End date:"), access), 4, 2);
    accessGrid->addWidget(dtpEnddate, 4, 3);
    cmdGetuserctrl = button(access, "cmdGetuserctrl", QStringLiteral("Get Usetctrl"));
    cmdSetuserctrl = button(access, "cmdSetuserctrl", QStringLiteral("Set Userctrl"));
    cmdGetuserctrlEx = button(access, "cmdGetuserctrlEx", QStringLiteral("Get UsetctrlEx"));
    cmdSetuserctrlEx = button(access, "cmdSetuserctrlEx", QStringLiteral("Set UserctrlEX"));
    cmdDeleteuserttrl = button(access, "cmdDeleteuserttrl", QStringLiteral("Delete Userctrl"));
    cmdclearalluserctrl = button(access, "cmdclearalluserctrl", QStringLiteral("Clear ALL Userctrl"));
    int col = 0;
    for (QPushButton* b : {cmdGetuserctrl, cmdSetuserctrl, cmdGetuserctrlEx, cmdSetuserctrlEx,
                           cmdDeleteuserttrl, cmdclearalluserctrl})
        accessGrid->addWidget(b, 5, col++);
    accessGrid->addWidget(new QLabel(QStringLiteral("<==for Portavo"), access), 5, col);
    auto* manual = new QGroupBox(QStringLiteral("WEEK PASSTIME"), fraDevice);
    auto* manualGrid = new QGridLayout(manual);
    manualGrid->addWidget(new QLabel(QStringLiteral("Select Week PassTime (1~8)"), manual), 0, 0, 1, 2);
    cmbweekindex = weekList(manual, "cmbweekindex");
    manualGrid->addWidget(cmbweekindex, 0, 2, 1, 2);
    cmdReadWeekpasstime = button(manual, "cmdReadWeekpasstime", QStringLiteral("GET"));
    cmdWriteWeekpasstime = button(manual, "cmdWriteWeekpasstime", QStringLiteral("SET"));
    manualGrid->addWidget(cmdReadWeekpasstime, 0, 4);
    manualGrid->addWidget(cmdWriteWeekpasstime, 0, 5);
    txtWeekdata = dayBoxes(manual, QStringLiteral("txtWeekdata"), false, manualGrid, 1);
    auto* deviceLayout = new QVBoxLayout(fraDevice);
    deviceLayout->addWidget(access);
    deviceLayout->addWidget(manual);

    auto* lock = named(new QGroupBox(QStringLiteral("lockGroup"), this), "fraLockGroup");
    cmbgroupindex = weekList(lock, "cmbgroupindex");
    // Form_Load refills only the three week lists, so the items 1 to 5 added here stay as they
    // are.
    for (int i = 1; i <= 5; ++i)
        cmbgroupindex->addItem(QString::number(i));
    cmbgroupindex->setCurrentIndex(0);
    txtgroup = named(new QLineEdit(QStringLiteral("0"), lock), "txtgroup");
    cmdreadlockgroup = button(lock, "cmdreadlockgroup", QStringLiteral("Read"));
    cmdwritelockgroup = button(lock, "cmdwritelockgroup", QStringLiteral("Write"));
    auto* lockLayout = new QHBoxLayout(lock);
    lockLayout->addWidget(new QLabel(QStringLiteral("index"), lock));
    lockLayout->addWidget(cmbgroupindex);
    lockLayout->addWidget(new QLabel(QStringLiteral("Group"), lock));
    lockLayout->addWidget(txtgroup);
    lockLayout->addWidget(cmdreadlockgroup);
    lockLayout->addWidget(cmdwritelockgroup);

    panel = new MachinePanel({.connectOptions = true, .adoptSharedOnPick = true}, this);
    cbomachine = panel->cbomachine;
    lblMessage = panel->lblMessage;
    cmdConnect = panel->cmdConnect;
    // Transfer, Download and Upload start disabled; only enableButtons turns Transfer on.
    Cmdtransfer = button(this, "Cmdtransfer", QStringLiteral("Transfer"));
    Cmdtransfer->setEnabled(false);
    cmdDownload = button(this, "cmdDownload", QStringLiteral("Download"));
    cmdDownload->setEnabled(false);
    CmdUpload = button(this, "CmdUpload", QStringLiteral("Upload"));
    CmdUpload->setEnabled(false);
    CmdClose = button(this, "CmdClose", QStringLiteral("&Exit"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdConnect, Cmdtransfer, cmdDownload, CmdUpload, CmdClose})
        buttons->addWidget(b);

    auto* root = new QVBoxLayout(this);
    root->addWidget(lblHeading);
    root->addLayout(top);
    root->addWidget(fraDatabase);
    root->addWidget(fraDevice);
    root->addWidget(lock);
    root->addWidget(panel);
    root->addLayout(buttons);

    // Connects a button to a member handler through a pointer to member, which keeps each entry in
    // the long list of buttons below to one line.
    const auto on = [this](QPushButton* b, void (frmWeekPassTime::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option3, &QRadioButton::clicked, this, [this] { Option3_Click(); });
    connect(cmbweekindexCreate, &QComboBox::activated, this, [this] { cmbweekindexCreate_Click(); });
    connect(cmbweekindexUpdate, &QComboBox::activated, this, [this] { cmbweekindexUpdate_Click(); });
    on(cmdConnect, &frmWeekPassTime::cmdConnect_Click);
    on(cmdSave, &frmWeekPassTime::cmdSave_Click);
    on(cmdUploadWeekPass, &frmWeekPassTime::cmdUploadWeekPass_Click);
    on(cmdReadWeekpasstime, &frmWeekPassTime::cmdReadWeekpasstime_Click);
    on(cmdWriteWeekpasstime, &frmWeekPassTime::cmdWriteWeekpasstime_Click);
    on(Cmdtransfer, &frmWeekPassTime::Cmdtransfer_Click);
    on(CmdClose, &frmWeekPassTime::CmdClose_Click);
    on(cmdGetuserctrl, &frmWeekPassTime::cmdGetuserctrl_Click);
    on(cmdSetuserctrl, &frmWeekPassTime::cmdSetuserctrl_Click);
    on(cmdGetuserctrlEx, &frmWeekPassTime::cmdGetuserctrlEx_Click);
    on(cmdSetuserctrlEx, &frmWeekPassTime::cmdSetuserctrlEx_Click);
    on(cmdDeleteuserttrl, &frmWeekPassTime::cmdDeleteuserttrl_Click);
    on(cmdclearalluserctrl, &frmWeekPassTime::cmdclearalluserctrl_Click);
    on(cmdreadlockgroup, &frmWeekPassTime::cmdreadlockgroup_Click);
    on(cmdwritelockgroup, &frmWeekPassTime::cmdwritelockgroup_Click);
    Form_Load();
}

QList<QWidget*> frmWeekPassTime::operationWidgets() const {
    // Whole groups are listed, so every control inside fraDatabase and fraDevice is handed to
    // WindowBusy along with them.
    return {Option1,           Option3,    fraDatabase, fraDevice,   cmdreadlockgroup,
            cmdwritelockgroup, cbomachine, cmdConnect,  Cmdtransfer, CmdClose};
}

void frmWeekPassTime::Form_Load() {
    panel->loadMachines();
    for (QComboBox* c : {cmbweekindex, cmbweekindexCreate, cmbweekindexUpdate}) {
        c->clear();
        for (int i = 1; i <= 8; ++i)
            c->addItem(QString::number(i));
        // Each list holds 1 to 8, and no number is picked after loading.
        c->setCurrentIndex(-1);
    }
    m_found = false;
}

void frmWeekPassTime::cmdConnect_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    // The window's own WindowBusy check comes first, so a click while another call of this window
    // runs does nothing. toggleUnlessBusy gets the kFamily types and reports in lblMessage.
    panel->toggleUnlessBusy(kFamily, lblMessage);
}

void frmWeekPassTime::enableButtons(const QString& seltype) {
    bool transfer = false;
    // Only "Database" enables Transfer and "Manual" disables it; any other text returns before any
    // button is touched. Download and Upload stay disabled in both cases.
    if (seltype == QLatin1String("Database"))
        transfer = true;
    else if (seltype != QLatin1String("Manual"))
        return;
    cmdConnect->setEnabled(true);
    Cmdtransfer->setEnabled(transfer);
    cmdDownload->setEnabled(false);
    CmdUpload->setEnabled(false);
    CmdClose->setEnabled(true);
}

void frmWeekPassTime::Option1_Click() {
    // Shows the database group and hides the device group; Option3_Click is the mirror image.
    fraDatabase->setEnabled(true);
    fraDatabase->show();
    fraDevice->setEnabled(false);
    fraDevice->hide();
    enableButtons(QStringLiteral("Database"));
}

void frmWeekPassTime::Option3_Click() {
    fraDatabase->setEnabled(false);
    fraDatabase->hide();
    fraDevice->setEnabled(true);
    fraDevice->show();
    enableButtons(QStringLiteral("Manual"));
}

bool frmWeekPassTime::loadStored(const QString& idText, const QList<QLineEdit*>& boxes) {
    // A number with no stored record fills all seven boxes with 0 and returns false. ReadWeekPass
    // may throw AppError, which each caller catches.
    const std::optional<WeekPassDays> days = ReadWeekPass(Val(idText));
    for (int d = 0; d < 7; ++d)
        boxes[d]->setText(days ? QString::number((*days)[d]) : QStringLiteral("0"));
    return days.has_value();
}

void frmWeekPassTime::cmbweekindexCreate_Click() {
    try {
        // On AppError, m_found and the state of cmdSave are left as they were.
        m_found = loadStored(cmbweekindexCreate->currentText(), txtWeekdata1);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // Picking a number re-enables saving, and a successful save disables it again, so one pick
    // saves once.
    cmdSave->setEnabled(true);
}

void frmWeekPassTime::cmdSave_Click() {
    const qint64 id = Val(cmbweekindexCreate->currentText());
    // A number of 0 is refused with the same prompt as no selection.
    if (id == 0) {
        MsgBox(QStringLiteral("Select Week Pass Time"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    // What the machine could not take is not stored either.
    const std::optional<std::array<quint8, 7>> bytes = dayBytes(txtWeekdata1);
    if (!bytes)
        return;
    WeekPassDays days{};
    std::copy(bytes->begin(), bytes->end(), days.begin());
    try {
        SaveWeekPass(id, days);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    cmdSave->setEnabled(false);
}

void frmWeekPassTime::cmbweekindexUpdate_Click() {
    try {
        loadStored(cmbweekindexUpdate->currentText(), txtWeekdata2);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

// Runs one machine call. When busy.outer() is false, or the claim fails, it returns at once. A
// failed disableDevice shows the not-connected text in out, and call is never run. Otherwise call
// gets the machine number, and out shows successText or the text of the link's last error.
// enableDevice is reached only after disableDevice succeeded.
void frmWeekPassTime::deviceStep(QLabel* out, const QString& progress, const QString& successText,
                                 const std::function<bool(int)>& call) {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    DeviceLink& link = panel->link();
    DeviceLink::Operation op(link);
    if (!MachinePanel::claim(op, lblMessage))
        return;
    panel->adoptShared();
    out->setText(progress);
    DeviceLink::yieldOnce();
    if (!link.disableDevice()) {
        out->setText(link.notConnectedText(QStringLiteral("No Device")));
        return;
    }
    const bool ok = call(link.machineNumber());
    // The text depends only on the call's own result. The callers' lambdas return false before
    // changing any box.
    out->setText(ok ? successText : LastErrorText(link.lastErrorCode()));
    link.enableDevice();
}

// Converts the boxes in weekday order and stops at the first one that ByteOfText rejects. If the
// third box fails, lblTimeMessage names TUE and nothing is returned, so the caller neither saves
// nor sends.
std::optional<std::array<quint8, 7>> frmWeekPassTime::dayBytes(const QList<QLineEdit*>& boxes) {
    std::array<quint8, 7> bytes{};
    for (int d = 0; d < 7; ++d) {
        const std::optional<quint8> b = ByteOfText(boxes[d]->text());
        if (!b) {
            lblTimeMessage->setText(
                QStringLiteral("Invalid pass time \"%1\" for %2").arg(boxes[d]->text(), kDays[d]));
            return std::nullopt;
        }
        bytes[d] = *b;
    }
    return bytes;
}

void frmWeekPassTime::writeWeekPass(const QString& idText, const QList<QLineEdit*>& boxes) {
    // The number must be whole and within the signed 16-bit range, -32768 to 32767; "40000" gets
    // the same prompt as no selection.
    const std::optional<qint32> id = WholeNumber(idText.trimmed());
    if (!id || *id < -32768 || *id > 32767) {
        MsgBox(QStringLiteral("Select Week Pass Time"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    const std::optional<std::array<quint8, 7>> bytes = dayBytes(boxes);
    if (!bytes)
        return;
    // The lambda captures id and bytes by reference, and deviceStep calls it before returning,
    // while both still exist. The bytes go into m_record, and the whole record is sent under the
    // number.
    deviceStep(lblTimeMessage, QStringLiteral("Waiting..."), QStringLiteral("Success!"), [&](int m) {
        PutBytes(m_record, *bytes);
        return panel->link().fpClock().SetWeekPassTime(m, *id, m_record);
    });
}

void frmWeekPassTime::cmdUploadWeekPass_Click() {
    // The number is checked before the database is read.
    if (Val(cmbweekindexUpdate->currentText()) == 0) {
        MsgBox(QStringLiteral("Select Week Pass Time"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    // The week pass goes as it is stored now under the number in the list, picked or typed; the boxes
    // show what goes.
    try {
        // The result is not checked. A number with no stored record leaves seven zeros in the
        // boxes, and those are what writeWeekPass sends.
        loadStored(cmbweekindexUpdate->currentText(), txtWeekdata2);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    writeWeekPass(cmbweekindexUpdate->currentText(), txtWeekdata2);
}

void frmWeekPassTime::cmdWriteWeekpasstime_Click() {
    // Sends the hand-typed boxes under the number in cmbweekindex, with the same checks as the
    // upload.
    writeWeekPass(cmbweekindex->currentText(), txtWeekdata);
}

void frmWeekPassTime::cmdReadWeekpasstime_Click() {
    // Same 16-bit range rule as writeWeekPass.
    const std::optional<qint32> id = WholeNumber(cmbweekindex->currentText().trimmed());
    if (!id || *id < -32768 || *id > 32767) {
        MsgBox(QStringLiteral("Select Week Pass Time"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    deviceStep(lblTimeMessage, QStringLiteral("Waiting..."), QStringLiteral("Success!"), [&](int m) {
        if (!panel->link().fpClock().GetWeekPassTime(m, *id, m_record))
            return false;
        // The boxes change only after GetWeekPassTime succeeds; on failure they keep what they
        // showed.
        for (int d = 0; d < 7; ++d)
            txtWeekdata[d]->setText(QString::number(ByteAt(m_record, d)));
        return true;
    });
}

void frmWeekPassTime::Cmdtransfer_Click() {
    // There is no list of pass times to send from this window: the answer changes nothing.
    MsgAsk(QStringLiteral("Are you sure you want to Upload Time Zone ?"), MsgButtons::YesNo,
           MsgIcon::Question, ProgramTitle(), this);
}

void frmWeekPassTime::CmdClose_Click() {
    // The shared FP_CLOCK link stays open for the next window.
    close();
}

void frmWeekPassTime::userCtrl(bool get, bool fourDoors) {
    // The plain record uses the enroll number, the Door1 week id and the group; the Ex form adds
    // doors 2 to 4. v keeps this order, so v[1] is the Door1 week id and the last value is the
    // group in both forms.
    QList<QLineEdit*> boxes{txtEnrollnumber, txtWeekid, txtGroupid};
    if (fourDoors)
        boxes = {txtEnrollnumber, txtWeekid, txtWeekid2, txtWeekid3, txtWeekid4, txtGroupid};
    QList<int> v;
    for (QLineEdit* e : boxes) {
        const std::optional<qint32> n = NumericValue(e->text());
        // The first box that NumericValue rejects stops the whole action, with its text in
        // lblMessage, and no call is made.
        if (!n) {
            lblMessage->setText(QStringLiteral("Invalid number \"%1\"").arg(e->text()));
            return;
        }
        v << *n;
    }
    const QDate s = ShownDate(dtpStartdate), e = ShownDate(dtpEnddate);
    // Only Set needs both dates. Get goes ahead with whatever the pickers hold, since the returned
    // dates replace them.
    if (!get && (!s.isValid() || !e.isValid())) {
        lblMessage->setText(UserCtrlNoDateToWriteText());
        return;
    }
    // Plain ints, so the Get calls can fill them. For Set they carry the picker dates.
    int sy = s.year(), sm = s.month(), sd = s.day(), ey = e.year(), em = e.month(), ed = e.day();
    bool noValidDate = false;
    // Get with four doors builds "GetUserCtrlEx OK", which the replace turns into "GetUserctrlEx
    // OK"; Set without doors gives "SetUserctrl OK".
    const QString success = QStringLiteral("%1UserCtrl%2 OK")
                                .arg(get ? QStringLiteral("Get") : QStringLiteral("Set"),
                                     fourDoors ? QStringLiteral("Ex") : QString())
                                .replace(QStringLiteral("UserCtrl"), QStringLiteral("Userctrl"));
    deviceStep(lblMessage, QStringLiteral("Working..."), success, [&](int m) {
        FP_CLOCK& fp = panel->link().fpClock();
        if (!get && fourDoors)
            return fp.SetUserCtrlEx(m, v[0], v[1], v[2], v[3], v[4], v[5], sy, sm, sd, ey, em, ed);
        // The operator's one-week record: a door controller gives its week pass to all four doors.
        if (!get)
            return fp.SetUserCtrl(m, v[0], v[1], v[2], sy, sm, sd, ey, em, ed);
        // The code below reads the Get results back from v and the six date ints.
        const bool ok = fourDoors
                            ? fp.GetUserCtrlEx(m, v[0], v[1], v[2], v[3], v[4], v[5], sy, sm, sd, ey, em, ed)
                            : fp.GetUserCtrl(m, v[0], v[1], v[2], sy, sm, sd, ey, em, ed);
        if (!ok)
            return false;
        // Starts at 1, so the enroll number that was asked for stays in its box.
        for (int i = 1; i < boxes.size(); ++i)
            boxes[i]->setText(QString::number(v[i]));
        // A returned date that is no day clears both pickers: the dates of the record shown before must not
        // go with this one to the next Set.
        const QDate start(sy, sm, sd), end(ey, em, ed);
        noValidDate = !start.isValid() || !end.isValid();
        ShowDate(dtpStartdate, noValidDate ? QDate() : start);
        ShowDate(dtpEnddate, noValidDate ? QDate() : end);
        return true;
    });
    // Checked after deviceStep, so this message replaces the success text that deviceStep has just
    // put in lblMessage. A returned 0/0/0, for example, is no valid QDate.
    if (noValidDate)
        lblMessage->setText(UserCtrlNoValidDateText(sy, sm, sd, ey, em, ed));
}

// The four user-control buttons differ only in the two flags they pass to userCtrl.
void frmWeekPassTime::cmdGetuserctrl_Click() {
    userCtrl(true, false);
}

void frmWeekPassTime::cmdSetuserctrl_Click() {
    userCtrl(false, false);
}

void frmWeekPassTime::cmdGetuserctrlEx_Click() {
    userCtrl(true, true);
}

void frmWeekPassTime::cmdSetuserctrlEx_Click() {
    userCtrl(false, true);
}

void frmWeekPassTime::cmdDeleteuserttrl_Click() {
    const std::optional<qint32> enroll = NumericValue(txtEnrollnumber->text());
    if (!enroll) {
        lblMessage->setText(QStringLiteral("Invalid number \"%1\"").arg(txtEnrollnumber->text()));
        return;
    }
    // The enroll number is checked before the question is asked, and the question defaults to No.
    if (MsgAsk(DeleteUserCtrlQuestion(*enroll, panel->cbomachine->currentText().trimmed()), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    deviceStep(lblMessage, QStringLiteral("Working..."), QStringLiteral("DeleteUserCtrl OK"),
               [&](int m) { return panel->link().fpClock().DeleteUserCtrl(m, *enroll); });
}

void frmWeekPassTime::cmdclearalluserctrl_Click() {
    // Defaults to No; nothing is sent unless the operator answers Yes.
    if (MsgAsk(ClearAllUserCtrlQuestion(panel->cbomachine->currentText().trimmed()), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    deviceStep(lblMessage, QStringLiteral("Working..."), QStringLiteral("ClearUserCtrl OK"),
               [&](int m) { return panel->link().fpClock().ClearUserCtrl(m); });
}

void frmWeekPassTime::cmdreadlockgroup_Click() {
    const std::optional<qint32> index = WholeNumber(cmbgroupindex->currentText().trimmed());
    // Same 16-bit range rule as the week pass numbers, but here the error goes to lblMessage.
    if (!index || *index < -32768 || *index > 32767) {
        lblMessage->setText(QStringLiteral("Invalid number \"%1\"").arg(cmbgroupindex->currentText()));
        return;
    }
    deviceStep(lblMessage, QStringLiteral("Waiting..."), QStringLiteral("Success!"), [&](int m) {
        int group = 0;
        if (!panel->link().fpClock().GetLockGroup(m, *index, group))
            return false;
        // txtgroup changes only when GetLockGroup succeeded.
        txtgroup->setText(QString::number(group));
        return true;
    });
}

void frmWeekPassTime::cmdwritelockgroup_Click() {
    // Both values are parsed before either is checked, and one message covers every failure.
    const std::optional<qint32> index = WholeNumber(cmbgroupindex->currentText().trimmed());
    const std::optional<qint32> group = WholeNumber(txtgroup->text().trimmed());
    // The group has no range check beyond being a whole number; only the index is held to 16 bits.
    if (!index || *index < -32768 || *index > 32767 || !group) {
        lblMessage->setText(QStringLiteral("Invalid number"));
        return;
    }
    deviceStep(lblMessage, QStringLiteral("Waiting..."), QStringLiteral("Success!"),
               [&](int m) { return panel->link().fpClock().SetLockGroup(m, *index, *group); });
}
