/*
 * Builds and runs the machine pane of a device window. The constructor makes read-only fields,
 * lays them out either as captioned rows (Form) or as headings over a row of fields (Row), and can
 * add connect-mode radio buttons and a message box. It then routes the link's messages and state
 * changes back into the pane. loadMachines fills the machine list from Machines, starts the
 * proof-key work and picks the first machine. pick has the link select that machine, copies its
 * row into the fields and emits picked. toggle first claims an operation on the link, then
 * connects or disconnects.
 */
#include "MachinePanel.h"
#include "Database.h"
#include "MachineKeys.h"
#include "Methods.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

MachinePanel::MachinePanel(const Options& options, QWidget* parent)
    : QWidget(parent), m_link(options.sbxpc, options.connectOptions),
      m_adoptOnPick(options.adoptSharedOnPick) {
    setObjectName(QStringLiteral("MachinePanel"));
    cbomachine = new QComboBox(this);
    cbomachine->setObjectName(QStringLiteral("cbomachine"));
    // Every machine field is read-only: its text comes only from pick, never from the user.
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
    // Without its own line the pane has no message target until setMessageLine, so setMessage
    // drops the link's messages.
    if (options.ownMessageLine) {
        lblMessage = WindowParts::messageLabel(this, "lblMessage", QString());
        m_messageLine = lblMessage;
    }
    lblSerial = new QLabel(this);
    lblSerial->setObjectName(QStringLiteral("lblSerial"));
    lblSerial->hide();
    cmdConnect = new QPushButton(QStringLiteral("Connect"), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdConnect->setAutoDefault(false);

    const bool form = options.arrangement == Arrangement::Form;
    QList<std::pair<QString, QWidget*>> fields;
    if (form)
        fields = {{"Machine No :", cbomachine},  {"IP Address :", txtIP},
                  {"Port No :", txtPort},        {"Password :", txtpassword},
                  {"Machine Type :", txtmctype}, {"Com Port No :", txtcomportno}};
    else
        fields = {{"Machine No", cbomachine}, {"IP", txtIP},
                  {"Port No", txtPort},       {"Machine Type", txtmctype},
                  {"Com Port", txtcomportno}, {"Password", txtpassword}};
    QWidget* messageBox =
        lblMessage ? WindowParts::linesBox(lblMessage, WindowParts::kMessageLines) : nullptr;
    // Form adds the message box as one more captioned row; Row puts it below the fields across all
    // columns instead.
    if (messageBox && form)
        fields.append({"Message :", messageBox});

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    int r = 0;
    int c = 0;
    // Form: each pair takes its own row, caption in column 0 and field in column 1, so six fields
    // leave r at 6. Row: captions go in row 0 and fields in row 1, one column each, so six fields
    // leave c at 6.
    for (const auto& [text, w] : fields) {
        auto* caption = new QLabel(text, this);
        // This map is what lets captionOf and hideField find the label that belongs to a field.
        m_captions.insert(w, caption);
        if (form) {
            grid->addWidget(caption, r, 0);
            grid->addWidget(w, r++, 1);
        } else {
            grid->addWidget(caption, 0, c);
            grid->addWidget(w, 1, c++);
        }
    }
    // Row fills only grid rows 0 and 1, so the next parts start at row 2.
    if (!form)
        r = 2;
    if (options.connectOptions) {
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
        // The hidden Com option starts checked, so chosenConnectMode gives Com until a pick shows
        // the stored mode.
        optCom->setChecked(true);
        auto* row = new QHBoxLayout;
        for (QRadioButton* o : {optNetconncet, OptP2S, chkusb, optCom})
            row->addWidget(o);
        row->addStretch(1);
        // The options row spans both Form columns, or every Row column.
        grid->addLayout(row, r++, 0, 1, form ? 2 : c);
    }
    if (messageBox && !form)
        grid->addWidget(messageBox, r++, 0, 1, c);
    // The serial label stays hidden here; showLinkState only sets its text.
    grid->addWidget(lblSerial, r, form ? 1 : 0);

    m_link.setMessageSink([this](const QString& t) { setMessage(t); });
    m_link.setStateChanged([this] { showLinkState(); });
    m_link.setWindowPart(this);
    // activated fires only on a user's choice, not on setCurrentIndex, which is why loadMachines
    // calls pick itself.
    connect(cbomachine, &QComboBox::activated, this, [this] { pick(); });
}

QList<QLineEdit*> MachinePanel::boxes() const {
    return {txtIP, txtPort, txtpassword, txtmctype, txtcomportno};
}

void MachinePanel::hideField(QWidget* field) {
    field->hide();
    if (QLabel* caption = captionOf(field))
        caption->hide();
}

void MachinePanel::setMessageLine(QLabel* line) {
    m_messageLine = line;
}

void MachinePanel::setMessage(const QString& text) {
    if (m_messageLine)
        m_messageLine->setText(text);
}

void MachinePanel::showLinkState() {
    const bool on = m_link.connectedFlag();
    cmdConnect->setText(on ? QStringLiteral("DisConnect") : QStringLiteral("Connect"));
    // The serial is updated only while connected, so after a disconnect the label keeps the last
    // serial.
    if (on)
        lblSerial->setText(m_link.serial());
}

void MachinePanel::loadMachines() {
    if (lblMessage)
        lblMessage->clear();
    cbomachine->clear();
    try {
        Database::Query q =
            Database::exec(QStringLiteral("select MachineNo from Machines order by MachineNo"));
        while (q.next())
            cbomachine->addItem(q.value(0).toString());
        KeepMachineRows();
    } catch (const AppError& e) {
        ShowErrorBox(e, window());
    }
    // The keys of the machines offered are taken from the register, or made in the background from now,
    // several at once: a connect seldom waits for one.
    MachineKeys::prepare();
    // Picks the first machine only when the list is not empty; with no machines the fields keep
    // their old text.
    if (cbomachine->count() > 0) {
        cbomachine->setCurrentIndex(0);
        pick();
    }
}

bool MachinePanel::pick() {
    try {
        // Another machine closes a link open to the previous one first.
        if (!m_link.PickMachine(cbomachine->currentText()))
            return false;
    } catch (const AppError& e) {
        // The error goes to the pick-error line when one is set, otherwise to an error box. In
        // either case the fields still show the previous machine.
        if (m_pickErrorLine)
            m_pickErrorLine->setText(e.description);
        else
            ShowErrorBox(e, window());
        return false;
    }
    const MachineRow& row = m_link.machine();
    txtIP->setText(row.ipAddress);
    txtPort->setText(row.portNo);
    txtpassword->setText(row.password);
    txtmctype->setText(row.machineType);
    txtcomportno->setText(QString::number(row.comPort));
    // optNetconncet exists only when the options were built, so a window without them never shows
    // a mode.
    if (optNetconncet)
        showConnectMode(m_link.connectMode());
    if (m_adoptOnPick)
        m_link.adoptShared();
    emit picked();
    return true;
}

void MachinePanel::showConnectMode(ConnectMode mode) {
    // The stored mode is always one of the three shown options; exclusive or not, exactly one ends checked.
    QRadioButton* chosen = mode == ConnectMode::USB   ? chkusb
                           : mode == ConnectMode::P2S ? OptP2S
                                                      : optNetconncet;
    for (QRadioButton* o : {optNetconncet, OptP2S, chkusb, optCom})
        if (o != chosen)
            o->setChecked(false);
    chosen->setChecked(true);
}

ConnectMode MachinePanel::chosenConnectMode() const {
    // Checked in this order. None comes back only if no option is checked.
    if (chkusb->isChecked())
        return ConnectMode::USB;
    if (optNetconncet->isChecked())
        return ConnectMode::NetConnect;
    if (OptP2S->isChecked())
        return ConnectMode::P2S;
    if (optCom->isChecked())
        return ConnectMode::Com;
    return ConnectMode::None;
}

DeviceLink::Outcome MachinePanel::toggle() {
    // A shared link serves one window's operation at a time: no Connect or DisConnect under another's.
    // Neither disables the terminal: they need no database.
    DeviceLink::Operation op(m_link, MachineTurn::Kind::KeepsEnabled);
    // op stays in scope across the Toggle call below, so the claim spans the whole connect or
    // disconnect.
    if (!claim(op, m_messageLine))
        return DeviceLink::Outcome::Nothing;
    if (optNetconncet)
        m_link.setConnectMode(chosenConnectMode());
    return m_link.Toggle();
}

DeviceLink::Outcome MachinePanel::toggle(const QStringList& acceptedTypes) {
    // Exact, case-sensitive match after trimming: a type of " FK " matches "FK", but "fk" does
    // not.
    if (!acceptedTypes.contains(txtmctype->text().trimmed()))
        return DeviceLink::Outcome::Nothing;
    return toggle();
}

void MachinePanel::adoptShared() {
    m_link.adoptShared();
}

bool MachinePanel::claim(const DeviceLink::Operation& op, QLabel* line) {
    // A machine that this workstation's own former session holds is no other workstation's.
    if (!op && line)
        line->setText(op.databaseUnreachable()   ? QStringLiteral("Database cannot be reached")
                      : op.heldByFormerSession() ? op.refusal()
                      : op.heldElsewhere()       ? QStringLiteral("Device is busy on another workstation")
                                                 : QStringLiteral("Device is busy in another window"));
    return bool(op);
}

void MachinePanel::toggleUnlessBusy(const QStringList& acceptedTypes, QLabel* line) {
    DeviceLink::Operation op(m_link, MachineTurn::Kind::KeepsEnabled);
    if (claim(op, line))
        toggle(acceptedTypes);
}
