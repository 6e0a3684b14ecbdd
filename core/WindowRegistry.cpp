#include "WindowRegistry.h"
#include "ColumnFit.h"
#include "Module1.h"
#include "ProgramStart.h"
#include "ScreenFit.h"
#include "frmMainMenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHash>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

namespace WindowRegistry {

namespace {

struct Entry {
    Factory factory;
    Kind kind;
    QPointer<QWidget> window;
};

QHash<QString, Entry>& entries() {
    static QHash<QString, Entry> e;
    return e;
}

// Holds a window larger than the client area; closing it closes the window inside, which may refuse.
// The window takes the room shown, or the least size its layout needs where that is more: with a line that
// wraps, a resizable scroll area would give it the height it likes for its width, taller than the room, so
// that any message moved its button row out of view.
class ScrolledBody : public QScrollArea {
public:
    explicit ScrolledBody(QWidget* window) {
        setObjectName(window->objectName() + QStringLiteral("_scroll"));
        setFrameShape(QFrame::NoFrame);
        setWindowTitle(window->windowTitle());
        setWindowIcon(window->windowIcon());
        setWidget(window); // which also watches the window's events here
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (widget() && !widget()->close())
            event->ignore();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            fitWindow();
        return QScrollArea::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fitWindow();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitWindow();
    }

private:
    void fitWindow() {
        QWidget* w = widget();
        if (!w)
            return;
        QLayout* layout = w->layout();
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        const auto heightFor = [&](int width) {
            int h = least.height();
            if (layout && layout->hasHeightForWidth())
                h = qMax(h, layout->totalMinimumHeightForWidth(width));
            return h;
        };
        // The room without bars; a bar takes its room from the other way.
        const QSize room = maximumViewportSize();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        int width = qMax(room.width(), least.width());
        int height = heightFor(width);
        if (height > room.height()) {
            width = qMax(room.width() - bar, least.width());
            height = heightFor(width);
        }
        const int roomDown = room.height() - (width > room.width() ? bar : 0);
        w->resize(width, qMax(height, roomDown));
    }
};

// A child window that closes itself (its Exit button) closes its frame too; the frame's own close
// asks the window first, so a window that refuses keeps both.
class FrameCloser : public QObject {
public:
    FrameCloser(QWidget* window, QMdiSubWindow* frame) : QObject(frame), m_frame(frame) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        watched->event(event); // the window's own close steps decide
        if (event->isAccepted())
            m_frame->close();
        return true;
    }

private:
    QMdiSubWindow* m_frame;
};

// The frame's size within the client area for the frame size the window needs: a window larger than the
// area scrolls in a body of its own, which its frame keeps from then on.
QSize boundedFrame(QMdiSubWindow* sub, QWidget* w, QSize own, const QSize& room) {
    if (own.width() <= room.width() && own.height() <= room.height())
        return own;
    auto* body = dynamic_cast<ScrolledBody*>(sub->widget());
    if (!body) {
        sub->setWidget(nullptr);
        body = new ScrolledBody(w);
        sub->setWidget(body);
        body->show(); // in a frame already shown
    }
    // Bounded one way only, the window keeps its full size the other way and gets the room of the one
    // scroll bar besides, so that bar lies beside the window, not over its edge (its button row).
    const int bar = body->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, body);
    if (own.width() > room.width() && own.height() <= room.height())
        own.rheight() += bar;
    else if (own.height() > room.height() && own.width() <= room.width())
        own.rwidth() += bar;
    return own.boundedTo(room);
}

// A child window's frame grows when the window's layout needs more room than it has (a pane it shows later,
// a long message in a line that wraps), within the client area, where the window scrolls beyond it. The
// layout alone would squeeze those, cutting their texts, as a child window's size is its frame's.
class FrameFollowsLayout : public QObject {
public:
    FrameFollowsLayout(QWidget* window, QMdiSubWindow* frame) : QObject(frame), m_frame(frame) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a posted layout request: the window also sends events while its frame is destroyed.
        if (event->type() != QEvent::LayoutRequest)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        QLayout* layout = w->layout();
        auto* body = dynamic_cast<ScrolledBody*>(m_frame->widget());
        if (!layout || (m_frame->widget() != w && !body) || !m_frame->mdiArea())
            return false;
        const QSize room = m_frame->mdiArea()->viewport()->size();
        // What the window is shown in: its frame, or the body it scrolls in.
        const QSize shown = body ? body->viewport()->size() : w->size();
        const int width = qMax(w->width(), layout->totalMinimumSize().width());
        const int height = qMax(layout->totalMinimumSize().height(),
                                layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width) : 0);
        const QSize missing(qMax(0, width - shown.width()), qMax(0, height - shown.height()));
        if (!missing.isNull() && !room.isEmpty()) {
            const QSize size =
                boundedFrame(m_frame, w, m_frame->size() + missing, room.expandedTo(m_frame->size()));
            m_frame->setGeometry(qBound(0, m_frame->x(), qMax(0, room.width() - size.width())),
                                 qBound(0, m_frame->y(), qMax(0, room.height() - size.height())),
                                 size.width(), size.height());
        }
        // A body gives the window the height its width needs when asked, after the frame and the window are
        // laid out anew; it is not told by itself.
        if (auto* scrolled = dynamic_cast<ScrolledBody*>(m_frame->widget()))
            QCoreApplication::postEvent(scrolled, new QEvent(QEvent::LayoutRequest), Qt::LowEventPriority);
        return false;
    }

