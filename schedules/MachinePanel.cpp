/*
 * Builds the machine pane and keeps it in step with its DeviceLink, which reports messages into
 * lblMessage and state changes into the Connect caption and lblSerial. loadMachines lists
 * MachineNo from the Machines table and picks the first. pick has the link select the machine,
 * then copies its record into the read-only boxes and, when the connect options exist, checks the
 * option that matches the stored mode. toggle gates Connect on the machine type and hands the
 * chosen mode to the link before toggling.
 */
#include "MachinePanel.h"
#include "Database.h"
#include "Methods.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

MachinePanel::MachinePanel(DeviceLink::SbxpcInstance sbxpc, bool connectOptions, QWidget* parent)
    : QWidget(parent), m_link(sbxpc, connectOptions) {
    setObjectName(QStringLiteral("MachinePanel"));
    cbomachine = new QComboBox(this);
    cbomachine->setObjectName(QStringLiteral("cbomachine"));
    // Every field box is read-only because it only displays the picked machine's record.
    const auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        return e;
    };
    txtIP = box("txtIP");
    txtPort = box("txtPort");
    txtpassword = box("txtpassword");
    txtpassword->setEchoMode(QLineEdit::Password);
    txtmctype = box("txtmctype");
    txtcomportno = box("txtcomportno");
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblSerial = new QLabel(this);
    lblSerial->setObjectName(QStringLiteral("lblSerial"));
    lblSerial->hide();
    cmdConnect = new QPushButton(QStringLiteral("Connect"), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));

    auto* grid = new QGridLayout(this);
    // Labels go in column 0 and widgets in column 1, row by row; the option row and lblSerial
    // follow below them.
    const QList<std::pair<QString, QWidget*>> fields{
        {"Machine No :", cbomachine}, {"IP Address :", txtIP},       {"Port No :", txtPort},
        {"Password :", txtpassword},  {"Machine Type :", txtmctype}, {"Com Port No :", txtcomportno},
        {"Message :", lblMessage}};
    int r = 0;
    for (const auto& [text, w] : fields) {
        grid->addWidget(new QLabel(text, this), r, 0);
        grid->addWidget(w, r++, 1);
    }
    if (connectOptions) {
        const auto option = [this](const char* name, const QString& caption) {
            auto* o = new QRadioButton(caption, this);
            o->setObjectName(QLatin1String(name));
            return o;
        };
        optNetconncet = option("optNetconncet", QStringLiteral("NetConnect"));
        OptP2S = option("OptP2S", QStringLiteral("P2S Connect"));
        chkusb = option("chkusb", QStringLiteral("USB Connect"));
        optCom = option("optCom", QStringLiteral("ComConnect"));
        optCom->hide();
        // optCom is hidden but checked, so before pick checks a visible option the group is not
        // empty and toggle chooses the Com mode.
        optCom->setChecked(true);
        auto* row = new QHBoxLayout;
        for (QRadioButton* o : {optNetconncet, OptP2S, chkusb, optCom})
            row->addWidget(o);
        grid->addLayout(row, r++, 0, 1, 2);
    }
    grid->addWidget(lblSerial, r, 1);

    // Both callbacks are set after every widget exists, because they write to lblMessage,
    // cmdConnect and lblSerial.
    m_link.setMessageSink([this](const QString& t) { setMessage(t); });
    m_link.setStateChanged([this] { showLinkState(); });
    connect(cbomachine, &QComboBox::activated, this, [this] { pick(); });
}

void MachinePanel::setMessage(const QString& text) {
    lblMessage->setText(text);
}

void MachinePanel::showLinkState() {
    const bool on = m_link.connectedFlag();
    cmdConnect->setText(on ? QStringLiteral("DisConnect") : QStringLiteral("Connect"));
    // On disconnect only the caption changes; lblSerial keeps its last text.
    if (on)
        lblSerial->setText(m_link.serial());
}

void MachinePanel::loadMachines() {
    lblMessage->clear();
    cbomachine->clear();
    try {
        QSqlQuery q = Database::exec(QStringLiteral("select MachineNo from Machines order by MachineNo"));
        while (q.next())
            cbomachine->addItem(q.value(0).toString());
    } catch (const AppError& e) {
        ShowErrorBox(e, window());
        return;
    }
    // With no registered machine nothing is picked, and the field boxes keep their previous texts.
    if (cbomachine->count() > 0) {
        cbomachine->setCurrentIndex(0);
        pick();
    }
}

void MachinePanel::pick() {
    try {
        // When PickMachine returns false, the boxes and options stay as they were.
        if (!m_link.PickMachine(cbomachine->currentText()))
            return;
    } catch (const AppError& e) {
        ShowErrorBox(e, window());
        return;
    }
    const MachineRow& row = m_link.machine();
    txtIP->setText(row.ipAddress);
    txtPort->setText(row.portNo);
    txtpassword->setText(row.password);
    txtmctype->setText(row.machineType);
    txtcomportno->setText(QString::number(row.comPort));
    if (optNetconncet) {
        // Any mode other than USB or P2S, Com included, is shown as NetConnect.
        switch (m_link.connectMode()) {
        case ConnectMode::USB:
            chkusb->setChecked(true);
            break;
        case ConnectMode::P2S:
            OptP2S->setChecked(true);
            break;
        default:
            optNetconncet->setChecked(true);
            break;
        }
    }
    m_link.adoptShared();
}

DeviceLink::Outcome MachinePanel::toggle(const QStringList& acceptedTypes) {
    // The type is trimmed before comparing, so padding in the stored type does not block Connect.
    // A type outside the list returns Nothing.
    if (!acceptedTypes.contains(txtmctype->text().trimmed()))
        return DeviceLink::Outcome::Nothing;
    if (optNetconncet) {
        ConnectMode mode = ConnectMode::None;
        if (chkusb->isChecked())
            mode = ConnectMode::USB;
        else if (optNetconncet->isChecked())
            mode = ConnectMode::NetConnect;
        else if (OptP2S->isChecked())
            mode = ConnectMode::P2S;
        else if (optCom->isChecked())
            mode = ConnectMode::Com;
        // The mode is read from the options on each click, so changing the option after the pick
        // takes effect at the next Connect.
        m_link.setConnectMode(mode);
    }
    return m_link.Toggle();
}

void MachinePanel::adoptShared() {
    m_link.adoptShared();
}
