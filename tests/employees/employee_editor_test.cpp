/*
 * Drives the employee editor window through its buttons and fields on the fixture's seeded site,
 * then checks the message boxes it raised, its widgets and the EmpMast rows read straight from the
 * database. Each test opens the window with openEditor, which sets gModelFamily first, so the
 * model family decides which time-zone fields and grid columns exist. An edit always starts with
 * CmdAdd or CmdModify and ends with cmdSave or with CmdClose acting as Cancel. ScriptedMessages
 * records every box and supplies queued answers to questions. All tests are parameterised over the
 * database engine and run on both.
 */
#include "CuttingRelay.h"
#include "DateFormats.h"
#include "EmployeeFixture.h"
#include "Module1.h"

#include <QDateEdit>
#include <QLabel>
#include <QSqlQuery>

// An empty subclass that gives these tests their own parameterised suite name for
// PORTAVO_ON_BOTH_ENGINES.
class EmployeeEditorTest : public EmployeeTest {};

TEST_P(EmployeeEditorTest, AddListClickModifyWithQuotes) {
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;
    // Combo1 holds "NA" plus the single seeded authority "Door1", so it has two entries and starts
    // on "NA".
    EXPECT_EQ(w->Combo1->currentText(), "NA");
    EXPECT_EQ(w->Combo1->count(), 2);
    // Categories are listed as "code - name", and the first seeded one is selected.
    EXPECT_EQ(w->cboCategory->currentText(), "S1 - Sales");
    EXPECT_FALSE(w->txtCardNo->isEnabled());
    EXPECT_TRUE(w->txtTZ1->isEnabled() && w->fromdate->isEnabled());
    EXPECT_FALSE(w->CmdModify->isEnabled() || w->cmdSave->isEnabled() || w->CmdDelete->isEnabled());
    EXPECT_TRUE(w->txtTZ3->isHidden() && w->txtTZ2->isHidden());
    EXPECT_FALSE(w->fgt3->isHidden());
    // The grid keeps 10 rows even with no employees; the unused rows are blank.
    EXPECT_EQ(w->fg->rowCount(), 10);

    // Add turns Close into Cancel, guards closing and locks the grid so no row click can replace
    // the typed values.
    click(w, "CmdAdd");
    EXPECT_EQ(w->CmdClose->text(), "&Cancel");
    EXPECT_TRUE(IsCloseGuarded(w));
    EXPECT_FALSE(w->fg->isEnabled());
    // Only digits are padded; any other text stays for Save to refuse.
    for (const auto& [typed, padded] : {std::pair{"123", "00000123"},
                                        {" 42 ", "00000042"},
                                        {"12ab", "12ab"},
                                        {"abc", "abc"},
                                        {"", ""},
                                        {"-5", "-5"},
                                        {"2.5", "2.5"}}) {
        // txtCardNo_LostFocus trims and left-pads all-digit text to 8 characters, so "123" becomes
        // "00000123" and " 42 " becomes "00000042".
        w->txtCardNo->setText(typed);
        w->txtCardNo_LostFocus();
        EXPECT_EQ(w->txtCardNo->text(), padded) << typed;
    }
    w->txtCardNo->setText("123");
    w->txtCardNo_LostFocus();
    // The name and swipe card are typed with surrounding spaces; the row keeps "O'Neil", and the
    // swipe card comes back as "123", trimmed and without its leading zeros.
    w->txtUserName->setText("  O'Neil ");
    w->txtSwipeCardNo->setText(" 00123 ");
    w->TxtContact->setText("098");
    w->txtemail->setText("o'neil@example.org");
    w->txtTZ1->setEditText("3");
    w->Combo1->setCurrentText("Door1");
    w->Cbogroup->setCurrentText("4");
    w->cboCategory->setCurrentIndex(1); // "A-1 - Audit": a code holding a "-" is stored whole
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Information);
    EXPECT_FALSE(IsCloseGuarded(w));
    EXPECT_EQ(w->CmdClose->text(), "&Exit");
    EXPECT_TRUE(w->txtCardNo->text().isEmpty());

    // Columns are read in the order of the expected list, so index i of the query matches
    // expected[i] and indexes 12 to 14 hold the three dates.
    Database::Query q =
        Database::exec("SELECT CardNo,EmpName,SwipeCardNo,ContactNo,CatMast_CategoryCode,GroupNo,TZ1,TZ2,"
                       "TZ3,Email,Status,AuthorityName,Validfrom,ValidTo,RegistrationDate FROM EmpMast");
    ASSERT_TRUE(q.next());
    // TZ2 and TZ3 were never typed and are hidden in the default family, yet they are stored as
    // "5"; Status is stored as "A".
    const QStringList expected{"00000123",           "O'Neil", "123",  "098", "A-1", "4", "3", "5", "5",
                               "o'neil@example.org", "A",      "Door1"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), expected[i]) << i;
    const QDate today = QDate::currentDate();
    // The defaults make the validity run from today to 30 days later, and the registration date is
    // today.
    EXPECT_EQ(q.value(12).toDate(), today);
    EXPECT_EQ(q.value(13).toDate(), today.addDays(30));
    EXPECT_EQ(q.value(14).toDate(), today);

    // The grid shows dates through DateFormats::dateText and hides column 2.
    EXPECT_EQ(cell(w->fg, 0, 0), "00000123");
    EXPECT_EQ(cell(w->fg, 0, 1), "O'Neil");
    EXPECT_EQ(cell(w->fg, 0, 6), DateFormats::dateText(today));
    EXPECT_EQ(cell(w->fg, 0, 7), DateFormats::dateText(today.addDays(30)));
    EXPECT_TRUE(w->fg->isColumnHidden(2));

    // A blocked employee saved again stays blocked; the row's values come back on a click.
    Database::exec("UPDATE EmpMast SET Status='B'");
    // Combo1 is moved off "Door1" first, so the check below proves that the row click loaded the
    // authority and did not just leave it in place.
    w->Combo1->setCurrentIndex(0);
    clickRow(w->fg, 0);
    EXPECT_EQ(w->txtUserName->text(), "O'Neil");
    EXPECT_EQ(w->Combo1->currentText(), "Door1");
    EXPECT_EQ(w->cboCategory->currentText(), "A-1 - Audit");
    EXPECT_EQ(w->Cbogroup->currentText(), "4");
    EXPECT_EQ(w->txtTZ1->currentText(), "3");
    EXPECT_TRUE(w->CmdModify->isEnabled() && w->CmdDelete->isEnabled());
    click(w, "CmdModify");
    EXPECT_TRUE(IsCloseGuarded(w));
    w->cboCategory->setCurrentIndex(0);
    w->txtUserName->setText("Ann O'Neil");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Update Successfully");
    EXPECT_EQ(column("00000123", "EmpName").toString(), "Ann O'Neil");
    // Status was changed to 'B' directly in the table, and the update keeps it.
    EXPECT_EQ(column("00000123", "Status").toString(), "B");
    EXPECT_EQ(column("00000123", "CatMast_CategoryCode").toString(), "S1");
    EXPECT_EQ(employees(), 1);
}

