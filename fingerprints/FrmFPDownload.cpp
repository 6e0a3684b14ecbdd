/*
 * Downloads every enrolled credential from the chosen terminal and lists what arrived. `routineOf`
 * maps the machine type to one of four download paths, and a type it does not know makes the click
 * do nothing. `cmdDownload_Click` asks for confirmation where its path does, sets the list headers
 * for that path, claims the window's device link and connects. It then hands
 * `EnrolledDownload::run` a set of hooks, which turn each entry into a stored `EnrollRow`, add a
 * list row for it, and report messages and cursor changes. Rows are listed as they arrive for
 * FP_CLOCK, and in one batch for the other families.
 */
#include "FrmFPDownload.h"
#include "AppError.h"
#include "EnrollDataTable.h"
#include "EnrolledDownload.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PackedTemplate.h"
#include "WindowParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

using namespace WindowParts;

namespace {

// Selects the download path. None stands for every machine type that `routineOf` does not name,
// and a click on such a type returns at once.
enum class Routine { None, FK, SBXPC, Camera, FPClock };

// Compares the whole type text exactly, case included. Camera and SBXPC later share the SBXPC
// family and differ only in the camera flag passed to `EnrolledDownload::run`.
Routine routineOf(const QString& type) {
    if (type == QLatin1String("K27-K28-K29-K280"))
        return Routine::FK;
    if (type == QLatin1String("Face Terminal"))
        return Routine::SBXPC;
    if (type == QLatin1String("K41-K45 (with Camera)"))
        return Routine::Camera;
    if (type == QLatin1String("Fingerprint Terminal") || type == QLatin1String("R3-MX") ||
        type == QLatin1String("R5-MX"))
        return Routine::FPClock;
    return Routine::None;
}

} // namespace

