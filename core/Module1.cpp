/*
 * Keeps a window from closing through its title bar while an edit is open, and parses device reply
 * texts. EnableCloseItem installs a CloseGuard, an event filter parented to the window and found
 * again by its object name. The guard swallows Close events and greys the Close item of the
 * window's MDI frame; enabling again removes it and re-enables the item. The item is found by the
 * object name that PrepareCloseItem gives it, so a frame must pass through PrepareCloseItem before
 * the guard can grey its item.
 */
#include "Module1.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QKeySequence>
#include <QMdiSubWindow>
#include <QMenu>
#include <QObject>
#include <QWidget>

namespace {

const char* kGuardName = "closeGuard";
const char* kCloseItemName = "closeItem";

// The Close item of the MDI frame's system menu; none for a top-level window.
QAction* closeItemOf(QWidget* window) {
    // qobject_cast gives null when the frame is not an MDI subwindow, and a subwindow may have no
    // system menu; either way there is no item to change.
    auto* sub = qobject_cast<QMdiSubWindow*>(WindowRegistry::frameOf(window));
    QMenu* menu = sub ? sub->systemMenu() : nullptr;
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String(kCloseItemName))
            return a;
    return nullptr;
}

void setCloseItemEnabled(QWidget* window, bool enabled) {
    if (QAction* item = closeItemOf(window))
        item->setEnabled(enabled);
}

class CloseGuard : public QObject {
public:
    // Parenting the guard to the window ties its life to the window, and the object name is how
    // guardOf finds it again.
    explicit CloseGuard(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(kGuardName);
        setCloseItemEnabled(window, false);
    }

protected:
    // Ignoring the Close event and returning true refuses the close outright, whatever asked for
    // it.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // A window guarded before it joins the MDI area greys its frame's item once it has one.
        if (event->type() == QEvent::ParentChange)
            setCloseItemEnabled(m_window, false);
        return false;
    }

private:
    QWidget* m_window;
};

CloseGuard* guardOf(const QWidget* window) {
    // Searches direct children only, so a guard on a child widget does not count for the window.
    return window->findChild<CloseGuard*>(kGuardName, Qt::FindDirectChildrenOnly);
}

} // namespace

int EnableCloseItem(QWidget* window, bool enable) {
    if (!window)
        return -1;
    CloseGuard* guard = guardOf(window);
    if (enable) {
        if (guard) {
            // The filter is removed and deleted, and the item re-enabled, only when a guard
            // exists, so enabling an unguarded window changes nothing.
            window->removeEventFilter(guard);
            delete guard;
            setCloseItemEnabled(window, true);
        }
    } else if (!guard) {
        // A second disable finds the existing guard and adds none, so any number of disables is
        // undone by one enable.
        window->installEventFilter(new CloseGuard(window));
    }
    return 0;
}

bool IsCloseGuarded(const QWidget* window) {
    return window && guardOf(window);
}

QKeySequence CloseWindowKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_F4);
}

void PrepareCloseItem(QMdiSubWindow* frame) {
    QMenu* menu = frame->systemMenu();
    if (!menu)
        return;
    // An item whose shortcuts equal exactly the platform's Close bindings is taken to be the Close
    // item.
    const QList<QKeySequence> close = QKeySequence::keyBindings(QKeySequence::Close);
    for (QAction* a : menu->actions()) {
        // An item without shortcuts is skipped, because on a platform with no Close binding both
        // lists would be empty and equal.
        if (a->shortcuts().isEmpty() || a->shortcuts() != close)
            continue;
        a->setObjectName(kCloseItemName);
        QList<QKeySequence> keys = close;
        // Taking Ctrl+F4 off the item avoids a clash with the main window's binding; where Ctrl+F4
        // is the item's only key, the item is left with no shortcut.
        keys.removeAll(CloseWindowKey());
        a->setShortcuts(keys);
    }
}

bool ReplyIsSuccess(const QString& reply) {
    // Searches only the first 100 characters, case-sensitively, so a "success" that appears later
    // does not count.
    return reply.left(100).contains(QStringLiteral("success"), Qt::CaseSensitive);
}

QString ReplyReason(const QString& reply) {
    const QString key = QStringLiteral("reason=");
    // The reason runs from just after "reason=" to the next ')', so "fail (reason=busy)" gives
    // "busy". A reply without the key gives a fixed text, and a key with no closing ')' gives
    // empty text.
    const int at = reply.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0)
        return QStringLiteral("unknown reasons");
    const int start = at + key.size();
    const int end = reply.indexOf(')', start);
    return end < 0 ? QString() : reply.mid(start, end - start);
}

void SetLocaleFormats() {}
