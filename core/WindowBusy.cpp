#include "WindowBusy.h"
#include "Module1.h"

#include <QGuiApplication>

WaitCursor::WaitCursor(bool on) {
    set(on);
}

WaitCursor::~WaitCursor() {
    restore();
}

void WaitCursor::set(bool on) {
    if (on == m_on)
        return;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    m_on = on;
}

WindowBusy::WindowBusy(QWidget* window, bool& running, const QList<QWidget*>& widgets)
    : m_window(window), m_running(running), m_outer(!running) {
    if (!m_outer)
        return;
    m_running = true;
    for (QWidget* w : widgets) {
        // The widget's own setting, not one inherited from a disabled parent.
        m_states.append({QPointer<QWidget>(w), !w->testAttribute(Qt::WA_ForceDisabled)});
        w->setEnabled(false);
    }
    // An open edit may already refuse the close; that refusal is the edit's to lift.
    m_guarded = m_window && IsCloseGuarded(m_window);
    if (m_window && !m_guarded)
        EnableCloseItem(m_window, false);
}

WindowBusy::~WindowBusy() {
    if (!m_outer)
        return;
    for (const auto& [w, on] : m_states)
        if (w)
            w->setEnabled(on);
    if (m_window && !m_guarded)
        EnableCloseItem(m_window, true);
    m_running = false;
}
