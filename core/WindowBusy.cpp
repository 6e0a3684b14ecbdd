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
    // A focused widget that is disabled hands the focus on to the next one, and a scroll area around that one
    // scrolls it into view: the page would move under the operator's pointer. No widget has the focus while
    // the work runs; the one that had it gets it back after.
    if (QWidget* focus = widgets.isEmpty() ? nullptr : widgets.first()->window()->focusWidget())
        for (QWidget* w : widgets)
            if (w == focus || w->isAncestorOf(focus)) {
                m_focus = focus;
                focus->clearFocus();
                break;
            }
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
    if (m_focus && m_focus->isEnabled() && !m_focus->window()->focusWidget())
        m_focus->setFocus(Qt::OtherFocusReason);
    m_running = false;
}
