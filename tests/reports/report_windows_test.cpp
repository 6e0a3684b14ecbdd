/*
 * Drives the report windows through their buttons against a small fixed set of departments,
 * employees, machines and punches. Each test checks which employees a report names, which layout
 * file it used and which parameters it was given. Most tests open a window through the site, set
 * its choices and call run, which clicks one of the window's CmdAdd buttons and reads the pages of
 * the preview that the click left in lastPreview. lastJob points into that preview's job, so it is
 * only good while the preview is open; TearDown closes the previews before the base fixture tears
 * down. Further tests cover a failed rebuild, a missing layout file, paging, zooming and export in
 * the preview, and where the keyboard focus goes.
 */
#include "FrmAttendanceReport.h"
#include "FrmDateWiseAttendanceReport.h"
#include "ReportFixtures.h"
#include "ReportLayout.h"
#include "ReportRenderer.h"
#include "Variables.h"
#include "WindowRegistry.h"
#include "frmCardStatusReport.h"
#include "frmMainMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTime>
#include <QToolButton>
#include <functional>

namespace {

// Alice and Bob punch on this day and Carol on the day after, so a one-day range from kDay leaves
// Carol out and a two-day range brings her in.
const QDate kDay(2024, 1, 15);

// Every expected name list in the tests below is worked out from the rows that SetUp adds.
class ReportWindowTest : public EngineTest {
protected:
    // When the base fixture reports the test as skipped, it returns before adding anything, so a
    // skipped test touches no data.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        site().mainWindow()->show();
        AddDepartment("D1", "Sales");
        // The hyphen in this code is what the department case of the access report test exercises.
        AddDepartment("D-2", "Works");
        // Cards 1 to 3 are Alice, Bob and Carol, in departments D1, D-2 and D1, groups 1, 2 and 2,
        // with statuses A, B and X. The users report tests select expiry by the second date and
        // registration by the first. Alice ends on 20/01/2024, Bob on 31/12/2024 and Carol on
        // 01/01/2025. Alice starts on 01/01/2024, Bob in June 2023 and Carol on 10/01/2024.
        AddEmployee(
            {"00000001", "Alice", "D1", 1, "A", QDate(2024, 1, 1), QDate(2024, 1, 20), QDate(2023, 6, 1)});
        AddEmployee(
            {"00000002", "Bob", "D-2", 2, "B", QDate(2023, 6, 1), QDate(2024, 12, 31), QDate(2024, 1, 5)});
        AddEmployee(
            {"00000003", "Carol", "D1", 2, "X", QDate(2024, 1, 10), QDate(2025, 1, 1), QDate(2024, 1, 10)});
        // Machine 2 is given a null door description, which the door combo shows as "2 - ".
        AddMachine("1", "Main Gate");
        AddMachine("2", QVariant());
        // On kDay, Alice has an 08:00 and a 17:00 punch, which give a 09:00:00 span, and Bob has a
        // single punch, which makes a miss punch. Carol's one punch on the next day is on machine
        // 2. Her pair in January 2023 falls in the same month of another year, which the monthly
        // report must leave out.
        AddPunch("00000001", kDay, "08:00:00", "1");
        AddPunch("00000001", kDay, "17:00:00", "1");
        AddPunch("00000002", kDay, "09:00:00", "2");
        AddPunch("00000003", kDay.addDays(1), "09:30:00", "2");
        AddPunch("00000003", QDate(2023, 1, 20), "10:00:00", "1"); // January of another year
        AddPunch("00000003", QDate(2023, 1, 20), "18:00:00", "1");
    }
    void TearDown() override {
        // The previews are closed first, and only then does the base fixture tear down.
        CloseReportPreviews();
        EngineTest::TearDown();
    }

