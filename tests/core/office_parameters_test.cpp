/*
 * Tests for the company master window frmCompMst and the sealed mail password, run once for each
 * database engine. The fixture opens the window through the test site, adds a record with a
 * confirmed save, and reads stored columns straight from COMPMST. ScriptedMessages records every
 * message box and answers questions from its queue; a question with nothing queued is answered No.
 * MailPassword seals passwords with a key file whose location comes from ProgramSettings.
 */
#include "Database.h"
#include "MailPassword.h"
#include "ProgramSettings.h"
#include "WindowDriver.h"
#include "frmCompMst.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <filesystem>

class OfficeParametersTest : public WindowTest {
protected:
    // Opens the window by its registered name and returns it as frmCompMst.
    frmCompMst* openOffices() { return site().open<frmCompMst>("frmCompMst"); }
    // Yes is queued before the save click because saving asks for confirmation. Without it the
    // answer would be No and nothing would be stored.
    void add(frmCompMst* w, const QString& id, const QString& name, const QString& pwd) {
        click(w, "CmdAdd");
        type(w, "txtCompanyId", id);
        type(w, "txtCompany", name);
        type(w, "txtpwd", pwd);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w, "cmdSave");
    }
    // The column name is joined into the SQL text, while id is bound as a parameter. The first
    // value of the result is returned as text.
    QString stored(const char* column, const QString& id) {
        return Database::scalar(QString("SELECT ") + column + " FROM COMPMST WHERE CompanyId = ?", {id})
            .toString();
    }
};

TEST_P(OfficeParametersTest, AddEditKeepsOrReplacesSealedPassword) {
    frmCompMst* w = openOffices();
    ScriptedMessages& m = site().messages;
    // In the padded input, " C1 " is stored as C1, the name loses its leading blank but keeps one
    // trailing blank, and an empty phone is stored as " ".
    add(w, " C1 ", " O'Neil Ltd ", " s3cret ");
    EXPECT_EQ(m.boxes.last().text, "Are you sure to save this Record");
    EXPECT_EQ(m.boxes.last().title, "Add New Record");
    EXPECT_EQ(stored("Company", "C1"), "O'Neil Ltd ");
    EXPECT_EQ(stored("Phone", "C1"), " ");
    // The Pwd column holds sealed text. Reading it back with the lowercase id "c1" works, so the
    // company lookup ignores case.
    EXPECT_NE(stored("Pwd", "C1"), "s3cret");
    EXPECT_EQ(MailPassword::ofCompany("c1"), "s3cret");
    namespace fs = std::filesystem;
    // The key file must be readable and writable by its owner only.
    EXPECT_EQ(fs::status(MailPassword::keyFile().toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    QStringList headings;
    for (int c = 0; c < w->fgdCompany->columnCount(); ++c)
        headings << w->fgdCompany->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, QStringList({"Sr. No.", "CompanyId", "Company", "Address", "Phone", "Fax", "Email",
                                     "Website", "Pwd"}));
    // Column 0 numbers the rows from 1, and column 8 masks a stored password as eight asterisks.
    EXPECT_EQ(cell(w->fgdCompany, 0, 0), "1");
    EXPECT_EQ(cell(w->fgdCompany, 0, 8), "********");

    // Clicking a row loads it into read-only boxes.
    clickRow(w->fgdCompany, 0, 2);
    EXPECT_EQ(w->txtCompany->text(), "O'Neil Ltd ");
    EXPECT_EQ(w->txtpwd->text(), ""); // a stored password is never shown
    EXPECT_TRUE(w->txtCompany->isReadOnly());
    // In edit mode the id stays read-only while the other fields become writable.
    click(w, "cmdEdit");
    EXPECT_TRUE(w->txtCompanyId->isReadOnly());
    EXPECT_FALSE(w->txtCompany->isReadOnly());
    type(w, "txtPhone", "555");
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "cmdSave");
    EXPECT_EQ(m.boxes.last().text, "Are you sure to Update this Record");
    EXPECT_EQ(stored("Company", "C1"), "O'Neil Ltd "); // one blank, not two
    // "555" comes back with one trailing blank, both in the database and in the box after the
    // save.
    EXPECT_EQ(stored("Phone", "C1"), "555 ");
    // An empty password box during edit keeps the stored password.
    EXPECT_EQ(MailPassword::ofCompany("C1"), "s3cret");
    EXPECT_EQ(w->txtPhone->text(), "555 ");

    click(w, "cmdEdit");
    // Typing a password replaces the sealed one, and the box is cleared after the save.
    type(w, "txtpwd", "n3w");
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "cmdSave");
    EXPECT_EQ(MailPassword::ofCompany("C1"), "n3w");
    EXPECT_EQ(w->txtpwd->text(), "");

    // "No" to an update writes nothing and leaves the edited texts.
    click(w, "cmdEdit");
    // No answer is queued, so the update question gets No. The boxes still go back to read-only.
    type(w, "txtFax", "777");
    click(w, "cmdSave");
    EXPECT_EQ(stored("Fax", "C1"), " ");
    EXPECT_EQ(w->txtFax->text(), "777");
    EXPECT_TRUE(w->txtFax->isReadOnly());
}

