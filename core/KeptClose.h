#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// A busy window refuses its close (EnableCloseItem) without a word. While work that the window waits for
// runs (a terminal's owed enable), a KeptClose keeps that close instead: the first one asked runs `asked`,
// and closeWhenFree() closes the window once it is no longer busy.
class KeptClose : public QObject {
public:
    // Keeps the closes of the busy window that holds `part`; none when no window holding it is busy.
    KeptClose(QObject* part, std::function<void()> asked);
    bool asked() const { return m_asked; }
    // Closes the window once it no longer refuses its close: its work over, the boxes that tell its outcome
    // closed.
    void closeWhenFree();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onAsked;
    bool m_asked = false;
};
