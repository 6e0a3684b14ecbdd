/*
 * Runs the start-up login. The constructor builds the dialog and calls Form_Load, which centres
 * the dialog on the main window and opens the database once, reporting progress through the main
 * window's status bar. CmdLogin_Click checks the typed name and password against mstuser, and
 * LoginDelay slows repeated failures for each name. A password still stored unhashed is rehashed,
 * then the schema and alert steps run and the log window opens. An opening error can be kept in
 * m_notOpened, so each later press of Login repeats it instead of going on to the query.
 */
#include "frmLogin.h"
#include "Database.h"
#include "LoginDelay.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "Module1.h"
#include "OdbcDataSource.h"
#include "PasswordHash.h"
#include "ProgramExit.h"
#include "ProgramSettings.h"
#include "Variables.h"
#include "WindowBusy.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QCoreApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// Chooses between the SQLite spelling and the other engine's spelling of each ALTER statement
// below.
bool isSqlite() {
    return Database::engine() == Database::Engine::SQLite;
}

// Adds a missing column. A probe that fails for another reason changes nothing and stays silent;
// a failing change statement reaches the login's error box.
void addColumnWhenMissing(const QString& table, const QString& column, const QStringList& changes,
                          const QVariantList& updateBinds = {}) {
    bool present = true;
    try {
        present = Database::hasColumn(table, column);
    } catch (const AppError&) {
        return;
    }
    if (present)
        return;
    // The first statement adds the column with no binds, and every later statement receives
    // updateBinds. For example, AddConnectModeColumn's UPDATE gets "Lan". A throw from any
    // statement propagates to the caller.
    for (int i = 0; i < changes.size(); ++i)
        Database::exec(changes[i], i == 0 ? QVariantList{} : updateBinds);
}

} // namespace

