/*
 * Works out once where a widget's centre lies in its top-level window and whether a click there
 * reaches the widget. It then hands a press and a release to the window system's queue
 * asynchronously, to be delivered when the event loop next takes window-system events.
 */
#include "PlatformInput.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace PlatformInput {

QueuedClick::QueuedClick(QWidget* widget) {
    QWidget* top = widget->window();
    m_window = top->windowHandle();
    const QPoint local = widget->mapTo(top, widget->rect().center());
    m_local = local;
    m_global = top->mapToGlobal(local);
    QWidget* there = top->childAt(local);
    // A hit on a child of the widget counts too, since that place lies inside it; childAt giving
    // null means it does not land.
    m_lands = m_window && widget->isVisible() && (there == widget || widget->isAncestorOf(there));
}

void QueuedClick::queue() const {
    if (!m_window)
        return;
    using Delivery = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Delivery>(m_window, m_local, m_global, Qt::LeftButton,
                                                       Qt::LeftButton, QEvent::MouseButtonPress);
    // The release carries no button held, with the left button as the one that changed.
    QWindowSystemInterface::handleMouseEvent<Delivery>(m_window, m_local, m_global, Qt::NoButton,
                                                       Qt::LeftButton, QEvent::MouseButtonRelease);
}

bool queueClick(QWidget* widget) {
    const QueuedClick click(widget);
    if (!click.lands())
        return false;
    click.queue();
    return true;
}

} // namespace PlatformInput
