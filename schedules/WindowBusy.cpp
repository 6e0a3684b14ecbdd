/*
 * WaitCursor restores the override cursor at most once, whether through restore or the destructor.
 * WindowBusy acts only for the outermost work.
 */
#include "WindowBusy.h"
#include "Module1.h"

#include <QGuiApplication>

WaitCursor::WaitCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    restore();
}

void WaitCursor::restore() {
    if (m_on)
        QGuiApplication::restoreOverrideCursor();
    m_on = false;
}

WindowBusy::WindowBusy(QWidget* window, bool& running, const QList<QWidget*>& widgets)
    : m_window(window), m_running(running), m_outer(!running) {
    if (!m_outer)
        return;
    m_running = true;
    for (QWidget* w : widgets) {
        // QPointer lets the restore skip a widget deleted during the work; each other widget gets
        // back its prior enabled state.
        m_states.append({QPointer<QWidget>(w), w->isEnabled()});
        w->setEnabled(false);
    }
    EnableCloseItem(m_window, false);
}

WindowBusy::~WindowBusy() {
    if (!m_outer)
        return;
    for (const auto& [w, on] : m_states)
        if (w)
            w->setEnabled(on);
    EnableCloseItem(m_window, true);
    m_running = false;
}
