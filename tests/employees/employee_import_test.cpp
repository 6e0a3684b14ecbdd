/*
 * Tests the import of employees from an Excel workbook into EmpMast, both directly through
 * EmployeeImport::run and through the employee window's import button. Each test builds a sheet
 * with makeWorkbook in the fixture's temporary folder, runs the import, and checks the returned
 * Outcome (kind, reason, imported count, cardValue, sheetRow) against the cards read back in RowId
 * order. Window tests script the confirmation answer and the chosen file name through
 * ScriptedMessages, then read the text and icon of the last message box. Sheet rows are counted
 * with the header as row 1, so the first data row is row 2.
 */
#include "EmployeeFixture.h"
#include "EmployeeImport.h"
#include "PlatformInput.h"
#include "ProgramFolder.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QPushButton>
#include <QSqlQuery>
#include <QUrl>
#include <QtTest/QTest>

namespace {

// Builds a cell that the import reads as exactly this calendar date, unlike the text dates and day
// numbers that other cells use.
QJsonObject day(const char* iso) {
    return QJsonObject{{"date", iso}};
}

// A row of the sheet with a card cell and a name; the other cells valid.
QJsonArray row(const QJsonValue& card, const QString& name) {
    // Cell order as the tests use it: card, name, swipe card, contact, category, ValidFrom,
    // ValidTo, group, time zones 1 to 3, then email; every other cell holds a value the import
    // accepts.
    return QJsonArray{card, name, "1", "2", "S1", day("2024-01-01"), day("2024-12-31"), 1, 1, 5, 1, "x@y.z"};
}

// Catches the template handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the desktop, in order, so the test can check which template file was
    // opened.
    QList<QUrl> urls;
public slots:
    // Once registered as the "file" handler, this slot receives each file URL, so no outside
    // program is started.
    void open(const QUrl& url) { urls << url; }
};

} // namespace

class EmployeeImportTest : public EmployeeTest {
protected:
    // Workbooks written here are removed together with the fixture.
    QTemporaryDir dir;
    // Card numbers in insertion order, so a test can check which rows were stored and in what
    // order.
    QStringList cards() {
        QStringList v;
        Database::Query q = Database::exec("SELECT CardNo FROM EmpMast ORDER BY RowId");
        while (q.next())
            v << q.value(0).toString();
        return v;
    }
};