    // Presses a report button and returns the texts of the report it showed (empty when none).
    QString run(ReportWindow* w, int button) {
        // This is cleared so that a click which opens no report is seen as none, instead of
        // leaving the earlier report's preview in place.
        w->lastPreview = nullptr;
        QTest::mouseClick(w->CmdAdd[button], Qt::LeftButton);
        // lastJob is left as it was here, so after an empty result it still points at the previous
        // job, which is the one the tests inspect.
        if (!w->lastPreview)
            return {};
        lastJob = &w->lastPreview->job();
        // The texts of all pages are joined with newlines, so Names can search the whole report at
        // once.
        return lastJob->pageTexts().join('\n');
    }
    // This points into the preview's job and is not owned; it is only valid while that preview
    // stays open.
    const ReportJob* lastJob = nullptr;
};

// It clicks "For Few User" first so that the list can be ticked. Earlier ticks are kept, and each
// item whose text starts with the card number is ticked, for example "00000001 : Alice".
void Tick(ReportWindow* w, const QString& card) {
    QTest::mouseClick(w->optFewEmp, Qt::LeftButton);
    for (int i = 0; i < w->lstEmp->count(); ++i)
        if (w->lstEmp->item(i)->text().startsWith(card))
            w->lstEmp->item(i)->setCheckState(Qt::Checked);
}

// Matches are plain substrings, and the names come back in the fixed order Alice, Bob, Carol,
// whatever order the report prints them in.
QStringList Names(const QString& text) {
    QStringList found;
    for (const char* n : {"Alice", "Bob", "Carol"})
        if (text.contains(n))
            found << n;
    return found;
}

TEST_P(ReportWindowTest, SharedListsAndChoices) {
    auto* w = site().open<FrmAttendanceReport>("FrmAttendanceReport");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Label7->text(), "Access Report");
    // There is one entry ahead of the two departments, so index 2 is "D-2 - Works".
    EXPECT_EQ(w->cboCategory->count(), 3);
    EXPECT_EQ(w->cboCategory->itemText(2), "D-2 - Works");
    EXPECT_EQ(w->Cbogroup->count(), 6);
    EXPECT_EQ(w->lstEmp->item(0)->text(), "00000001 : Alice");
    EXPECT_FALSE(w->lstEmp->isEnabled());
    EXPECT_EQ(w->dtpToDate->date(), QDate::currentDate().addDays(6));
    EXPECT_EQ(w->dtpFromDate->toolTip(), "Enter in dd/mm/yyyy format");

    // "For Few User" with nothing ticked is everybody; "For All User" clears the ticks.
    QTest::mouseClick(w->optFewEmp, Qt::LeftButton);
    EXPECT_TRUE(w->EmployeeFilter().isAll());
    Tick(w, "00000001");
    Tick(w, "00000003");
    // The binds follow the ticked order in the list: card 1, then card 3.
    EXPECT_EQ(w->EmployeeFilter().binds, (QVariantList{"00000001", "00000003"}));
    QTest::mouseClick(w->optAllEmp, Qt::LeftButton);
    EXPECT_TRUE(w->EmployeeFilter().isAll());
    EXPECT_FALSE(w->lstEmp->isEnabled());

    EXPECT_TRUE(w->dtpToDate->isEnabled()); // enabled at opening although "Daily" is chosen
    QTest::mouseClick(w->OptDailyReport, Qt::LeftButton);
    EXPECT_FALSE(w->dtpToDate->isEnabled());
    QTest::mouseClick(w->OptPeriodicReport, Qt::LeftButton);
    EXPECT_TRUE(w->dtpToDate->isEnabled());

    // Opening again brings the same window forward with its lists as they were.
    AddDepartment("D3", "Later");
    EXPECT_EQ(site().openWindow("FrmAttendanceReport"), w);
    EXPECT_EQ(w->cboCategory->count(), 3);
}

