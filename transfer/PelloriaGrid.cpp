#include "PelloriaGrid.h"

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

} // namespace Pelloria
