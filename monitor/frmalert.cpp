/*
 * Lists the cards that CardValidity reports as expiring as of today, lets the operator pick a
 * company whose mail account sends the alerts, and mails each ticked employee. Choosing a company
 * loads its sender, password and signature into the mail panel and into m_password and
 * m_signature. Send Mail walks the ticked rows and builds an AlertMail::Message from each row's
 * columns. Each message is sent on a worker thread while a nested event loop keeps the window
 * painting. WindowBusy holds m_sending and disables the operation widgets for the whole run, and
 * each result is appended to the status box while the progress bar and the count label advance.
 */
#include "frmalert.h"
#include "CardValidity.h"
#include "ColumnFit.h"
#include "DateFormats.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "ProgramSettings.h"
#include "WindowBusy.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

namespace {

// Turns a query value into list text. A null value gives empty text, and a date or date-time type
// goes through DateFormats::dateText. Text that begins with an ISO date, such as YYYY-MM-DD
// followed by a time, is shown as that date. Anything else is shown as its plain text.
QString cell(const QVariant& v) {
    if (v.isNull())
        return {};
    const int type = v.metaType().id();
    if (type == QMetaType::QDate || type == QMetaType::QDateTime)
        return DateFormats::dateText(v.toDate());
    // SQLite gives dates back as ISO text.
    const QDate iso = QDate::fromString(v.toString().left(10), Qt::ISODate);
    // The length and the dash at index 4 keep short texts and texts without a dash, such as plain
    // numbers, from being read as dates.
    if (iso.isValid() && v.toString().size() >= 10 && v.toString().at(4) == QLatin1Char('-'))
        return DateFormats::dateText(iso);
    return v.toString();
}

// A password box shows this many stars whatever the password's length.
const QString kMasked = QStringLiteral("********");

} // namespace