TEST_P(ReportWindowTest, AccessReportsSelectByEmployeeDepartmentGroupAndDates) {
    auto* w = site().open<FrmAttendanceReport>("FrmAttendanceReport");
    ASSERT_TRUE(w);
    w->dtpFromDate->setDate(kDay);
    w->dtpToDate->setDate(kDay.addDays(1));

    struct Case {
        const char* what;
        std::function<void()> choose;
        int button;
        QString file;
        QStringList names;
    };
    // The cases run in order on one window, and each choose builds on the state the earlier cases
    // left. For example, the entry/exit case is still periodic, and the ticked-employee case is
    // still in group 2. With kDay to kDay+1, a daily report names Alice and Bob, while a periodic
    // one adds Carol.
    const QList<Case> cases = {
        {"daily, everybody", [] {}, 0, "DailyAttendance.rpt", {"Alice", "Bob"}},
        {"periodic",
         [&] { QTest::mouseClick(w->OptPeriodicReport, Qt::LeftButton); },
         0,
         "DailyAttendance.rpt",
         {"Alice", "Bob", "Carol"}},
        {"entry/exit periodic", [] {}, 1, "EntryExitAttendance_periodic.rpt", {"Alice", "Bob", "Carol"}},
        {"department with a hyphen in its code",
         [&] { w->cboCategory->setCurrentIndex(2); },
         0,
         "DailyAttendance.rpt",
         {"Bob"}},
        {"group 2 of all departments",
         [&] {
             // Index 2 of the group combo picks Bob and Carol, the two group-2 employees, across
             // all departments.
             w->cboCategory->setCurrentIndex(0);
             w->Cbogroup->setCurrentIndex(2);
         },
         0,
         "DailyAttendance.rpt",
         {"Bob", "Carol"}},
        {"ticked employee within group 2", [&] { Tick(w, "00000003"); }, 0, "DailyAttendance.rpt", {"Carol"}},
        {"daily entry/exit",
         [&] {
             // These undo the ticks, the group and the periodic choice made by the earlier cases,
             // so that the daily entry/exit report sees everybody on kDay alone.
             QTest::mouseClick(w->optAllEmp, Qt::LeftButton);
             w->Cbogroup->setCurrentIndex(0);
             QTest::mouseClick(w->OptDailyReport, Qt::LeftButton);
         },
         1,
         "EntryExitAttendance.rpt",
         {"Alice", "Bob"}},
        {"from after to: nothing",
         [&] {
             QTest::mouseClick(w->OptPeriodicReport, Qt::LeftButton);
             // From becomes kDay+5 while To stays at kDay+1, so the range is reversed and no one
             // is named.
             w->dtpFromDate->setDate(kDay.addDays(5));
         },
         0,
         "DailyAttendance.rpt",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose();
        const QString text = run(w, c.button);
        ASSERT_TRUE(lastJob);
        EXPECT_EQ(lastJob->request().layoutFile, c.file);
        EXPECT_EQ(Names(text), c.names);
    }
    // None of the cases raises a box, not even the reversed range.
    EXPECT_TRUE(site().messages.boxes.isEmpty()) << site().messages.lastText().toStdString();
    // The last case's parameter shows the reversed range exactly as entered: From 20/01/2024, To
    // 16/01/2024.
    EXPECT_EQ(lastJob->request().parameters.value("AttendanceDate"), "20/01/2024 To 16/01/2024");
}

TEST_P(ReportWindowTest, DoorWiseReportNarrowsToOneMachine) {
    auto* w = site().open<frmDoorWiseAccessReport>("frmDoorWiseAccessReport");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->CboDoor->itemText(0), "<ALL>");
    EXPECT_EQ(w->CboDoor->itemText(2), "2 - "); // a machine without a door description
    w->dtpFromDate->setDate(kDay);
    w->dtpToDate->setDate(kDay.addDays(1));
    QTest::mouseClick(w->OptPeriodicReport, Qt::LeftButton);
    EXPECT_EQ(Names(run(w, 0)), QStringList({"Alice", "Bob", "Carol"}));
    // Index 2 is machine 2, where Bob punched on kDay and Carol on the next day; Alice's punches
    // are on machine 1.
    w->CboDoor->setCurrentIndex(2);
    const QString text = run(w, 0);
    EXPECT_EQ(Names(text), QStringList({"Bob", "Carol"}));
    EXPECT_EQ(lastJob->request().layoutFile, "DoorWiseAccessReport.rpt");
    EXPECT_TRUE(text.contains("Date : 15/01/2024 To 16/01/2024")) << text.toStdString();
}

