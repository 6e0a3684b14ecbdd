/*
 * Reads the enable status of every user from a face terminal, lists it, and appends it to a text
 * report in the data folder. The radio buttons pick a filter, and `Cmdtransfer_Click` routes by
 * machine type; only Face Terminal reaches `ReadUserStatus`. That method claims this window's own
 * SBXPC link, connects if needed and disables the terminal. It then walks `ReadAllUserID` and
 * `GetAllUserID`, passing each record through `UserStatusFile`'s filter, row and line helpers. The
 * terminal is enabled and the operation ended before any closing message box.
 */
#include "frmEnableDisableStatus.h"
#include "AppError.h"
#include "AppendFile.h"
#include "DataSettings.h"
#include "HeldFileWait.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "OwnerOnly.h"
#include "SBXPC.h"
#include "UserStatusFile.h"
#include "WindowParts.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace WindowParts;

namespace {

const QString kFK = QStringLiteral("K27-K28-K29-K280");
const QString kFace = QStringLiteral("Face Terminal");

} // namespace

// Unlike the template windows it builds its own SBXPC instance, and it shows the COM port field
// that the base pane hides.
frmEnableDisableStatus::frmEnableDisableStatus(QWidget* parent)
    : MachineWindow(DeviceLink::SbxpcInstance::Own, parent) {
    setObjectName(QStringLiteral("frmEnableDisableStatus"));
    setWindowTitle(QStringLiteral("User Enable Disable Status"));
    resize(560, 560);

    Label2 = named(heading(this, QStringLiteral("User Enable Disable Status")), "Label2");
    txtcomportno = shownField(this, "txtcomportno");
    lblfoldername = named(new QLabel(this), "lblfoldername");
    lblfoldername->setFrameShape(QFrame::Box);
    optAll = named(new QRadioButton(QStringLiteral("All"), this), "optAll");
    optEnable = named(new QRadioButton(QStringLiteral("Enable"), this), "optEnable");
    optDisable = named(new QRadioButton(QStringLiteral("Disable"), this), "optDisable");
    lblMessage = lblmessage;
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lvX = named(new QTreeWidget(this), "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setUniformRowHeights(true);
    Cmdtransfer = button(this, "Cmdtransfer", QStringLiteral("Download"));
    CmdClose->setText(QStringLiteral("&Exit"));

    auto* fields = new QGridLayout;
    int row = 0;
    addMachineRows(fields, row);
    fields->addWidget(new QLabel(QStringLiteral("Com Port No :"), this), row, 0);
    fields->addWidget(txtcomportno, row++, 1);
    fields->addWidget(new QLabel(QStringLiteral("Data Path :"), this), row, 0);
    fields->addWidget(lblfoldername, row++, 1);
    auto* options = new QHBoxLayout;
    for (QRadioButton* o : {optAll, optEnable, optDisable})
        options->addWidget(o);
    fields->addLayout(options, row++, 1);
    auto* message = new QHBoxLayout;
    message->addWidget(new QLabel(QStringLiteral("Message :"), this));
    message->addWidget(WindowParts::linesBox(lblMessage, WindowParts::kMessageLines), 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {panel->cmdConnect, Cmdtransfer, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addLayout(fields);
    layout->addLayout(message);
    layout->addWidget(lvX, 1);
    layout->addLayout(buttons);

    connect(Cmdtransfer, &QPushButton::clicked, this, &frmEnableDisableStatus::Cmdtransfer_Click);
    Form_Load();
}

void frmEnableDisableStatus::Form_Load() {
    optAll->setChecked(true);
    try {
        // A path error is shown but loading goes on, leaving the folder blank, which
        // `Cmdtransfer_Click` then refuses.
        lblfoldername->setText(QDir::toNativeSeparators(::getpath().folder));
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
    loadMachines();
    resetList();
    lblMessage->clear();
}

void frmEnableDisableStatus::resetList() {
    lvX->clear();
    setColumns(lvX,
               {QStringLiteral("Sl No."), QStringLiteral("Card No."), QStringLiteral("Machine No"),
                QStringLiteral("FP Backup"), QStringLiteral("Privilege"), QStringLiteral("Enable")},
               {1150, 1500, 1400, 1300, 1300, 1300});
}

// Narrower than the base rule: only these two exact types connect.
bool frmEnableDisableStatus::servesConnect() const {
    return machineType() == kFK || machineType() == kFace;
}

void frmEnableDisableStatus::machineChosen(const MachineRow& row) {
    txtcomportno->setText(QString::number(row.comPort));
    // Clamped to 0..32767 to fit `qint16`. It becomes the zero-pad width of the card number, so a
    // width of 5 shows 42 as 00042.
    m_dataLength = qint16(qBound(0, row.dataLength, 32767));
}

QList<QWidget*> frmEnableDisableStatus::operationWidgets() const {
    return MachineWindow::operationWidgets() << Cmdtransfer << optAll << optEnable << optDisable;
}

// FK only shows a notice. Any type other than FK and Face Terminal does nothing.
void frmEnableDisableStatus::Cmdtransfer_Click() {
    if (m_running)
        return;
    if (lblfoldername->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please Select Folder"), MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    if (machineType() == kFK) {
        MsgBox(QStringLiteral("Working!!!"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    if (machineType() == kFace)
        ReadUserStatus();
}

void frmEnableDisableStatus::ReadUserStatus() {
    // Declared first, so it outlives the operation, whose end may wait for the database server to enable
    // the terminal: the window stays busy.
    WindowBusy busy(this, m_running, operationWidgets());
    const HeldFileWait held([this] { return lblMessage->text(); },
                            [this](const QString& text) { lblMessage->setText(text); });
    DeviceLink::Operation operation(link());
    if (!claim(operation))
        return;
    // `m_running` is already set, so this connect goes through only because `cmdConnect_Click`
    // allows it while the link is busy with this claimed operation.
    if (!link().connected())
        cmdConnect_Click();
    if (!link().connected()) {
        operation.end();
        MsgBox(link().notConnectedText(), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    resetList();
    const UserStatusFile::Filter filter = optAll->isChecked()      ? UserStatusFile::Filter::All
                                          : optEnable->isChecked() ? UserStatusFile::Filter::Enabled
                                                                   : UserStatusFile::Filter::Disabled;
    const qint32 m = link().machineNumber();
    const QString folder = QDir::fromNativeSeparators(lblfoldername->text());
    try {
        EnsureFolder(folder);
    } catch (const AppError& e) {
        operation.end();
        MsgBox(e.description, MsgIcon::Exclamation, ProgramTitle(), this);
        return;
    }
    // Named now but opened only when the first record passes the filter, so a run that lists
    // nobody creates no file.
    AppendFile file(QDir(folder).filePath(UserStatusFile::fileName(QDateTime::currentDateTime(), m, filter)));
    setMessage(QStringLiteral("Working..."));
    DeviceLink::yieldOnce();

    SBXPC& sb = link().sbxpc();
    // On these two early returns the list is already cleared and no file has been opened. The
    // operation is left to go out of scope.
    if (!link().disableDevice()) {
        setMessage(link().notConnectedText(QStringLiteral("No Device")));
        return;
    }
    if (!sb.ReadAllUserID(m)) {
        setMessage(QString::number(link().lastErrorCode()));
        link().enableDevice();
        return;
    }
    setMessage(QStringLiteral("ReadAllUserID OK"));
    // Only listed users take a number; records the filter drops do not.
    qint32 running = 1;
    QList<QTreeWidgetItem*> items;
    QString writeError;
    UserStatusFile::Record r;
    while (!DeviceLink::stopRequested() &&
           sb.GetAllUserID(m, r.enrollNumber, r.eMachineNumber, r.backupNumber, r.privilege, r.enabled)) {
        if (!UserStatusFile::passes(filter, r.enabled))
            continue;
        const QStringList fields = UserStatusFile::fields(running, r, m_dataLength);
        items.append(new QTreeWidgetItem(fields));
        ++running;
        // A file of the same name is extended, never replaced; a line the disk stops is taken back whole.
        if (!file.isOpen() && !file.open(OwnerOnly::filePermissions())) {
            writeError = file.errorString();
            break;
        }
        if (!file.write(UserStatusFile::line(fields))) {
            writeError = file.errorString();
            break;
        }
    }
    // A loop that ended with no write error and no stop, while the link is not at end of data,
    // counts as a failed read. Its code is taken before `enableDevice` runs.
    const bool failedRead = writeError.isEmpty() && !DeviceLink::stopRequested() && !link().endOfData();
    const int code = failedRead ? link().lastErrorCode() : 0;
    // The file is closed, the rows listed, the terminal enabled and the operation ended before any
    // box. A stop then returns silently, keeping the partial list and file.
    file.close();
    lvX->addTopLevelItems(items);
    link().enableDevice();
    operation.end();
    if (DeviceLink::stopRequested())
        return;
    if (!writeError.isEmpty()) {
        MsgBox(QStringLiteral("The status file %1 could not be written: %2")
                   .arg(QDir::toNativeSeparators(file.fileName()), writeError),
               MsgIcon::Critical, ProgramTitle(), this);
        return;
    }
    if (failedRead) {
        setMessage(QString::number(code));
        MsgBox(QStringLiteral(
                   "Data Download Failed. The user list of the machine could not be read to its end."),
               MsgIcon::Critical, ProgramTitle(), this);
        return;
    }
    MsgBox(QStringLiteral("Data Download Successfully"), MsgIcon::Information, ProgramTitle(), this);
}