// A row whose authority or group the lists lack shows no choice there, not the row clicked before, so a
// Modify cannot hand that row the other employee's door authority or group.
TEST_P(EmployeeEditorTest, ValuesTheListsLackAreNotTakenFromTheRowBefore) {
    // The second row names an authority "Gone" and group 0, which the lists lack, so clicking it
    // must leave both combos at index -1.
    const QDate to = QDate::currentDate().addDays(10);
    for (const auto& [card, authority, group] :
         {std::tuple{"00000001", "Door1", 4}, std::tuple{"00000002", "Gone", 0}})
        Database::exec(
            "INSERT INTO EmpMast (CardNo,EmpName,CatMast_CategoryCode,Validfrom,ValidTo,GroupNo,TZ1,"
            "TZ2,TZ3,Status,AuthorityName) VALUES (?,'x','S1',?,?,?,1,1,1,'A',?)",
            {card, QDate::currentDate(), to, group, authority});
    frmEmpMst* w = openEditor();
    clickRow(w->fg, 0);
    EXPECT_EQ(w->Combo1->currentText(), "Door1");
    EXPECT_EQ(w->Cbogroup->currentText(), "4");
    clickRow(w->fg, 1);
    EXPECT_EQ(w->Combo1->currentIndex(), -1);
    EXPECT_EQ(w->Cbogroup->currentIndex(), -1);
    click(w, "CmdModify");
    click(w, "cmdSave");
    // With the authority unchosen, Save refuses before writing.
    EXPECT_EQ(site().messages.lastText(), "Please Select Authority");
    w->Combo1->setCurrentText("NA");
    click(w, "cmdSave");
    // After "NA" is chosen the group still has no choice; the save fails with the generic message,
    // and the stored "Gone" and 0 stay as they were.
    EXPECT_EQ(site().messages.lastText(), "Duplicate CardNo Or Some Error Occured!!!");
    EXPECT_EQ(column("00000002", "AuthorityName").toString(), "Gone");
    EXPECT_EQ(column("00000002", "GroupNo").toInt(), 0);
}

