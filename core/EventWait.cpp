#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QInputEvent>
#include <QThread>

namespace {

// A wait on the program's own thread; elsewhere (a worker, no application) there is nothing to paint.
bool onProgramThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Drops what the window system brings from the operator while it lives, at its own event-loop level only.
class InputRefusal : public QObject {
public:
    InputRefusal() : m_level(QThread::currentThread()->loopLevel()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputRefusal() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!event->spontaneous() || QThread::currentThread()->loopLevel() != m_level)
            return false;
        return dynamic_cast<QInputEvent*>(event) != nullptr || event->type() == QEvent::Close;
    }

private:
    int m_level;
};

// Handles the events `flags` let through until `ms` have passed, resting briefly between rounds.
void pass(int ms, QEventLoop::ProcessEventsFlags flags) {
    constexpr int kRestMs = 10;
    const QDeadlineTimer until(ms);
    for (;;) {
        QCoreApplication::processEvents(flags);
        const qint64 left = until.remainingTime();
        if (left <= 0)
            return;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, kRestMs)));
    }
}

} // namespace

namespace EventWait {

void handlingAll(int ms) {
    if (!onProgramThread()) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, ms)));
        return;
    }
    pass(ms, QEventLoop::AllEvents);
}

void paintingOnly(int ms) {
    if (!onProgramThread()) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, ms)));
        return;
    }
    const InputRefusal refused;
    pass(ms, QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
}

} // namespace EventWait
