/*
 * Holds what the device windows share: the machine pane, one message label, the Connect toggle and
 * Exit, all on the pane's device link. Choosing a machine records its trimmed type and calls the
 * virtual `machineChosen`. `servesConnect` limits Connect to three families, and subclasses can
 * narrow it further. An operation sets `m_running` through a busy guard, then must pass claim
 * before using the link.
 */
#include "MachineWindow.h"
#include "AppError.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace WindowParts;

// The pane's fields are read-only, and its own message line is replaced by lblmessage, so pane and
// window write to one label.
MachineWindow::MachineWindow(DeviceLink::SbxpcInstance sbxpc, QWidget* parent) : QWidget(parent) {
    panel = new MachinePanel({.sbxpc = sbxpc, .ownMessageLine = false}, this);
    for (QLineEdit* box : panel->boxes())
        box->setEnabled(false);
    panel->hideField(panel->txtcomportno);
    lblmessage = messageLabel(this, "lblmessage", QStringLiteral("Message :"));
    panel->setMessageLine(lblmessage);
    CmdClose = button(this, "CmdClose", QStringLiteral("Exit"));

    // The link's connect action and the Connect button both run `cmdConnect_Click`, so its checks
    // apply however a connect is asked for.
    link().setConnectAction([this] { cmdConnect_Click(); });
    connect(panel, &MachinePanel::picked, this, [this] {
        m_machineType = link().machine().machineType.trimmed();
        machineChosen(link().machine());
    });
    connect(panel->cmdConnect, &QPushButton::clicked, this, &MachineWindow::cmdConnect_Click);
    connect(CmdClose, &QPushButton::clicked, this, &MachineWindow::CmdClose_Click);
}

void MachineWindow::addMachineRows(QGridLayout* grid, int& row) {
    grid->addWidget(panel, row++, 0, 1, 2);
}

void MachineWindow::loadMachines() {
    panel->loadMachines();
}

bool MachineWindow::servesConnect() const {
    const DeviceFamily f = FamilyOfMachineType(m_machineType);
    return f == DeviceFamily::FKAttend || f == DeviceFamily::SBXPC || f == DeviceFamily::FP_CLOCK;
}

// While an operation runs, a connect goes through only when the link is busy, which is what lets
// an operation connect for itself.
void MachineWindow::cmdConnect_Click() {
    if (!servesConnect())
        return;
    // The operation that connects first already holds the link; a click of its own must not run meanwhile.
    if (m_running && !link().busy())
        return;
    panel->toggle();
}

void MachineWindow::CmdClose_Click() {
    if (m_running)
        return;
    // This window's SBXPC or FKAttend link ends with it; the program's FP_CLOCK link stays open.
    if (link().connected() && link().family() != DeviceFamily::FP_CLOCK)
        link().DisconnectDevice();
    close();
}

QList<QWidget*> MachineWindow::operationWidgets() const {
    return {panel->cbomachine, panel->cmdConnect, CmdClose};
}

// A claimed operation converts to true. Otherwise its refusal is shown, and the caller must return
// without using the link.
bool MachineWindow::claim(DeviceLink::Operation& operation) {
    if (operation)
        return true;
    MsgBox(operation.refusal(), MsgIcon::Exclamation, ProgramTitle(), this);
    return false;
}

void MachineWindow::setMessage(const QString& text) {
    lblmessage->setText(text);
}
