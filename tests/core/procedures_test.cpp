/*
 * Tests for shared helper procedures: the text and look of the error box, parsing server replies,
 * the close guard on plain and MDI windows, WindowBusy nesting, and filling and sizing grids. Grid
 * tests run on each database engine through GridTest.
 */
#include "Database.h"
#include "Methods.h"
#include "Module1.h"
#include "TestSite.h"
#include "WindowBusy.h"

#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

TEST(ErrorBox, Texts) {
    // LostConnection gives a fixed text. Other errors list description, number and source, each
    // followed by two CRLF pairs.
    EXPECT_EQ(ErrorBoxText(AppError("gone", AppError::LostConnection, "db")), "Lost Server Connection.");
    EXPECT_EQ(ErrorBoxText(AppError("Syntax error", -2147217900, "Database")),
              "Error Description : Syntax error\r\n\r\nError Number : -2147217900\r\n\r\n"
              "Error Source : Database\r\n\r\n");
}

TEST(ErrorBox, ShownWithoutIconUnderProgramTitle) {
    // While this object exists it records the box that ShowErrorBox raises.
    ScriptedMessages messages;
    ShowErrorBox(AppError("x", 5, "y"));
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, "Portavo");
    EXPECT_EQ(messages.boxes[0].icon, MsgIcon::None);
    EXPECT_EQ(messages.boxes[0].buttons, MsgButtons::Ok);
}

TEST(Replies, SuccessAndReason) {
    const QString late = QString(95, 'x') + "success";
    // A "success" only 95 characters in, or "Success" with a capital letter, does not count. The
    // reason is taken from "reason=" inside parentheses; without them it is empty, and with no
    // reason at all it is "unknown reasons".
    const std::tuple<QString, bool, QString> cases[] = {
        {"result=success", true, "unknown reasons"},
        {late, false, "unknown reasons"},
        {"Success", false, "unknown reasons"},
        {"", false, "unknown reasons"},
        {"result=fail(reason=no user)", false, "no user"},
        {"result=fail reason=open", false, ""},
    };
    for (const auto& [reply, success, reason] : cases) {
        EXPECT_EQ(ReplyIsSuccess(reply), success) << reply.toStdString();
        EXPECT_EQ(ReplyReason(reply), reason) << reply.toStdString();
    }
}

TEST(CloseGuard, RefusesCloseWhileEditing) {
    // A null widget gives -1. Guarding the same widget twice still gives 0, and close is refused
    // until the guard is released.
    EXPECT_EQ(EnableCloseItem(nullptr, false), -1);
    QWidget w;
    w.show();
    EXPECT_EQ(EnableCloseItem(&w, false), 0);
    EXPECT_EQ(EnableCloseItem(&w, false), 0);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(EnableCloseItem(&w, true), 0);
    EXPECT_TRUE(w.close());
}

// In the MDI area the frame's Close item is greyed while the guard holds, whether the window was guarded
// before or after it joined the area. Ctrl+F4 belongs to the main window, which asks the guard too.
TEST(CloseGuard, GreysTheFramesCloseItem) {
    // Both orders are tried: guarding before the window joins the area and guarding after it.
    for (const bool guardFirst : {true, false}) {
        QMdiArea area;
        area.show();
        auto* w = new QWidget;
        if (guardFirst)
            EnableCloseItem(w, false);
        auto* sub = new QMdiSubWindow;
        // The frame is prepared before it gets its widget, so it follows the guard whichever order
        // is used.
        PrepareCloseItem(sub); // as every window's frame is made
        sub->setWidget(w);
        area.addSubWindow(sub);
        sub->show();
        if (!guardFirst)
            EnableCloseItem(w, false);
        QAction* closeItem = nullptr;
        // The frame's close item is found by its object name "closeItem".
        for (QAction* a : sub->systemMenu()->actions())
            if (a->objectName() == QLatin1String("closeItem"))
                closeItem = a;
        ASSERT_TRUE(closeItem);
        // The close item has no CloseWindowKey shortcut, so that key reaches the main window.
        EXPECT_FALSE(closeItem->shortcuts().contains(CloseWindowKey()));
        EXPECT_FALSE(closeItem->isEnabled()) << guardFirst;
        EXPECT_FALSE(sub->close()) << guardFirst;
        EnableCloseItem(w, true);
        EXPECT_TRUE(closeItem->isEnabled()) << guardFirst;
    }
}

