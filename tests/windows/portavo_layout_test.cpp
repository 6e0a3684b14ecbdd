#include "Database.h"
#include "DeviceLink.h"
#include "EventServers.h"
#include "FrmFPUpload.h"
#include "LayoutCheck.h"
#include "MachinePanel.h"
#include "Module1.h"
#include "ProgramLook.h"
#include "ReportWindow.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"
#include "frmRealLog.h"
#include "frmReportPreview.h"
#include "frmalert.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTime>
#include <QTreeWidget>
#include <QWindow>
#include <optional>
#include <utility>

namespace {

class PortavoLayout : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        ProgramLook::apply("portavo");
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * fontScale());
        QApplication::setFont(font);
        screen = screenFor(GetParam());
        ASSERT_TRUE(screen);
        site.emplace();
        addRows();
        main = site->mainWindow();
        main->setGeometry(screen->availableGeometry());
        main->showMaximized();
        settle();
    }
    void TearDown() override {
        WindowRegistry::closeAll();
        settle();
        site.reset();
        ProgramLook::apply("portavo");
    }
    virtual qreal fontScale() const { return 1.0; }

    // Lists are checked as the operator sees them, holding rows: employees with long names whose cards
    // end this week (so the alert lists them too), their department and a door.
    virtual void addRows() {
        const QDate today = QDate::currentDate();
        Database::exec("INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)",
                       {QString("PROD"), QString("Production and Assembly")});
        for (int i = 1; i <= 3; ++i)
            Database::exec(
                "INSERT INTO EmpMast (CardNo, EmpName, SwipeCardNo, ContactNo, CatMast_CategoryCode, "
                "Validfrom, "
                "ValidTo, GroupNo, TZ1, TZ2, TZ3, Email, Status, RegistrationDate) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1, 5, 5, ?, 'A', ?)",
                {QString("0000000%1").arg(i), QString("Konstantina Papadopoulou-Whitfield %1").arg(i),
                 QString("123456789012345"), QString("+44 7700 900123"), QString("PROD"), today.addDays(-300),
                 today.addDays(i), QString("k.papadopoulou.whitfield@example.com"), today.addDays(-300)});
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, DoorDesc, ConnectMode) VALUES (?, ?, ?, ?)",
            {QString("1"), QString("Fingerprint Terminal"), QString("North Warehouse Loading Gate"),
             QString("Lan")});
    }

    // A child window's frame must lie in the client area, a top-level window on the main window's screen.
    void expectWindowWhole(QWidget* w, const QString& name) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(WindowRegistry::frameOf(w))) {
            QWidget* viewport = main->mdiArea()->viewport();
            expectWhole(w, QRect(sub->mapToGlobal(QPoint(0, 0)), sub->size()),
                        QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()), name);
            for (const QString& fault : coverFaults(sub, viewport->size()))
                ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
            // ...and the window (or the scroll area holding it) inside its frame.
            EXPECT_TRUE(sub->rect().contains(sub->widget()->geometry()))
                << name.toStdString() << ": the window is larger than its frame";
        } else {
            expectWhole(w, w->frameGeometry(), screen->availableGeometry(), name);
        }
    }

    // Whether the window's frame is narrower than its client area (or, standing alone, its screen) allows.
    bool roomToGrow(QWidget* w) const {
        QWidget* frame = WindowRegistry::frameOf(w);
        const int room = qobject_cast<QMdiSubWindow*>(frame) ? main->mdiArea()->viewport()->width()
                                                             : screen->availableGeometry().width();
        return frame->frameGeometry().width() < room - 1;
    }

    void checkEveryWindow();
    void checkAlertEmailColumn();
    void checkMessageLine();
    void checkBrokenTurnOutcome();
    void checkMonitorCells();
    void checkSidePanelGroups();

    std::optional<TestSite> site;
    QScreen* screen = nullptr;
    frmMainMenu* main = nullptr;
};

// Every window lies whole on the screen with its texts whole, in the program's font family and with its
// icon.
TEST_P(PortavoLayout, EveryWindowFitsTheScreen) {
    checkEveryWindow();
}

