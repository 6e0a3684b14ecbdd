/*
 * Reads a face terminal's whole time-zone table into m_block on connect, lets the operator edit
 * one entry at a time in memory, and writes the full table back with Transfer. Each entry is five
 * consecutive qint32 values in m_block (start hour, start minute, end hour, end minute, mode),
 * shown one per row in lstTzone. Picking a row loads the time pickers, and cmdUpdate stores them
 * back. m_readFrom links the two device calls: cmdConnect_Click sets it only after a successful
 * read, and cmdWrite_Click refuses unless it names the machine linked now. Both device calls run
 * under WindowBusy and a claimed DeviceLink::Operation, between disableDevice and enableDevice.
 */
#include "frmTimezoneUpload_V71.h"
#include "DeviceLink.h"
#include "MachinePanel.h"
#include "MessageSeam.h"
#include "OCOM.h"
#include "SBXPC.h"
#include "WindowBusy.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

frmTimezoneUpload_V71::frmTimezoneUpload_V71(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmTimezoneUpload_V71"));
    setWindowTitle(QStringLiteral("Upload Time Zone."));
    // Sets the Qt object name and hands the widget back, so each control is created, named and
    // assigned in one expression.
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    lblHeading = named(new QLabel(QStringLiteral("Upload Time Zone."), this), "lblHeading");
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);
    // The machine list, message label and connect button belong to MachinePanel; the window keeps
    // its own pointers to them for the handlers below.
    panel = new MachinePanel({.adoptSharedOnPick = true}, this);
    cbomachine = panel->cbomachine;
    lblMessage = panel->lblMessage;
    cmdConnect = panel->cmdConnect;
    const auto button = [&](const char* name, const QString& caption) {
        return named(new QPushButton(caption, this), name);
    };
    cmdselect = button("cmdselect", QStringLiteral("Select All")); // no action
    cmdWrite = button("cmdWrite", QStringLiteral("Transfer"));
    cmdDownload = button("cmdDownload", QStringLiteral("Download"));
    cmdDownload->setEnabled(false);
    CmdUpload = button("CmdUpload", QStringLiteral("Upload"));
    CmdUpload->setEnabled(false);
    CmdClose = button("CmdClose", QStringLiteral("&Exit"));
    dtpStart = named(new QTimeEdit(this), "dtpStart");
    dtpEnd = named(new QTimeEdit(this), "dtpEnd");
    for (QTimeEdit* t : {dtpStart, dtpEnd})
        t->setDisplayFormat(QStringLiteral("HH:mm"));
    cmdUpdate = button("cmdUpdate", QStringLiteral("Update Time"));
    lblTimeMessage = named(new QLabel(QStringLiteral("Message"), this), "lblTimeMessage");
    lblTimeMessage->setFrameShape(QFrame::Box);
    lblTimeMessage->setAlignment(Qt::AlignCenter);
    lstTzone = named(new QListWidget(this), "lstTzone");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdConnect, cmdselect, cmdWrite, cmdDownload, CmdUpload, CmdClose})
        buttons->addWidget(b);
    auto* times = new QHBoxLayout;
    times->addWidget(new QLabel(QStringLiteral("Start :"), this));
    times->addWidget(dtpStart);
    times->addWidget(new QLabel(QStringLiteral("End :"), this));
    times->addWidget(dtpEnd);
    times->addWidget(cmdUpdate);
    times->addWidget(lblTimeMessage, 1);
    auto* root = new QVBoxLayout(this);
    root->addWidget(lblHeading);
    root->addWidget(panel);
    root->addLayout(buttons);
    root->addLayout(times);
    root->addWidget(lstTzone, 1);
    resize(760, 640);

    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(cmdWrite, &QPushButton::clicked, this, [this] { cmdWrite_Click(); });
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdClose_Click(); });
    // Uses currentRowChanged rather than a click signal, so a selection moved by keyboard or by
    // setCurrentRow also loads the pickers.
    connect(lstTzone, &QListWidget::currentRowChanged, this, [this] { lstTzone_Click(); });
    Form_Load();
}

// The controls passed to WindowBusy for a device call. Besides the device buttons, the list holds
// cmdUpdate and lstTzone, the editors of m_block.
QList<QWidget*> frmTimezoneUpload_V71::operationWidgets() const {
    return {cbomachine, cmdConnect, cmdWrite, CmdClose, cmdUpdate, lstTzone};
}

void frmTimezoneUpload_V71::Form_Load() {
    panel->loadMachines();
    ResetTimeZoneBlock(m_block);
    ShowTimeZoneBlock();
}

