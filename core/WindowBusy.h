#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// While a window's device, database or file work runs (and yields to the event loop), its operation
// widgets are disabled and its close is refused; both come back as they were when the outermost work ends,
// and so does the focus, when one of them held it.
// `running` is the window's own flag, which its handlers test to refuse a second start.
class WindowBusy {
public:
    WindowBusy(QWidget* window, bool& running, const QList<QWidget*>& widgets);
    // For a window that refuses its close itself (its closeEvent tests `running`).
    WindowBusy(bool& running, const QList<QWidget*>& widgets) : WindowBusy(nullptr, running, widgets) {}
    ~WindowBusy();
    // False when work was already running: the caller does nothing.
    bool outer() const { return m_outer; }
    WindowBusy(const WindowBusy&) = delete;
    WindowBusy& operator=(const WindowBusy&) = delete;

private:
    QWidget* m_window;
    bool& m_running;
    bool m_outer;
    bool m_guarded = false;
    QList<std::pair<QPointer<QWidget>, bool>> m_states;
    QPointer<QWidget> m_focus; // the focus taken from a disabled widget
};

// The hourglass for a batch; restored however the batch ends.
class WaitCursor {
public:
    explicit WaitCursor(bool on = true);
    ~WaitCursor();
    void set(bool on);
    void restore() { set(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on = false;
};