// The same with a font half as large again (150 % scaling).
class PortavoLayoutLargeFont : public PortavoLayout {
protected:
    qreal fontScale() const override { return 1.5; }
};

TEST_P(PortavoLayoutLargeFont, EveryWindowFitsTheScreen) {
    checkEveryWindow();
}

// The same with a site of a few people with short names (a list needs little room, so its window is
// narrow), and some machines whose connect mode the register shows.
class PortavoLayoutShortNames : public PortavoLayout {
protected:
    void addRows() override {
        const QDate today = QDate::currentDate();
        const char* names[] = {"Ada Kaya",   "Berk Demir", "Cem Aydin",  "Deniz Sahin",
                               "Elif Celik", "Funda Oz",   "Gul Arslan", "Hakan Dogan"};
        for (int i = 1; i <= 8; ++i)
            Database::exec("INSERT INTO EmpMast (CardNo, EmpName, Validfrom, ValidTo, Email, Status) "
                           "VALUES (?, ?, ?, ?, ?, 'A')",
                           {QString("0000000%1").arg(i), QString(names[i - 1]), today.addDays(-300),
                            today.addDays(i),
                            QString("%1@example.org").arg(QString(names[i - 1]).toLower())});
        for (int i = 1; i <= 7; ++i)
            Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, DoorDesc, "
                           "ConnectMode) VALUES (?, ?, ?, ?, ?, ?)",
                           {QString::number(i), QString("K41-K45 (with Camera)"), QString("127.0.0.1"),
                            QString("5005"), QString("Demo K41-K45 (with Camera)"),
                            QString(i == 4 ? "P2S" : "Lan")});
    }
};

TEST_P(PortavoLayoutShortNames, EveryWindowFitsTheScreen) {
    checkEveryWindow();
}

TEST_P(PortavoLayoutShortNames, AlertInfoShowsItsEmailColumn) {
    checkAlertEmailColumn();
}

ON_EVERY_SCREEN(PortavoLayoutShortNames);

// The same few people with a font half as large again.
class PortavoLayoutShortNamesLargeFont : public PortavoLayoutShortNames {
protected:
    qreal fontScale() const override { return 1.5; }
};

TEST_P(PortavoLayoutShortNamesLargeFont, AlertInfoShowsItsEmailColumn) {
    checkAlertEmailColumn();
}

ON_BOTH_SCREENS(PortavoLayoutShortNamesLargeFont);

TEST_P(PortavoLayoutLargeFont, MonitorCellsShowTheirTextsWhole) {
    checkMonitorCells();
}

TEST_P(PortavoLayoutLargeFont, MessageLineShowsItsLongestTextWhole) {
    checkMessageLine();
}

TEST_P(PortavoLayoutLargeFont, BrokenTurnOutcomeShowsWhole) {
    checkBrokenTurnOutcome();
}

TEST_P(PortavoLayoutLargeFont, SidePanelGroupsKeepTheMainWindowMaximisedOnTheScreen) {
    checkSidePanelGroups();
}

ON_BOTH_SCREENS(PortavoLayoutLargeFont);

// The large font on the small screen too, where the broken turn's outcome has the least room.
class PortavoLayoutLargeFontSmallScreen : public PortavoLayoutLargeFont {};

TEST_P(PortavoLayoutLargeFontSmallScreen, BrokenTurnOutcomeShowsWhole) {
    checkBrokenTurnOutcome();
}