TEST_P(OfficeParametersTest, ChecksInOrderAndQuestionsAnsweredNo) {
    frmCompMst* w = openOffices();
    ScriptedMessages& m = site().messages;
    // An empty password is stored as an empty string, not sealed.
    add(w, "C1", "First", "");
    EXPECT_EQ(stored("Pwd", "C1"), "");
    // Each case fails one check and shows its own text and title. " c1" matches C1 as a duplicate
    // despite the blank and the case.
    const struct {
        const char* id;
        const char* name;
        const char* text;
        const char* title;
    } cases[] = {
        {"   ", "x", "Company ID can not be blank", "Company ID=?"},
        {" c1", "x", "Duplicate Company ID can not be entered", "Warning!!"},
        {"C2", "", "Company Name can not be blank", "Company Name=?"},
    };
    // Add is clicked only once, because a failed check leaves the window in add mode.
    click(w, "CmdAdd");
    for (const auto& c : cases) {
        type(w, "txtCompanyId", c.id);
        type(w, "txtCompany", c.name);
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), c.text);
        EXPECT_EQ(m.boxes.last().title, c.title);
        EXPECT_TRUE(w->cmdSave->isEnabled()); // still adding
    }
    type(w, "txtCompany", "Second");
    click(w, "cmdSave"); // answered No: the boxes empty, nothing stored
    EXPECT_EQ(m.lastText(), "Are you sure to save this Record");
    // Answering No to the add question empties the boxes and stores nothing.
    EXPECT_EQ(w->txtCompanyId->text(), "");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM COMPMST").toInt(), 1);

    // With no row chosen, Edit and Delete each report that a record must be selected.
    click(w, "cmdEdit");
    EXPECT_EQ(m.lastText(), "Select a record to be edited");
    click(w, "CmdDelete");
    EXPECT_EQ(m.lastText(), "Select a Record");
    EXPECT_EQ(m.boxes.last().title, "Company ID =?");
}

