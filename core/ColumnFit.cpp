#include "ColumnFit.h"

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

QHeaderView* headerOf(QAbstractItemView* view) {
    if (auto* table = qobject_cast<QTableView*>(view))
        return table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(view))
        return tree->header();
    return nullptr;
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
                need = qMax(need, view->sizeHintForIndex(model->index(r, c)).width() + 2);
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
    for (int c = 0; c < widths.size() && c < header->count(); ++c)
        header->resizeSection(c, widths[c]);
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

} // namespace ColumnFit