TEST_P(ReportWindowTest, UsersReportStatusExpiryRegistrationAndVariant) {
    auto* w = site().open<frmCardStatusReport>("frmCardStatusReport");
    ASSERT_TRUE(w);
    // gModelFamily is a global that the users report consults when it chooses its layout; it is
    // cleared at the end of the test.
    gModelFamily = "K41-K45 (with Camera)";
    EXPECT_EQ(Names(run(w, 0)), QStringList({"Alice", "Bob", "Carol"})); // "None": any status, 'X' too
    EXPECT_EQ(lastJob->request().layoutFile, "UserStatusList.rpt");
    // With expiry unticked, the ExpDate parameter is empty.
    EXPECT_EQ(lastJob->request().parameters.value("ExpDate"), "");

    QTest::mouseClick(w->optBlocked, Qt::LeftButton);
    // Bob is the only B status and Alice the only A; Carol's X matches neither.
    EXPECT_EQ(Names(run(w, 0)), QStringList({"Bob"}));
    QTest::mouseClick(w->optAccess, Qt::LeftButton);
    EXPECT_EQ(Names(run(w, 0)), QStringList({"Alice"}));
    // The status is set back to "None" so that the expiry and registration choices below are the
    // only filter.
    QTest::mouseClick(w->optNone, Qt::LeftButton);

    // Expiry: cards whose validity ends in the range.
    w->chkExpireDate->setChecked(true);
    w->dtpDate->setDate(QDate(2024, 1, 1));
    w->dtpToDate->setDate(QDate(2024, 12, 31));
    // The end of the range is included. Alice ends on 20/01/2024 and Bob on 31/12/2024, so both
    // are in, while Carol's 01/01/2025 is outside.
    EXPECT_EQ(Names(run(w, 1)), QStringList({"Alice", "Bob"}));
    EXPECT_EQ(lastJob->request().parameters.value("ExpDate"), "01/01/2024 And 31/12/2024");
    w->chkExpireDate->setChecked(false);

    // Registration selects by the first valid day: Bob registered in January but is valid since June 2023.
    w->chkRegDate->setChecked(true);
    w->dtpRegDate->setDate(QDate(2024, 1, 1));
    w->dtpRegToDate->setDate(QDate(2024, 1, 31));
    // Alice starts on 01/01/2024 and Carol on 10/01/2024, both in January. Bob's January date is
    // his third date, which this selection does not use.
    EXPECT_EQ(Names(run(w, 1)), QStringList({"Alice", "Carol"}));
    EXPECT_EQ(lastJob->request().layoutFile, "UserStatusDetails.rpt");

    // A trailing blank in the model family still yields the details layout for button 1.
    gModelFamily = "Face Terminal ";
    run(w, 1);
    EXPECT_EQ(lastJob->request().layoutFile, "UserStatusDetails.rpt");
    gModelFamily = "Face Terminal";
    run(w, 0);
    EXPECT_EQ(lastJob->request().layoutFile, "UserStatusList_V72.rpt");
    // The global is cleared so that later tests see no model family.
    gModelFamily.clear();
}