INSTANTIATE_TEST_SUITE_P(Screens, PortavoLayoutLargeFontSmallScreen,
                         ::testing::Values(ScreenCase{"Small1024x768", QSize(1024, 768)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The monitor's columns fit what its events show: numbers up to the last row of the list, the date and
// time, long verify-mode texts and addresses, on every page alike.
void PortavoLayout::checkMonitorCells() {
    auto* w = qobject_cast<frmRealLog*>(WindowRegistry::open("frmRealLog"));
    ASSERT_TRUE(w);
    settle();
    const QDateTime t(QDate(2026, 12, 13), QTime(8, 0, 59));
    w->AddFkEventRow(10000, 12345678, 68, 1, t, "192.168.100.200", 65535, 255, "SN0123456789",
                     "192.168.100.201");
    w->AddFpEventRow(30001, 87654321, 22, 0, t, "10.0.0.1", 5005, 2, 123456789);
    w->CurrentPage = 7;
    w->AddFkEventRow(210000, 1, 3, 0, t, "10.0.0.2", 5005, 3, "S", "10.0.0.3");
    settle();
    int cells = 0;
    for (QTableView* page : w->EventPages) {
        for (int r = 0; r < page->model()->rowCount(); ++r)
            for (int c = 0; c < page->model()->columnCount(); ++c) {
                const QModelIndex cell = page->model()->index(r, c);
                EXPECT_LE(page->sizeHintForIndex(cell).width(), page->columnWidth(c))
                    << page->objectName().toStdString() << " row " << r << " column " << c << ": \""
                    << cell.data().toString().toStdString() << "\" is cut";
                ++cells;
            }
        // The last column takes what room is left on its page.
        for (int c = 0; c + 1 < page->model()->columnCount(); ++c)
            EXPECT_EQ(page->columnWidth(c), w->gridLogView->columnWidth(c))
                << "pages out of line, column " << c;
    }
    EXPECT_EQ(cells, 30);
}

// Alert Info shows its list's last column, Email, whole in view beside the ten others, the mail panel
// whole too.
void PortavoLayout::checkAlertEmailColumn() {
    auto* w = qobject_cast<frmalert*>(WindowRegistry::open("frmalert"));
    ASSERT_TRUE(w);
    settle();
    expectWindowWhole(w, "frmalert");
    expectTextsWhole(w, "frmalert", roomToGrow(w));
    for (const QString& fault : sideFaults(WindowRegistry::frameOf(w)))
        ADD_FAILURE() << "frmalert: " << fault.toStdString();
    QTreeWidget* list = w->lvempenrolldel;
    ASSERT_GT(list->topLevelItemCount(), 0);
    QHeaderView* header = list->header();
    const int email = header->count() - 1;
    ASSERT_EQ(list->headerItem()->text(email), "Email");
    int need = header->sectionSizeHint(email);
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        need = qMax(need, list->sizeHintForIndex(list->model()->index(r, email)).width());
    const int from = header->sectionViewportPosition(email);
    EXPECT_GE(from, 0);
    EXPECT_GE(header->sectionSize(email), need);
    EXPECT_LE(from + need, list->viewport()->width())
        << "Email needs " << from << " to " << from + need << " of a list " << list->viewport()->width()
        << " wide";
}

// A device window's message line shows its longest message whole.
void PortavoLayout::checkMessageLine() {
    auto* w = qobject_cast<FrmFPUpload*>(WindowRegistry::open("FrmFPUpload"));
    ASSERT_TRUE(w);
    settle();
    w->lblmessage->setText("3 sent, 2 not sent: enrolled in a form this terminal cannot take");
    settle();
    expectWindowWhole(w, "FrmFPUpload");
    expectTextsWhole(w, "FrmFPUpload");
}

// Each outcome of an operation whose machine's turn broke, as the Data Download window's erase tells it (the
// other windows end the note with " Please try again." instead of its first and last sentences); the longest
// first, where this workstation's former session, which the server did not let it end, still has the machine.
QStringList brokenTurnOutcomes() {
    using AfterBreak = DeviceLink::Operation::AfterBreak;
    const QString formerSession = QStringLiteral(
        " This workstation's former session on the database server, which the server did not let it end "
        "(ERROR:  permission denied for function pg_terminate_backend), may hold what it locked until the "
        "server ends it by itself, within 30 seconds; an administrator of the server can end it sooner.");
    QStringList outcomes;
    for (AfterBreak after : {AfterBreak::HeldByFormerSession, AfterBreak::HeldElsewhere, AfterBreak::Unknown,
                             AfterBreak::EnableFailed, AfterBreak::HeldAgain})
        outcomes << "Deletion Fail. Please Try Again. " +
                        DeviceLink::Operation::brokenTurnText(after, true, QTime(9, 7, 45), true) +
                        (after == AfterBreak::HeldByFormerSession ? formerSession : QString()) +
                        " The punches stay on the machine.";
    return outcomes;
}
const QString kBrokenTurnOutcome = brokenTurnOutcomes().constFirst();

// Where the terminal's state ends in an outcome: enabled again at its time, or disabled.
qsizetype stateEnd(const QString& outcome) {
    static const QRegularExpression state(
        QStringLiteral("enabled again at \\d\\d:\\d\\d:\\d\\d|stays? disabled"));
    return state.match(outcome).capturedEnd();
}

// The line, from 0, that a word-wrapped label shows the character at `index` of `text` on.
int lineOf(const QLabel* label, const QString& text, qsizetype index) {
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int n = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++n) {
        line.setLineWidth(label->contentsRect().width());
        if (index < line.textStart() + line.textLength())
            break;
    }
    layout.endLayout();
    return n;
}

// The first message a window's link tells, as short as most.
const QString kFirstMessage = QStringLiteral("Data Download Successfully");

// The part of the widget that the operator sees in `view` (its window, or the client area that shows it),
// inside every box or scrolled body between them; and the widget whole, in the view's coordinates.
std::pair<QRect, QRect> seenPart(QWidget* w, QWidget* view) {
    QRect seen = w->rect();
    for (QWidget* p = w; p != view && p->parentWidget(); p = p->parentWidget())
        seen = (seen.translated(p->pos())) & p->parentWidget()->rect();
    return {seen, QRect(w->mapTo(view, QPoint(0, 0)), w->size())};
}

// The part of the widget that lies outside `view`.
QString cutOff(QWidget* w, QWidget* view) {
    const auto [seen, whole] = seenPart(w, view);
    if (seen == whole)
        return {};
    return QStringLiteral("%1x%2 of %3x%4 in view")
        .arg(seen.width())
        .arg(seen.height())
        .arg(whole.width())
        .arg(whole.height());
}

// Where the widget runs past the right edge of `view`.
QString pastRightEdge(QWidget* w, QWidget* view) {
    const auto [seen, whole] = seenPart(w, view);
    if (seen.isEmpty() || seen.right() == whole.right())
        return {};
    return QStringLiteral("its last %1 of %2 pixels across lie past the right edge")
        .arg(whole.right() - seen.right())
        .arg(whole.width());
}

// The pixels across of the widget that `view` shows, however far down a window scrolled that way lies it.
int seenAcross(QWidget* w, QWidget* view) {
    int left = 0;
    int right = w->width();
    for (QWidget* p = w; p != view && p->parentWidget(); p = p->parentWidget()) {
        left = qMax(left + p->x(), 0);
        right = qMin(right + p->x(), p->parentWidget()->width());
    }
    return qMax(0, right - left);
}

// Whether a child window is wider than the client area, so scrolled sideways in its frame.
bool scrollsSideways(QWidget* frame) {
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    auto* body = sub ? qobject_cast<QAbstractScrollArea*>(sub->widget()) : nullptr;
    return body && body->horizontalScrollBar()->isVisible();
}

// The box of a few lines that a message line scrolls in, if it has one.
QScrollArea* boxOf(QLabel* line) {
    QWidget* viewport = line->parentWidget();
    auto* box = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    return box && box->widget() == line ? box : nullptr;
}

// The window's buttons that the operator sees whole without scrolling.
QStringList buttonsInView(QWidget* w, QWidget* view) {
    QStringList seen;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(w) && !b->objectName().isEmpty() && cutOff(b, view).isEmpty())
            seen << b->objectName();
    return seen;
}

// Every window whose device work can end with a broken turn shows that outcome on the line where its
// machine's link tells it: wrapped, whole or in a box of three lines that scrolls to the rest, inside the
// window and within what the operator sees of it (also where the window scrolls sideways), the window whole
// and its buttons in view where they were. Before, a long outcome moved the button row of Data Download and
// of ten other windows out of view, and ran past the right edge in a window scrolled sideways (FrmSetup).
void PortavoLayout::checkBrokenTurnOutcome() {
    QStringList windows;
    for (const QString& name : WindowRegistry::names()) {
        QWidget* w = WindowRegistry::open(name);
        ASSERT_TRUE(w) << name.toStdString();
        settle();
        const QList<MachinePanel*> panels = w->findChildren<MachinePanel*>();
        if (panels.isEmpty()) {
            WindowRegistry::closeAll();
            settle();
            continue;
        }
        windows << name;
        // The time zones' machine pane shows once its option is chosen.
        if (auto* option = w->findChild<QAbstractButton*>("Option2"); option && name == "FrmTimeZone")
            QTest::mouseClick(option, Qt::LeftButton);
        settle(); // the frame grows for the pane shown, in a later turn
        QList<QLabel*> lines;
        for (MachinePanel* panel : panels)
            if (panel->messageLine())
                lines << panel->messageLine();
        auto* monitor = qobject_cast<frmRealLog*>(w);
        // The monitor gives its link the line of the machine's family at each command.
        if (monitor)
            lines = {monitor->lblMessage, monitor->lblConnectDissconnect};
        EXPECT_FALSE(lines.isEmpty()) << name.toStdString() << ": the link's messages go nowhere";
        // What the operator sees: the client area, or the screen for a window of its own.
        QWidget* frame = WindowRegistry::frameOf(w);
        QWidget* view = qobject_cast<QMdiSubWindow*>(frame) ? main->mdiArea()->viewport() : frame;
        for (QLabel* line : lines) {
            const std::string where = name.toStdString() + " " + line->objectName().toStdString();
            if (monitor)
                monitor->panel->setMessageLine(line);
            const QStringList inView = buttonsInView(w, view);
            // A first message leaves the buttons in view where they were.
            for (MachinePanel* panel : panels)
                if (panel->messageLine() == line)
                    panel->setMessage(kFirstMessage);
            settle();
            settle();
            for (const QString& b : inView)
                EXPECT_TRUE(buttonsInView(w, view).contains(b))
                    << where << ": " << b.toStdString() << " moved out of view after a first message";
            // Told as the link tells it.
            for (MachinePanel* panel : panels)
                if (panel->messageLine() == line)
                    panel->setMessage(kBrokenTurnOutcome);
            // The frame follows in a later turn of the event loop.
            settle();
            settle();
            EXPECT_TRUE(line->isVisible()) << where;
            EXPECT_TRUE(line->wordWrap()) << where << ": a long outcome runs on past the window's edge";
            // Whole, or in a box of a few lines that scrolls down to the rest, the box whole.
            QWidget* shown = line;
            if (auto* box = boxOf(line)) {
                shown = box;
                EXPECT_LE(line->width(), box->viewport()->width())
                    << where << ": the outcome runs past its box";
                EXPECT_GE(box->height(), 3 * line->fontMetrics().lineSpacing())
                    << where << ": a box of fewer than three lines";
                // Its scroll bar to the rest lies across within what the operator sees, also in a window
                // scrolled sideways.
                if (QScrollBar* bar = box->verticalScrollBar(); bar->isVisible())
                    EXPECT_EQ(seenAcross(bar, view), bar->width())
                        << where << ": its scroll bar is out of view";
                // The terminal's state comes within the lines the box shows, whichever it is.
                const int shownLines = box->viewport()->height() / line->fontMetrics().lineSpacing();
                for (const QString& outcome : brokenTurnOutcomes()) {
                    const qsizetype end = stateEnd(outcome);
                    EXPECT_GT(end, 0) << outcome.toStdString();
                    const int at = lineOf(line, outcome, end - 1);
                    EXPECT_LT(at, shownLines)
                        << where << ": the machine's state ends on line " << at + 1 << " of those shown, "
                        << shownLines << ": " << outcome.toStdString();
                }
            }
            const QString cut = cutOff(shown, w);
            EXPECT_TRUE(cut.isEmpty()) << where << ": " << cut.toStdString();
            // Nor past the right edge of what the operator sees, also in a window that scrolls sideways.
            const QString past = pastRightEdge(line, view);
            EXPECT_TRUE(past.isEmpty()) << where << (scrollsSideways(frame) ? " (scrolled sideways)" : "")
                                        << ": " << past.toStdString();
            // Nor does the outcome move them out of view.
            for (const QString& b : inView)
                EXPECT_TRUE(buttonsInView(w, view).contains(b))
                    << where << ": " << b.toStdString() << " moved out of view after the outcome";
            expectWindowWhole(w, name);
            expectTextsWhole(w, name, roomToGrow(w));
            line->clear();
        }
        WindowRegistry::closeAll();
        settle();
    }
    EXPECT_GE(windows.size(), 10) << windows.join(' ').toStdString();
}

// Opening and closing the side panel's groups, again and again, leaves the main window maximised at the
// same size: its least size stays what it was with every group closed, within the screen, so a window
// manager has no cause to grow it past the screen; the side panel scrolls to a long group instead.
void PortavoLayout::checkSidePanelGroups() {
    const QRect area = screen->availableGeometry();
    const QRect before = main->geometry();
    const QSize least = main->minimumSizeHint();
    EXPECT_TRUE(main->isMaximized());
    for (int round = 0; round < 3; ++round)
        for (const frmMainMenu::Panel& p : main->panels)
            for (QPushButton* click : {p.header, p.box}) { // opens, then closes the group
                QTest::mouseClick(click, Qt::LeftButton);
                settle();
                const std::string group = p.frame->objectName().toStdString();
                EXPECT_TRUE(main->isMaximized()) << group;
                EXPECT_EQ(main->geometry(), before) << group;
                EXPECT_EQ(main->minimumSizeHint(), least) << group;
                EXPECT_LE(main->minimumSizeHint().height(), area.height()) << group;
                EXPECT_LE(main->minimumSize().height(), area.height()) << group;
                EXPECT_TRUE(area.contains(main->frameGeometry())) << group;
                for (const QString& fault : reachFaults(main))
                    ADD_FAILURE() << group << ": " << fault.toStdString();
            }
}

void PortavoLayout::checkEveryWindow() {
    expectWhole(main, main->frameGeometry(), screen->geometry(), "frmMainMenu");
    EXPECT_EQ(lookFaults(main), QStringList());
    expectTextsWhole(main, "frmMainMenu");
    for (const QString& name : WindowRegistry::names()) {
        QWidget* w = WindowRegistry::open(name);
        ASSERT_TRUE(w) << name.toStdString();
        settle();
        expectWindowWhole(w, name);
        expectTextsWhole(w, name, roomToGrow(w));
        for (const QString& fault : lookFaults(w))
            ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
        // Fields the operator fills must not need the whole window scrolled sideways; the monitor and others
        // scroll whole on a small screen by design.
        if (name == "frmMcSetup")
            for (const QString& fault : sideFaults(WindowRegistry::frameOf(w)))
                ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
        WindowRegistry::closeAll();
        settle();
    }
}

TEST_P(PortavoLayout, MonitorCellsShowTheirTextsWhole) {
    checkMonitorCells();
}

// Long names and addresses too.
TEST_P(PortavoLayout, AlertInfoShowsItsEmailColumn) {
    checkAlertEmailColumn();
}

TEST_P(PortavoLayout, MessageLineShowsItsLongestTextWhole) {
    checkMessageLine();
}

TEST_P(PortavoLayout, BrokenTurnOutcomeShowsWhole) {
    checkBrokenTurnOutcome();
}

TEST_P(PortavoLayout, SidePanelGroupsKeepTheMainWindowMaximisedOnTheScreen) {
    checkSidePanelGroups();
}

// The monitor keeps every control, its Exit row included, in view without scrolling while its note of
// refused events and of events left for the download is shown, of two lines or of many.
TEST_P(PortavoLayout, MonitorKeepsItsControlsInViewWithItsNoteShown) {
    if (screen->size().width() < 1366)
        GTEST_SKIP() << "the monitor is wider than a small screen's client area: it scrolls sideways there";
    auto* w = qobject_cast<frmRealLog*>(WindowRegistry::open("frmRealLog"));
    ASSERT_TRUE(w);
    settle();
    QWidget* frame = WindowRegistry::frameOf(w);
    for (int senders : {1, 4}) {
        for (int device = 1; device <= senders; ++device) {
            emit w->FKRealSvr->senderRefused(QStringLiteral("192.168.100.%1").arg(200 + device), device, 12,
                                             QStringLiteral("wrong communication password"),
                                             EventServerBase::NotRaised::Refused, true);
            emit w->FPCLOCK_Svr1->senderRefused(QStringLiteral("192.168.100.%1").arg(210 + device), device, 3,
                                                QStringLiteral("its clock runs ahead of this computer's"),
                                                EventServerBase::NotRaised::Left, true);
        }
        settle();
        ASSERT_TRUE(w->lblRefused->isVisible());
        expectWindowWhole(w, "frmRealLog");
        expectTextsWhole(w, "frmRealLog");
        const QRect shown(w->mapTo(frame, QPoint(0, 0)), w->size());
        EXPECT_TRUE(frame->rect().contains(shown))
            << senders << " senders: the window lies at " << shown.y() << ", " << shown.height()
            << " high, in a frame " << frame->height() << " high";
        auto* exit = w->findChild<QWidget*>("CmdExit");
        EXPECT_TRUE(frame->rect().contains(QRect(exit->mapTo(frame, QPoint(0, 0)), exit->size())))
            << senders << " senders: Exit is out of view";
    }
}

// A report's preview opens whole and centred on the screen of the main window.
TEST_P(PortavoLayout, ReportPreviewOpensCentredOnTheMainWindowsScreen) {
    auto* reports = qobject_cast<ReportWindow*>(WindowRegistry::open("frmCardStatusReport"));
    ASSERT_TRUE(reports);
    QTest::mouseClick(reports->CmdAdd.first(), Qt::LeftButton);
    settle();
    QPointer<frmReportPreview> preview = reports->lastPreview;
    ASSERT_TRUE(preview);
    const QRect area = screen->availableGeometry();
    const QRect frame = preview->frameGeometry();
    expectWhole(preview, frame, area, "frmReportPreview");
    expectTextsWhole(preview, "frmReportPreview");
    // Before the first show the frame is estimated, so "centred" allows a title bar's error.
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 24);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 24);
    preview->close();
    settle();
}

