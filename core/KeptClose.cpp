/*
 * Finds the nearest busy window above a widget and keeps its close events: each one is ignored and
 * eaten, and only the first runs the callback. closeWhenFree then polls that window and asks it to
 * close once the guard lets go.
 */
#include "KeptClose.h"
#include "Module1.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

KeptClose::KeptClose(QObject* part, std::function<void()> asked) : m_onAsked(std::move(asked)) {
    for (QWidget* w = qobject_cast<QWidget*>(part); w; w = w->parentWidget())
        if (IsCloseGuarded(w)) {
            m_window = w;
            // Installed after the guard, so asked first.
            w->installEventFilter(this);
            return;
        }
}

bool KeptClose::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Close)
        return false;
    event->ignore();
    if (!m_asked) {
        m_asked = true;
        if (m_onAsked)
            m_onAsked();
    }
    return true;
}

void KeptClose::closeWhenFree() {
    QWidget* window = m_window;
    if (!window)
        return;
    // Parented to the window, so the poll ends with the window if it is destroyed first; every 50
    // ms it checks the guard again.
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [poll, window] {
        if (IsCloseGuarded(window))
            return;
        poll->deleteLater();
        window->close();
    });
    poll->start(50);
}
