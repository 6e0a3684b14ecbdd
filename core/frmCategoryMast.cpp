/*
 * Shows the CatMast rows in a grid and edits one row at a time in the fields above it, with
 * MasterEdit switching the buttons between browsing, a picked row and an edit. A grid click copies
 * the row into the fields and keeps its RowId in selectedRowId. Add and Modify set mode to 1 or 2
 * and open the fields, and Save inserts a row or updates the one with that RowId, then refills the
 * grid. Each database step catches AppError, and when its outcome is unknown the edit ends and the
 * grid is reread.
 */
#include "frmCategoryMast.h"
#include "ChangeOutcome.h"
#include "ColumnFit.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowParts.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace WindowParts;

namespace {

// The grid's fourth column holds RowId, the key that updates and deletes go by; it is hidden after
// each fill.
constexpr int kKeyColumn = 3;
constexpr int kDescriptionLength = 255;
// 1700 twips below the main window's top, as the operators know the window's place.
constexpr int kTopOffset = 113;

} // namespace

frmCategoryMast::frmCategoryMast(QWidget* parent) : QWidget(parent) {
    setWindowTitle("CategoryMaster");
    lblHeading = heading(this, "lblHeading", "Department Master", 9.75);

    txtCatCode = editField(this, "txtCatCode", 8);
    txtCatName = editField(this, "txtCatName", 50);
    TxtDescription = new QPlainTextEdit(this);
    TxtDescription->setObjectName("TxtDescription");
    TxtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TxtDescription->setMaximumHeight(60);
    // The description column holds at most 255 characters.
    connect(TxtDescription, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = TxtDescription->toPlainText();
        if (text.size() > kDescriptionLength)
            TxtDescription->setPlainText(text.left(kDescriptionLength));
    });

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel("Department Code:", this), 0, 0);
    fields->addWidget(txtCatCode, 0, 1);
    fields->addWidget(new QLabel("Department Name :", this), 1, 0);
    fields->addWidget(txtCatName, 1, 1);
    fields->addWidget(new QLabel("Description :", this), 2, 0, Qt::AlignTop);
    fields->addWidget(TxtDescription, 2, 1);

    fg = new QTableWidget(0, 4, this);
    fg->setObjectName("fg");
    fg->setHorizontalHeaderLabels({"Code", "Name", "Descriptionl", " "});
    // Each width is the heading padded with blanks to 16, 52 or 89 characters and measured in the
    // grid's font, so the widths follow whatever font the grid has.
    const QFontMetrics metrics(fg->font());
    const int pads[] = {16, 52, 89};
    const char* heads[] = {"Code", "Name", "Descriptionl"};
    QList<int> widths;
    for (int c = 0; c < 3; ++c)
        widths << metrics.horizontalAdvance(QString(heads[c]).leftJustified(pads[c]));
    ColumnFit::apply(fg, widths);
    fg->setMinimumHeight(200);

    CmdAdd = button(this, "CmdAdd", "&Add");
    CmdModify = button(this, "CmdModify", "&Modify");
    cmdSave = button(this, "cmdSave", "&Save");
    CmdDelete = button(this, "CmdDelete", "&Delete");
    CmdClose = button(this, "CmdClose", "&Exit");
    auto* buttons = centredRow({CmdAdd, CmdModify, cmdSave, CmdDelete, CmdClose});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addLayout(fields);
    layout->addWidget(fg, 1);
    layout->addLayout(buttons);

    // MasterEdit gets the grid and all five buttons so it can set them for each state; the fields
    // stay closed until Add or Modify.
    m_edit = MasterEdit(this, fg, CmdAdd, CmdModify, cmdSave, CmdDelete, CmdClose);
    enableCategoryItems(false);

    connect(fg, &QTableWidget::cellClicked, this, [this](int row, int) { fg_Click(row); });
    connect(CmdAdd, &QPushButton::clicked, this, &frmCategoryMast::CmdAdd_Click);
    connect(CmdModify, &QPushButton::clicked, this, &frmCategoryMast::CmdModify_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmCategoryMast::cmdSave_Click);
    connect(CmdDelete, &QPushButton::clicked, this, &frmCategoryMast::CmdDelete_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmCategoryMast::CmdClose_Click);

    // Runs from the constructor, so the grid is filled before the window is first shown.
    Form_Load();
}

void frmCategoryMast::Form_Load() {
    fillFgCategory();
    m_edit.browse();
}

void frmCategoryMast::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placed only on the first show; later shows keep wherever the operator moved the window.
    if (m_placed)
        return;
    m_placed = true;
    // Centred across the client area, shifted by the main window's own position.
    auto* sub = qobject_cast<QMdiSubWindow*>(WindowRegistry::frameOf(this));
    frmMainMenu* main = frmMainMenu::instance();
    if (!sub || !main)
        return;
    // Kept inside the client area, whatever the main window's position.
    const QSize inner = main->mdiArea()->viewport()->size();
    // E.g. a 1000-pixel-wide viewport, a 600-pixel window and the main window at x 300: centring
    // gives 200 + 300 = 500, capped at 400 so the right edge stays inside; a negative result is
    // raised to 0 below.
    const int left = qMin((inner.width() - sub->width()) / 2 + main->x(), inner.width() - sub->width());
    const int top = qMin(main->y() + kTopOffset, inner.height() - sub->height());
    sub->move(qMax(0, left), qMax(0, top));
}