// Another workstation changes the employee while this one edits it: the save puts nothing back from the
// list this one read (a validity shortened to end someone's access would be lengthened again); the operator
// is told and makes the change again on the stored values.
TEST_P(EmployeeEditorTest, ModifyDoesNotUndoAChangeMadeMeanwhileOnAnotherWorkstation) {
    const QDate today = QDate::currentDate();
    for (const char* card : {"00000001", "00000002"})
        Database::exec(
            "INSERT INTO EmpMast (CardNo,EmpName,CatMast_CategoryCode,Validfrom,ValidTo,GroupNo,TZ1,"
            "TZ2,TZ3,Status,AuthorityName) VALUES (?,'Ann','S1',?,?,4,1,1,1,'A','Door1')",
            {card, today, today.addDays(30)});
    frmEmpMst* w = openEditor();
    // Row 0 gets its ValidTo shortened to today and row 1 loses its authority, each written behind
    // the editor's back.
    const QList<std::tuple<const char*, QString, QVariant>> cases = {{"00000001", "ValidTo", today},
                                                                     {"00000002", "AuthorityName", "NA"}};
    for (int row = 0; row < cases.size(); ++row) {
        const auto& [card, name, value] = cases[row];
        SCOPED_TRACE(name.toStdString());
        clickRow(w->fg, row);
        click(w, "CmdModify");
        // This update stands for another workstation's change, made after CmdModify loaded the
        // row.
        Database::exec("UPDATE EmpMast SET " + name + " = ? WHERE CardNo = ?", {value, card});
        w->txtUserName->setText("Ann Lee");
        click(w, "cmdSave");
        EXPECT_EQ(site().messages.lastText(),
                  "This employee was changed on another workstation after the list was read. The list now "
                  "shows what is stored: make the change again.");
        // The rejected save writes nothing, neither the new name nor any value from the stale
        // list, and the other workstation's value stays.
        EXPECT_EQ(column(card, "EmpName").toString(), "Ann");
        EXPECT_EQ(column(card, name).toString(), value.toString());

        // After the rejection the list holds the stored values, so a fresh click and Modify saves
        // the name and keeps the concurrent change.
        clickRow(w->fg, row);
        click(w, "CmdModify");
        w->txtUserName->setText("Ann Lee");
        click(w, "cmdSave");
        EXPECT_EQ(site().messages.lastText(), "Record Update Successfully");
        EXPECT_EQ(column(card, "EmpName").toString(), "Ann Lee");
        EXPECT_EQ(column(card, name).toString(), value.toString());
    }
}