private:
    QMdiSubWindow* m_frame;
};

void placeInClientArea(QWidget* w, QMdiArea* area) {
    // A window sized by its maker smaller than its layout needs would cut its texts; a child window's
    // layout does not keep it from that by itself.
    w->setMinimumSize(w->minimumSize().expandedTo(w->minimumSizeHint()));
    auto* sub = new QMdiSubWindow;
    PrepareCloseItem(sub);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWidget(w);
    area->addSubWindow(sub); // a frame has its title bar, so its full size, only inside the area
    const QSize room = area->viewport()->size();
    QSize own = sub->sizeHint();
    // Only a shown client area has a size to keep to.
    if (area->isVisible())
        own = boundedFrame(sub, w, own, room);
    new FrameCloser(w, sub);
    new FrameFollowsLayout(w, sub);
    sub->resize(own);
    sub->move(qMax(0, (room.width() - own.width()) / 2), qMax(0, (room.height() - own.height()) / 2));
}

// A window opens wide enough for its lists to show their columns whole, as far as the client area (or the
// screen) allows, and centred again.
void widenForLists(QWidget* w) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frameOf(w))) {
        const QSize room = sub->mdiArea()->viewport()->size();
        const int before = sub->width();
        ColumnFit::widenForLists(sub, room.width());
        if (sub->width() != before)
            sub->move(qMax(0, (room.width() - sub->width()) / 2), sub->y());
    } else if (w->isWindow()) {
        QScreen* screen = ScreenFit::screenOf(w);
        const int frame = w->frameGeometry().width() - w->width();
        const int before = w->width();
        ColumnFit::widenForLists(w, screen->availableGeometry().width() - frame);
        if (w->width() != before)
            ScreenFit::centreOn(w, screen);
    }
}

} // namespace

void bringToFront(QWidget* w) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frameOf(w))) {
        sub->showNormal();
        sub->mdiArea()->setActiveSubWindow(sub);
        // The keys (Esc, Ctrl+F4, typing) go to the window just opened, not to the button that opened it.
        if (!sub->isAncestorOf(QApplication::focusWidget()))
            sub->setFocus(Qt::OtherFocusReason);
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void add(const QString& name, Factory factory, Kind kind) {
    entries().insert(name, Entry{std::move(factory), kind, {}});
}

bool has(const QString& name) {
    return entries().contains(name);
}

QStringList names() {
    QStringList all = entries().keys();
    all.sort();
    return all;
}

QWidget* find(const QString& name) {
    auto it = entries().find(name);
    return it == entries().end() ? nullptr : it->window.data();
}

QWidget* frameOf(QWidget* window) {
    for (QWidget* w = window ? window->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return window;
}

QWidget* windowIn(QWidget* frame) {
    for (auto& e : entries())
        if (QWidget* w = e.window.data(); w && frameOf(w) == frame)
            return w;
    return nullptr;
}

QAbstractButton* exitButtonOf(QWidget* window) {
    if (!window)
        return nullptr;
    const auto buttons = window->findChildren<QAbstractButton*>();
    // A window with both leaves by Exit; Cancel only ends its entry.
    for (const char* exit : {"Exit", "Close", "Cancel"})
        for (QAbstractButton* b : buttons)
            if (b->text()
                    .remove(QLatin1Char('&'))
                    .trimmed()
                    .compare(QLatin1String(exit), Qt::CaseInsensitive) == 0)
                return b;
    return nullptr;
}

QWidget* open(const QString& name) {
    auto it = entries().find(name);
    if (it == entries().end())
        return nullptr;
    if (QWidget* w = it->window.data()) {
        bringToFront(w);
        return w;
    }
    QWidget* w = it->factory();
    w->setObjectName(name);
    w->setAttribute(Qt::WA_DeleteOnClose);
    it->window = w;
    frmMainMenu* main = frmMainMenu::instance();
    if (it->kind == Kind::Child && main)
        placeInClientArea(w, main->mdiArea());
    else if (it->kind == Kind::TopLevel) {
        ownByMainWindow(w);
        ScreenFit::centreOn(w, ScreenFit::screenOf(main));
    }
    bringToFront(w);
    widenForLists(w);
    ProgramStart::begin(main);
    return w;
}

void ownByMainWindow(QWidget* window) {
    if (frmMainMenu* main = frmMainMenu::instance())
        window->setParent(main, Qt::Tool | (window->windowFlags() & ~Qt::WindowType_Mask));
}

void closeAll() {
    for (auto& e : entries())
        if (QWidget* w = e.window.data())
            delete frameOf(w);
}

} // namespace WindowRegistry