TEST_P(OfficeParametersTest, CancelDeleteAndVanishedRow) {
    frmCompMst* w = openOffices();
    ScriptedMessages& m = site().messages;
    add(w, "C1", "First", "");
    add(w, "C2", "Second", "");
    // With no row clicked, Edit works on the last record added, C2.
    click(w, "cmdEdit"); // the row just added, no row clicked yet
    type(w, "txtCompany", "changed");
    // Cancel restores the stored text, which still has its trailing blank, disables Cancel and
    // makes the boxes read-only again.
    click(w, "cmdCancel");
    EXPECT_EQ(w->txtCompany->text(), "Second ");
    EXPECT_FALSE(w->cmdCancel->isEnabled());
    EXPECT_TRUE(w->txtCompany->isReadOnly());

    // The row goes away while it is edited.
    click(w, "cmdEdit");
    // The row is deleted underneath the window. The save then reports that the id no longer
    // exists, with the id in quotes.
    Database::exec("DELETE FROM COMPMST WHERE CompanyId = ?", {"C2"});
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "No record exists for Company ID : 'C2'");

    clickRow(w->fgdCompany, 0, 1);
    // Delete asks with a Critical icon and No as the default answer. Nothing is queued here, so No
    // keeps the record.
    click(w, "CmdDelete"); // answered No
    EXPECT_EQ(m.lastText(), "Are you sure to delete record of Company ID : 'C1'");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Critical);
    EXPECT_EQ(m.boxes.last().defaultAnswer, MsgAnswer::No) << "Enter deletes";
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM COMPMST").toInt(), 1);
    m.answers.enqueue(MsgAnswer::Yes);
    // After the last record is deleted, the grid keeps one empty row and the boxes are cleared.
    click(w, "CmdDelete");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM COMPMST").toInt(), 0);
    EXPECT_EQ(w->fgdCompany->rowCount(), 1);
    EXPECT_EQ(cell(w->fgdCompany, 0, 1), "");
    EXPECT_EQ(w->txtCompanyId->text(), "");
    click(w, "CmdClose");
    EXPECT_TRUE(closedWindow("frmCompMst"));
}

TEST_P(OfficeParametersTest, EnterMovesFocus) {
    frmCompMst* w = openOffices();
    click(w, "CmdAdd");
    const std::pair<QWidget*, QWidget*> chain[] = {
        {w->txtCompanyId, w->txtCompany}, {w->txtCompany, w->txtAddress}, {w->txtPhone, w->txtFax},
        {w->txtFax, w->txtEmail},         {w->txtEmail, w->txtWebsite},   {w->txtWebsite, w->txtEmail},
    };
    for (const auto& [from, to] : chain) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Return);
        EXPECT_EQ(w->focusWidget(), to) << from->objectName().toStdString();
    }
}

// Modify can remove a stored password; one that this key cannot open is reported with the record; a key
// gone while passwords sealed with it are stored is made again only when the operator agrees.
TEST_P(OfficeParametersTest, RemovesReportsAndNeverSilentlyReplacesTheKey) {
    frmCompMst* w = openOffices();
    ScriptedMessages& m = site().messages;
    add(w, "C1", "One", "s3cret");
    // The remove box is enabled only while a record is being edited.
    EXPECT_FALSE(w->chkRemovePwd->isEnabled());
    clickRow(w->fgdCompany, 0, 2);
    // The label stays empty when the stored password opens with the current key.
    EXPECT_TRUE(w->lblPwdState->text().isEmpty());
    click(w, "cmdEdit");
    ASSERT_TRUE(w->chkRemovePwd->isEnabled());
    // Checking the remove box disables the password box. The save then empties Pwd and the mask in
    // the grid.
    w->chkRemovePwd->setChecked(true);
    EXPECT_FALSE(w->txtpwd->isEnabled());
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "cmdSave");
    EXPECT_EQ(stored("Pwd", "C1").trimmed(), "");
    EXPECT_EQ(MailPassword::ofCompany("C1"), "");
    EXPECT_FALSE(w->chkRemovePwd->isEnabled());
    EXPECT_EQ(cell(w->fgdCompany, 0, 8), "");

    // C2 is sealed under the current key, and then that key file is deleted.
    add(w, "C2", "Two", "pw2");
    const QString key = MailPassword::keyFile();
    QFile::remove(key);
    // The helper queues Yes for the save and then the given answer to the question about the
    // missing key, whose text must say "is missing".
    const auto addThree = [&](MsgAnswer newKey) {
        click(w, "CmdAdd");
        type(w, "txtCompanyId", "C3");
        type(w, "txtCompany", "Three");
        type(w, "txtpwd", "pw3");
        m.answers.enqueue(MsgAnswer::Yes); // save
        m.answers.enqueue(newKey);
        click(w, "cmdSave");
        EXPECT_TRUE(m.lastText().contains("is missing")) << m.lastText().toStdString();
    };
    // No leaves the key unmade and stores no C3 record.
    addThree(MsgAnswer::No);
    EXPECT_FALSE(QFile::exists(key));
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM COMPMST WHERE CompanyId = ?", {"C3"}).toInt(), 0);
    // Yes makes a new key file and seals C3 under it.
    addThree(MsgAnswer::Yes);
    EXPECT_TRUE(QFile::exists(key));
    EXPECT_EQ(MailPassword::ofCompany("C3"), "pw3");
    clickRow(w->fgdCompany, 1, 2); // C2, sealed under the lost key
    EXPECT_EQ(w->txtCompanyId->text(), "C2");
    // A password sealed under the lost key is reported in the label instead of stopping the record
    // from loading.
    EXPECT_TRUE(w->lblPwdState->text().contains("cannot be read")) << w->lblPwdState->text().toStdString();
    click(w, "cmdEdit");
    type(w, "txtpwd", "pw2");
    m.answers.enqueue(MsgAnswer::Yes);
    // Typing the password again seals it under the new key and clears the warning.
    click(w, "cmdSave");
    EXPECT_EQ(MailPassword::ofCompany("C2"), "pw2");
    EXPECT_TRUE(w->lblPwdState->text().isEmpty());
}

