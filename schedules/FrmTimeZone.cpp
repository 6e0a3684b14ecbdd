/*
 * Builds the K27-K28-K29-K280 time-zone editor on ZoneEditorWindow and adds a hidden machine pane.
 * Option2 shows the pane and disables the edit frame, and Option1 reverses both. Each button
 * handler starts with a WindowBusy on m_running, so a click that arrives while another operation
 * yields to the event loop does nothing. Cmdtransfer reads zones 1 to 50 into a map and replaces
 * the stored table only when all fifty reads succeed.
 */
#include "FrmTimeZone.h"
#include "DeviceLink.h"
#include "FkZones.h"
#include "MachinePanel.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PeriodRows.h"
#include "WindowBusy.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// This is the only machine type Connect accepts here; any other type makes toggle return without
// touching the link.
const QStringList kFamily{QStringLiteral("K27-K28-K29-K280")};
}

FrmTimeZone::FrmTimeZone(QWidget* parent)
    : ZoneEditorWindow(TimeZoneTable(), QStringLiteral("Time Zone Creation"),
                       QStringLiteral("Select Time Zone (1~50)"), parent) {
    setObjectName(QStringLiteral("FrmTimeZone"));
    // The base constructor leaves Option2 disabled, and this window has a download path, so it
    // turns Option2 on.
    Option2->setEnabled(true);
    // The box stays hidden. Cmdtransfer writes each zone number into it before reading, and
    // FkZoneIo reads the number from it and writes it back.
    txtPassTimeID = new QLineEdit(QStringLiteral("1"), fraEdit);
    txtPassTimeID->setObjectName(QStringLiteral("txtPassTimeID"));
    txtPassTimeID->hide();

    m_pane = new QGroupBox(this);
    m_pane->setObjectName(QStringLiteral("fraMachine"));
    panel = new MachinePanel({.adoptSharedOnPick = true}, m_pane);
    cbomachine = panel->cbomachine;
    lblMessage = panel->lblMessage;
    cmdConnect = panel->cmdConnect;
    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, m_pane);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    Cmdtransfer = button("Cmdtransfer", QStringLiteral("DownLoad TimeZone"));
    cmdDelete = button("cmdDelete", QStringLiteral("Delete Database TZ "));
    CmdClose = button("CmdClose", QStringLiteral("&Exit"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdConnect, Cmdtransfer, cmdDelete, CmdClose})
        buttons->addWidget(b);
    auto* pane = new QVBoxLayout(m_pane);
    pane->addWidget(panel);
    pane->addLayout(buttons);
    rootLayout()->addWidget(m_pane);
    // The pane starts hidden to match Option1, which the base constructor checks.
    m_pane->hide();

    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });
    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(Cmdtransfer, &QPushButton::clicked, this, [this] { Cmdtransfer_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { CmdDelete_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdClose_Click(); });
    // Fills the machine list and, when any machine is registered, picks the first so that its
    // fields show.
    panel->loadMachines();
}

QList<QWidget*> FrmTimeZone::operationWidgets() const {
    // These are the widgets WindowBusy disables during work; fraEdit is included so the zone rows
    // cannot be edited mid-download.
    return {Option1, Option2, cbomachine, cmdConnect, Cmdtransfer, cmdDelete, CmdClose, fraEdit};
}

void FrmTimeZone::Option1_Click() {
    m_pane->hide();
    fraEdit->setEnabled(true);
}

void FrmTimeZone::Option2_Click() {
    m_pane->show();
    fraEdit->setEnabled(false);
}

void FrmTimeZone::cmdConnect_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    panel->toggle(kFamily);
}

bool FrmTimeZone::ReadTimeZone(QList<PeriodRow>* read) {
    return FkZoneIo{panel->link(), txtPassTimeID, rows, lblTimeMessage, m_buffer}.ReadTimeZone(read);
}

void FrmTimeZone::Cmdtransfer_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    // No is passed as the default answer, so the download runs only when Yes is chosen explicitly.
    if (MsgAsk(QStringLiteral(
                   "Are you sure you want to Download Time Zone From Machine?\nYour Previous Database "
                   "Time Zone Is Updated by Mechine Time Zone!"),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    // When the claim fails, the download stops before any zone is read.
    DeviceLink::Operation op(panel->link());
    if (!MachinePanel::claim(op, lblMessage))
        return;
    WaitCursor cursor;
    // The stored zones are replaced only once every zone has been read.
    QMap<int, QList<PeriodRow>> zones;
    for (int zone = 1; zone <= 50; ++zone) {
        txtPassTimeID->setText(QString::number(zone));
        QList<PeriodRow> read;
        // A read that succeeds still counts as a failure when a stop was requested, so the
        // download aborts without touching the stored zones.
        const bool ok = ReadTimeZone(&read) && !DeviceLink::stopRequested();
        DeviceLink::yieldOnce();
        // The operation is ended and the cursor restored before the box appears, so the link is
        // not held while the user reads the message.
        if (!ok) {
            op.end();
            cursor.restore();
            MsgBox(QStringLiteral("Communication Failed!"), MsgIcon::Information, ProgramTitle(), this);
            return;
        }
        zones.insert(zone, read);
    }
    // The link is released before the database write, so a database error cannot keep the
    // operation open.
    op.end();
    try {
        ReplaceAllZones(TimeZoneTable(), zones);
    } catch (const AppError& e) {
        cursor.restore();
        ShowErrorBox(e, this);
        return;
    }
    cursor.restore();
    MsgBox(QStringLiteral("Time Zone Download SucessFully!"), MsgIcon::Information, ProgramTitle(), this);
}

void FrmTimeZone::CmdDelete_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    if (MsgAsk(QStringLiteral("Are you sure you want to delete All Time Zone From Database?"),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    try {
        DeleteAllZones(TimeZoneTable());
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    MsgBox(QStringLiteral("Record Deleted Successfully"), MsgIcon::Information, ProgramTitle(), this);
}

void FrmTimeZone::CmdClose_Click() {
    closeWindow();
}