ON_EVERY_SCREEN(PortavoLayout);

// Every child window's own Exit (or Close) button closes its MDI frame with it.
TEST(WindowFrames, ExitButtonLeavesNoEmptyFrame) {
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->showMaximized();
    QStringList withoutExit;
    for (const QString& name : WindowRegistry::names()) {
        QWidget* w = WindowRegistry::open(name);
        settle();
        QAbstractButton* exit = WindowRegistry::exitButtonOf(w);
        if (WindowRegistry::frameOf(w) != w && !exit)
            withoutExit << name;
        if (WindowRegistry::frameOf(w) != w && exit) {
            QTest::mouseClick(exit, Qt::LeftButton);
            settle();
            EXPECT_FALSE(WindowRegistry::find(name)) << name.toStdString();
            EXPECT_TRUE(main->mdiArea()->subWindowList().isEmpty())
                << name.toStdString() << " left its frame";
        }
        WindowRegistry::closeAll();
        settle();
    }
    EXPECT_EQ(withoutExit, QStringList()) << "child windows without an Exit button";
}

} // namespace

namespace {

// A window that no longer fits a smaller main window can still be scrolled to whole.
TEST(WindowFrames, ClientAreaScrollsToWindowsBeyondIt) {
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->showMaximized();
    QWidget* w = WindowRegistry::open("frmEmpMst");
    settle();
    QMdiArea* area = main->mdiArea();
    main->showNormal();
    main->resize(500, 300);
    settle();
    QWidget* frame = WindowRegistry::frameOf(w);
    ASSERT_GT(frame->width(), area->viewport()->width());
    EXPECT_GE(area->horizontalScrollBar()->maximum(), frame->width() - area->viewport()->width());
    EXPECT_GE(area->verticalScrollBar()->maximum(), frame->height() - area->viewport()->height());
}

} // namespace

