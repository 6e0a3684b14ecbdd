/*
 * Tests for the main menu window that TestSite builds. The tests cover collapsible panels, the
 * buttons that open windows through WindowRegistry, the menus and status bar, the alert label's
 * blink and click, and the two ways of ending the program. Each test makes its own TestSite, and a
 * factory added with WindowRegistry::add after that takes the place of the registered one.
 * ProgramExit hooks and ProgramExit::requested() show whether the exit path actually ran.
 */
#include "DateFormats.h"
#include "ProgramExit.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QAction>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>

// The panels form an accordion: opening one closes the other, a panel's box does the same as its
// header, and clicking the header of the open panel closes every panel.
TEST(MainWindow, PanelsOpenOneAtATime) {
    TestSite site;
    frmMainMenu* w = site.mainWindow();
    w->show();
    auto box = [&](const char* name) { return w->findChild<QPushButton*>(name); };
    auto frame = [&](const char* name) { return w->findChild<QGroupBox*>(name); };
    // After construction every panel is collapsed, and each box shows "+".
    for (const auto& p : w->panels)
        EXPECT_EQ(p.box->text(), "+");

    QTest::mouseClick(box("CmdMaster"), Qt::LeftButton);
    EXPECT_TRUE(frame("FrmMaster")->isVisible());
    EXPECT_EQ(box("CmdMasterPop")->text(), "-");

    // Opening Reports while Master is open hides Master and sets Master's box back to "+".
    QTest::mouseClick(box("CmdReportPop"), Qt::LeftButton); // the box acts like its header
    EXPECT_FALSE(frame("FrmMaster")->isVisible());
    EXPECT_TRUE(frame("FrmReports")->isVisible());
    EXPECT_EQ(box("CmdMasterPop")->text(), "+");

    // Reports is the open panel here, so clicking its header leaves no panel open.
    QTest::mouseClick(box("CmdReport"), Qt::LeftButton);
    for (const auto& p : w->panels) {
        EXPECT_FALSE(p.frame->isVisible());
        EXPECT_EQ(p.box->text(), "+");
    }
}

TEST(MainWindow, WindowsOpenOnceFromEveryButton) {
    TestSite site; // registers the real windows first; the stand-in below replaces one of them
    int created = 0;
    // The counter goes up each time this factory builds the window, so it shows how many instances
    // there were.
    WindowRegistry::add("frmFetchData", [&] {
        ++created;
        return new QWidget;
    });
    frmMainMenu* w = site.mainWindow();
    w->show();
    auto* loose = w->findChild<QPushButton*>("OsenXPButton27");
    auto* panel = w->findChild<QPushButton*>("OsenXPButton25");
    ASSERT_TRUE(loose->isEnabled());
    QTest::mouseClick(loose, Qt::LeftButton);
    QTest::mouseClick(w->findChild<QPushButton*>("CmdPortavoV72"), Qt::LeftButton);
    QTest::mouseClick(panel, Qt::LeftButton);
    // Three clicks build the window only once: later openings reuse the instance that
    // WindowRegistry::find returns.
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(WindowRegistry::find("frmFetchData"));
    // A window that is not built has no way in.
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->property("opens").isValid()) {
            // A button with an "opens" property is enabled exactly when the registry has a factory
            // for that name. The failure message carries the button's object name.
            EXPECT_EQ(b->isEnabled(), WindowRegistry::has(b->property("opens").toString()))
                << b->objectName().toStdString();
        }
}

TEST(MainWindow, MenusAndStatusBar) {
    TestSite site;
    frmMainMenu* w = site.mainWindow();
    // These four menus stay disabled. AccessSetup is enabled and holds exactly three items, in
    // this order.
    for (const char* name : {"MasterSetup", "TransactionLog", "HardwareSetup", "Reports"})
        EXPECT_FALSE(w->findChild<QMenu*>(name)->isEnabled()) << name;
    EXPECT_TRUE(w->AccessSetup->isEnabled());
    QStringList items;
    for (QAction* a : w->AccessSetup->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Create Time Zone", "Upload Time Zone", "Upload User Access Writes"}));
    // There are five status panels: index 0 is the clock in dd/MM/yyyy HH:mm form, index 2 the
    // version and index 4 the revision.
    ASSERT_EQ(w->statusPanels.size(), 5);
    EXPECT_EQ(w->statusPanels[2]->text(), " Portavo Ver. 2.0");
    EXPECT_EQ(w->statusPanels[4]->text(), "Revision : 17.07.1");
    EXPECT_TRUE(QDateTime::fromString(w->statusPanels[0]->text(), "dd/MM/yyyy HH:mm").isValid());
    // Timer1 is set to 300 ms but is not running after construction.
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->Timer1->interval(), 300);
    // The clock goes on with the time, not the start's: here as if the program had started in 2000.
    QLabel* clock = w->statusPanels[0];
    clock->setText("01/01/2000 00:00");
    // qWaitFor processes events and polls for up to 10000 ms, so a minute that turns between the
    // refresh and the check is caught on a later poll.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clock->text() == DateFormats::dateTimeText(QDateTime::currentDateTime()); }, 10000))
        << clock->text().toStdString();
}

