/*
 * Helpers shared by Pelloria's terminal grids. They make cells when missing, centred for values
 * and left-aligned with a tooltip for status, and they size the status column. They also keep a
 * row's password out of sight in a data role of its first cell and reset a grid to fresh headers
 * and widths. SetCenteredCell is the one place items are created, and the other setters build on
 * it.
 */
#include "PelloriaGrid.h"
#include "ColumnFit.h"
#include "WindowParts.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

namespace Pelloria {

// Alignment is set only when the item is created, so an item that already exists keeps whatever
// alignment it had.
void SetCenteredCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

// Goes through SetCenteredCell so the item exists, then replaces its centring, both for a new item
// and for one that was already there.
void SetStatusCell(QTableWidget* grid, int row, int column, const QString& text) {
    SetCenteredCell(grid, row, column, text);
    QTableWidgetItem* item = grid->item(row, column);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setToolTip(text);
}

void SetTerminalCell(QTableWidget* grid, int statusColumn, int row, int column, const QString& text) {
    if (column == statusColumn)
        SetStatusCell(grid, row, column, text);
    else
        SetCenteredCell(grid, row, column, text);
}

void FitStatusColumn(QTableWidget* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(column, QHeaderView::Stretch);
}

// The status text plus room for the frame on both sides, the vertical scrollbar and the cell
// margins, then the width of every other column. For example, frame 1, scrollbar 17, text 200 and
// margin 3 give 2+17+200+6+2 = 227, plus the other sections.
int StatusGridWidth(const QTableWidget* grid, int column, const QString& longest) {
    const QHeaderView* header = grid->horizontalHeader();
    // Measured as the grid measures its cells.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    int width = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width() +
                grid->fontMetrics().horizontalAdvance(longest) + 2 * margin + 2;
    for (int c = 0; c < header->count(); ++c)
        if (c != column)
            width += header->sectionSize(c);
    return width;
}

namespace {
// A role above Qt::UserRole, so the value is stored on the item but never displayed.
constexpr int kPasswordRole = Qt::UserRole + 8;
}

QString RowPassword(const QTableWidget* grid, int row) {
    const QTableWidgetItem* item = grid->item(row, 0);
    return item ? item->data(kPasswordRole).toString() : QString();
}

// Makes an empty centred first cell when it is missing, so a password can be stored before the
// row's visible cells are filled.
void SetRowPassword(QTableWidget* grid, int row, const QString& password) {
    if (!grid->item(row, 0))
        SetCenteredCell(grid, row, 0, QString());
    if (QTableWidgetItem* item = grid->item(row, 0))
        item->setData(kPasswordRole, password);
}

// clear() also drops the header items, so the labels are set again after the column count.
void SetUpGrid(QTableWidget* grid, const QStringList& headers, const QList<int>& twips) {
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(int(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    ColumnFit::apply(grid, WindowParts::twipsToPixels(twips));
}

} // namespace Pelloria
