/*
 * Runs a window that manages one terminal chosen in the machine panel: it connects and lists the
 * enrolled entries, deletes the checked ones, strips managers, erases all data, and reads or sets
 * the clock. Each button goes through deviceWork, which holds the window's controls, asks an
 * optional yes/no question, runs the work inside a DeviceLink::Operation and shows an AppError box
 * only after that operation has ended. routine() maps the machine type to a Routine, and perFamily
 * sends the work down the FK, SBXPC (also used for Camera) or FP_CLOCK path. m_layout records what
 * the list shows, so deleting is refused while it lists managers or operation log rows. Most paths
 * disable the device before talking to it and enable it again afterwards.
 */
#include "FrmMachineSeting.h"
#include "AppError.h"
#include "ColumnFit.h"
#include "Database.h"
#include "DateFormats.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"
#include "EnrollDataTable.h"
#include "EnrolledDownload.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PackedTemplate.h"
#include "SBXPC.h"
#include "WindowBusy.h"
#include "WindowParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These are compared whole with the trimmed machine type in routine(); any other text only reaches
// a routine through FamilyOfMachineType.
const QString kFK = QStringLiteral("K27-K28-K29-K280");
const QString kFace = QStringLiteral("Face Terminal");
const QString kCamera = QStringLiteral("K41-K45 (with Camera)");

} // namespace