TEST_P(EmployeeEditorTest, SaveChecksInOrderAndWritesNothing) {
    // Each case starts from a valid add, breaks one thing with change, and names the expected
    // message and the widget that should get focus; a null focus skips the focus check.
    struct Case {
        const char* name;
        QString family;
        std::function<void(frmEmpMst*)> change;
        QString message;
        const char* focus;
    };
    const QDate today = QDate::currentDate();
    const QString failed = "Duplicate CardNo Or Some Error Occured!!!";
    const std::vector<Case> cases{
        {"no authority", "", [](frmEmpMst* w) { w->Combo1->setCurrentIndex(-1); }, "Please Select Authority",
         "Combo1"},
        {"no card", "", [](frmEmpMst* w) { w->txtCardNo->setText(" "); }, "Please Enter CardNO", "txtCardNo"},
        {"short card", "", [](frmEmpMst* w) { w->txtCardNo->setText("123"); }, "Please Enter Valid CardNO",
         "txtCardNo"},
        {"letters for a card", "",
         [](frmEmpMst* w) {
             // Eight letters pass the length check because padding leaves non-digits alone, so
             // they reach the digits-only check.
             w->txtCardNo->setText("abcdefgh");
             w->txtCardNo_LostFocus();
         },
         "Please Enter Valid CardNO", "txtCardNo"},
        {"negative card", "",
         [](frmEmpMst* w) {
             // "-5" is not padded, so it is refused as a card that is not valid.
             w->txtCardNo->setText("-5");
             w->txtCardNo_LostFocus();
         },
         "Please Enter Valid CardNO", "txtCardNo"},
        {"no name", "", [](frmEmpMst* w) { w->txtUserName->setText("  "); }, "Please Enter Employee Name",
         "txtUserName"},
        {"letters in a swipe card", "", [](frmEmpMst* w) { w->txtSwipeCardNo->setText("12AB"); },
         "Swipe Card No must be a whole number of up to 15 digits", "txtSwipeCardNo"},
        {"negative swipe card", "", [](frmEmpMst* w) { w->txtSwipeCardNo->setText("-5"); },
         "Swipe Card No must be a whole number of up to 15 digits", "txtSwipeCardNo"},
        {"no zone 1", "", [](frmEmpMst* w) { w->txtTZ1->setEditText(" "); }, "Please Enter Time Zone 1",
         "txtTZ1"},
        {"no zone 3 on K27", "K27-K28-K29-K280", [](frmEmpMst* w) { w->txtTZ3->setEditText(""); },
         "Please Enter Time Zone 3", "txtTZ3"},
        {"to before from", "",
         [today](frmEmpMst* w) {
             // From is after To, which must be reported before any check against today.
             w->fromdate->setDate(today.addDays(5));
             w->todate->setDate(today.addDays(4));
         },
         "From Date Can't be Greater Then To Date!", "fromdate"},
        {"expired", "",
         [today](frmEmpMst* w) {
             // From is before To, so only the check that To is not in the past can fail.
             w->fromdate->setDate(today.addDays(-5));
             w->todate->setDate(today.addDays(-1));
         },
         "To Date Can't be Less Then Current Date!", "todate"},
        {"zone letters", "", [](frmEmpMst* w) { w->txtTZ1->setEditText("abc"); },
         "Time Zone 1 must be a number from 1 to 50.", "txtTZ1"},
        {"zone 51", "", [](frmEmpMst* w) { w->txtTZ1->setEditText("51"); },
         "Time Zone 1 must be a number from 1 to 50.", "txtTZ1"},
        {"zone 0 on K27", "K27-K28-K29-K280", [](frmEmpMst* w) { w->txtTZ3->setEditText("0"); },
         "Time Zone 3 must be a number from 1 to 50.", "txtTZ3"},
        {"no department", "", [](frmEmpMst* w) { w->cboCategory->setCurrentIndex(-1); }, failed, nullptr},
        {"duplicate card", "", [](frmEmpMst* w) { w->txtCardNo->setText("00000777"); }, failed, nullptr},
    };
    // The pre-existing card 00000777 drives the duplicate case and makes 1 the row count that
    // proves a failed save wrote nothing.
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName) VALUES ('00000777','Old')");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmEmpMst* w = openEditor(c.family);
        // Clearing the messages makes lastText come from this save only.
        site().messages.clear();
        startAdd(w);
        c.change(w);
        click(w, "cmdSave");
        EXPECT_EQ(site().messages.lastText(), c.message);
        if (c.focus) {
            EXPECT_EQ(w->focusWidget() ? w->focusWidget()->objectName() : QString(), c.focus);
        }
        EXPECT_EQ(employees(), 1);
        EXPECT_EQ(w->CmdClose->text(), "&Cancel"); // the edit stays open
        // The first Close cancels the open edit and the second exits the window.
        click(w, "CmdClose");
        click(w, "CmdClose");
        ASSERT_TRUE(closedWindow("frmEmpMst"));
    }
}

