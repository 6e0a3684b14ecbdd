#pragma once

#include "AppError.h"
#include "Numbers.h"

#include <QString>
#include <QVariantList>

class QTableWidget;
class QWidget;

// The one error box: the error's description, number and source, or "Lost Server Connection.".
void ShowErrorBox(const AppError& error, QWidget* parent = nullptr);
QString ErrorBoxText(const AppError& error);

// Before a window stores the number of a box: false, after a message naming the box and with the focus on
// it, when the number lies outside the range.
bool NumberFits(QWidget* box, const QString& caption, qint64 value, NumberRange range = kIntegerColumn);

// Fills rows startRow.. of the grid from a query, field 0 into column startCol up to endCol.
// A query without rows leaves the grid as it was. Throws AppError when the query fails.
void FillGrid(QTableWidget* grid, const QString& sqlQuery, const QVariantList& binds, int startRow,
              int startCol, int endCol);
// The text of a grid cell; empty when the cell has no item.
QString CellText(const QTableWidget* grid, int row, int column);
// A secret as grids show it: one '*' per character.
QString MaskedText(const QString& secret);
// Gives a grid the program's standard look; a grid of minRow rows or fewer gets minRow rows.
void ProcSetGrid(QTableWidget* fg, int minRow);