// Timer1_Timer is called directly 200 times. After each tick, Label3's style sheet must hold an
// rgb(r, g, b) colour with every channel between 100 and 249.
TEST(MainWindow, AlertBlinkStaysInRange) {
    TestSite site;
    frmMainMenu* w = site.mainWindow();
    // The pattern needs ", " between the channels exactly. Otherwise hasMatch fails and the test
    // stops.
    QRegularExpression rgb("rgb\\((\\d+), (\\d+), (\\d+)\\)");
    for (int i = 0; i < 200; ++i) {
        w->Timer1_Timer();
        const auto m = rgb.match(w->Label3->styleSheet());
        ASSERT_TRUE(m.hasMatch());
        for (int c = 1; c <= 3; ++c) {
            const int v = m.captured(c).toInt();
            ASSERT_GE(v, 100);
            ASSERT_LE(v, 249);
        }
    }
}

TEST(MainWindow, AlertLabelOpensAlertWindowAndExitEnds) {
    TestSite site; // registers every window first; the stub below then takes the alert window's place
    bool opened = false;
    WindowRegistry::add("frmalert", [&] {
        opened = true;
        return new QWidget;
    });
    site.mainWindow()->show();
    // Clicking the label opens "frmalert" through the registry, which runs the factory above.
    QTest::mouseClick(site.mainWindow()->Label3, Qt::LeftButton);
    EXPECT_TRUE(opened);
    bool hookRan = false;
    // The hook is added before Exit is clicked, so hookRan shows that the exit path ran its hooks.
    ProgramExit::addHook([&] { hookRan = true; });
    QTest::mouseClick(site.mainWindow()->findChild<QPushButton*>("OsenXPButton13"), Qt::LeftButton);
    EXPECT_TRUE(ProgramExit::requested());
    EXPECT_TRUE(hookRan);
}

// The title-bar close ends the program as Exit does: the exit hooks run, and an open stand-alone window
// does not keep the program running.
TEST(MainWindow, TitleBarCloseEndsTheProgramAsExitDoes) {
    // The counter is static so the lambda without captures can reach it. The hook is added once
    // and must run once for each way of ending.
    static int hookRuns = 0;
    ProgramExit::addHook([] { ++hookRuns; });
    const std::pair<const char*, std::function<void(frmMainMenu*)>> ways[] = {
        {"Exit button",
         [](frmMainMenu* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("OsenXPButton13"), Qt::LeftButton);
         }},
        {"title-bar close", [](frmMainMenu* w) { w->close(); }}};
    // Each way runs against a fresh TestSite and its own event loop.
    for (const auto& [way, end] : ways) {
        TestSite site;
        WindowRegistry::add(
            "FrmStandAlone", [] { return new QWidget; }, WindowRegistry::Kind::TopLevel);
        site.mainWindow()->show();
        ASSERT_TRUE(WindowRegistry::open("FrmStandAlone")->isWindow());
        const int before = hookRuns;
        // A 0 ms single shot runs the ending once exec's loop is running. Using the main window as
        // context drops the call if that window is gone first.
        QTimer::singleShot(0, site.mainWindow(), [&, w = site.mainWindow()] { end(w); });
        QTimer stayedAlive;
        stayedAlive.setSingleShot(true);
        // If the loop is still running after 3000 ms, it is ended with code 1. So exec returns 0
        // only if the ending itself quit the loop.
        QObject::connect(&stayedAlive, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stayedAlive.start(3000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << way;
        EXPECT_EQ(hookRuns, before + 1) << way;
        EXPECT_TRUE(ProgramExit::requested()) << way;
    }
}