TEST_P(EmployeeImportTest, CellsBecomeColumns) {
    const QString path = makeWorkbook(
        dir, "cells.xls",
        QJsonArray{
            QJsonArray{"00000001", "O'Neil", "00123", "098", "A-1", day("2024-02-03"), day("2025-02-03"), "3",
                       "50", 7, "2", "o'neil@example.org", "ignored"},
            QJsonArray{123, "Number card", 12345, QJsonValue(), "", "05/01/2024", 45300, 2, 1, 1, 1,
                       QJsonValue()},
            QJsonArray{"  ", "skipped: no card"},
            QJsonArray{"00000124", 42, "", "", "", "5/3/2024", " 15/3/2024 ", "5", "1", "1", "1", ""},
            QJsonArray{"00000125", "Long numbers", 123456789012345.0, 1234567890123456.0, "", "5/3/2024",
                       "15/3/2024", 1, 1, 1, 1, ""},
        });
    // Passing the date in lets the test compare RegistrationDate exactly, even if the clock
    // crosses midnight during the run.
    const QDate today = QDate::currentDate();
    const EmployeeImport::Outcome out = EmployeeImport::run(path, today);
    // The reason is printed so that a failed import shows why.
    EXPECT_EQ(out.kind, EmployeeImport::Outcome::Kind::Done) << out.reason.toStdString();
    // Four, not five: the row whose card cell holds only blanks is skipped and is not counted.
    EXPECT_EQ(out.imported, 4);
    // Cards are zero-padded to eight digits, so the number 123 becomes "00000123".
    EXPECT_EQ(cards(), QStringList({"00000001", "00000123", "00000124", "00000125"}));

    Database::Query q =
        Database::exec("SELECT EmpName,SwipeCardNo,ContactNo,CatMast_CategoryCode,GroupNo,TZ1,TZ2,TZ3,"
                       "Email,Status,AuthorityName,Validfrom,ValidTo,RegistrationDate,Image FROM EmpMast "
                       "ORDER BY RowId");
    ASSERT_TRUE(q.next());
    // The contact number is the text the sheet shows, leading zeros kept.
    const QStringList first{"O'Neil", "123", "098", "A-1", "3", "50", "7", "2", "o'neil@example.org",
                            "A",      "NA"};
    // Status "A" and AuthorityName "NA" come from no cell; the import fills them in itself.
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), first[i]) << i;
    EXPECT_EQ(q.value(11).toDate(), QDate(2024, 2, 3));
    EXPECT_EQ(q.value(12).toDate(), QDate(2025, 2, 3));
    // RegistrationDate is the date given to run, not any cell of the sheet.
    EXPECT_EQ(q.value(13).toDate(), today);
    EXPECT_TRUE(q.value(14).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), "12345");
    EXPECT_EQ(q.value(2).toString(), "");               // an empty contact cell is no number
    EXPECT_EQ(q.value(11).toDate(), QDate(2024, 1, 5)); // a day-first text
    // 45300 is taken as a spreadsheet day serial, and that serial is 9 January 2024.
    EXPECT_EQ(q.value(12).toDate(), QDate(2024, 1, 9)); // a day number without a date format
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "42");
    EXPECT_EQ(q.value(11).toDate(), QDate(2024, 3, 5)); // day first without leading zeros
    EXPECT_EQ(q.value(12).toDate(), QDate(2024, 3, 15));
    // 123456789012345 has 15 digits, and both it and the 16-digit contact survive without rounding
    // or exponent notation.
    ASSERT_TRUE(q.next()); // whole numbers of many digits keep them all
    EXPECT_EQ(q.value(1).toString(), "123456789012345");
    EXPECT_EQ(q.value(2).toString(), "1234567890123456");
}

