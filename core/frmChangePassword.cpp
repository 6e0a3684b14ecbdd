/*
 * Builds the change-password window for the user named in gUserName and replaces that user's
 * stored password hash. Save stays disabled until a key reaches the new-password box, which the
 * event filter watches; the Exit button then reads Cancel, and its handler branches on that
 * caption to either clear the new entries or close. Save checks the old password against the
 * stored hash and the two new entries against each other, then writes a new hash to the row it
 * read.
 */
#include "frmChangePassword.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PasswordHash.h"
#include "Variables.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Title of the check messages; the success message uses its own title.
const QString kCheckTitle = QStringLiteral("Tevmo - Change Password");

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit* passwordBox(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(25);
    return e;
}

} // namespace

frmChangePassword::frmChangePassword(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Change Password");
    Label2 = label(this, "Label2", "Change Password");
    Label2->setAlignment(Qt::AlignCenter);
    QFont headingFont = Label2->font();
    headingFont.setBold(true);
    Label2->setFont(headingFont);
    Label5 = label(this, "Label5", "Change Password");
    lbluseri = label(this, "lbluseri", "User Id :");
    lblUserName = label(this, "lblUserName", QString());
    Label1 = label(this, "Label1", "Old Password ");
    txtOldPassword = passwordBox(this, "txtOldPassword");
    Label3 = label(this, "Label3", "New Password");
    txtNewPassword = passwordBox(this, "txtNewPassword");
    // Only the new-password box is filtered; typing in the old or verify box leaves Save disabled.
    txtNewPassword->installEventFilter(this);
    Label4 = label(this, "Label4", "Verify Password");
    txtVerifyPassword = passwordBox(this, "txtVerifyPassword");
    CmdSave = new QPushButton("&Save", this);
    CmdSave->setObjectName("CmdSave");
    CmdSave->setAutoDefault(false);
    CmdExit = new QPushButton("&Exit", this);
    CmdExit->setObjectName("CmdExit");
    CmdExit->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(lbluseri, 0, 0);
    grid->addWidget(lblUserName, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(txtOldPassword, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(txtNewPassword, 2, 1);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(txtVerifyPassword, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CmdSave);
    buttons->addWidget(CmdExit);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addWidget(Label5);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(CmdSave, &QPushButton::clicked, this, &frmChangePassword::CmdSave_Click);
    connect(CmdExit, &QPushButton::clicked, this, &frmChangePassword::CmdExit_Click);
    Form_Load();
}

void frmChangePassword::Form_Load() {
    // Save starts disabled and Exit closes; the first key in the new-password box changes both.
    lblUserName->setText(gUserName);
    CmdSave->setEnabled(false);
    CmdExit->setEnabled(true);
}

bool frmChangePassword::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtNewPassword && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys that carry text and Backspace count as edits; arrow and function keys, which carry
        // no text, do not.
        if (!key->text().isEmpty() || key->key() == Qt::Key_Backspace)
            txtNewPassword_KeyPress();
    }
    // The event is never consumed, so the box still receives the key.
    return QWidget::eventFilter(watched, event);
}

void frmChangePassword::txtNewPassword_KeyPress() {
    CmdSave->setEnabled(true);
    CmdExit->setText("&Cancel");
    CmdExit->setEnabled(true);
}

void frmChangePassword::CmdExit_Click() {
    // The caption is the state: it reads &Cancel only after a key in the new-password box.
    if (CmdExit->text() != "&Cancel") {
        close();
        return;
    }
    // Cancel clears only the new entries and leaves the old password typed; the caption becomes
    // &Close, which closes on the next press just as &Exit does.
    txtNewPassword->clear();
    txtVerifyPassword->clear();
    CmdSave->setEnabled(false);
    CmdExit->setText("&Close");
    CmdExit->setEnabled(true);
    CmdExit->setFocus();
}

void frmChangePassword::CmdSave_Click() {
    try {
        Database::Query user = Database::exec(
            "SELECT RowId, UserPassword FROM mstuser WHERE Userid=? ORDER BY RowId", {gUserName});
        // The login's row: the first one of the user's name.
        if (!user.next())
            throw AppError("The user " + gUserName + " was not found; the password was not changed.",
                           AppError::StatementFailed, "mstuser");
        // The RowId is kept so the update below touches this one row even when others share the
        // name.
        const QVariant rowId = user.value(0);
        const QVariant stored = user.value(1);
        // A null stored password never matches, so that user cannot change the password here.
        if (stored.isNull() || !PasswordHash::matches(stored.toString().trimmed(), txtOldPassword->text())) {
            MsgBox("Invalid Old Password.", MsgIcon::Information, kCheckTitle, this);
            return;
        }
        // The entries are compared untrimmed, but the trimmed verify entry is what gets stored:
        // "abc " typed in both boxes stores the hash of "abc".
        if (txtVerifyPassword->text() != txtNewPassword->text()) {
            MsgBox("New password and Verify Password are not same.", MsgIcon::Information, kCheckTitle, this);
            return;
        }
        const QString password = txtVerifyPassword->text().trimmed();
        // A new password of blanks only is refused after trimming.
        if (password.isEmpty()) {
            MsgBox("New password can not be blank.", MsgIcon::Information, kCheckTitle, this);
            txtNewPassword->setFocus();
            return;
        }
        // Only the hash is written, never the typed text.
        Database::Query q = Database::exec("UPDATE mstuser SET UserPassword=? WHERE RowId=?",
                                           {PasswordHash::hash(password), rowId});
        // Zero rows means the row went between the read and the update.
        if (q.numRowsAffected() < 1)
            throw AppError("The user " + gUserName + " was not found; the password was not changed.",
                           AppError::StatementFailed, "mstuser");
        MsgBox("Password SucssesFully Changed.", MsgIcon::None, "TevmoPOS", this);
        close();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}