// The hidden zones (2 always, 3 outside the K27 family) cannot be reached: an empty or out-of-range one
// never blocks a Modify and keeps what is stored.
TEST_P(EmployeeEditorTest, HiddenZonesDoNotBlockAModify) {
    // Ann's hidden zones are NULL and Bob's are 0 and 99, both outside 1 to 50; neither may block
    // a Modify.
    const QDate from = QDate::currentDate(), to = from.addDays(10);
    Database::exec(
        "INSERT INTO EmpMast (CardNo,EmpName,CatMast_CategoryCode,Validfrom,ValidTo,GroupNo,TZ1,TZ2,"
        "TZ3,Status,AuthorityName) VALUES ('00000001','Ann','S1',?,?,1,3,NULL,NULL,'A','NA')",
        {from, to});
    Database::exec(
        "INSERT INTO EmpMast (CardNo,EmpName,CatMast_CategoryCode,Validfrom,ValidTo,GroupNo,TZ1,TZ2,"
        "TZ3,Status,AuthorityName) VALUES ('00000002','Bob','S1',?,?,1,3,0,99,'A','NA')",
        {from, to});
    frmEmpMst* w = openEditor();
    for (int r : {0, 1}) {
        clickRow(w->fg, r);
        click(w, "CmdModify");
        w->txtUserName->setText(w->txtUserName->text() + " B");
        click(w, "cmdSave");
        EXPECT_EQ(site().messages.lastText(), "Record Update Successfully") << r;
    }
    EXPECT_EQ(column("00000001", "EmpName").toString(), "Ann B");
    // A hidden zone is written back as it was stored, and NULL stays NULL.
    EXPECT_TRUE(column("00000001", "TZ2").isNull());
    EXPECT_TRUE(column("00000001", "TZ3").isNull());
    EXPECT_EQ(column("00000002", "EmpName").toString(), "Bob B");
    EXPECT_EQ(column("00000002", "TZ2").toInt(), 0);
    EXPECT_EQ(column("00000002", "TZ3").toInt(), 99);
}