// Builds the frameless modal dialog. Form_Load runs last, after adjustSize, so the centring inside
// it uses the dialog's final size.
frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {
    setObjectName("frmLogin");
    setWindowTitle("Login");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    Label1 = new QLabel("User Name ", this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel("Password", this);
    Label2->setObjectName("Label2");
    txtusername = new QLineEdit(this);
    txtusername->setObjectName("txtusername");
    // The filter lets eventFilter catch Enter in the name box; the password box installs the same
    // filter below.
    txtusername->installEventFilter(this);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->installEventFilter(this);
    CmdLogin = new QPushButton("&Login", this);
    CmdLogin->setObjectName("CmdLogin");
    CmdLogin->setAutoDefault(true); // Enter on a focused button presses it
    CmdExit = new QPushButton("E&xit", this);
    CmdExit->setObjectName("CmdExit");
    CmdExit->setAutoDefault(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtusername, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(txtPassword, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CmdLogin);
    buttons->addWidget(CmdExit);
    grid->addLayout(buttons, 2, 0, 1, 2);
    setStyleSheet("frmLogin { border: 1px solid gray; }");

    connect(CmdLogin, &QPushButton::clicked, this, &frmLogin::CmdLogin_Click);
    connect(CmdExit, &QPushButton::clicked, this, &frmLogin::CmdExit_Click);
    adjustSize();
    Form_Load();
}

void frmLogin::Form_Load() {
    // Stays empty when centring or loading the settings throws; the catch uses this to decide
    // whether to keep the error.
    std::optional<ProgramSettings> settings;
    try {
        if (auto* main = frmMainMenu::instance()) {
            const QRect area = main->geometry();
            // Centring example: a dialog 300 wide over a main window at x 100 and 1000 wide lands
            // at x 100 + (1000 - 300) / 2 = 450.
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
        // When the database is already open, a later dialog only recentres; the connection and
        // locale formats are set up once.
        if (Database::isOpen())
            return;
        SetLocaleFormats();
        // While another workstation prepares a shared database, the main window's status bar says so and
        // the windows keep painting; the operator's input waits with the start.
        QStatusBar* status = frmMainMenu::instance() ? frmMainMenu::instance()->StatusBar1 : nullptr;
        // Starts without the hourglass. The callback switches it on for a non-empty notice and off
        // for an empty one.
        WaitCursor hourglass(false);
        const auto waiting = [status, &hourglass](const QString& notice) {
            hourglass.set(!notice.isEmpty());
            // The status bar is touched only when the notice changes, so a notice repeated on
            // every call does not reset the message.
            if (status && status->currentMessage() != notice) {
                if (notice.isEmpty())
                    status->clearMessage();
                else
                    status->showMessage(notice);
            }
            // Excluding user input keeps the windows painting while the operator cannot act before
            // the database is ready.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        settings = ProgramSettings::load();
        // What opening changed in an older database's rows is told once, at this start.
        for (const QString& notice : Database::open(*settings, waiting))
            MsgBox(notice, MsgIcon::Information, ProgramTitle(), this);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        // The error is kept for later presses when the settings never loaded, when they are not
        // for a server, or when Database::refusal objects to them. A server failure with
        // acceptable settings is not kept, so a later press goes on to the query.
        if (!settings || !settings->isPostgres() || !Database::refusal(*settings).isEmpty())
            m_notOpened = e;
    }
}

void frmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to the name box each time the dialog is shown.
    txtusername->setFocus();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the password box moves to the Login button; in the user-name box it does nothing. Neither
    // presses the dialog's default button.
    if ((watched == txtPassword || watched == txtusername) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == txtPassword)
                CmdLogin->setFocus();
            // Only Return and Enter are consumed; every other key reaches the line edits as usual.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Left empty so the dialog stays up; the program ends only through CmdExit_Click.
void frmLogin::reject() {}

void frmLogin::CmdExit_Click() {
    ProgramExit::exitProgram();
}

void frmLogin::CmdLogin_Click() {
    // A remembered opening error is repeated only while the database is still closed.
    if (m_notOpened && !Database::isOpen()) {
        ShowErrorBox(*m_notOpened, this);
        return;
    }
    try {
        const QString name = txtusername->text().trimmed();
        if (name.isEmpty()) {
            MsgBox("Please Enter Login Name", MsgIcon::Information, ProgramTitle(), this);
            txtusername->setFocus();
            return;
        }
        LoginDelay& delay = LoginDelay::instance();
        // The inputs are disabled only for a name with a pending delay; the wait is LoginDelay's
        // and is keyed by the trimmed name.
        if (delay.remainingMs(name) > 0) {
            // Exit stays available while the wait runs.
            const QList<QWidget*> held = {CmdLogin, txtusername, txtPassword};
            for (QWidget* w : held)
                w->setEnabled(false);
            delay.waitBefore(name);
            for (QWidget* w : held)
                w->setEnabled(true);
            // Exit pressed during the wait ends the login here, without querying the user.
            if (ProgramExit::requested())
                return;
        }
        // When several rows share the name, ORDER BY RowId makes the lowest RowId the only one
        // checked.
        Database::Query user =
            Database::exec("SELECT RowId, UserPassword FROM mstuser WHERE Userid = ? ORDER BY RowId", {name});
        if (!user.next()) {
            delay.failed(name);
            MsgBox("This User Does Not Exist !!! Please enter  Correct User", MsgIcon::Information,
                   ProgramTitle(), this);
            txtusername->setFocus();
            return;
        }
        const QVariant stored = user.value(1);
        const QString typed = txtPassword->text().trimmed();
        const QString storedText = stored.toString().trimmed();
        // A NULL stored password never matches, even an empty typed one. Both sides are trimmed
        // first, so surrounding spaces are ignored.
        if (stored.isNull() || !PasswordHash::matches(storedText, typed)) {
            delay.failed(name);
            MsgBox("Invalid Password !!! Please enter  Correct Password", MsgIcon::Information,
                   ProgramTitle(), this);
            txtPassword->clear();
            txtPassword->setFocus();
            return;
        }
        // A stored value that matched but is not a hash is replaced by the hash of the typed text.
        // The RowId key means only the checked row changes.
        if (!PasswordHash::isHash(storedText))
            Database::exec("UPDATE mstuser SET UserPassword = ? WHERE RowId = ?",
                           {PasswordHash::hash(typed), user.value(0)});

        // Failures are recorded for unknown names and wrong passwords. Success is recorded only
        // after the password check and any rehash have passed.
        delay.succeeded(name);
        gUserName = name;
        txtPassword->clear(); // no clear copy of the password outlives the check
        // These steps run in order before accept(). A throw from any of them skips the rest,
        // leaves the dialog open and shows the error over it.
        AddConnectModeColumn();
        CreateDSN(ProgramSettings::load());
        CheckValidityAlert();
        LoadModelFamily();
        AddAuthorityNameColumn();
        accept();
        // The hourglass stays only while the monitor opens, whatever fails.
        WaitCursor wait;
        WindowRegistry::open("frmRealLog");
    } catch (const AppError& e) {
        // Once accept() has hidden the dialog, an error from opening the log window is shown with
        // no parent.
        ShowErrorBox(e, isVisible() ? this : nullptr);
    }
}

void frmLogin::AddConnectModeColumn() {
    // The second statement fills the new column with "Lan" for every existing Machines row.
    addColumnWhenMissing("Machines", "ConnectMode",
                         {isSqlite() ? "ALTER TABLE Machines ADD COLUMN ConnectMode TEXT "
                                       "CHECK (length(ConnectMode) <= 15)"
                                     : "ALTER TABLE Machines ADD COLUMN ConnectMode varchar(15)",
                          "UPDATE Machines SET ConnectMode = ?"},
                         {QStringLiteral("Lan")});
}

void frmLogin::AddAuthorityNameColumn() {
    // No UPDATE follows, because the DEFAULT 'NA' in the ALTER supplies the value for existing
    // rows.
    addColumnWhenMissing("EmpMast", "AuthorityName",
                         {isSqlite() ? "ALTER TABLE EmpMast ADD COLUMN AuthorityName TEXT COLLATE NOCASE "
                                       "DEFAULT 'NA' CHECK (length(AuthorityName) <= 50)"
                                     : "ALTER TABLE EmpMast ADD COLUMN AuthorityName citext DEFAULT 'NA' "
                                       "CHECK (length(AuthorityName) <= 50)"});
}

void frmLogin::CheckValidityAlert() {
    // Matches cards whose ValidTo falls from today to seven days ahead, both ends included; run on
    // the 10th, it matches the 10th through the 17th. Only whether a row exists matters: one is
    // enough to start Timer1, whose timeouts recolour the main window's alert label.
    const QDate today = QDate::currentDate();
    Database::Query q =
        Database::exec("SELECT CardNo FROM EmpMast WHERE ValidTo >= ? AND ValidTo <= ? ORDER BY ValidTo",
                       {today, today.addDays(7)});
    if (q.next())
        if (auto* main = frmMainMenu::instance())
            main->Timer1->start();
}
