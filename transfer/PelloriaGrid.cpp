#include "PelloriaGrid.h"
#include "ColumnFit.h"
#include "WindowParts.h"

#include <QTableWidget>

namespace Pelloria {

void SetCenteredCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

void SetUpGrid(QTableWidget* grid, const QStringList& headers, const QList<int>& twips) {
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(int(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    ColumnFit::apply(grid, WindowParts::twipsToPixels(twips));
}

} // namespace Pelloria