namespace {

// Esc leaves the active window by its own Exit button, Ctrl+F4 closes it, Ctrl+Tab and Ctrl+Shift+Tab
// step through the open windows; none of them ends an open entry. Keys go where the operator's focus
// is after clicking the side panel's buttons.
TEST(WindowFrames, KeysOfOtherMdiPrograms) {
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->showMaximized();
    QApplication::setActiveWindow(main);
    settle();
    auto active = [main] { return WindowRegistry::windowIn(main->mdiArea()->activeSubWindow()); };
    auto openFromPanel = [main](const char* button) {
        QTest::mouseClick(main->findChild<QPushButton*>(button), Qt::LeftButton);
        settle();
    };
    auto press = [](QKeyCombination key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        settle();
    };
    openFromPanel("OsenXPButton1");  // the machine register
    openFromPanel("OsenXPButton27"); // the data download
    QWidget* first = WindowRegistry::find("frmMcSetup");
    QWidget* second = WindowRegistry::find("frmFetchData");
    ASSERT_EQ(active(), second);
    press(Qt::CTRL | Qt::Key_Tab);
    EXPECT_EQ(active(), first);
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab);
    EXPECT_EQ(active(), second);

    // The offscreen platform gives the frames' Close item Ctrl+F4, as Windows does; X11 gives it Ctrl+W
    // only. Ctrl+F4 must close a window there too.
    const auto asOnX11 = [](QWidget* w) {
        auto* frame = qobject_cast<QMdiSubWindow*>(WindowRegistry::frameOf(w));
        ASSERT_TRUE(frame);
        for (QAction* item : frame->systemMenu()->actions())
            if (item->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
                item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    };
    for (QKeyCombination key : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_F4}) {
        const std::string keyName = QKeySequence(key).toString().toStdString();
        openFromPanel("OsenXPButton2"); // the employee master
        QWidget* w = WindowRegistry::find("frmEmpMst");
        asOnX11(w);
        EnableCloseItem(w, false); // an entry is open
        press(key);
        EXPECT_EQ(WindowRegistry::find("frmEmpMst"), w) << keyName << ": an open entry stays";
        EnableCloseItem(w, true);
        press(key);
        EXPECT_FALSE(WindowRegistry::find("frmEmpMst")) << keyName;
        EXPECT_EQ(main->mdiArea()->subWindowList().size(), 2) << keyName;
    }
}

} // namespace

