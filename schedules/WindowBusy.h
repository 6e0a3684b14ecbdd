#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// While a window's device or database work runs (and yields to the event loop), its operation buttons
// are disabled and its close is refused; both come back as they were when the outermost work ends.
class WindowBusy {
public:
    WindowBusy(QWidget* window, bool& running, const QList<QWidget*>& widgets);
    ~WindowBusy();
    // False when work was already running: the caller does nothing.
    bool outer() const { return m_outer; }
    WindowBusy(const WindowBusy&) = delete;
    WindowBusy& operator=(const WindowBusy&) = delete;

private:
    QWidget* m_window;
    bool& m_running;
    bool m_outer;
    QList<std::pair<QPointer<QWidget>, bool>> m_states;
};

// The hourglass for a batch; restored however the batch ends.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    void restore();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on = true;
};
