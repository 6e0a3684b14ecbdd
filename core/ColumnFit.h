#pragma once

#include <QList>

class QAbstractItemView;
class QHeaderView;

// Grid columns that show their header and their cells whole: the designed widths are the least a
// column gets, the header's text and the cells' texts widen it, and the last column takes the room
// left over instead of an empty strip beside a horizontal scroll bar.
namespace ColumnFit {

// Sets the view's columns to the widths (pixels; a shorter list leaves the other columns as they are),
// widened as above, and keeps widening a column when rows come that need it. A column of width 0 stays
// out of sight. Again on the same view (new columns) it sizes anew.
void apply(QAbstractItemView* view, const QList<int>& widths = {});
// The widths, each widened to its header's text; for views whose columns must line up with another's.
QList<int> headerWidths(const QHeaderView* header, const QList<int>& widths);

} // namespace ColumnFit
