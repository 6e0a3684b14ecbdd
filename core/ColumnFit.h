#pragma once

#include <QList>

class QAbstractItemView;
class QHeaderView;
class QTreeView;
class QWidget;

// Grid columns that show their header and their cells whole: the designed widths are the least a
// column gets, the header's text and the cells' texts widen it, and the last column takes the room
// left over instead of an empty strip beside a horizontal scroll bar.
namespace ColumnFit {

// Sets the view's columns to the widths (pixels; a column beyond the list starts as wide as its header),
// widened as above, and keeps widening a column when rows come that need it. A column of width 0 stays
// out of sight. Again on the same view (new columns) it sizes anew.
void apply(QAbstractItemView* view, const QList<int>& widths = {});
// The widths, each widened to its header's text; for views whose columns must line up with another's.
QList<int> headerWidths(const QHeaderView* header, const QList<int>& widths);

// Lets a tree view's cells wrap their texts onto more lines when its columns, at the widths their headers
// and cells need, would not fit its width: the widest columns give way first, none narrower than its
// header or its longest piece that cannot break (texts break at spaces and hyphens, a mail address also
// after its "@" and before its dots), and each row grows to its tallest cell. With the room back the
// columns take their widths again. For a view of few rows (the first rows are measured).
void wrapWhenNarrow(QTreeView* view);

// The width the view's contents need to show whole: its columns at their widths, the last one (which
// takes the room left) at what its header and cells need; a list's widest entry. The first rows count.
int neededWidth(const QAbstractItemView* view);
// Widens a window (its MDI frame, or the window itself standing alone) that is shown, up to `widest`
// pixels, until the lists it shows have the room their contents need.
void widenForLists(QWidget* frame, int widest);

} // namespace ColumnFit
