#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTableWidget;

namespace Pelloria {

// Sets a cell of one of Pelloria's terminal grids, whose cells are centred; the item is made when missing.
void SetCenteredCell(QTableWidget* grid, int row, int column, const QString& text);
// Sets a status cell: left-aligned, so a status wider than its column starts in view, and shown whole in
// its tooltip.
void SetStatusCell(QTableWidget* grid, int row, int column, const QString& text);
// A cell of a terminal grid whose status column is `statusColumn`: a status cell there, else a centred one.
void SetTerminalCell(QTableWidget* grid, int statusColumn, int row, int column, const QString& text);
// Gives the status column the room the other columns leave, and never more: a column widened to its
// longest status would start a short one out of view, and a centred one beyond it.
void FitStatusColumn(QTableWidget* grid, int column);
// The width the grid needs to show `longest` whole in its status column.
int StatusGridWidth(const QTableWidget* grid, int column, const QString& longest);
// The communication password of a terminal row: kept on the row's first cell, never shown.
QString RowPassword(const QTableWidget* grid, int row);
void SetRowPassword(QTableWidget* grid, int row, const QString& password);
// Empties the grid and gives it the columns; widths in twips, widened to what the columns show.
void SetUpGrid(QTableWidget* grid, const QStringList& headers, const QList<int>& twips);

} // namespace Pelloria
