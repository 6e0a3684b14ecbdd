#include "ColumnFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QTreeView>
#include <algorithm>
#include <cmath>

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

// A break opportunity that shows nothing.
const QChar kBreak(0x200B);

// A mail address may break after its "@" and before its dots; other texts as they are.
QString breakable(const QString& text) {
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('.') && i > 0)
            out += kBreak;
        out += text[i];
        if (text[i] == QLatin1Char('@'))
            out += kBreak;
    }
    return out;
}

// Draws and measures a tree view's cells; the texts of the columns narrowed below their need wrap at the
// column's width, and their rows grow to them.
class WrapDelegate : public QStyledItemDelegate {
public:
    explicit WrapDelegate(QTreeView* view) : QStyledItemDelegate(view), m_view(view) {}

    QList<bool> wrapped; // by logical column

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!wraps(index))
            return QStyledItemDelegate::sizeHint(option, index);
        // The view asks without a width; the style wraps at the one given.
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(0, 0, m_view->header()->sectionSize(index.column()), 1 << 16);
        return QStyledItemDelegate::sizeHint(opt, index);
    }

    // The width a cell needs on one line, and the least it needs with its text wrapped (its longest piece
    // that cannot break on a line).
    std::pair<int, int> widths(const QModelIndex& index) const {
        m_oneLine = true;
        const int natural = m_view->sizeHintForIndex(index).width();
        QStyleOptionViewItem opt;
        opt.initFrom(m_view);
        initStyleOption(&opt, index);
        m_oneLine = false;
        const QString text = breakable(opt.text);
        if (text.isEmpty())
            return {natural, natural};
        const QFontMetricsF metrics(opt.font);
        qreal piece = 0;
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        for (qsizetype from = 0, to = breaks.toNextBoundary(); to > 0;
             from = to, to = breaks.toNextBoundary())
            piece = std::max(piece, metrics.horizontalAdvance(text.mid(from, to - from).trimmed()));
        const int least =
            natural - int(std::ceil(metrics.horizontalAdvance(opt.text))) + int(std::ceil(piece)) + 1;
        return {natural, std::min(natural, least)};
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (wraps(index)) {
            option->features |= QStyleOptionViewItem::WrapText;
            option->text = breakable(option->text);
        }
    }

private:
    bool wraps(const QModelIndex& index) const {
        return !m_oneLine && index.column() < wrapped.size() && wrapped[index.column()];
    }

    QTreeView* m_view;
    mutable bool m_oneLine = false; // measuring a cell as it needs on one line
};

// The width a cell needs to show whole on one line.
int cellWidth(const QAbstractItemView* view, const QModelIndex& index) {
    if (auto* wrapping = dynamic_cast<const WrapDelegate*>(view->itemDelegate()))
        return wrapping->widths(index).first;
    return view->sizeHintForIndex(index).width();
}

// The width the cells of the first rows of a column need.
int cellsWidth(const QAbstractItemView* view, int column) {
    const QAbstractItemModel* model = view->model();
    int need = 0;
    for (int r = 0; r < std::min(kMeasuredRows, model->rowCount()); ++r)
        need = std::max(need, cellWidth(view, model->index(r, column)) + 2);
    return need;
}

// Shares a tree view's width among its columns, as wrapWhenNarrow says, once the events of a change (rows
// coming one by one, a resize) have passed.
class Wrapper : public QObject {
public:
    Wrapper(QTreeView* view, WrapDelegate* delegate)
        : QObject(view), m_view(view), m_viewport(view->viewport()), m_delegate(delegate) {
        m_viewport->installEventFilter(this);
        view->installEventFilter(this);
        if (QAbstractItemModel* model = view->model()) {
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                connect(model, signal, this, &Wrapper::schedule);
            connect(model, &QAbstractItemModel::dataChanged, this, &Wrapper::schedule);
            connect(model, &QAbstractItemModel::modelReset, this, &Wrapper::schedule);
            connect(model, &QAbstractItemModel::headerDataChanged, this, &Wrapper::schedule);
        }
        schedule();
    }

    // The view's own destructor sends it events (a child removed) after it stopped being a tree view:
    // nothing of the view itself is touched here, only its parts' addresses are compared.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((watched == m_viewport && type == QEvent::Resize) ||
            (watched == parent() && (type == QEvent::FontChange || type == QEvent::StyleChange)))
            schedule();
        return false;
    }

    void schedule() {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this, [this] { refit(); }, Qt::QueuedConnection);
    }

private:
    void refit() {
        m_pending = false;
        QHeaderView* header = m_view->header();
        const QAbstractItemModel* model = m_view->model();
        if (!model)
            return;
        const int columns = header->count();
        const int rows = std::min(kMeasuredRows, model->rowCount());
        QList<int> natural(columns, -1), least(columns, -1);
        int widest = 0;
        for (int c = 0; c < columns; ++c) {
            if (header->isSectionHidden(c) || header->sectionSize(c) == 0)
                continue;
            natural[c] = least[c] = header->isHidden() ? 0 : header->sectionSizeHint(c);
            for (int r = 0; r < rows; ++r) {
                const auto [one, wrapped] = m_delegate->widths(model->index(r, c));
                natural[c] = std::max(natural[c], one + 2);
                least[c] = std::max(least[c], wrapped + 2);
            }
            widest = std::max(widest, natural[c]);
        }
        // The widest columns give way first: none is wider than `level`, none narrower than it can be.
        const auto widthAt = [&](int c, int level) {
            return std::max(least[c], std::min(natural[c], level));
        };
        const auto total = [&](int level) {
            int sum = 0;
            for (int c = 0; c < columns; ++c)
                if (natural[c] >= 0)
                    sum += widthAt(c, level);
            return sum;
        };
        const int room = m_view->viewport()->width();
        int level = widest;
        if (total(level) > room) { // the widest level at which they fit; none: each at its least
            int low = 0;
            while (low < level) {
                const int mid = (low + level + 1) / 2;
                if (total(mid) <= room)
                    low = mid;
                else
                    level = mid - 1;
            }
        }
        QList<bool> wrapped(columns, false);
        bool changed = false;
        for (int c = 0; c < columns; ++c) {
            if (natural[c] < 0)
                continue;
            const int width = widthAt(c, level);
            wrapped[c] = width < natural[c];
            const bool was = c < m_delegate->wrapped.size() && m_delegate->wrapped[c];
            if ((wrapped[c] || was || header->sectionSize(c) < width) && header->sectionSize(c) != width) {
                header->resizeSection(c, width);
                changed = true;
            }
            changed = changed || wrapped[c] != was;
        }
        m_delegate->wrapped = wrapped;
        if (changed) // rows take the heights of their wrapped texts
            m_view->doItemsLayout();
    }

    QTreeView* m_view;
    QPointer<QWidget> m_viewport; // taken while the view is whole
    WrapDelegate* m_delegate;
    bool m_pending = false;
};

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

void wrapWhenNarrow(QTreeView* view) {
    auto* delegate = new WrapDelegate(view);
    view->setItemDelegate(delegate);
    new Wrapper(view, delegate);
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