namespace {

// The stand-alone windows and the report preview belong to the main window: the window system keeps them
// above it (their owner) and gives them no taskbar entry; Esc leaves them as it leaves a child window,
// but not while an entry is open.
TEST(WindowFrames, StandAloneWindowsBelongToTheMainWindowAndLeaveByEsc) {
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->showMaximized();
    settle();
    const auto checkOwned = [main](QWidget* w, const QString& name) {
        settle();
        EXPECT_TRUE(w->isWindow()) << name.toStdString();
        EXPECT_EQ(w->windowType(), Qt::Tool) << name.toStdString();
        ASSERT_TRUE(w->windowHandle()) << name.toStdString();
        EXPECT_EQ(w->windowHandle()->transientParent(), main->windowHandle()) << name.toStdString();
    };
    const auto pressEsc = [](QWidget* w) {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        settle();
        ASSERT_EQ(QApplication::activeWindow(), w);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && w->isAncestorOf(focus) ? focus : w, Qt::Key_Escape);
        settle();
    };
    for (const char* name : {"Form1", "Form2", "FrmDateWiseAttendanceReport"}) {
        QWidget* w = WindowRegistry::open(name);
        ASSERT_TRUE(w) << name;
        checkOwned(w, name);
        EnableCloseItem(w, false); // an entry is open
        pressEsc(w);
        EXPECT_EQ(WindowRegistry::find(name), w) << name << ": an open entry stays";
        EnableCloseItem(w, true);
        pressEsc(w);
        EXPECT_FALSE(WindowRegistry::find(name)) << name;
    }
    auto* reports = qobject_cast<ReportWindow*>(WindowRegistry::open("frmCardStatusReport"));
    ASSERT_TRUE(reports);
    QTest::mouseClick(reports->CmdAdd.first(), Qt::LeftButton);
    QPointer<frmReportPreview> preview = reports->lastPreview;
    ASSERT_TRUE(preview);
    checkOwned(preview, "frmReportPreview");
    pressEsc(preview);
    EXPECT_FALSE(preview);
    EXPECT_TRUE(WindowRegistry::find("frmCardStatusReport")) << "Esc left the preview only";
}

} // namespace