TEST_P(ReportWindowTest, AttendanceReportRebuildsAndSelectsDaysMonthsAndMissPunches) {
    auto* w = site().open<FrmDateWiseAttendanceReport>("FrmDateWiseAttendanceReport");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->prgBar->isVisible());
    w->dtpFromDate->setDate(kDay);

    QString text = run(w, 0);
    EXPECT_EQ(lastJob->request().layoutFile, "Performance.rpt");
    // A one-day range from kDay names Alice and Bob. Alice's 08:00 to 17:00 pair gives the
    // 09:00:00 span that the report text must contain.
    EXPECT_EQ(Names(text), QStringList({"Alice", "Bob"}));
    EXPECT_TRUE(text.contains("09:00:00")) << text.toStdString(); // Alice's span
    EXPECT_FALSE(w->prgBar->isVisible());

    EXPECT_EQ(Names(run(w, 1)), QStringList({"Bob"})); // one punch: a miss punch
    EXPECT_EQ(lastJob->request().layoutFile, "Misspunch.rpt");

    // "Monthly" takes the From Date's month of the From Date's year, as its title says.
    QTest::mouseClick(w->OptMonthlyReport, Qt::LeftButton);
    text = run(w, 0);
    EXPECT_EQ(lastJob->request().layoutFile, "MonthlyPerformance.rpt");
    // The monthly range is January 2024. It takes Carol's 16/01/2024 punch, and it must not take
    // her 20/01/2023 pair, which lies in January of another year.
    EXPECT_EQ(Names(text), QStringList({"Alice", "Bob", "Carol"}));
    EXPECT_TRUE(text.contains("16/01/2024")) << text.toStdString();
    EXPECT_FALSE(text.contains("20/01/2023")) << text.toStdString();
    EXPECT_EQ(lastJob->request().parameters.value("AttendanceDate"), AttendanceMonthName(kDay) + "-2024");
    // Bob's single punch and Carol's single January 2024 punch are both miss punches. Carol's 2023
    // pair is outside the month.
    EXPECT_EQ(Names(run(w, 1)), QStringList({"Bob", "Carol"}));
    EXPECT_EQ(lastJob->request().layoutFile, "MonthlyMisspunch.rpt");
    EXPECT_TRUE(site().messages.boxes.isEmpty()) << site().messages.lastText().toStdString();
}

// A rebuild that fails ends the request at its "Error" box: the rows of an earlier request never show.
TEST_P(ReportWindowTest, FailedRebuildOpensNoReport) {
    auto* w = site().open<FrmDateWiseAttendanceReport>("FrmDateWiseAttendanceReport");
    ASSERT_TRUE(w);
    w->dtpFromDate->setDate(kDay);
    // A successful run first leaves the rows of an earlier request behind, which the failed runs
    // must not show.
    ASSERT_EQ(Names(run(w, 0)), QStringList({"Alice", "Bob"}));
    // Renaming the table makes the rebuild fail; it is renamed back at the end of the test.
    Database::exec("ALTER TABLE RealSvr RENAME TO RealSvrAway");
    for (int button : {0, 1}) {
        site().messages.clear();
        // Both buttons are tried, and the box list is cleared before each one, so that exactly one
        // box is counted per run.
        EXPECT_TRUE(run(w, button).isEmpty());
        ASSERT_EQ(site().messages.boxes.size(), 1);
        EXPECT_EQ(site().messages.boxes[0].title, "Error");
        EXPECT_EQ(site().messages.boxes[0].icon, MsgIcon::Critical);
        EXPECT_FALSE(w->prgBar->isVisible());
    }
    Database::exec("ALTER TABLE RealSvrAway RENAME TO RealSvr");
}

TEST_P(ReportWindowTest, MissingLayoutEndsInTheErrorBox) {
    auto* w = site().open<FrmAttendanceReport>("FrmAttendanceReport");
    ASSERT_TRUE(w);
    // Only this layout file is removed. The entry/exit layout that button 1 uses stays in place.
    ASSERT_TRUE(QFile::remove(ReportLayouts::pathOf("DailyAttendance.rpt")));
    EXPECT_TRUE(run(w, 0).isEmpty());
    EXPECT_FALSE(w->lastPreview);
    ASSERT_EQ(site().messages.boxes.size(), 1);
    EXPECT_EQ(site().messages.boxes[0].title, "Error");
    // The missing layout is reported with an Information icon, while a failed rebuild uses
    // Critical.
    EXPECT_EQ(site().messages.boxes[0].icon, MsgIcon::Information);
    EXPECT_TRUE(site().messages.lastText().contains("DailyAttendance.rpt"));
    // No override cursor is left behind after the error.
    EXPECT_FALSE(QApplication::overrideCursor());
    // The window stays as it was and serves the other report.
    EXPECT_EQ(Names(run(w, 1)).size(), 0);
    EXPECT_TRUE(w->lastPreview);
}

