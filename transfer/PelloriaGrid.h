#pragma once

#include <QString>

class QTableWidget;

namespace Pelloria {

// Sets a cell of one of Pelloria's terminal grids, whose cells are centred; the item is made when missing.
void SetCenteredCell(QTableWidget* grid, int row, int column, const QString& text);

} // namespace Pelloria
