/*
 * Drives the department window frmCategoryMast through its buttons and text boxes as an operator
 * would, on both engines, and checks the messages shown, the state of its buttons and grid, and
 * the CatMast rows written. An entry opens with Add or Modify, which enables the boxes, guards the
 * frame's close and turns Exit into Cancel. Save or Cancel ends the entry.
 */
#include "Database.h"
#include "Module1.h"
#include "WindowDriver.h"
#include "frmCategoryMast.h"

#include <QPlainTextEdit>
#include <QSqlQuery>

class DepartmentMasterTest : public WindowTest {
protected:
    // Counts every CatMast row, so it also sees rows the grid may not show.
    int departments() { return Database::scalar("SELECT COUNT(*) FROM CatMast").toInt(); }
};

TEST_P(DepartmentMasterTest, AddModifyDelete) {
    auto* w = site().open<frmCategoryMast>("frmCategoryMast");
    ScriptedMessages& m = site().messages;
    EXPECT_FALSE(w->txtCatCode->isEnabled());
    EXPECT_FALSE(w->CmdModify->isEnabled() || w->cmdSave->isEnabled() || w->CmdDelete->isEnabled());

    click(w, "CmdAdd");
    EXPECT_TRUE(IsCloseGuarded(w));
    EXPECT_EQ(w->CmdClose->text(), "&Cancel");
    // Leading and trailing spaces are trimmed before saving: the grid later shows O'Neil, with its
    // quote kept.
    type(w, "txtCatCode", " D1 ");
    type(w, "txtCatName", " O'Neil ");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    // A second department with the same code is taken as it is.
    click(w, "CmdAdd");
    type(w, "txtCatCode", "D1");
    type(w, "txtCatName", "Stores");
    w->TxtDescription->setPlainText(QString(300, 'x'));
    // The description box holds at most 255 characters, so 300 set are cut to 255.
    EXPECT_EQ(w->TxtDescription->toPlainText().size(), 255);
    click(w, "cmdSave");
    EXPECT_EQ(departments(), 2);
    EXPECT_EQ(cell(w->fg, 0, 1), "O'Neil");
    // The first row saved had no description, and it reads back as an empty string rather than
    // NULL.
    EXPECT_EQ(Database::scalar("SELECT Description FROM CatMast ORDER BY RowId").toString(), "");

    clickRow(w->fg, 0);
    EXPECT_EQ(w->txtCatName->text(), "O'Neil");
    EXPECT_FALSE(w->txtCatName->isEnabled());
    click(w, "CmdModify");
    type(w, "txtCatCode", "D0");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Update Successfully");
    // The lower-case code is expected to match exactly one row, the one still coded D1, since the
    // other moved to D0.
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM CatMast WHERE CategoryCode = ?", {"d1"}).toInt(), 1);
    EXPECT_FALSE(IsCloseGuarded(w));

    clickRow(w->fg, 1);
    click(w, "CmdDelete"); // answered No
    EXPECT_EQ(m.lastText(), "Are you sure you want to delete the record?");
    EXPECT_EQ(m.boxes.last().defaultAnswer, MsgAnswer::No) << "Enter deletes";
    EXPECT_EQ(departments(), 2);
    EXPECT_EQ(w->txtCatCode->text(), "");
    // Deletes row 1 before row 0, so each click names a row still shown after the grid is
    // refilled.
    for (int row : {1, 0}) {
        clickRow(w->fg, row);
        m.answers.enqueue(MsgAnswer::Yes);
        click(w, "CmdDelete");
        EXPECT_EQ(m.lastText(), "Record Deleted Successfully");
    }
    EXPECT_EQ(departments(), 0);
    EXPECT_EQ(cell(w->fg, 0, 0), ""); // no stale row
    clickRow(w->fg, 0);
    EXPECT_FALSE(w->CmdModify->isEnabled());
}

TEST_P(DepartmentMasterTest, ChecksCancelAndExit) {
    auto* w = site().open<frmCategoryMast>("frmCategoryMast");
    ScriptedMessages& m = site().messages;
    click(w, "CmdAdd");
    type(w, "txtCatCode", "   ");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Please Enter Category Code");
    EXPECT_EQ(w->focusWidget(), w->txtCatCode);
    type(w, "txtCatCode", "D1");
    type(w, "txtCatName", "  ");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Please Enter Category Name");
    EXPECT_EQ(w->focusWidget(), w->txtCatName);
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Information);

    click(w, "CmdClose"); // Cancel writes nothing
    EXPECT_EQ(departments(), 0);
    EXPECT_EQ(w->CmdClose->text(), "&Exit");
    EXPECT_TRUE(w->CmdAdd->isEnabled() && w->fg->isEnabled());
    EXPECT_FALSE(IsCloseGuarded(w));
    EXPECT_EQ(w->txtCatCode->text(), "");
    click(w, "CmdClose");
    EXPECT_TRUE(closedWindow("frmCategoryMast"));
}

PORTAVO_ON_BOTH_ENGINES(DepartmentMasterTest);