void frmTimezoneUpload_V71::ShowTimeZoneBlock() {
    // Blocks currentRowChanged while the list is rebuilt, so clearing and refilling does not run
    // lstTzone_Click on rows that are about to vanish. The row is left unselected.
    const QSignalBlocker quiet(lstTzone);
    lstTzone->clear();
    for (int e = 0; e < kBlockEntries; ++e)
        lstTzone->addItem(TimeZoneBlockLine(m_block, e));
    lstTzone->setCurrentRow(-1);
}

void frmTimezoneUpload_V71::lstTzone_Click() {
    const int e = lstTzone->currentRow();
    if (e < 0 || e >= kBlockEntries)
        return;
    // Entry e starts at index 5*e; entry 2, for example, is m_block[10..14].
    const qint32* v = &m_block[5 * e];
    // Values from the machine that are no time of day leave the pickers as they were.
    const QTime start(v[0], v[1]);
    const QTime end(v[2], v[3]);
    if (start.isValid())
        dtpStart->setTime(start);
    if (end.isValid())
        dtpEnd->setTime(end);
    // Only the first kBlockModeEntries entries carry a mode. Any other row resets m_verifyMode to
    // 5, and cmdUpdate_Click writes 0 for such rows instead.
    m_verifyMode = e < kBlockModeEntries ? v[4] : 5;
}

void frmTimezoneUpload_V71::cmdUpdate_Click() {
    const int e = lstTzone->currentRow();
    if (e < 0 || e >= kBlockEntries)
        return;
    qint32* v = &m_block[5 * e];
    v[0] = dtpStart->time().hour();
    v[1] = dtpStart->time().minute();
    v[2] = dtpEnd->time().hour();
    v[3] = dtpEnd->time().minute();
    // The mode kept is the one loaded when this row was picked; rows past kBlockModeEntries always
    // get 0.
    v[4] = e < kBlockModeEntries ? m_verifyMode : 0;
    ShowTimeZoneBlock();
    // Reselecting the row after the rebuild emits currentRowChanged from -1, so lstTzone_Click
    // reloads the pickers from the entry just stored.
    lstTzone->setCurrentRow(e);
}

void frmTimezoneUpload_V71::cmdConnect_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    DeviceLink& link = panel->link();
    DeviceLink::Operation op(link);
    if (!MachinePanel::claim(op, lblMessage))
        return;
    // Cleared before toggling, so a disconnect or a failed read leaves no machine that Transfer
    // would accept.
    m_readFrom.reset();
    panel->toggle({QStringLiteral("Face Terminal")});
    // toggle may have just closed the link or failed to open it; either way there is nothing to
    // read.
    if (!link.connectedFlag())
        return;
    DeviceLink::yieldOnce();
    if (!link.disableDevice()) {
        lblMessage->setText(link.notConnectedText(QStringLiteral("No Device")));
        return;
    }
    // Read into a copy: a failed read leaves the table as it was.
    TimeZoneBlock read = m_block;
    if (link.sbxpc().GetTimeZoneBlock(link.machineNumber(), 3, read)) {
        m_block = read;
        m_readFrom = link.machineNumber();
        ShowTimeZoneBlock();
        lblMessage->setText(QStringLiteral("connect successful!"));
    } else {
        link.lastErrorCode();
        lblMessage->setText(QStringLiteral("TimeZone Read Fail!!"));
    }
    // Reached after both outcomes of the read, so the machine is enabled again whenever
    // disableDevice succeeded.
    link.enableDevice();
}

void frmTimezoneUpload_V71::cmdWrite_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    DeviceLink& link = panel->link();
    // The table goes whole over all 400 entries: only one read from the machine linked now may go back,
    // never the load-time defaults or another machine's table.
    if (!m_readFrom || !link.connected() || *m_readFrom != link.machineNumber()) {
        lblMessage->setText(QStringLiteral("Connect to read the machine's time zones before Transfer"));
        return;
    }
    if (MsgAsk(QStringLiteral("Are you sure you want to Upload Time Zone ?"), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;
    DeviceLink::Operation op(link);
    if (!MachinePanel::claim(op, lblMessage))
        return;
    lblMessage->setText(QStringLiteral("Waiting..."));
    DeviceLink::yieldOnce();
    if (!link.disableDevice()) {
        lblMessage->setText(link.notConnectedText(QStringLiteral("No Device")));
        return;
    }
    // The outcome goes to lblTimeMessage, while link failures before this point go to lblMessage.
    if (link.sbxpc().SetTimeZoneBlock(link.machineNumber(), 3, m_block))
        lblTimeMessage->setText(QStringLiteral("Success!"));
    else
        lblTimeMessage->setText(LastErrorText(link.lastErrorCode()));
    link.enableDevice();
}

void frmTimezoneUpload_V71::CmdClose_Click() {
    close();
}