// Runs every test of the fixture once for each engine parameter the macro supplies.
PORTAVO_ON_BOTH_ENGINES(OfficeParametersTest);

TEST(MailPassword, SealedUnderPrivateKey) {
    TestSite site;
    const QString sealed = MailPassword::seal("pässword");
    // Sealing the same text twice gives different results, and opening gives back the original
    // text, non-ASCII characters included.
    EXPECT_NE(sealed, MailPassword::seal("pässword")); // a fresh nonce each time
    EXPECT_EQ(MailPassword::open(sealed), "pässword");
    // An empty string passes through both ways unchanged.
    EXPECT_EQ(MailPassword::seal(""), "");
    EXPECT_EQ(MailPassword::open(""), "");
    // The first four characters are skipped, and the low bit of the last decoded byte is flipped.
    // Opening must then throw AppError instead of returning altered text.
    QByteArray raw = QByteArray::fromBase64(sealed.mid(4).toLatin1()); // after "sb1:"
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
    const QString tampered = "sb1:" + QString::fromLatin1(raw.toBase64());
    EXPECT_THROW(MailPassword::open(tampered), AppError);
    // Text without the prefix, an unknown company, and a missing key file each throw AppError.
    EXPECT_THROW(MailPassword::open("plain"), AppError);
    EXPECT_THROW(MailPassword::ofCompany("none"), AppError);
    QFile::remove(MailPassword::keyFile());
    EXPECT_THROW(MailPassword::open(sealed), AppError);
}

// The key's place is a setting, so the workstations of a shared site can name one file.
TEST(MailPassword, KeyFileIsASettingRelativeToTheProgramFolder) {
    TestSite site;
    QTemporaryDir shared;
    // An empty setting means mail.key in the site folder, a relative path is resolved against that
    // folder, and an absolute path is kept as it is.
    const std::pair<QString, QString> cases[] = {{"", site.filePath("mail.key")},
                                                 {"keys/office.key", site.filePath("keys/office.key")},
                                                 {shared.filePath("site.key"), shared.filePath("site.key")}};
    for (const auto& [setting, path] : cases) {
        // Each case loads, changes and saves the settings, so keyFile() reads the value just
        // saved.
        ProgramSettings settings = ProgramSettings::load();
        settings.mailKeyFile = setting;
        settings.save();
        EXPECT_EQ(MailPassword::keyFile(), path) << setting.toStdString();
    }
    // The last setting saved is the shared absolute path, so sealing creates the key there and not
    // in the site folder.
    const QString sealed = MailPassword::seal("pw");
    EXPECT_TRUE(QFile::exists(shared.filePath("site.key")));
    EXPECT_FALSE(QFile::exists(site.filePath("mail.key")));
    EXPECT_EQ(MailPassword::open(sealed), "pw");
}