void frmCategoryMast::fillFgCategory() {
    try {
        // Refilled from scratch, so a deleted last row leaves nothing behind.
        fg->clearContents();
        fg->setRowCount(0);
        // Ordered by RowId, the key kept in the hidden column.
        FillGrid(fg, "SELECT CategoryCode,CategoryName,Description,RowId FROM CatMast ORDER BY RowId", {}, 0,
                 0, 3);
        ProcSetGrid(fg, 9);
        // Width 0 and hidden together keep the key column out of sight.
        fg->setColumnWidth(kKeyColumn, 0);
        fg->setColumnHidden(kKeyColumn, true);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void frmCategoryMast::enableCategoryItems(bool on) {
    txtCatCode->setEnabled(on);
    txtCatName->setEnabled(on);
    TxtDescription->setEnabled(on);
}

void frmCategoryMast::clearCategoryItems() {
    txtCatCode->clear();
    txtCatName->clear();
    TxtDescription->clear();
}

void frmCategoryMast::fg_Click(int row) {
    // A row with a blank code, such as an empty row, picks nothing: the fields are cleared and
    // closed, and selectedRowId keeps its former value.
    if (CellText(fg, row, 0).trimmed().isEmpty()) {
        clearCategoryItems();
        m_edit.pick(false);
        enableCategoryItems(false);
        return;
    }
    // The key comes from the hidden column; Modify and Delete go by it, not by the code shown,
    // which the edit may change.
    selectedRowId = CellText(fg, row, kKeyColumn).toLongLong();
    m_edit.pick(true);
    txtCatCode->setText(CellText(fg, row, 0));
    txtCatName->setText(CellText(fg, row, 1));
    TxtDescription->setPlainText(CellText(fg, row, 2));
}

void frmCategoryMast::CmdAdd_Click() {
    m_edit.startEdit();
    enableCategoryItems(true);
    // mode tells cmdSave_Click whether to insert (1) or update (2); it is set only here and in
    // Modify.
    mode = 1;
    clearCategoryItems();
    txtCatCode->setFocus();
}

void frmCategoryMast::CmdModify_Click() {
    m_edit.startEdit();
    enableCategoryItems(true);
    // Unlike Add, the picked row's text stays in the fields to be edited.
    mode = 2;
    txtCatCode->setFocus();
}

void frmCategoryMast::cmdSave_Click() {
    try {
        const QString code = txtCatCode->text().trimmed();
        const QString name = txtCatName->text().trimmed();
        const QString description = TxtDescription->toPlainText().trimmed();
        // Both checks run on trimmed text, so a code or name of blanks counts as empty; the
        // message returns with the edit still open.
        if (code.isEmpty()) {
            MsgBox("Please Enter Category Code", MsgIcon::Information, ProgramTitle(), this);
            txtCatCode->setFocus();
            return;
        }
        if (name.isEmpty()) {
            MsgBox("Please Enter Category Name", MsgIcon::Information, ProgramTitle(), this);
            txtCatName->setFocus();
            return;
        }
        if (mode == 1) {
            // The new row's RowId is not read back; the refill below shows the row.
            Database::exec("INSERT INTO CatMast (CategoryCode,CategoryName,Description) VALUES (?,?,?)",
                           {code, name, description});
            MsgBox("Record Save Successfully", MsgIcon::Information, ProgramTitle(), this);
        } else if (mode == 2) {
            Database::Query q =
                Database::exec("UPDATE CatMast SET CategoryCode=?,CategoryName=?,Description=? WHERE RowId=?",
                               {code, name, description, selectedRowId});
            // No row matched the RowId, so the row was deleted after it was picked; this is thrown
            // and reported like any other failure.
            if (q.numRowsAffected() < 1)
                throw AppError("The department was not found; it may have been deleted meanwhile.",
                               AppError::StatementFailed, "CatMast");
            MsgBox("Record Update Successfully", MsgIcon::Information, ProgramTitle(), this);
        }
        // Only a save that got through reaches here; a validation message returns earlier and
        // keeps the typed text.
        m_edit.endEdit();
        enableCategoryItems(false);
        clearCategoryItems();
        fillFgCategory();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        // Other failures leave the fields open with the text as typed, so Save can be pressed
        // again.
        showStoredAfter(e);
    }
}

void frmCategoryMast::showStoredAfter(const AppError& e) {
    // Any other error number leaves the form as it was.
    if (e.number != kOutcomeUnknown)
        return;
    m_edit.endEdit();
    enableCategoryItems(false);
    clearCategoryItems();
    fillFgCategory();
}

void frmCategoryMast::CmdDelete_Click() {
    try {
        if (MsgAsk("Are you sure you want to delete the record?", MsgButtons::YesNo, MsgIcon::Question,
                   ProgramTitle(), this, MsgAnswer::No) == MsgAnswer::Yes) {
            // Deletes by the RowId of the last picked row; the question's default answer is No.
            Database::Query q = Database::exec("DELETE FROM CatMast WHERE RowId=?", {selectedRowId});
            // Zero rows means the row was already gone; it is shown without throwing, so the grid
            // is still refilled.
            if (q.numRowsAffected() < 1)
                ShowErrorBox(AppError("The department was not found; it may have been deleted meanwhile.",
                                      AppError::StatementFailed, "CatMast"),
                             this);
            else
                MsgBox("Record Deleted Successfully", MsgIcon::Information, ProgramTitle(), this);
            fillFgCategory();
            clearCategoryItems();
        } else {
            clearCategoryItems();
            enableCategoryItems(false);
            fillFgCategory();
        }
        // Reached on either answer, but not when an AppError is thrown.
        m_edit.deleted();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        showStoredAfter(e);
    }
}

void frmCategoryMast::CmdClose_Click() {
    // Exit closes the window only while browsing; during an edit it drops the typed text and ends
    // the edit, so a second press closes.
    if (!m_edit.editing()) {
        close();
        return;
    }
    clearCategoryItems();
    enableCategoryItems(false);
    m_edit.endEdit();
}