// The known card is stored before the loop; each case then stops at a card that is already there.
TEST_P(EmployeeImportTest, StopsAtAKnownCardKeepingTheRowsBefore) {
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName) VALUES ('00000123','Known')");
    struct Case {
        const char* name;
        QJsonArray rows;
        QString card;
        int sheetRow;
        QStringList stored;
    };
    const Case cases[] = {
        {"third row known",
         QJsonArray{row("00000001", "a"), row("00000002", "b"), row("00000123", "c"), row("3", "d")},
         "00000123",
         4,
         {"00000001", "00000002"}},
        {"twice in the sheet",
         QJsonArray{row("00000005", "a"), row("00000005", "b")},
         "00000005",
         3,
         {"00000005"}},
        {"number without its zeros", QJsonArray{row("00000007", "a"), row(123, "b")}, "123", 3, {"00000007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored but keeps the known card, which cards().mid(1) then
        // drops.
        Database::exec("DELETE FROM EmpMast WHERE CardNo<>'00000123'");
        // Batches of two: the stop keeps what earlier batches and the open one wrote.
        const EmployeeImport::Outcome out =
            EmployeeImport::run(makeWorkbook(dir, "dup.xls", c.rows), QDate::currentDate(), {}, 2);
        EXPECT_EQ(out.kind, EmployeeImport::Outcome::Kind::Duplicate);
        // cardValue is the cell as written: the number 123 matches the stored "00000123" after
        // padding, yet it is reported as "123".
        EXPECT_EQ(out.cardValue, c.card);
        // For example, the third data row is sheet row 4 because the header is row 1.
        EXPECT_EQ(out.sheetRow, c.sheetRow);
        EXPECT_EQ(out.imported, c.stored.size());
        EXPECT_EQ(cards().mid(1), c.stored);
    }
}

// Every case must end in Failed with a readable reason; rows written before the failure stay
// stored.
TEST_P(EmployeeImportTest, BadWorkbooksAndRowsAreReportedNotFatal) {
    QFile notXls(dir.filePath("notes.xls"));
    notXls.open(QIODevice::WriteOnly);
    notXls.write("not a workbook");
    notXls.close();
    struct Case {
        const char* name;
        QString path;
        QString reasonHas;
        QStringList stored;
    };
    // A second row with one cell changed, in a workbook of its own.
    const auto withCell = [this](const char* file, int column, const QJsonValue& value) {
        // The second data row is sheet row 3, which is the row the messages below name.
        QJsonArray r = row("00000002", "b");
        r[column] = value;
        return makeWorkbook(dir, file, QJsonArray{row("00000001", "a"), r});
    };
    // One byte changed in a sound workbook makes the workbook library read far outside the file.
    const QString damaged =
        makeWorkbook(dir, "damaged.xls", QJsonArray{row("00000001", "a"), row("00000002", "b")});
    {
        // Leaving this block closes the file, so the changed byte is on disk before the import
        // opens it.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(1840));
        f.write("\x80", 1);
    }
    // A sound sheet breaks no rule of the schema: the database's refusal is a rule of this test's own.
    if (GetParam() == TestEngine::PostgreSQL)
        Database::exec("ALTER TABLE EmpMast ADD CONSTRAINT refused CHECK (EmpName <> 'refused')");
    else
        Database::exec("CREATE TRIGGER refused BEFORE INSERT ON EmpMast WHEN NEW.EmpName = 'refused' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Dates in messages are shown day first, so 2025-01-01 reads 01/01/2025; groups must lie in 1
    // to 5 and zones in 1 to 50.
    const Case cases[] = {
        {"not a workbook", notXls.fileName(), "cannot be read as an Excel", {}},
        {"damaged workbook", damaged, "(the file is damaged)", {}},
        {"missing file", dir.filePath("missing.xls"), "cannot be read as an Excel", {}},
        {"no empmast sheet",
         makeWorkbook(dir, "other.xls", QJsonArray{row("00000001", "a")}, "Sheet1"),
         "no sheet named \"empmast\"",
         {}},
        {"bad date",
         makeWorkbook(dir, "date.xls",
                      QJsonArray{row("00000001", "a"),
                                 QJsonArray{"00000002", "b", "", "", "", "soon", day("2024-01-01")}}),
         "Row 3 of the sheet: the ValidFrom \"soon\" is not a date.",
         {"00000001"}},
        {"refused by the database",
         makeWorkbook(dir, "wide.xls",
                      QJsonArray{row("00000001", "a"), row("00000002", "b"), row("00000003", "c"),
                                 row("00000004", "refused")}),
         "Row 5 of the sheet: the database refused the employee 00000004",
         {"00000001", "00000002", "00000003"}},
        {"short rows", makeWorkbook(dir, "short.xls", QJsonArray{QJsonArray{"00000009"}}), "ValidFrom", {}},
        // The checks of the employee window, each naming its row.
        {"From after To",
         withCell("from.xls", 5, day("2025-01-01")),
         "Row 3 of the sheet: the ValidFrom 01/01/2025 is after the ValidTo 31/12/2024.",
         {"00000001"}},
        {"group 6",
         withCell("group.xls", 7, 6),
         "Row 3 of the sheet: the group \"6\" is not one of 1 to 5.",
         {"00000001"}},
        {"group empty", withCell("nogroup.xls", 7, ""), "the group \"\" is not one of 1 to 5.", {"00000001"}},
        {"zone 51",
         withCell("zone1.xls", 8, 51),
         "Row 3 of the sheet: the time zone 1 \"51\" is not one of 1 to 50.",
         {"00000001"}},
        {"zone abc",
         withCell("zone2.xls", 9, "abc"),
         "the time zone 2 \"abc\" is not one of 1 to 50.",
         {"00000001"}},
        {"zone 0",
         withCell("zone3.xls", 10, 0),
         "the time zone 3 \"0\" is not one of 1 to 50.",
         {"00000001"}},
    };
    // Each case starts from an empty table, so stored lists only what that case wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database::exec("DELETE FROM EmpMast");
        const EmployeeImport::Outcome out = EmployeeImport::run(c.path, QDate::currentDate(), {}, 2);
        EXPECT_EQ(out.kind, EmployeeImport::Outcome::Kind::Failed);
        EXPECT_TRUE(out.reason.contains(c.reasonHas)) << out.reason.toStdString();
        EXPECT_EQ(cards(), c.stored);
        // imported counts only the rows that stayed stored, even when the import fails.
        EXPECT_EQ(out.imported, c.stored.size());
    }
}

// The import runs in its transaction on the program's thread: the windows paint meanwhile, and what the
// operator does then is dropped, not carried out once the import has ended (another window's command run
// afterwards, unasked). Outside the import the same click goes.
TEST_P(EmployeeImportTest, AClickDuringTheImportIsNotCarriedOutAfterIt) {
    // The button lives in a separate window, so a click on it can never be part of the import.
    frmEmpMst* w = openEditor();
    QWidget other;
    auto* command = new QPushButton(QStringLiteral("Another window's command"), &other);
    int clicks = 0;
    QObject::connect(command, &QPushButton::clicked, [&clicks] { ++clicks; });
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const PlatformInput::QueuedClick press(command);
    ASSERT_TRUE(press.lands());
    press.queue();
    // Outside the import the queued press arrives once; the final check compares against this
    // count.
    QTRY_COMPARE_WITH_TIMEOUT(clicks, 1, 5000);

    ScriptedMessages& m = site().messages;
    m.answers.enqueue(MsgAnswer::Yes);
    m.fileNames.enqueue(
        makeWorkbook(dir, "book.xls", QJsonArray{row("00000001", "a"), row("00000002", "b")}));
    press.queue(); // made while the import runs: it meets the import's first yield
    click(w, "OsenXPButton1");
    EXPECT_EQ(m.lastText(), "All Employees succussfully Imported");
    EXPECT_EQ(employees(), 2);
    // Waiting gives any held-back press time to arrive before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(clicks, 1) << "a click made during the import was carried out after it";
}

// Walks the confirmation question, the cancelled file dialog, the empty sheet, a full import, a
// duplicate stop and an unreadable sheet in turn, all in one window.
TEST_P(EmployeeImportTest, WindowAsksPicksAndReports) {
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;
    const QString good =
        makeWorkbook(dir, "good.xls", QJsonArray{row("00000001", "a"), row("00000002", "b")});
    // A sheet with only its header imports nothing, yet it still reports success.
    const QString header = makeWorkbook(dir, "header.xls", QJsonArray{});

    // Answering No ends the import at the question box, with no file dialog.
    m.answers.enqueue(MsgAnswer::No);
    click(w, "OsenXPButton1");
    EXPECT_EQ(m.lastText(), "Are you sure you want to Import Data From Excel?");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Question);
    m.answers.enqueue(MsgAnswer::Yes); // and the dialog is cancelled
    m.clear();
    click(w, "OsenXPButton1");
    // With no file name queued the dialog counts as cancelled, so only the question box appears.
    EXPECT_EQ(m.boxes.size(), 1);

    m.answers.enqueue(MsgAnswer::Yes);
    m.fileNames.enqueue(header);
    click(w, "OsenXPButton1");
    EXPECT_EQ(m.lastText(), "All Employees succussfully Imported");
    EXPECT_EQ(employees(), 0);

    m.answers.enqueue(MsgAnswer::Yes);
    m.fileNames.enqueue(good);
    click(w, "OsenXPButton1");
    EXPECT_EQ(m.lastText(), "All Employees succussfully Imported");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::None);
    EXPECT_EQ(employees(), 2);
    // The list is refreshed after the import and shows the new rows first.
    EXPECT_EQ(cell(w->fg, 0, 0), "00000001"); // the list shows what was imported
    EXPECT_EQ(cell(w->fg, 1, 0), "00000002");
    EXPECT_TRUE(w->OsenXPButton1->isEnabled() && w->CmdAdd->isEnabled());
    EXPECT_FALSE(w->cmdSave->isEnabled());

    // The stop says how far the import went: the rows before it stay stored.
    const QString second = makeWorkbook(
        dir, "second.xls", QJsonArray{row("00000003", "c"), row("00000004", "d"), row("00000002", "b")});
    m.answers.enqueue(MsgAnswer::Yes);
    m.fileNames.enqueue(second);
    click(w, "OsenXPButton1");
    // The third data row is sheet row 4; the two rows before it were stored, and the message tells
    // how to resume.
    EXPECT_EQ(m.lastText(),
              "CardNo : 00000002 Exists in employee Master. Please correct and upload again.\r\n\r\n"
              "The import stopped at row 4 of the sheet, CardNo 00000002. Employees imported before it, "
              "which stay stored: 2. Upload only the rows from row 4 on.");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Exclamation) << "a stop warns";
    // Four: the two from the first import and the two stored before the stop.
    EXPECT_EQ(employees(), 4);

    // A sheet the import cannot read stops it too, with the same warning.
    m.answers.enqueue(MsgAnswer::Yes);
    // The sheet is named "people", so the import finds no "empmast" sheet.
    m.fileNames.enqueue(makeWorkbook(dir, "other.xls", QJsonArray{row("00000009", "x")}, "people"));
    click(w, "OsenXPButton1");
    EXPECT_TRUE(m.lastText().contains("empmast")) << m.lastText().toStdString();
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Exclamation);
    EXPECT_EQ(employees(), 4);

    // After the import's cancel the photo dialog's kept name is "*.xls": no picture is chosen.
    click(w, "CmdAdd");
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "OsenXPButton1");
    // The import's cancelled dialog must not leave a file name that the photo browse would then
    // take.
    w->Cmdbrowse_Click();
    EXPECT_TRUE(w->txtImgPath->text().isEmpty());
}

