/*
 * Drives the change-password window on both engines: refused entries with the message, title and
 * icon each shows, a stored hash that the next change must match, Cancel resetting the form, and a
 * user deleted under an open window. The fixture logs in as admin and adds a second operator, so
 * each test can prove that only the logged-in user's row changes.
 */
#include "Database.h"
#include "PasswordHash.h"
#include "Variables.h"
#include "WindowDriver.h"
#include "frmChangePassword.h"

#include <QLabel>

class ChangePasswordTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        // As after a login of the delivered user.
        gUserName = "admin";
        // Stored as the hash of its own name, so a check after the change shows this row
        // untouched.
        Database::exec("INSERT INTO mstuser (Userid, UserPassword) VALUES (?, ?)",
                       {"other", PasswordHash::hash("other")});
    }
    frmChangePassword* openWindow() { return site().open<frmChangePassword>("frmChangePassword"); }
    // The new password is typed with key clicks so the window sees the keystrokes that start
    // editing and enable Save; the other two fields are only set.
    void enter(frmChangePassword* w, const QString& oldPw, const QString& newPw, const QString& verify) {
        w->txtOldPassword->setText(oldPw);
        w->txtNewPassword->clear();
        QTest::keyClicks(w->txtNewPassword, newPw);
        w->txtVerifyPassword->setText(verify);
    }
    QString storedFor(const QString& user) {
        return Database::scalar("SELECT UserPassword FROM mstuser WHERE Userid = ?", {user}).toString();
    }
};

TEST_P(ChangePasswordTest, ChecksThenStoresHashAndAllowsASecondChange) {
    frmChangePassword* w = openWindow();
    ScriptedMessages& m = site().messages;
    EXPECT_EQ(w->lblUserName->text(), "admin");
    EXPECT_FALSE(w->CmdSave->isEnabled());

    // The old password is compared exactly, so "admin " with a trailing space is refused; verify
    // must match with case; a new password of spaces counts as blank.
    const struct {
        const char* oldPw;
        const char* newPw;
        const char* verify;
        const char* message;
    } refused[] = {
        {"wrong", "a", "a", "Invalid Old Password."},
        {"admin ", "a", "a", "Invalid Old Password."},
        {"admin", "a", "A", "New password and Verify Password are not same."},
        {"admin", "  ", "  ", "New password can not be blank."},
    };
    for (const auto& c : refused) {
        enter(w, c.oldPw, c.newPw, c.verify);
        EXPECT_TRUE(w->CmdSave->isEnabled());
        EXPECT_EQ(w->CmdExit->text(), "&Cancel");
        click(w, "CmdSave");
        EXPECT_EQ(m.lastText(), c.message);
        EXPECT_EQ(m.boxes.last().title, "Tevmo - Change Password");
        EXPECT_EQ(m.boxes.last().icon, MsgIcon::Information);
        EXPECT_TRUE(PasswordHash::matches(storedFor("admin"), "admin"));
    }

    // The spaces around " n3w " are dropped: the hash stored matches "n3w".
    enter(w, "admin", " n3w ", " n3w ");
    click(w, "CmdSave");
    EXPECT_EQ(m.lastText(), "Password SucssesFully Changed.");
    EXPECT_EQ(m.boxes.last().title, "TevmoPOS");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::None);
    // Success closes the window; closedWindow runs pending deletes before looking it up.
    EXPECT_TRUE(closedWindow("frmChangePassword"));
    EXPECT_TRUE(PasswordHash::isHash(storedFor("admin")));
    EXPECT_TRUE(PasswordHash::matches(storedFor("admin"), "n3w"));
    EXPECT_TRUE(PasswordHash::matches(storedFor("other"), "other"));

    // The old password is now the one just stored.
    w = openWindow();
    enter(w, "admin", "x", "x");
    click(w, "CmdSave");
    EXPECT_EQ(m.lastText(), "Invalid Old Password.");
    enter(w, "n3w", "third", "third");
    click(w, "CmdSave");
    EXPECT_EQ(m.lastText(), "Password SucssesFully Changed.");
    EXPECT_TRUE(PasswordHash::matches(storedFor("admin"), "third"));
}

TEST_P(ChangePasswordTest, CancelThenCloseAndMissingUser) {
    frmChangePassword* w = openWindow();
    ScriptedMessages& m = site().messages;
    enter(w, "admin", "abc", "abc");
    click(w, "CmdExit"); // Cancel
    // Cancel keeps the old password but clears the new and verify fields, disables Save and turns
    // Exit into Close.
    EXPECT_EQ(w->txtOldPassword->text(), "admin");
    EXPECT_EQ(w->txtNewPassword->text(), "");
    EXPECT_EQ(w->txtVerifyPassword->text(), "");
    EXPECT_FALSE(w->CmdSave->isEnabled());
    EXPECT_EQ(w->CmdExit->text(), "&Close");

    QTest::keyClick(w->txtNewPassword, Qt::Key_Backspace); // any key starts editing again
    EXPECT_EQ(w->CmdExit->text(), "&Cancel");
    // With admin's row gone the save is refused as not found, and the window stays open.
    Database::exec("DELETE FROM mstuser WHERE Userid = ?", {"admin"});
    enter(w, "admin", "abc", "abc");
    click(w, "CmdSave");
    EXPECT_TRUE(m.lastText().contains("was not found")) << m.lastText().toStdString();
    EXPECT_FALSE(closedWindow("frmChangePassword"));

    // The first click is Cancel, since editing started again; only the second closes.
    click(w, "CmdExit");
    click(w, "CmdExit");
    EXPECT_TRUE(closedWindow("frmChangePassword"));
}

PORTAVO_ON_BOTH_ENGINES(ChangePasswordTest);
