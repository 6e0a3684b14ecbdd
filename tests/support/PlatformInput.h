#pragma once

#include <QPointF>

class QWidget;
class QWindow;

// Input as the window system gives it: queued, and handled when the program's thread next takes its
// window-system events, so a wait that keeps input back (or drops it) meets it as it would a real click.
namespace PlatformInput {

// A left click in the middle of a widget, placed on the widget's thread and queued from any thread.
class QueuedClick {
public:
    explicit QueuedClick(QWidget* widget);
    // False when the window is not shown or another widget covers that place: nothing would reach it.
    bool lands() const { return m_lands; }
    void queue() const;

private:
    QWindow* m_window = nullptr;
    QPointF m_local;
    QPointF m_global;
    bool m_lands = false;
};

// Queues a click on the widget now; false (nothing queued) where it would not land on it.
bool queueClick(QWidget* widget);

} // namespace PlatformInput