// A card cell is taken only as the employee window takes it: the terminals would get another number.
TEST_P(EmployeeImportTest, StopsAtACardCellThatIsNoCardNumberKeepingTheRowsBefore) {
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;
    struct Case {
        const char* name;
        int column;
        QJsonValue value;
        QString shown; // the cell as the message names it
    };
    const Case cases[] = {
        {"card with letters", 0, "12AB", "12AB"},
        {"card negative", 0, -5, "-5"},
        {"card of letters", 0, "abc", "abc"},
        {"card with a point", 0, 12.5, "12.5"},
        {"card of nine digits", 0, "123456789", "123456789"},
        {"card of nine digits behind a zero", 0, "0123456789", "0123456789"},
        {"card with a sign and zeros", 0, "+0001234", "+0001234"},
        {"card number of nine digits", 0, 123456789, "123456789"},
        {"card number of thirteen digits", 0, 1234567890123.0, "1234567890123"},
        {"card number beyond whole digits", 0, 1e20, "1e+20"},
        {"swipe with letters", 2, "12AB", "12AB"},
        {"swipe negative", 2, -5, "-5"},
        {"swipe negative text", 2, "-5", "-5"},
        {"swipe of letters", 2, "abc", "abc"},
        {"swipe with a point", 2, 1.5, "1.5"},
        {"swipe of seventeen digits", 2, "12345678901234567", "12345678901234567"},
        {"swipe of sixteen digits behind zeros", 2, "0001234567890123456", "0001234567890123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database::exec("DELETE FROM EmpMast");
        QJsonArray bad = row("00000003", "c");
        // The bad cell is always in the third data row, which is sheet row 4; that is why the
        // cells are A4 and C4.
        bad[c.column] = c.value;
        const QString sheet =
            makeWorkbook(dir, "card.xls",
                         QJsonArray{row("00000001", "a"), row("00000002", "b"), bad, row("00000004", "d")});
        m.answers.enqueue(MsgAnswer::Yes);
        m.fileNames.enqueue(sheet);
        click(w, "OsenXPButton1");
        const QString column = c.column == 0 ? "CardNo" : "SwipeCardNo";
        // Column 0 is letter A and column 2 is letter C.
        const QString cell = c.column == 0 ? "A4" : "C4";
        EXPECT_EQ(
            m.lastText().toStdString(),
            QStringLiteral("%1 : %2 in cell %3 is not a whole number of up to %4 digits. Please correct "
                           "and upload again.\r\n\r\nThe import stopped at row 4 of the sheet, cell %3. "
                           "Employees imported before it, which stay stored: 2. Upload only the rows "
                           "from row 4 on.")
                .arg(column, c.shown, cell)
                .arg(c.column == 0 ? 8 : 15)
                .toStdString());
        EXPECT_EQ(m.boxes.last().icon, MsgIcon::Exclamation);
        // The row after the bad one is not imported either.
        EXPECT_EQ(cards().join(' ').toStdString(), "00000001 00000002");
    }

    // Cards the window takes go in; an empty swipe card is stored as 0, no card, as before.
    Database::exec("DELETE FROM EmpMast");
    // A missing or blank swipe cell is stored as 0.
    QJsonArray noSwipe = row("00000002", "b");
    noSwipe[2] = QJsonValue();
    // The blanks around the card are trimmed, so " 3 " is stored as "00000003".
    QJsonArray blankSwipe = row(" 3 ", "c");
    blankSwipe[2] = "  ";
    // "000123456789012" has 12 digits once the leading zeros are dropped, within the 15 allowed.
    QJsonArray longSwipe = row(12345678, "d");
    longSwipe[2] = "000123456789012";
    // Zeros before a card's digits are no digits of its number: the card is stored as the number.
    QJsonArray zerosSwipe = row("0001234567", "e");
    zerosSwipe[2] = "0000000000000000042";
    m.answers.enqueue(MsgAnswer::Yes);
    m.fileNames.enqueue(makeWorkbook(dir, "good.xls",
                                     QJsonArray{row("00000001", "a"), noSwipe, blankSwipe, longSwipe,
                                                zerosSwipe, row(" 000000000099 ", "f"), row(0, "g")}));
    click(w, "OsenXPButton1");
    EXPECT_EQ(m.lastText(), "All Employees succussfully Imported");
    EXPECT_EQ(cards(), QStringList({"00000001", "00000002", "00000003", "12345678", "01234567", "00000099",
                                    "00000000"}));
    QStringList swipes;
    for (Database::Query q = Database::exec("SELECT SwipeCardNo FROM EmpMast ORDER BY RowId"); q.next();)
        swipes << q.value(0).toString();
    // The rows whose swipe cell is unchanged keep the "1" that row() puts there.
    EXPECT_EQ(swipes, QStringList({"1", "0", "0", "123456789012", "42", "1", "1"}));
}

// One engine only: the place beside the program is shared by every run of this binary.
TEST(EmployeeTemplateTest, OpensFromTheProgramFolderOrBesideTheProgram) {
    // A plain TEST with its own TestSite, because this test has no engine parameter.
    TestSite site;
    site.mainWindow()->show();
    auto* w = site.open<frmEmpMst>("frmEmpMst");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("EmpMast.xls");
    // With nothing beside the program and no copy in the program folder, the first click finds no
    // template.
    QFile::remove(beside);
    click(w, "Command1");
    EXPECT_TRUE(site.messages.lastText().startsWith("The template EmpMast.xls was found neither"));
    EXPECT_TRUE(catcher.urls.isEmpty());

    // Drops the last two path parts of the script path, so "/src/tools/make.py" becomes "/src",
    // and appends the employees template.
    const QString shipped =
        QStringLiteral(PORTAVO_WORKBOOK_SCRIPT).section('/', 0, -3) + "/employees/EmpMast.xls";
    ASSERT_TRUE(QFile::copy(shipped, beside));
    click(w, "Command1");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), beside);

    // With copies in both places, the program folder's copy is opened.
    ASSERT_TRUE(QFile::copy(shipped, ProgramFolder::filePath("EmpMast.xls")));
    click(w, "Command1");
    EXPECT_EQ(catcher.urls.last().toLocalFile(), ProgramFolder::filePath("EmpMast.xls"));
    // The handler is removed so that later tests open URLs normally, and the copy beside the
    // program is deleted because every run shares that place.
    QDesktopServices::unsetUrlHandler("file");
    QFile::remove(beside);

    // The shipped template is a valid, empty import sheet.
    const EmployeeImport::Outcome out = EmployeeImport::run(shipped, QDate::currentDate());
    EXPECT_EQ(out.kind, EmployeeImport::Outcome::Kind::Done);
    EXPECT_EQ(out.imported, 0);
}

// Runs each test of the fixture once for each engine that GetParam reports.
PORTAVO_ON_BOTH_ENGINES(EmployeeImportTest);

#include "employee_import_test.moc"
