/*
 * Checks a laid-out Qt window for layout faults in tests. It looks for buttons that reach outside
 * their parents, cut texts in buttons, labels, group-box titles, headers and item views, and
 * columns running past a view's edge. It also flags fonts or icons that differ from the
 * application's, buttons under scroll bars, and fields past a scroll area's right edge. Each check
 * walks the window's descendants with findChildren and returns readable fault strings, which
 * expectWhole and expectTextsWhole report as GoogleTest failures. settle flushes posted events and
 * deferred deletions so that the geometries the checks read are current.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace {

// Every '&' is removed so the measured text matches what is drawn without mnemonic markers.
QString plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Multi-line texts are as wide as their widest line, and empty text measures 0.
int textWidth(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

// True when w sits directly in a scroll area's viewport, where children may extend past the
// viewport because they scroll.
bool underScrollViewport(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// Fault label of class name and object name; an unnamed widget leaves a trailing space.
QString where(const QWidget* w) {
    return w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
}

// Text room is the width of the style's contents rectangle for push, check or radio buttons, less
// the icon and a 4-pixel gap; e.g. contents 100 with a 16-pixel icon leaves 80.
int buttonRoom(QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(b))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(b))
        contents = QStyle::SE_RadioButtonContents;
    int room = b->style()->subElementRect(contents, &opt, b).width();
    if (!b->icon().isNull())
        room -= b->iconSize().width() + 4;
    return room;
}

// Visibility is judged relative to window, so a window that is not yet shown still counts its
// children; zero-width widgets are ignored.
bool shown(const QWidget* window, const QWidget* w) {
    return w->isVisibleTo(window) && w->width() > 0;
}

} // namespace

// processEvents alone does not deliver deleteLater events here, so they are sent explicitly, and
// the second pass handles whatever those deletions posted.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Each ancestor level between a visible button and the window whose geometry is not inside its
// parent's rect gives its own fault, so one button can yield several; header section buttons are
// skipped.
QStringList reachFaults(QWidget* window) {
    QStringList faults;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!shown(window, b) || qobject_cast<QHeaderView*>(b->parentWidget()))
            continue;
        // The walk ends at the window or at a widget without a parent.
        for (const QWidget* w = b; w != window && w->parentWidget(); w = w->parentWidget())
            if (!underScrollViewport(w) && !w->parentWidget()->rect().contains(w->geometry()))
                faults << where(b) + " lies outside " + where(w->parentWidget());
    }
    return faults;
}

QStringList textFaults(QWidget* window) {
    QStringList faults;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (shown(window, b) && !b->text().isEmpty() &&
            textWidth(b->fontMetrics(), plain(b->text())) > buttonRoom(b))
            faults << "text of " + where(b) + " \"" + b->text() + "\" is cut";
    for (QLabel* l : window->findChildren<QLabel*>()) {
        // Rich text is skipped because its plain measured width would not match how it is drawn.
        if (!shown(window, l) || l->text().isEmpty() || Qt::mightBeRichText(l->text()))
            continue;
        if (l->wordWrap()) { // cut when its lines need more height than it has
            // For wrapping labels width cannot overflow, so only the height needed at the current
            // width is compared.
            if (l->heightForWidth(l->width()) > l->height())
                faults << "text of " + where(l) + " \"" + l->text() + "\" is cut";
            continue;
        }
        // The margin counts on both sides and the indent once; the default negative indent counts
        // as 0.
        const int margins = 2 * l->margin() + qMax(0, l->indent());
        if (textWidth(l->fontMetrics(), plain(l->text())) + margins > l->contentsRect().width())
            faults << "text of " + where(l) + " \"" + l->text() + "\" is cut";
    }
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (shown(window, g) && textWidth(g->fontMetrics(), plain(g->title())) + 16 > g->width())
            faults << "title of " + where(g) + " \"" + g->title() + "\" is cut";
    for (QHeaderView* h : window->findChildren<QHeaderView*>()) {
        if (!shown(window, h) || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        // The header margin is applied on both sides of the section text.
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
            if (h->isSectionHidden(i) || text.isEmpty())
                continue;
            if (textWidth(h->fontMetrics(), text) + margin > h->sectionSize(i))
                faults << "header of " + where(h->parentWidget()) + " \"" + text + "\" is cut";
        }
    }
    return faults;
}

// When roomToGrow is false, entry and column overflow is reported only if every needed width
// together fits the viewport; cell cuts in tables and trees are reported either way.
QStringList viewFaults(QWidget* window, bool roomToGrow) {
    // Only the first 50 rows are measured, which keeps large models cheap.
    constexpr int kRows = 50;
    QStringList faults;
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        if (!shown(window, v) || qobject_cast<QHeaderView*>(v) || !v->model())
            continue;
        QHeaderView* header = nullptr;
        if (auto* table = qobject_cast<QTableView*>(v))
            header = table->horizontalHeader();
        else if (auto* tree = qobject_cast<QTreeView*>(v))
            header = tree->header();
        const int room = v->viewport()->width();
        const int rows = qMin(kRows, v->model()->rowCount());
        if (!header) { // a list of single entries: one column, as wide as its widest entry
            int needed = 0;
            for (int r = 0; r < rows; ++r)
                needed = qMax(needed, v->sizeHintForIndex(v->model()->index(r, 0)).width());
            for (int r = 0; r < rows; ++r) {
                const QModelIndex entry = v->model()->index(r, 0);
                // E.g. room 180, widest entry 200 and roomToGrow false: no entry is reported,
                // since no width could make all of them fit.
                if ((roomToGrow || needed <= room) && v->sizeHintForIndex(entry).width() > room)
                    faults << "entry of " + where(v) + " \"" + entry.data().toString() + "\" is cut";
            }
            continue;
        }
        // Columns as wide as their headers and cells need would all fit: none may run past the edge.
        int needed = 0;
        // Indexed by column; hidden columns keep 0.
        QList<int> needs(header->count());
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            int need = header->sectionSizeHint(c);
            for (int r = 0; r < rows; ++r) {
                const QModelIndex cell = v->model()->index(r, c);
                const QSize hint = v->sizeHintForIndex(cell);
                need = qMax(need, hint.width());
                // A cell whose text wraps is cut when its lines need more height than its row has.
                if (hint.width() > header->sectionSize(c) || hint.height() > v->visualRect(cell).height())
                    faults << "cell of " + where(v) + " \"" + cell.data().toString() + "\" is cut";
            }
            needs[c] = need;
            needed += need;
        }
        // A column is blamed only for the width it needs: at position 150 with size 60 and need 40
        // it reaches 190, past a room of 180.
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c) && (roomToGrow || needed <= room) &&
                header->sectionViewportPosition(c) + qMin(needs[c], header->sectionSize(c)) > room)
                faults << "column of " + where(v) + " \"" +
                              v->model()->headerData(c, Qt::Horizontal).toString() +
                              "\" runs past its right edge";
    }
    return faults;
}

QStringList lookFaults(QWidget* window) {
    QStringList faults;
    // Icons are compared by cache key, so any icon set on the window itself differs from the
    // application's.
    if (window->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey())
        faults << "the window has an icon of its own";
    const QString family = QApplication::font().family();
    // Every descendant is checked, so one widget with a different family yields one fault each.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->font().family() != family)
            faults << where(w) + " is in " + w->font().family();
    return faults;
}

QStringList coverFaults(QWidget* frame, const QSize& room) {
    QStringList faults;
    for (QAbstractButton* b : frame->findChildren<QAbstractButton*>()) {
        if (!shown(frame, b) || qobject_cast<QHeaderView*>(b->parentWidget()))
            continue;
        // Global coordinates let the button and the bar compare even though they have different
        // parents.
        const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
        // Every enclosing scroll area up to the frame's parent is checked, not only the nearest.
        for (QWidget* w = b->parentWidget(); w && w != frame->parentWidget(); w = w->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            if (!area || !area->viewport()->isAncestorOf(b))
                continue;
            // A bar is due where the window is larger than the room; across it the frame may take the bar's
            // room too, while the area has it.
            const bool roomBelow = frame->height() < room.height();
            const bool roomBeside = frame->width() < room.width();
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                if (bar->isVisible() && (bar->orientation() == Qt::Horizontal ? roomBelow : roomBeside) &&
                    button.intersects(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())))
                    faults << where(b) + " \"" + plain(b->text()) + "\" lies under the scroll bar of " +
                                  where(area);
        }
    }
    return faults;
}

QStringList sideFaults(QWidget* frame) {
    QStringList faults;
    for (QWidget* w : frame->findChildren<QWidget*>()) {
        // Input fields are line edits, combo boxes, spin boxes and item views other than headers.
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QAbstractSpinBox*>(w) ||
                           (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w));
        // Fields inside combo or spin boxes are their own editors and are judged through their
        // owners.
        if (!field || !shown(frame, w) || qobject_cast<QComboBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        for (QWidget* p = w->parentWidget(); p && p != frame->parentWidget(); p = p->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(p);
            // An item view is itself a scroll area, so only areas around it count.
            if (!area || area == w || !area->viewport()->isAncestorOf(w))
                continue;
            const QWidget* view = area->viewport();
            // The field's top-right corner is mapped into the viewport and compared with its
            // width.
            if (w->mapTo(view, QPoint(w->width(), 0)).x() > view->width())
                faults << where(w) + " runs past the right edge of " + where(area);
        }
    }
    return faults;
}

void expectWhole(QWidget* window, const QRect& frame, const QRect& area, const QString& name) {
    // The frame must lie fully inside the available area; each reach fault is then a separate
    // failure prefixed by name.
    EXPECT_TRUE(area.contains(frame))
        << name.toStdString() << ": frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " outside " << area.width() << "x" << area.height();
    for (const QString& fault : reachFaults(window))
        ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
}

void expectTextsWhole(QWidget* window, const QString& name, bool roomToGrow) {
    // Text and view faults are reported together, each as its own failure.
    for (const QString& fault : textFaults(window) + viewFaults(window, roomToGrow))
        ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
}

QScreen* screenFor(const ScreenCase& c) {
    // The first screen whose full geometry size equals the case's size is taken; nullptr means
    // none matches and callers must handle it.
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == c.size)
            return s;
    return nullptr;
}