TEST_P(EmployeeEditorTest, FamiliesDecideZoneThreeAndEdgesOfValidity) {
    const QDate today = QDate::currentDate();
    struct Case {
        QString family;
        QString zone3Typed;
        int stored;
        bool zone3Shown;
        bool grid3Shown;
    };
    // Face Terminal hides zone 3 and stores 1 even though 9 is typed. The K27 family shows zone 3
    // and stores the typed 9. Fingerprint Terminal hides the field but shows the grid column, and
    // stores 5 when nothing is typed.
    const Case cases[] = {{"Face Terminal", "9", 1, false, false},
                          {"K27-K28-K29-K280", "9", 9, true, true},
                          {"Fingerprint Terminal", "", 5, false, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.toStdString());
        frmEmpMst* w = openEditor(c.family);
        EXPECT_EQ(!w->txtTZ3->isHidden(), c.zone3Shown);
        EXPECT_EQ(!w->fgt3->isHidden(), c.grid3Shown);
        // Each case uses its own card, so the counter turns 1 into "00000001".
        const QString card = QString::number(++n).rightJustified(8, '0');
        startAdd(w, card);
        if (!c.zone3Typed.isEmpty())
            w->txtTZ3->setEditText(c.zone3Typed);
        // A validity of one day that ends today is accepted.
        w->fromdate->setDate(today);
        // From and To are both today: To equals From and is not before today, so both date checks
        // pass at their boundary.
        w->todate->setDate(today);
        click(w, "cmdSave");
        EXPECT_EQ(site().messages.lastText(), "Record Save Successfully");
        EXPECT_EQ(column(card, "TZ3").toInt(), c.stored);
        click(w, "CmdClose");
        ASSERT_TRUE(closedWindow("frmEmpMst"));
    }
}

TEST_P(EmployeeEditorTest, CancelDeleteDeleteAllAndStaleSelection) {
    // Bob is inserted first with the higher card so the grid's order can be checked against
    // insertion order.
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName,ValidTo) VALUES ('00000002','Bob',?)",
                   {QDate::currentDate()});
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName) VALUES ('00000001','Ann')");
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;
    EXPECT_EQ(cell(w->fg, 0, 1), "Ann"); // numeric order of the card number
    EXPECT_EQ(cell(w->fg, 1, 1), "Bob");

    click(w, "CmdAdd");
    w->txtCardNo->setText("00000009");
    // Cancel discards the typed card, writes nothing and returns the window to its idle state.
    click(w, "CmdClose"); // Cancel
    EXPECT_EQ(w->CmdClose->text(), "&Exit");
    EXPECT_TRUE(w->txtCardNo->text().isEmpty());
    EXPECT_FALSE(w->txtCardNo->isEnabled());
    EXPECT_FALSE(IsCloseGuarded(w));
    EXPECT_EQ(employees(), 2);

    // Row 3 is one of the blank rows, and a blank row leaves Delete disabled.
    clickRow(w->fg, 3); // a blank row
    EXPECT_FALSE(w->CmdDelete->isEnabled());
    clickRow(w->fg, 1);
    // The queued No answers the delete confirmation, which is raised with a question icon.
    m.answers.enqueue(MsgAnswer::No);
    click(w, "CmdDelete");
    EXPECT_EQ(employees(), 2);
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Question);

    clickRow(w->fg, 1);
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "CmdDelete");
    EXPECT_EQ(m.lastText(), "Record Deleted Successfully");
    EXPECT_EQ(employees(), 1);
    // After the delete the grid is reloaded, and the row Bob held is now blank.
    EXPECT_TRUE(cell(w->fg, 1, 0).isEmpty());

    clickRow(w->fg, 0);
    m.answers.enqueue(MsgAnswer::Yes);
    // Delete-all asks first and then reports success, so its question is the second-to-last box.
    click(w, "OsenXPButton2");
    EXPECT_EQ(m.texts().at(m.boxes.size() - 2), "Are you sure you want to delete All records?");
    // The question defaults to No, so pressing Enter does not delete.
    EXPECT_EQ(m.boxes.at(m.boxes.size() - 2).defaultAnswer, MsgAnswer::No) << "Enter deletes";
    EXPECT_EQ(m.lastText(), "Record Deleted Successfully");
    EXPECT_EQ(employees(), 0);
    EXPECT_TRUE(cell(w->fg, 0, 0).isEmpty()); // the list no longer shows deleted employees
    // With the list empty, Delete asks for a selection instead of deleting.
    click(w, "CmdDelete");
    EXPECT_EQ(m.lastText(), "Please select at least one record.");

    // Modify of a row deleted meanwhile is reported, not counted as saved.
    click(w, "CmdModify");
    w->txtCardNo->setText("00000001");
    w->txtUserName->setText("Ann");
    w->txtTZ1->setEditText("1");
    w->txtTZ2->setEditText("5");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Duplicate CardNo Or Some Error Occured!!!");
    EXPECT_EQ(employees(), 0);
}

