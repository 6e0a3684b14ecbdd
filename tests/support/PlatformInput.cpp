#include "PlatformInput.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace PlatformInput {

bool queueClick(QWidget* widget) {
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    const QPoint local = widget->mapTo(top, widget->rect().center());
    QWidget* there = top->childAt(local);
    if (!window || !widget->isVisible() || !(there == widget || widget->isAncestorOf(there)))
        return false;
    const QPoint global = top->mapToGlobal(local);
    using Delivery = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                       QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                       QEvent::MouseButtonRelease);
    return true;
}

} // namespace PlatformInput
