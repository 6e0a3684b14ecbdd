#include "MachineWindow.h"
#include "AppError.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowParts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace WindowParts;

MachineWindow::MachineWindow(DeviceLink::SbxpcInstance sbxpc, QWidget* parent)
    : QWidget(parent), m_link(sbxpc, false) {
    cbomachine = named(new QComboBox(this), "cbomachine");
    cbomachine->setEditable(false); // only registered machines can be chosen
    txtIP = shownField(this, "txtIP");
    txtPort = shownField(this, "txtPort");
    txtpassword = shownField(this, "txtpassword");
    txtpassword->setEchoMode(QLineEdit::Password);
    txtmctype = shownField(this, "txtmctype");
    lblmessage = messageLabel(this, "lblmessage", QStringLiteral("Message :"));
    lblSerial = named(new QLabel(this), "lblSerial");
    lblSerial->setVisible(false);
    cmdConnect = button(this, "cmdConnect", QStringLiteral("Connect"));
    CmdClose = button(this, "CmdClose", QStringLiteral("Exit"));

    m_link.setMessageSink([this](const QString& text) { setMessage(text); });
    m_link.setStateChanged([this] { showConnectState(); });
    m_link.setConnectAction([this] { cmdConnect_Click(); });

    connect(cbomachine, qOverload<int>(&QComboBox::activated), this, &MachineWindow::cbomachine_Click);
    connect(cmdConnect, &QPushButton::clicked, this, &MachineWindow::cmdConnect_Click);
    connect(CmdClose, &QPushButton::clicked, this, &MachineWindow::CmdClose_Click);
}

void MachineWindow::addMachineRows(QGridLayout* grid, int& row) {
    auto add = [&](const QString& caption, QWidget* w) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(w, row++, 1);
    };
    add(QStringLiteral("Machine No :"), cbomachine);
    add(QStringLiteral("Machine Type :"), txtmctype);
    add(QStringLiteral("Password :"), txtpassword);
    add(QStringLiteral("Port No :"), txtPort);
    add(QStringLiteral("IP Address :"), txtIP);
}

void MachineWindow::loadMachines() {
    try {
        QSqlQuery q = Database::exec(QStringLiteral("select MachineNo from Machines order by MachineNo"));
        cbomachine->clear();
        while (q.next())
            cbomachine->addItem(q.value(0).toString());
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
    if (cbomachine->count() > 0) {
        cbomachine->setCurrentIndex(0);
        cbomachine_Click();
    }
}

void MachineWindow::cbomachine_Click() {
    if (m_running)
        return;
    const QString number = cbomachine->currentText().trimmed();
    if (number.isEmpty())
        return;
    try {
        // A link open to the machine shown before is closed first.
        if (!m_link.PickMachine(number))
            return;
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    const MachineRow& row = m_link.machine();
    txtIP->setText(row.ipAddress);
    txtPort->setText(row.portNo);
    txtpassword->setText(row.password);
    txtmctype->setText(row.machineType);
    m_machineType = row.machineType.trimmed();
    machineChosen(row);
    showConnectState();
}

bool MachineWindow::servesConnect() const {
    const DeviceFamily f = FamilyOfMachineType(m_machineType);
    return f == DeviceFamily::FKAttend || f == DeviceFamily::SBXPC || f == DeviceFamily::FP_CLOCK;
}

void MachineWindow::cmdConnect_Click() {
    if (!servesConnect())
        return;
    // The operation that connects first already holds the link; a click of its own must not run meanwhile.
    if (m_running && !m_link.busy())
        return;
    m_link.Toggle();
    showConnectState();
}

void MachineWindow::CmdClose_Click() {
    if (m_running)
        return;
    // This window's SBXPC or FKAttend link ends with it; the program's FP_CLOCK link stays open.
    if (m_link.connected() && m_link.family() != DeviceFamily::FP_CLOCK)
        m_link.DisconnectDevice();
    close();
}

void MachineWindow::closeEvent(QCloseEvent* event) {
    if (m_running) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

QList<QWidget*> MachineWindow::operationWidgets() const {
    return {cbomachine, cmdConnect, CmdClose};
}

bool MachineWindow::claim(DeviceLink::Operation& operation) {
    if (operation)
        return true;
    MsgBox(
        QStringLiteral("Another window is working with this machine. Please try again when it has finished."),
        MsgIcon::Exclamation, ProgramTitle(), this);
    return false;
}

void MachineWindow::setMessage(const QString& text) {
    lblmessage->setText(text);
}

void MachineWindow::showConnectState() {
    cmdConnect->setText(m_link.connectedFlag() ? QStringLiteral("DisConnect") : QStringLiteral("Connect"));
    lblSerial->setText(m_link.serial());
}