// Built on the Shared SBXPC instance, not an own one. `Form_Load` runs last, after the layout and
// the click connection exist.
FrmFPDownload::FrmFPDownload(QWidget* parent) : MachineWindow(DeviceLink::SbxpcInstance::Shared, parent) {
    setObjectName(QStringLiteral("FrmFPDownload"));
    setWindowTitle(QStringLiteral("DownLoad Finger Print"));
    resize(twipsToPixels(6285), twipsToPixels(6495));

    lvX = named(new QTreeWidget(this), "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setUniformRowHeights(true);
    cmdDownload = button(this, "cmdDownload", QStringLiteral("Download Enrolled"));

    auto* fields = new QGridLayout;
    int row = 0;
    addMachineRows(fields, row);
    auto* message = new QHBoxLayout;
    message->addWidget(new QLabel(QStringLiteral("Message :"), this));
    message->addWidget(WindowParts::linesBox(lblmessage, WindowParts::kMessageLines), 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {panel->cmdConnect, cmdDownload, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(this, QStringLiteral("Download Finger Print")));
    layout->addLayout(fields);
    layout->addLayout(message);
    layout->addWidget(lvX, 1);
    layout->addLayout(buttons);

    connect(cmdDownload, &QPushButton::clicked, this, &FrmFPDownload::cmdDownload_Click);
    Form_Load();
}

void FrmFPDownload::Form_Load() {
    // These headers show only until the first download, which replaces them with that path's
    // columns.
    setColumns(lvX,
               {QStringLiteral("SNo"), QStringLiteral("Emp Code"), QStringLiteral("Card No."),
                QStringLiteral("Employee Name")},
               {});
    loadMachines();
}

QList<QWidget*> FrmFPDownload::operationWidgets() const {
    return MachineWindow::operationWidgets() << cmdDownload;
}

void FrmFPDownload::cmdDownload_Click() {
    if (m_running)
        return;
    const Routine routine = routineOf(machineType());
    if (routine == Routine::None)
        return;
    // Exactly one of fk, fp and sbxpc is true here, because None has already returned. Camera
    // counts as sbxpc.
    const bool fk = routine == Routine::FK;
    const bool fp = routine == Routine::FPClock;
    const bool sbxpc = routine == Routine::SBXPC || routine == Routine::Camera;

    // FK asks before the list is touched. SBXPC and Camera ask after it has been cleared and
    // re-headed, so a No there leaves an empty list under the new columns. FP_CLOCK asks nothing.
    // The default answer is No.
    if (fk &&
        MsgAsk(QStringLiteral("Are You sure, you want to update the database with the data from Device."),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    lvX->clear();
    if (fk)
        setColumns(lvX,
                   {QStringLiteral("Sl No."), QStringLiteral("Enroll No."), QStringLiteral("Finger/Backup"),
                    QStringLiteral("Priviledge")},
                   {1150, 1500, 1500, 1500});
    else
        setColumns(lvX,
                   {QStringLiteral("Sl No."), QStringLiteral("Enroll No."), QStringLiteral("Finger/Backup"),
                    QStringLiteral("Priviledge"), QStringLiteral("VEMachineNo")},
                   {1150, 1500, 1500, 1000, 500});
    if (sbxpc &&
        MsgAsk(QStringLiteral("Are You Sure you Want to Update the database with Enrolled Data from Device"),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;

    // Declared first, so it outlives the operation, whose end may wait for the database server to enable
    // the terminal: the window stays busy.
    WindowBusy busy(this, m_running, operationWidgets());
    // Built after busy, so it is destroyed first. When another window holds the link, claim shows
    // why and the click returns.
    DeviceLink::Operation operation(link());
    if (!claim(operation))
        return;
    link().EnsureConnected(); // goes on whatever the outcome: the disable then tells
    setMessage(QStringLiteral("Working..."));
    DeviceLink::yieldOnce();

    // Starts without the hourglass. The download turns it on and off through `hooks.waiting`.
    WaitCursor hourglass(false);
    QList<QTreeWidgetItem*> items;
    EnrolledDownload::Hooks hooks;
    hooks.message = [this](const QString& text) { setMessage(text); };
    hooks.waiting = [&](bool on) { hourglass.set(on); };
    // For FP_CLOCK, backup 10 or 11 keeps only the password, and any other backup keeps only a
    // template packed to `kWordsFPClock`. The other families always keep the password and add a
    // template only where `carriesTemplate` accepts the backup, packed to the FK or SBXPC word
    // count. An entry with no words gets no `fpData`.
    hooks.row = [fk, fp](const EnrolledDownload::Entry& e) {
        EnrollRow row;
        row.enrollNumber = e.enrollNumber;
        row.fingerNumber = e.backupNumber;
        row.privilege = e.privilege;
        if (fp) {
            const bool credentialValue = e.backupNumber == 10 || e.backupNumber == 11;
            if (credentialValue)
                row.password = e.password;
            else if (!e.words.isEmpty())
                row.fpData = PackedTemplate::pack(e.words, PackedTemplate::kWordsFPClock);
        } else {
            row.password = e.password;
            if (EnrollDataTable::carriesTemplate(e.backupNumber) && !e.words.isEmpty())
                row.fpData = PackedTemplate::pack(e.words, fk ? PackedTemplate::kWordsFK
                                                              : PackedTemplate::kWordsSBXPC);
        }
        return row;
    };
    // The serial comes from `EnrolledDownload`. FK rows carry four texts to match their headers,
    // while the others add the e-machine number as a fifth.
    hooks.listed = [&](const EnrolledDownload::Entry& e, int serial) {
        QStringList texts{QString::number(serial), QString::number(e.enrollNumber),
                          QString::number(e.backupNumber), QString::number(e.privilege)};
        if (!fk)
            texts << QString::number(e.eMachineNumber);
        items.append(new QTreeWidgetItem(texts));
        // FP_CLOCK lets the window paint after every credential; the others list in one go.
        if (fp)
            lvX->addTopLevelItems(std::exchange(items, {}));
    };
    hooks.noEntries = QStringLiteral(":") + QStringLiteral("0");
    hooks.passedOver = [this](int count) {
        setMessage(QStringLiteral("%1 enrolled entries could not be read from the device.").arg(count));
    };
    const DeviceFamily family =
        fk ? DeviceFamily::FKAttend : (fp ? DeviceFamily::FP_CLOCK : DeviceFamily::SBXPC);
    // Rows gathered before a failure are still listed. The operation is ended before the error box
    // opens, and busy restores the buttons once the method returns.
    try {
        EnrolledDownload::run(link(), family, routine == Routine::Camera, hooks);
        lvX->addTopLevelItems(items);
    } catch (const AppError& err) {
        lvX->addTopLevelItems(items);
        operation.end();
        ShowErrorBox(err, this);
    }
}