FrmMachineSeting::FrmMachineSeting(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Machine Setting"));
    const auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label2 = new QLabel(QStringLiteral("Machine Setting"), this);
    named(Label2, "Label2");
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);

    // The panel shares the SBXPC instance and has no message line of its own; lblmessage is given
    // to it further down.
    panel = new MachinePanel({.sbxpc = DeviceLink::SbxpcInstance::Shared, .ownMessageLine = false}, this);
    // The machine's details are shown for reading only; loadMachines fills them in.
    for (QLineEdit* box : panel->boxes())
        box->setEnabled(false);
    panel->txtIP->setMaxLength(35);
    panel->txtPort->setMaxLength(50);
    panel->txtmctype->setMaxLength(35);
    panel->txtpassword->setMaxLength(50);
    panel->hideField(panel->txtcomportno);
    panel->lblSerial->setText(QStringLiteral("SerialNo"));
    panel->lblSerial->show();
    lblmessage = WindowParts::messageLabel(this, "lblmessage", QStringLiteral("Message :"));
    ChkAll = new QCheckBox(QStringLiteral("Select All"), this);
    named(ChkAll, "ChkAll");
    lvX = new QTreeWidget(this);
    named(lvX, "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setSelectionMode(QAbstractItemView::SingleSelection);

    const auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        named(b, name);
        return b;
    };
    cmdDeleteF = button("cmdDeleteF", QStringLiteral("Delete Enrolled"));
    Command1 = button("Command1", QStringLiteral("Remove All Admin"));
    Cmdtransfer = button("Cmdtransfer", QStringLiteral("Remove All Data"));
    cmdgettime = button("cmdgettime", QStringLiteral("GET Machine Time"));
    cmdSetTime = button("cmdSetTime", QStringLiteral("Set Machine Time"));
    CmdClose = button("CmdClose", QStringLiteral("Exit"));
    cmdDownload = button("cmdDownload", QStringLiteral("Download All Enrolled"));
    // Hidden because connecting already runs the same download.
    cmdDownload->hide();

    auto* messageRow = new QHBoxLayout;
    auto* messageTitle = new QLabel(QStringLiteral("Message :"), this);
    messageTitle->setFont(bold);
    messageRow->addWidget(messageTitle);
    messageRow->addWidget(WindowParts::linesBox(lblmessage, WindowParts::kMessageLines), 1);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b :
         {panel->cmdConnect, cmdDeleteF, Command1, Cmdtransfer, cmdgettime, cmdSetTime, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch();

    auto* listSide = new QVBoxLayout;
    listSide->addWidget(ChkAll);
    listSide->addWidget(lvX);
    auto* lower = new QHBoxLayout;
    lower->addLayout(listSide, 1);
    lower->addLayout(buttons);

    auto* root = new QVBoxLayout(this);
    root->addWidget(Label2);
    root->addWidget(panel);
    root->addLayout(messageRow);
    root->addLayout(lower, 1);
    resize(640, 520);

    panel->setMessageLine(lblmessage);
    // A connect started through the link goes down the same path as the Connect button, so it
    // downloads as well.
    link().setConnectAction([this] { cmdConnect_Click(); });

    connect(ChkAll, &QCheckBox::clicked, this, [this] { ChkAll_Click(); });
    connect(panel->cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(cmdDownload, &QPushButton::clicked, this, [this] { cmdDownload_Click(); });
    connect(cmdDeleteF, &QPushButton::clicked, this, [this] { cmdDeleteF_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Cmdtransfer, &QPushButton::clicked, this, [this] { Cmdtransfer_Click(); });
    connect(cmdgettime, &QPushButton::clicked, this, [this] { cmdgettime_Click(); });
    connect(cmdSetTime, &QPushButton::clicked, this, [this] { cmdSetTime_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdClose_Click(); });

    Form_Load();
}

FrmMachineSeting::~FrmMachineSeting() = default;

void FrmMachineSeting::Form_Load() {
    // Widths are in twips; setColumns turns them into pixels.
    setColumns(ListLayout::LoadTime, {"SNo", "Emp Code", "Card No.", "Employee Name"},
               {1150, 1500, 1500, 1500});
    panel->loadMachines();
}

void FrmMachineSeting::setMessage(const QString& text) {
    lblmessage->setText(text);
}

QList<QWidget*> FrmMachineSeting::operationWidgets() const {
    // These controls are held busy during device work, the combo box included, so the machine
    // cannot change while work runs.
    return {panel->cbomachine, ChkAll,     panel->cmdConnect, cmdDeleteF, Command1,
            Cmdtransfer,       cmdgettime, cmdSetTime,        CmdClose,   cmdDownload};
}

bool FrmMachineSeting::beginDeviceWork(DeviceLink::Operation& op) {
    return MachinePanel::claim(op, lblmessage);
}

void FrmMachineSeting::deviceWork(const std::function<void()>& work, const QString& question,
                                  MsgAnswer defaultAnswer) {
    // Held from before the question to the end of the call, so the controls stay busy while the
    // question is open.
    WindowBusy running(this, m_running, operationWidgets());
    // An empty question skips the box. Any answer other than Yes returns before an operation is
    // opened or the link is touched.
    if (!question.isEmpty() && MsgAsk(question, MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), nullptr,
                                      defaultAnswer) != MsgAnswer::Yes)
        return;
    std::optional<AppError> failed;
    {
        DeviceLink::Operation op(link());
        // When the claim fails, the work is skipped and the claim reports on lblmessage. Only
        // AppError is caught here; other exceptions pass through.
        if (beginDeviceWork(op)) {
            try {
                work();
            } catch (const AppError& e) {
                failed = e;
            }
        }
    }
    // A box left open holds neither the machine's turn nor its enable.
    if (failed)
        ShowErrorBox(*failed, this);
}

void FrmMachineSeting::perFamily(const std::function<void()>& fk, const std::function<void()>& sbxpc,
                                 const std::function<void()>& fpClock) {
    // Camera terminals share the SBXPC path. None runs nothing, so the work ends silently.
    switch (routine()) {
    case Routine::FK:
        fk();
        break;
    case Routine::SBXPC:
    case Routine::Camera:
        sbxpc();
        break;
    case Routine::FPClock:
        fpClock();
        break;
    case Routine::None:
        break;
    }
}

bool FrmMachineSeting::disableOrSayNoDevice() {
    // On failure the message tells why, in the link's not-connected words, and the caller must not
    // go on.
    if (link().disableDevice())
        return true;
    setMessage(link().notConnectedText(QStringLiteral("No Device")));
    return false;
}

void FrmMachineSeting::listAdministrators(const std::function<bool(int& e, int& b, int& p)>& next,
                                          bool withBackup) {
    // The serial counts only the managers listed, so rows are numbered 1, 2, 3 with no gaps for
    // the users skipped.
    qint32 n = 1;
    int e = 0, b = 0, p = 0;
    while (!DeviceLink::stopRequested() && next(e, b, p)) {
        // Any level above an ordinary user's (0) is a manager's, whatever the family numbers it.
        if (p == 0)
            continue;
        QStringList texts{QString::number(n++), QString::number(e), QString::number(p)};
        // The FK list adds the backup number as a fourth column; removeAdminFK reads it back from
        // column 3.
        if (withBackup)
            texts << QString::number(b);
        addRow(texts);
    }
}

void FrmMachineSeting::readClock(const std::function<std::optional<QString>()>& read) {
    setMessage(QStringLiteral("Working..."));
    DeviceLink::yieldOnce();
    if (!disableOrSayNoDevice())
        return;
    // A failed read shows the fixed error text. The device is enabled again whether or not the
    // read worked.
    setMessage(read().value_or(QStringLiteral("Error in Getting Device Time")));
    link().enableDevice();
    DeviceLink::yieldOnce();
}

void FrmMachineSeting::setClock(const std::function<bool()>& set) {
    DeviceLink::yieldOnce();
    if (!disableOrSayNoDevice())
        return;
    // The device is enabled again whatever set returned.
    setMessage(set() ? QStringLiteral("Success!") : QStringLiteral("Error in Set Time"));
    link().enableDevice();
    DeviceLink::yieldOnce();
}

FrmMachineSeting::Routine FrmMachineSeting::routine() const {
    // Trimmed so trailing spaces in the stored type still match the exact names below.
    const QString key = link().machine().machineType.trimmed();
    if (key == kFK)
        return Routine::FK;
    if (key == kFace)
        return Routine::SBXPC;
    if (key == kCamera)
        return Routine::Camera;
    if (FamilyOfMachineType(key) == DeviceFamily::FP_CLOCK)
        return Routine::FPClock;
    return Routine::None;
}

void FrmMachineSeting::setColumns(ListLayout layout, const QStringList& headers, const QList<int>& twips) {
    lvX->clear();
    lvX->setColumnCount(int(headers.size()));
    lvX->setHeaderLabels(headers);
    ColumnFit::apply(lvX, WindowParts::twipsToPixels(twips));
    // deleteEnrolled checks this layout to tell enrolled rows from manager or log rows.
    m_layout = layout;
}

void FrmMachineSeting::addRow(const QStringList& texts) {
    auto* item = new QTreeWidgetItem(texts);
    // Column 0 carries the check box that ChkAll and deleteEnrolled use.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    lvX->addTopLevelItem(item);
}

void FrmMachineSeting::ChkAll_Click() {
    // The caption holds the state: "Select All" means this click checks every row and turns the
    // caption into "De-Select All".
    const bool select = ChkAll->text() == QLatin1String("Select All");
    ChkAll->setText(select ? QStringLiteral("De-Select All") : QStringLiteral("Select All"));
    ChkAll->setChecked(select);
    for (int i = 0; i < lvX->topLevelItemCount(); ++i)
        lvX->topLevelItem(i)->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
}

void FrmMachineSeting::cmdConnect_Click() {
    deviceWork([this] {
        const Routine r = routine();
        if (r == Routine::None)
            return; // no family, and "Face-ID", which this window does not serve
        // For these families a checked Select All is undone first, so the caption and box read
        // "Select All" again when new rows arrive.
        if ((r == Routine::FK || r == Routine::SBXPC || r == Routine::Camera) && ChkAll->isChecked())
            ChkAll_Click();
        // Within this work's own operation, whose end comes before any box.
        if (link().Toggle() == DeviceLink::Outcome::Connected)
            downloadEnrolled(r);
    });
}

void FrmMachineSeting::cmdDownload_Click() {
    deviceWork([this] {
        const Routine r = routine();
        if (r != Routine::None)
            downloadEnrolled(r);
    });
}

void FrmMachineSeting::downloadEnrolled(Routine r) {
    const bool fk = r == Routine::FK;
    const bool fp = r == Routine::FPClock;
    if (fk)
        setColumns(ListLayout::Download, {"Sl No.", "Enroll No.", "Finger/Backup", "Priviledge"},
                   {1150, 1500, 1500, 1500});
    else
        setColumns(ListLayout::Download,
                   {"Sl No.", "Enroll No.", "Finger/Backup", "Priviledge", "VEMachineNo"},
                   {1150, 1500, 1500, 1000, 500});
    // The columns are reset before this question, so answering No leaves an empty download list.
    if (r == Routine::Camera) {
        // Asked after the connect that runs this download: the connect's turn is given back meanwhile.
        MsgAnswer answer = MsgAnswer::No;
        // Nothing is downloaded if the question cannot be asked outside the turn, or if the answer
        // is not Yes; the default is No.
        if (!link().outsideTurn([this, &answer] {
                answer =
                    MsgAsk(QStringLiteral("Are You Sure you Want to Update the database with Enrolled Data "
                                          "from Device"),
                           MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No);
            }) ||
            answer != MsgAnswer::Yes)
            return;
    }

    setMessage(QStringLiteral("Working..."));
    if (fp)
        DeviceLink::yieldOnce();
    // The template's word count follows the family and is passed to PackedTemplate::pack for every
    // entry.
    const int words =
        fk ? PackedTemplate::kWordsFK : (fp ? PackedTemplate::kWordsFPClock : PackedTemplate::kWordsSBXPC);
    WaitCursor hourglass(false);
    EnrolledDownload::Hooks hooks;
    hooks.message = [this](const QString& text) { setMessage(text); };
    hooks.waiting = [&](bool on) { hourglass.set(on); };
    hooks.row = [words](const EnrolledDownload::Entry& e) {
        EnrollRow row;
        row.enrollNumber = e.enrollNumber;
        row.fingerNumber = e.backupNumber;
        row.privilege = e.privilege;
        row.password = e.password;
        // Only entries whose backup number carries a template get packed data; the others leave
        // fpData empty.
        if (EnrollDataTable::carriesTemplate(e.backupNumber))
            row.fpData = PackedTemplate::pack(e.words, words);
        return row;
    };
    hooks.listed = [this, fk](const EnrolledDownload::Entry& e, int serial) {
        QStringList texts{QString::number(serial), QString::number(e.enrollNumber),
                          QString::number(e.backupNumber), QString::number(e.privilege)};
        // Only non-FK rows get the fifth column, which deleteEnrolled reads as the enroll machine
        // number; the FK delete does not use it.
        if (!fk)
            texts << QString::number(e.eMachineNumber);
        addRow(texts);
    };
    hooks.noEntries = QStringLiteral("No Enrolled Data");
    const DeviceFamily family =
        fk ? DeviceFamily::FKAttend : (fp ? DeviceFamily::FP_CLOCK : DeviceFamily::SBXPC);
    EnrolledDownload::run(link(), family, r == Routine::Camera, hooks);
}

void FrmMachineSeting::cmdDeleteF_Click() {
    const Routine r = routine();
    if (r == Routine::None)
        return;
    const QString question =
        r == Routine::FK ? QStringLiteral("Are You sure, you want to delete all Selected Enrolled Data")
        : r == Routine::FPClock ? QStringLiteral("Are You Sure you Want to Delete all Enrolled Data")
                                : QStringLiteral("Are You Sure you Want to Delete Selected Enrolled Data");
    // The answer defaults to No, so pressing Enter does not delete.
    deviceWork([this, r] { deleteEnrolled(r); }, question, MsgAnswer::No);
}

void FrmMachineSeting::deleteEnrolled(Routine r) {
    link().EnsureConnected();
    // Manager and log rows keep other values in columns 1, 2 and 4, so deleting from them is
    // refused. The load-time and download layouts pass.
    if (m_layout == ListLayout::AdminRemoval || m_layout == ListLayout::OperationLog) {
        setMessage(QStringLiteral("Download Enrolled Data before Deleting"));
        return;
    }
    if (!disableOrSayNoDevice())
        return;
    const qint32 m = link().machineNumber();
    bool failed = false;
    // Column 1 gives the enroll number, column 2 the backup and column 4 the enroll machine. Text
    // that does not read as a number gives 0.
    for (int i = 0; i < lvX->topLevelItemCount() && !DeviceLink::stopRequested(); ++i) {
        QTreeWidgetItem* item = lvX->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const qint32 e = NumericValue(item->text(1)).value_or(0);
        const qint32 b = NumericValue(item->text(2)).value_or(0);
        const qint32 em = NumericValue(item->text(4)).value_or(0);
        // The FK control reports success as 1 and takes no machine number; the other two return
        // bool.
        const bool ok = r == Routine::FK        ? link().fk().DeleteEnrollData(e, b) == 1
                        : r == Routine::FPClock ? link().fpClock().DeleteEnrollData(m, e, em, b)
                                                : link().sbxpc().DeleteEnrollData(m, e, em, b);
        if (!ok) {
            setMessage(QStringLiteral("Error in Clearing Device Data"));
            failed = true;
            // The first failure stops the loop. Rows deleted before it stay deleted, and the
            // device is still enabled below.
            break;
        }
    }
    if (!failed)
        setMessage(QStringLiteral("Selected Enrolled Data Deleted from Device"));
    link().enableDevice();
}

void FrmMachineSeting::Command1_Click() {
    const Routine r = routine();
    if (r == Routine::None)
        return;
    deviceWork(
        [this] {
            link().EnsureConnected();
            perFamily([this] { removeAdminFK(); }, [this] { removeAdminSBXPC(); },
                      [this] { removeAdminFPClock(); });
        },
        QStringLiteral("Are You Want to Delete All Admin Details from Machine"), MsgAnswer::No);
}

void FrmMachineSeting::removeAdminFK() {
    FKAttend& fk = link().fk();
    link().disableDevice();
    // The result of disabling is not checked here; a failed read only shows "Error".
    const bool loaded = fk.ReadAllUserID() == 1;
    if (!loaded)
        setMessage(QStringLiteral("Error"));
    setColumns(ListLayout::AdminRemoval, {"Sl No.", "Card No.", "Privilege", "Finger No."},
               {1150, 1500, 1500, 1300});
    int enabled = 0;
    if (loaded)
        listAdministrators([&](int& e, int& b, int& p) { return fk.GetAllUserID(e, b, p, enabled) == 1; },
                           true);
    // The listing counts as complete only when the link reports end of data; otherwise the message
    // is "Error" even if every privilege reset succeeds.
    bool allSet = !loaded || link().endOfData();
    for (int i = 0; i < lvX->topLevelItemCount() && !DeviceLink::stopRequested(); ++i) {
        QTreeWidgetItem* item = lvX->topLevelItem(i);
        const qint32 enroll = NumericValue(item->text(1).trimmed()).value_or(0);
        const qint32 backup = NumericValue(item->text(3).trimmed()).value_or(0);
        // Each listed manager is set to privilege 0, the ordinary user level, using the backup
        // number taken from column 3.
        if (fk.SetPrivilege(enroll, backup, 0) != 1)
            allSet = false;
    }
    link().enableDevice();
    setMessage(loaded && allSet ? QStringLiteral("All Admin Details Removed from Device.")
                                : QStringLiteral("Error"));
}

void FrmMachineSeting::removeAdminSBXPC() {
    SBXPC& sb = link().sbxpc();
    const qint32 m = link().machineNumber();
    link().disableDevice();
    const bool loaded = sb.ReadAllUserID(m);
    if (!loaded)
        setMessage(QStringLiteral("Error"));
    setColumns(ListLayout::AdminRemoval, {"Sl No.", "Card No.", "Privilege"}, {1150, 1500, 1500});
    int em = 0, enabled = 0;
    if (loaded)
        listAdministrators([&](int& e, int& b, int& p) { return sb.GetAllUserID(m, e, em, b, p, enabled); });
    bool allSet = !loaded || link().endOfData();
    for (int i = 0; i < lvX->topLevelItemCount() && !DeviceLink::stopRequested(); ++i) {
        const qint32 enroll = NumericValue(lvX->topLevelItem(i)->text(1).trimmed()).value_or(0);
        // SBXPC lists no backup number, so each enroll number is reset with zeros in the other
        // arguments.
        if (!sb.SetPrivilege(m, enroll, 0, 0, 0))
            allSet = false;
    }
    link().enableDevice();
    setMessage(loaded && allSet ? QStringLiteral("All Admin Details Removed from Device.")
                                : QStringLiteral("Error"));
}

void FrmMachineSeting::removeAdminFPClock() {
    FP_CLOCK& fp = link().fpClock();
    const qint32 m = link().machineNumber();
    // A device that will not disable is left alone, and nothing is listed or cleared.
    if (!link().disableDevice()) {
        setMessage(QStringLiteral("Error"));
        return;
    }
    setColumns(ListLayout::AdminRemoval, {"Sl No.", "Card No.", "Privilege"}, {1150, 1500, 1500});
    const bool loaded = fp.ReadAllUserID(m);
    int em = 0, enabled = 0;
    if (loaded)
        listAdministrators([&](int& e, int& b, int& p) { return fp.GetAllUserID(m, e, em, b, p, enabled); });
    const bool listRead = loaded && link().endOfData();
    // ClearManagers clears every manager in one call, whatever the listing found. If the listing
    // was incomplete, the message still says "Error" even when this succeeded.
    const bool cleared = fp.ClearManagers(m);
    link().enableDevice();
    if (!listRead)
        setMessage(QStringLiteral("Error"));
    else
        setMessage(cleared ? QStringLiteral("All Admin Details Removed from Device.")
                           : QStringLiteral("Error Occured!!!"));
}

void FrmMachineSeting::Cmdtransfer_Click() {
    deviceWork(
        [this] {
            link().EnsureConnected();
            perFamily([this] { eraseFK(); }, [this] { eraseAllSBXPC(); }, [this] { eraseAllFPClock(); });
        },
        QStringLiteral("Are You Want to Delete All Admin, Finger, Card and Password Detail from Machine"),
        MsgAnswer::No);
}

void FrmMachineSeting::eraseFK() {
    link().disableDevice();
    // The FK result is 1 on success; the result of disabling is not checked first.
    setMessage(link().fk().ClearAllData() == 1 ? QStringLiteral("Deleted All Detail Successfully")
                                               : QStringLiteral("Error in Deleting Data"));
    link().enableDevice();
}

void FrmMachineSeting::eraseAllSBXPC() {
    SBXPC& sb = link().sbxpc();
    const qint32 m = link().machineNumber();
    setMessage(QStringLiteral("Waiting..."));
    if (!disableOrSayNoDevice())
        return;
    // On failure the link's last error code is shown, e.g. "Error : 5", and the device is enabled
    // before returning.
    if (!sb.ClearAllData(m)) {
        setMessage(QStringLiteral("Error : ") + QString::number(link().lastErrorCode()));
        link().enableDevice();
        return;
    }
    setMessage(QStringLiteral("All Data Erased"));
    link().enableDevice();

    // This runs after the device is enabled again. It lists the log records of kind 4 and then
    // resets each listed enroll number to privilege 0, ignoring the results.
    const bool loaded = sb.ReadOperationLogData(m);
    if (!loaded)
        setMessage(QStringLiteral("Error"));
    setColumns(ListLayout::OperationLog, {"Sl No.", "Card No.", "Punch Date"}, {1150, 1500, 1500});
    // With no log, the list stays empty under the operation log layout, where deleting is refused.
    if (!loaded)
        return;
    qint32 n = 1;
    int v[13] = {};
    while (!DeviceLink::stopRequested() && sb.GetOperationLogData(m, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                                                  v[7], v[8], v[9], v[10], v[11], v[12])) {
        // v[3] is the fifth argument (an enroll number), v[5] the seventh (the record kind).
        if (v[5] == 4)
            addRow({QString::number(n++), QString::number(v[3]), QString::number(v[5])});
    }
    for (int i = 0; i < lvX->topLevelItemCount() && !DeviceLink::stopRequested(); ++i)
        sb.SetPrivilege(m, NumericValue(lvX->topLevelItem(i)->text(1).trimmed()).value_or(0), 0, 0, 0);
}

void FrmMachineSeting::eraseAllFPClock() {
    setMessage(QStringLiteral("Working..."));
    DeviceLink::yieldOnce();
    if (!disableOrSayNoDevice())
        return;
    const qint32 m = link().machineNumber();
    if (link().fpClock().ClearAllData(m))
        setMessage(QStringLiteral("All Data Erased"));
    else
        setMessage(QStringLiteral("Error : ") + QString::number(link().lastErrorCode()));
    link().enableDevice();
}

void FrmMachineSeting::cmdgettime_Click() {
    deviceWork([this] {
        link().EnsureConnected();
        perFamily([this] { getTimeFK(); }, [this] { getTimeSBXPC(); }, [this] { getTimeFPClock(); });
    });
}

void FrmMachineSeting::getTimeFK() {
    link().disableDevice();
    QDateTime t;
    // A time of exactly midnight shows as the date alone, e.g. 00:00:00 gives only the date.
    if (link().fk().GetDeviceTime(t) == 1)
        setMessage(t.time() == QTime(0, 0) ? DateFormats::dateText(t.date()) : DateFormats::dateTimeText(t));
    else
        setMessage(QStringLiteral("Error in Fetching Date and Time Details"));
    link().enableDevice();
}

void FrmMachineSeting::getTimeSBXPC() {
    readClock([this]() -> std::optional<QString> {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, dow = 0;
        if (!link().sbxpc().GetDeviceTime(link().machineNumber(), y, mo, d, h, mi, s, dow))
            return std::nullopt;
        // A weekday of 0 is turned into 7 before the text lookup.
        if (dow == 0)
            dow = 7;
        return QStringLiteral("Date = %1/%2/%3 , %4 , Time = %5:%6:%7")
            .arg(y)
            .arg(mo)
            .arg(d)
            .arg(WeekdayText(dow))
            .arg(h)
            .arg(mi)
            .arg(s);
    });
}

void FrmMachineSeting::getTimeFPClock() {
    readClock([this]() -> std::optional<QString> {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, dow = 0;
        if (!link().fpClock().GetDeviceTime(link().machineNumber(), y, mo, d, h, mi, dow))
            return std::nullopt;
        // FP_CLOCK gives 0 for Sunday, which becomes 7 here for the Monday-first lookup; Monday
        // stays 1.
        if (dow == 0)
            dow = 7;
        return QStringLiteral("Date = %1/%2/%3 , %4 , Time = %5:%6")
            .arg(y)
            .arg(mo)
            .arg(d)
            .arg(WeekdayTextMondayFirst(dow))
            .arg(h)
            .arg(ZeroPad(mi, 2));
    });
}

void FrmMachineSeting::cmdSetTime_Click() {
    deviceWork(
        [this] {
            link().EnsureConnected();
            perFamily(
                [this] { setTimeFK(); },
                [this] { setClock([this] { return link().sbxpc().SetDeviceTime(link().machineNumber()); }); },
                [this] {
                    setClock([this] { return link().fpClock().SetDeviceTime(link().machineNumber()); });
                });
        },
        QStringLiteral("Are You Want to Update Date and Time"));
}

void FrmMachineSeting::setTimeFK() {
    link().disableDevice();
    // The PC time of the write, as the other families take it: the question and a connect-first download
    // before it would leave the terminal's clock behind.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Qt counts Monday 1 to Sunday 7; e.g. Monday 1 % 7 + 1 gives 2, and Sunday 7 % 7 + 1 gives 1.
    const int weekday = d.dayOfWeek() % 7 + 1; // Sunday 1 .. Saturday 7
    setMessage(link().fk().SetDeviceTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                                         weekday) == 1
                   ? QStringLiteral("Set Date & Time Successfully")
                   : QStringLiteral("Error in Setting Date and Time."));
    link().enableDevice();
}

void FrmMachineSeting::CmdClose_Click() {
    // Closes only the shared link this window opened; the FKAttend control ends with the window.
    const DeviceFamily f = link().family();
    if ((f == DeviceFamily::SBXPC || f == DeviceFamily::FP_CLOCK) && link().connected())
        link().DisconnectDevice();
    close();
}