// The busy guard: the outermost run disables, refuses the close and restores each widget's own state;
// an edit's close refusal outlives it.
TEST(WindowBusyGuard, NestsRestoresAndKeepsAnEditsRefusal) {
    QWidget w;
    auto* on = new QPushButton(&w);
    auto* off = new QPushButton(&w);
    // This button starts disabled to check that each widget's own state comes back afterwards.
    off->setEnabled(false);
    w.show();
    bool running = false;
    {
        // The outermost guard sets running, disables the listed widgets and guards the close.
        WindowBusy outer(&w, running, {on, off});
        EXPECT_TRUE(outer.outer() && running);
        EXPECT_FALSE(on->isEnabled());
        EXPECT_TRUE(IsCloseGuarded(&w));
        {
            // Running is already set, so this guard is not the outer one and changes nothing when
            // it ends.
            WindowBusy inner(&w, running, {on});
            EXPECT_FALSE(inner.outer());
        }
        EXPECT_TRUE(running);
        EXPECT_FALSE(on->isEnabled());
        EXPECT_FALSE(w.close());
    }
    // When the outer guard ends, running is cleared, only the widgets it disabled come back, and
    // the close guard is released.
    EXPECT_FALSE(running);
    EXPECT_TRUE(on->isEnabled());
    EXPECT_FALSE(off->isEnabled());
    EXPECT_FALSE(IsCloseGuarded(&w));

    // A guard set by an edit before the busy run is still in place after that run ends.
    EnableCloseItem(&w, false);
    { WindowBusy busy(&w, running, {on}); }
    EXPECT_TRUE(IsCloseGuarded(&w));
}

class GridTest : public EngineTest {};

TEST_P(GridTest, FillGridAndLook) {
    QTableWidget grid(10, 4);
    grid.setItem(2, 1, new QTableWidgetItem("old"));
    // On an empty table the grid is left alone: its 10 rows and the "old" cell stay.
    FillGrid(&grid, "SELECT MachineNo, MachineType, IPAddress, PortNo FROM Machines", {}, 1, 0, 3);
    EXPECT_EQ(grid.rowCount(), 10);
    EXPECT_EQ(grid.item(2, 1)->text(), "old");

    for (const char* no : {"1", "2", "3"})
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo) VALUES (?, ?, NULL, ?)",
            {no, "Face Terminal", "5005"});
    grid.setItem(0, 0, new QTableWidgetItem("head"));
    // Three rows fill rows 1 to 3 below the untouched row 0, and the row count shrinks to 4. A
    // NULL address shows as "".
    FillGrid(&grid, "SELECT MachineNo, MachineType, IPAddress, PortNo FROM Machines ORDER BY RowId", {}, 1, 0,
             3);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.item(0, 0)->text(), "head");
    EXPECT_EQ(grid.item(3, 0)->text(), "3");
    EXPECT_EQ(grid.item(1, 2)->text(), "");
    EXPECT_EQ(grid.item(1, 3)->text(), "5005");
    // A query that fails throws AppError.
    EXPECT_THROW(FillGrid(&grid, "SELECT nothing FROM nowhere", {}, 1, 0, 3), AppError);

    QTableWidget small(2, 3), big(25, 3);
    // ProcSetGrid raises the row count to 10 but does not lower a grid that already has 25 rows.
    ProcSetGrid(&small, 10);
    ProcSetGrid(&big, 10);
    EXPECT_EQ(small.rowCount(), 10);
    EXPECT_EQ(big.rowCount(), 25);
}

PORTAVO_ON_BOTH_ENGINES(GridTest);
