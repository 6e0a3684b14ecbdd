#include "ColumnFit.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTreeView>
#include <algorithm>

namespace ColumnFit {

namespace {

// Only the first rows are measured: they show what a column holds, and a list that fills or grows by
// thousands of rows costs no more.
constexpr int kMeasuredRows = 200;

QHeaderView* headerOf(const QAbstractItemView* view) {
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    return nullptr;
}

// The width the cells of the first rows of a column need.
int cellsWidth(const QAbstractItemView* view, int column) {
    const QAbstractItemModel* model = view->model();
    int need = 0;
    for (int r = 0; r < std::min(kMeasuredRows, model->rowCount()); ++r)
        need = std::max(need, view->sizeHintForIndex(model->index(r, column)).width() + 2);
    return need;
}

// Widens the columns to the header and to the cells of rows first..last.
class Fitter : public QObject {
public:
    explicit Fitter(QAbstractItemView* view) : QObject(view) { watch(); }

    void watch() {
        QAbstractItemModel* model = view() ? view()->model() : nullptr;
        if (!model || model == m_model)
            return;
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid())
                        fit(first, last, 0, -1, false);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    if (!from.parent().isValid())
                        fit(from.row(), to.row(), from.column(), to.column(), false);
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { fitAll(); });
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { fit(0, -1, 0, -1, true); });
    }

    void fitAll() { fit(0, kMeasuredRows - 1, 0, -1, true); }

private:
    // Rows and columns given inclusive; a last column of -1 means every column.
    void fit(int firstRow, int lastRow, int firstColumn, int lastColumn, bool withHeader) {
        QAbstractItemView* view = this->view();
        QHeaderView* header = view ? headerOf(view) : nullptr;
        QAbstractItemModel* model = view ? view->model() : nullptr;
        if (!header || !model)
            return;
        lastRow = std::min({lastRow, kMeasuredRows - 1, model->rowCount() - 1});
        if (lastColumn < 0 || lastColumn >= header->count())
            lastColumn = header->count() - 1;
        if (!withHeader && firstRow > lastRow)
            return;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            if (header->isSectionHidden(c) || header->sectionSize(c) == 0)
                continue;
            int need = withHeader && !header->isHidden() ? header->sectionSizeHint(c) : 0;
            for (int r = firstRow; r <= lastRow; ++r)
                need = std::max(need, view->sizeHintForIndex(model->index(r, c)).width() + 2);
            if (header->sectionSize(c) < need)
                header->resizeSection(c, need);
        }
    }

    // The view; none while it is being destroyed (its own model may still signal as it goes).
    QAbstractItemView* view() const { return qobject_cast<QAbstractItemView*>(parent()); }

    QPointer<QAbstractItemModel> m_model;
};

} // namespace

QList<int> headerWidths(const QHeaderView* header, const QList<int>& widths) {
    QList<int> out = widths;
    for (int c = 0; c < out.size() && c < header->count(); ++c)
        if (out[c] > 0)
            out[c] = qMax(out[c], header->sectionSizeHint(c));
    return out;
}

void apply(QAbstractItemView* view, const QList<int>& widths) {
    QHeaderView* header = headerOf(view);
    if (!header)
        return;
    // Qt's default width is no one's design: an undesigned column starts at its header's width.
    for (int c = 0; c < header->count(); ++c)
        header->resizeSection(c, c < widths.size() ? widths[c] : header->sectionSizeHint(c));
    header->setStretchLastSection(true);
    Fitter* fitter = nullptr;
    for (QObject* child : view->children()) // the Fitter has no meta-object of its own to find it by
        if ((fitter = dynamic_cast<Fitter*>(child)))
            break;
    if (!fitter)
        fitter = new Fitter(view);
    fitter->watch();
    fitter->fitAll();
}

int neededWidth(const QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return 0;
    const QHeaderView* header = headerOf(view);
    if (!header)
        return cellsWidth(view, 0);
    int need = 0;
    int last = header->count() - 1;
    while (last >= 0 && header->isSectionHidden(header->logicalIndex(last)))
        --last;
    for (int visual = 0; visual <= last; ++visual) {
        const int c = header->logicalIndex(visual);
        if (header->isSectionHidden(c) || header->sectionSize(c) == 0)
            continue;
        const int fitted = std::max(header->isHidden() ? 0 : header->sectionSizeHint(c), cellsWidth(view, c));
        need += visual == last && header->stretchLastSection() ? fitted
                                                               : std::max(fitted, header->sectionSize(c));
    }
    return need;
}

namespace {

// Where a list's columns run past its view's edge although what they need would fit, the columns give back
// part of the width beyond their need (designed widths are for a list that has the room), each in
// proportion to its surplus, so the last one ends inside the view.
void yieldSurplus(QAbstractItemView* view) {
    QHeaderView* header = headerOf(view);
    if (!header || !view->model() || header->count() == 0)
        return;
    const int last = header->logicalIndex(header->count() - 1);
    QList<int> surplus(header->count(), 0);
    int total = 0;
    int spare = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c) || header->sectionSize(c) == 0)
            continue;
        const int need = std::max(header->isHidden() ? 0 : header->sectionSizeHint(c), cellsWidth(view, c));
        const int size = c == last && header->stretchLastSection() ? need : header->sectionSize(c);
        total += size;
        if (c != last) {
            surplus[c] = std::max(0, size - need);
            spare += surplus[c];
        }
    }
    const int excess = total - view->viewport()->width();
    if (excess <= 0 || spare <= 0 || excess > spare)
        return;
    for (int c = 0; c < header->count(); ++c)
        if (surplus[c] > 0) // rounded up, so the columns end inside the view
            header->resizeSection(c, header->sectionSize(c) - (surplus[c] * excess + spare - 1) / spare);
}

} // namespace

void widenForLists(QWidget* frame, int widest) {
    // A window's layout shares out added width among its parts, so it may take a few steps.
    for (int step = 0; step < 8 && frame->isVisible(); ++step) {
        // A window filled as it is shown (its lists and drop-downs) has its layout still to be redone: the
        // room its lists keep is known only after.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        int lack = 0;
        for (const QAbstractItemView* view : frame->findChildren<QAbstractItemView*>())
            if (view->isVisible() && !qobject_cast<const QHeaderView*>(view))
                lack = std::max(lack, neededWidth(view) - view->viewport()->width());
        const int width = std::min(widest, frame->width() + lack);
        if (lack <= 0 || width <= frame->width())
            break;
        frame->resize(width, frame->height());
    }
    if (!frame->isVisible())
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QAbstractItemView* view : frame->findChildren<QAbstractItemView*>())
        if (view->isVisible() && !qobject_cast<QHeaderView*>(view))
            yieldSurplus(view);
}

} // namespace ColumnFit