// The preview turns pages and zooms, and an export names the file it wrote in full.
TEST_P(ReportWindowTest, PreviewTurnsPagesZoomsAndSaysWhereThePdfWent) {
    // The 150 extra punches for Bob are one minute apart, from 06:00 to 08:29, and they make the
    // report long enough for at least three pages.
    for (int i = 0; i < 150; ++i)
        AddPunch("00000002", kDay, QTime(6, 0).addSecs(60 * i).toString("HH:mm:ss"));
    auto* w = site().open<FrmAttendanceReport>("FrmAttendanceReport");
    ASSERT_TRUE(w);
    w->dtpFromDate->setDate(kDay);
    run(w, 0);
    frmReportPreview* p = w->lastPreview;
    ASSERT_TRUE(p);
    // Pending events are processed so that the preview has laid out its pages before pageCount is
    // read.
    QApplication::processEvents();
    const int pages = p->preview->pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(p->txtPage->value(), 1);
    EXPECT_EQ(p->lblPages->text(), QString("of %1").arg(pages));
    EXPECT_FALSE(p->cmdPrevious->isEnabled());
    QTest::mouseClick(p->cmdNext, Qt::LeftButton);
    EXPECT_EQ(p->preview->currentPage(), 2);
    EXPECT_EQ(p->txtPage->value(), 2);
    QTest::mouseClick(p->cmdLast, Qt::LeftButton);
    EXPECT_EQ(p->preview->currentPage(), pages);
    EXPECT_FALSE(p->cmdNext->isEnabled());
    p->txtPage->setValue(1);
    EXPECT_EQ(p->preview->currentPage(), 1);
    const qreal fitted = p->preview->zoomFactor();
    QTest::mouseClick(p->cmdZoomIn, Qt::LeftButton);
    EXPECT_GT(p->preview->zoomFactor(), fitted);
    QTest::mouseClick(p->cmdZoomOut, Qt::LeftButton);
    // One zoom in followed by two zoom outs must end below the fitted zoom factor.
    QTest::mouseClick(p->cmdZoomOut, Qt::LeftButton);
    EXPECT_LT(p->preview->zoomFactor(), fitted);
    QTest::mouseClick(p->cmdWholePage, Qt::LeftButton);
    EXPECT_EQ(p->preview->zoomMode(), QPrintPreviewWidget::FitInView);

    const QString pdf = site().filePath("out/report.pdf");
    QDir().mkpath(QFileInfo(pdf).path());
    // The queued name answers the save dialog that the export opens, and the folder is created
    // beforehand.
    site().messages.fileNames.enqueue(pdf);
    QTest::mouseClick(p->cmdExport, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    ASSERT_EQ(site().messages.boxes.size(), 1);
    EXPECT_EQ(site().messages.boxes[0].icon, MsgIcon::Information);
    EXPECT_TRUE(site().messages.lastText().contains(QDir::toNativeSeparators(pdf)))
        << site().messages.lastText().toStdString();
}

// The preview takes the keys as it opens: an Esc there leaves the preview, never the report window behind it.
TEST_P(ReportWindowTest, ThePreviewTakesTheFocusAndEscLeavesOnlyIt) {
    auto* w = site().open<ReportWindow>("frmCardStatusReport");
    ASSERT_TRUE(w);
    // The test waits for the report window to be active, so that the focus move to the preview can
    // be seen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::mouseClick(w->CmdAdd.first(), Qt::LeftButton);
    // The QPointer becomes null when the preview object is destroyed, which is what the check
    // after Esc relies on.
    QPointer<frmReportPreview> preview = w->lastPreview;
    ASSERT_TRUE(preview);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), preview.data());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(preview->isAncestorOf(focus)) << focus->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(preview);
    // The report window is still registered under its name after the preview is gone.
    EXPECT_EQ(WindowRegistry::find("frmCardStatusReport"), w);
}

PORTAVO_ON_BOTH_ENGINES(ReportWindowTest);

} // namespace