// Builds the layout, wires the signals, and then loads the list and the companies, so the window
// is filled before it is first shown.
frmalert::frmalert(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Alert Info"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Sets the object name and returns the same pointer, so a widget can be created and named in
    // one expression.
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto* outer = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("User Access Validity Alert"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    outer->addWidget(heading);

    // The list's eleven columns take the window's whole width, their texts wrapped where that is too narrow;
    // the mail panel lies below it, in one row.
    lvempenrolldel = named(new QTreeWidget(this), "lvempenrolldel");
    lvempenrolldel->setRootIsDecorated(false);
    lvempenrolldel->setHeaderLabels({"SNo", "Card No.", "Employee Name", "Contact", "ValidFrom", "ValidTo",
                                     "Group", "TZ1", "TZ2", "TZ3", "Email"});
    ColumnFit::apply(lvempenrolldel);
    ColumnFit::wrapWhenNarrow(lvempenrolldel); // long names and addresses on a small screen or a large font
    outer->addWidget(lvempenrolldel, 1);

    auto* panel = new QHBoxLayout;
    auto* company = new QGroupBox(QStringLiteral("Select Company"), this);
    auto* companyLayout = new QGridLayout(company);
    cboCategory = named(new QComboBox(company), "cboCategory");
    txtServer = named(new QComboBox(company), "txtServer");
    txtServer->setEditable(true);
    // The presets come from the program settings, and the box is editable so any other server can
    // be typed in. Index 0 is selected first, which matches the port's initial 25.
    txtServer->addItems(ProgramSettings::current().mailServers);
    txtServer->setCurrentIndex(0);
    // The port cannot be typed; only txtServer_Click changes it, according to the chosen preset.
    txtport = named(new QLineEdit(QStringLiteral("25"), company), "txtport");
    txtport->setReadOnly(true);
    companyLayout->addWidget(new QLabel(QStringLiteral("Company"), company), 0, 0);
    companyLayout->addWidget(cboCategory, 0, 1);
    companyLayout->addWidget(new QLabel(QStringLiteral("SMTP Server"), company), 1, 0);
    companyLayout->addWidget(txtServer, 1, 1);
    companyLayout->addWidget(new QLabel(QStringLiteral("Port"), company), 2, 0);
    companyLayout->addWidget(txtport, 2, 1);
    panel->addWidget(company, 1, Qt::AlignTop);

    auto* mail = new QGroupBox(QStringLiteral("Mail Info"), this);
    auto* mailLayout = new QGridLayout(mail);
    // Each mail field is a read-only line edit with its label in column 0 of the given grid row.
    const auto readOnly = [&](const char* name, const QString& label, int row) {
        auto* e = named(new QLineEdit(mail), name);
        e->setReadOnly(true);
        mailLayout->addWidget(new QLabel(label, mail), row, 0);
        mailLayout->addWidget(e, row, 1);
        return e;
    };
    txtFrom = readOnly("txtFrom", QStringLiteral("Email From"), 0);
    txtPass = readOnly("txtPass", QStringLiteral("Password"), 1);
    // The box shows kMasked rather than the stored password. The real value lives only in
    // m_password.
    txtPass->setEchoMode(QLineEdit::Password);
    txtTo = readOnly("txtTo", QStringLiteral("Email To"), 2);
    txtSubject = readOnly("txtSubject", QStringLiteral("Subject"), 3);
    panel->addWidget(mail, 1, Qt::AlignTop);

    auto* sending = new QVBoxLayout;
    Label1 = named(new QLabel(QStringLiteral("Message"), this), "Label1");
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    // The bar ends up idle with the range 0..1 and no value; CmdSendMail_Click sets the real range
    // before sending.
    prgBarEmp = named(new QProgressBar(this), "prgBarEmp");
    prgBarEmp->setRange(0, 0);
    prgBarEmp->setValue(0);
    prgBarEmp->setRange(0, 1);
    prgBarEmp->reset();
    lblcount = named(new QLabel(QStringLiteral("0/0"), this), "lblcount");
    sending->addWidget(Label1);
    sending->addWidget(prgBarEmp);
    sending->addWidget(lblcount);
    auto* status = new QGroupBox(QStringLiteral("Mail Status"), this);
    auto* statusLayout = new QVBoxLayout(status);
    txtResult = named(new QPlainTextEdit(status), "txtResult");
    txtResult->setReadOnly(true);
    // The status lines scroll in the row's height, so the list keeps the window's height.
    txtResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    txtResult->setMinimumHeight(4 * txtResult->fontMetrics().lineSpacing());
    statusLayout->addWidget(txtResult);
    sending->addWidget(status, 1);
    panel->addLayout(sending, 1);
    outer->addLayout(panel);

    auto* buttons = new QHBoxLayout;
    cmdselect = named(new QPushButton(QStringLiteral("Select All"), this), "cmdselect");
    CmdSendMail = named(new QPushButton(QStringLiteral("Send Mail"), this), "CmdSendMail");
    CmdClear = named(new QPushButton(QStringLiteral("Clear Mail Status"), this), "CmdClear");
    CmdClose = named(new QPushButton(QStringLiteral("&Exit"), this), "CmdClose");
    for (QPushButton* b : {cmdselect, CmdSendMail, CmdClear, CmdClose})
        buttons->addWidget(b);
    outer->addLayout(buttons);
    resize(900, 560);

    // textEdited fires only on the operator's typing and not on setText, so the masking stars
    // never become the password.
    connect(txtPass, &QLineEdit::textEdited, this, [this](const QString& typed) { m_password = typed; });
    // activated fires only on the operator's choice; fillcombowithCode calls cboCategory_Click
    // itself after filling the box.
    connect(cboCategory, &QComboBox::activated, this, [this] { cboCategory_Click(); });
    // The signal passes the chosen item's index as the preset. Indexes beyond the first three
    // leave the port unchanged.
    connect(txtServer, &QComboBox::activated, this, &frmalert::txtServer_Click);
    connect(cmdselect, &QPushButton::clicked, this, &frmalert::cmdselect_Click);
    connect(CmdClear, &QPushButton::clicked, this, &frmalert::CmdClear_Click);
    connect(CmdSendMail, &QPushButton::clicked, this, &frmalert::CmdSendMail_Click);
    connect(CmdClose, &QPushButton::clicked, this, &QWidget::close);

    Form_Load();
}

// If the list fails to load, the company box is not filled; either failure is reported in an error
// box.
void frmalert::Form_Load() {
    try {
        FillAlertList();
        fillcombowithCode();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

// Rebuilds the list from scratch and numbers the rows from 1. Column 0 holds both the number and
// the tick box. Rows whose ValidTo, read back from its shown text, is today get a bold red number.
void frmalert::FillAlertList() {
    lvempenrolldel->clear();
    const QDate today = QDate::currentDate();
    const QList<CardValidity::AlertRow> rows = CardValidity::ExpiringCards(today);
    int n = 0;
    for (const CardValidity::AlertRow& r : rows) {
        auto* item = new QTreeWidgetItem(lvempenrolldel);
        item->setText(0, QString::number(++n));
        // These fill columns 1 to 10 in header order, from Card No. to Email.
        const QStringList texts{r.cardNo,        r.empName,       cell(r.contactNo), cell(r.validFrom),
                                cell(r.validTo), cell(r.groupNo), cell(r.tz1),       cell(r.tz2),
                                cell(r.tz3),     cell(r.email)};
        for (int c = 0; c < texts.size(); ++c)
            item->setText(c + 1, texts[c]);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        if (DateFormats::parseDate(cell(r.validTo)) == today) {
            item->setForeground(0, QColor(255, 0, 0));
            QFont f = item->font(0);
            f.setBold(true);
            item->setFont(0, f);
        }
    }
}

// Each item carries its company id as data. When at least one company exists, the first is
// selected and its account is loaded. When none exist, the mail fields keep whatever they held.
void frmalert::fillcombowithCode() {
    cboCategory->clear();
    for (const CardValidity::Company& c : CardValidity::Companies())
        cboCategory->addItem(c.caption, c.id);
    if (cboCategory->count() > 0) {
        cboCategory->setCurrentIndex(0);
        cboCategory_Click();
    }
}

void frmalert::cboCategory_Click() {
    // The id travels with the item, so an id holding "-" still finds its office.
    const QString id = cboCategory->currentData().toString();
    // Everything of the previous company is cleared first, so an empty box or a failed lookup
    // leaves no stale sender, password or signature.
    txtFrom->clear();
    txtPass->clear();
    txtPass->setReadOnly(true);
    m_password.clear();
    m_signature = {};
    if (cboCategory->currentIndex() < 0)
        return;
    try {
        const CardValidity::MailAccount a = CardValidity::AccountOf(id);
        txtFrom->setText(a.sender);
        m_password = a.password;
        // An empty password shows an empty box, so the operator can see that none is stored.
        txtPass->setText(m_password.isEmpty() ? QString() : kMasked);
        m_signature = {a.company, a.phone, a.address, a.webSite};
        // With a password problem, the box becomes editable, and what the operator types replaces
        // m_password through textEdited.
        if (!a.passwordProblem.isEmpty()) {
            // The operator types it for these mails; storing it again is the office window's work.
            txtPass->setReadOnly(false);
            MsgBox(a.passwordProblem + QStringLiteral("\r\nType the mail password in the Password box."),
                   MsgIcon::Exclamation, ProgramTitle(), this);
            txtPass->setFocus();
        }
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void frmalert::txtServer_Click(int preset) {
    if (preset == 1)
        txtport->setText(QStringLiteral("465"));
    else if (preset == 0 || preset == 2)
        txtport->setText(QStringLiteral("25"));
}

void frmalert::SetAllChecks(bool flag) {
    for (int i = 0; i < lvempenrolldel->topLevelItemCount(); ++i)
        lvempenrolldel->topLevelItem(i)->setCheckState(0, flag ? Qt::Checked : Qt::Unchecked);
}

// Toggles by the button's caption, which ticking single rows does not change. Selecting sets the
// count label to 0 of all rows, and unselecting sets it to 0/0.
void frmalert::cmdselect_Click() {
    if (cmdselect->text() == QLatin1String("Select All")) {
        cmdselect->setText(QStringLiteral("Unselect All"));
        SetAllChecks(true);
        lblcount->setText(QStringLiteral("0/") + QString::number(lvempenrolldel->topLevelItemCount()));
    } else {
        cmdselect->setText(QStringLiteral("Select All"));
        SetAllChecks(false);
        lblcount->setText(QStringLiteral("0/0"));
    }
}

void frmalert::CmdClear_Click() {
    txtResult->clear();
}

// Besides counting the ticked rows, this resets the count label to 0 of that count.
int frmalert::CountTickedRows() {
    int ticked = 0;
    for (int i = 0; i < lvempenrolldel->topLevelItemCount(); ++i)
        if (lvempenrolldel->topLevelItem(i)->checkState(0) == Qt::Checked)
            ++ticked;
    lblcount->setText(QStringLiteral("0/") + QString::number(ticked));
    return ticked;
}

// WindowBusy disables these while mails are sent, so the list, the account and the buttons cannot
// change in the middle of a run.
QList<QWidget*> frmalert::operationWidgets() const {
    return {cmdselect, CmdSendMail, CmdClear, CmdClose, cboCategory, txtServer, lvempenrolldel};
}

void frmalert::CmdSendMail_Click() {
    // SendMail's nested event loop can deliver another click on Send Mail; this guard keeps a
    // second run from starting inside the first.
    if (m_sending)
        return;
    const int ticked = CountTickedRows();
    int sent = 0, failed = 0;
    // The maximum is at least 1, because a 0..0 range would turn the bar into a busy indicator
    // when nothing is ticked.
    prgBarEmp->setRange(0, qMax(ticked, 1));
    prgBarEmp->setValue(0);
    txtResult->clear();
    // The checks come after the bar and the status box are reset, so a refused send still clears
    // the previous run's status.
    if (txtFrom->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Email From Can't be Blank!"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    if (txtServer->currentText().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("SMTP Server Can't be Blank!"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    if (m_password.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Password Can't be Blank!"), MsgIcon::None, ProgramTitle(), this);
        return;
    }
    const QString sender = txtFrom->text();
    const QString server = txtServer->currentText();
    const QString port = txtport->text();
    {
        // A mail on its way finishes (or times out) before the window goes.
        WindowBusy busy(this, m_sending, operationWidgets());
        WaitCursor hourglass;
        const int entries = lvempenrolldel->topLevelItemCount();
        for (int i = 0; i < entries; ++i) {
            QTreeWidgetItem* item = lvempenrolldel->topLevelItem(i);
            if (item->checkState(0) != Qt::Checked)
                continue;
            // Columns 1 to 5 and column 10 fill the Employee fields in order: card, name, contact,
            // valid from, valid to and email.
            AlertMail::Employee e{item->text(1).trimmed(), item->text(2).trimmed(), item->text(3).trimmed(),
                                  item->text(4).trimmed(), item->text(5).trimmed(), item->text(10).trimmed()};
            txtSubject->setText(AlertMail::Subject(e.card));
            txtTo->setText(e.email);
            AlertMail::Message m{sender,
                                 m_password,
                                 server,
                                 port,
                                 e.email,
                                 AlertMail::Subject(e.card),
                                 AlertMail::AlertMailBody(e, m_signature)};
            // sent counts attempts, failures included, so the closing message reports sent minus
            // failed. For example, 5 ticked rows with 2 failures give "Mails sent: 3, failed: 2".
            ++sent;
            if (!SendMail(e.card, m))
                ++failed;
            prgBarEmp->setValue(sent);
            lblcount->setText(QString::number(sent) + QLatin1Char('/') + QString::number(ticked));
        }
    }
    MsgBox(failed == 0 ? QStringLiteral("Message Send!!!")
                       : QStringLiteral("Mails sent: %1, failed: %2").arg(sent - failed).arg(failed),
           failed == 0 ? MsgIcon::None : MsgIcon::Exclamation, ProgramTitle(), this);
}

// Starts the send on a worker thread and runs a nested event loop, polled every 10 ms, until the
// worker is done. The worker is then joined, and one status line is appended with the card and
// SUCESS or ERROR.
bool frmalert::SendMail(const QString& card, const AlertMail::Message& message) {
    Label1->setText(QStringLiteral("Please Wait...."));
    // The mail goes out on a worker thread; the window keeps painting and serving events meanwhile.
    std::atomic<bool> done = false;
    AlertMail::Outcome outcome;
    std::thread worker([&] {
        outcome = AlertMail::Send(message);
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    // The timer starts before done is checked, so a send that finishes between the check and exec
    // still quits the loop on the next tick.
    poll.start(10);
    if (!done)
        loop.exec();
    // The worker captures these locals by reference; joining before they go out of scope, and
    // before outcome is read, keeps them alive and the reads ordered after the worker's writes.
    worker.join();
    QString line =
        card + QStringLiteral("   ") + (outcome.sent ? QStringLiteral("SUCESS") : QStringLiteral("ERROR"));
    // The error text is added only for a failed send that reported one.
    if (!outcome.sent && !outcome.error.isEmpty())
        line += QStringLiteral(" (") + outcome.error + QLatin1Char(')');
    txtResult->moveCursor(QTextCursor::End);
    txtResult->insertPlainText(line + QStringLiteral("\r\n"));
    Label1->setText(outcome.sent ? QStringLiteral("Message Send Sucessfull....")
                                 : QStringLiteral("Message Send - Error Occured...."));
    return outcome.sent;
}