TEST_P(EmployeeEditorTest, SearchBindsTheTypedTextWithWildcards) {
    // Inserted out of card order; the grid sorts by card number as a number, so 9, 10, 11, 12 and
    // 100 give Ann, O'Neil, Zoë, İsmail Işık, Bob.
    for (const auto& [card, name] : {std::pair{"00000010", "O'Neil"},
                                     {"00000009", "Ann"},
                                     {"00000100", "Bob"},
                                     {"00000011", "Zoë"},
                                     {"00000012", "İsmail Işık"}})
        Database::exec("INSERT INTO EmpMast (CardNo,EmpName) VALUES (?,?)", {card, name});
    frmEmpMst* w = openEditor();
    auto shown = [w] {
        QStringList names;
        // Rows are read until the first blank card, so the grid's padding rows are not counted.
        for (int r = 0; r < w->fg->rowCount() && !cell(w->fg, r, 0).isEmpty(); ++r)
            names << cell(w->fg, r, 1);
        return names;
    };
    const QStringList all = {"Ann", "O'Neil", "Zoë", "İsmail Işık", "Bob"};
    EXPECT_EQ(shown(), all);
    // Every letter ignores case; "I" pairs with the dotted "i", the dotless "ı" only with itself.
    const std::pair<QString, QStringList> cases[] = {{"'", {"O'Neil"}},
                                                     {"o'n", {"O'Neil"}},
                                                     {"%", all},
                                                     {"0000001_", {"O'Neil", "Zoë", "İsmail Işık"}},
                                                     {"100", {"Bob"}},
                                                     {"", all},
                                                     {"ZOË", {"Zoë"}},
                                                     {"ISMAIL", {"İsmail Işık"}},
                                                     {"işık", {"İsmail Işık"}},
                                                     {"ışık", {}}};
    for (const auto& [typed, names] : cases) {
        w->txtsearch->setText(typed);
        EXPECT_EQ(shown(), names) << typed.toStdString();
    }
    // No search, not even a lone quote, may raise a message box.
    EXPECT_TRUE(site().messages.boxes.isEmpty());
}

// An add whose answer was lost on the way back is not run again into its own card: the operator hears that
// it may or may not be stored and sees the list as it is.
TEST_P(EmployeeEditorTest, AnAddWhoseAnswerWasLostShowsTheListAsStored) {
    // Only a server connection can be cut between the statement and its answer.
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    // The relay sits between the program and the database server and can drop the connection on
    // demand.
    CuttingRelay& relay = RelayProgramConnection();
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;
    startAdd(w, "00000001", "Ann Lost");
    // The cut comes after the server has answered the statement carrying "Ann Lost", so the insert
    // is stored but the editor never sees the reply.
    relay.cutAfterAnswer("Ann Lost");
    click(w, "cmdSave");
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_TRUE(m.lastText().contains("may or may not have been stored")) << m.lastText().toStdString();
    // Exactly one row proves the insert was not run again into its own card.
    EXPECT_EQ(employees(), 1);
    QStringList shown;
    // Every column of the first row is collected, so the check holds whichever column shows the
    // name.
    for (int c = 0; c < w->fg->columnCount(); ++c)
        shown << cell(w->fg, 0, c);
    EXPECT_TRUE(shown.contains("Ann Lost")) << shown.join('|').toStdString();
    EXPECT_EQ(w->CmdClose->text(), "&Exit");
}

// Instantiates every test of this suite once per database engine.
PORTAVO_ON_BOTH_ENGINES(EmployeeEditorTest);
