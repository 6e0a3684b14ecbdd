#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QInputEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <deque>
#include <utility>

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

// Work kept while a painting-only wait runs, in the order it came.
struct Kept {
    QPointer<QObject> context;
    std::function<void()> step;
};
int g_paintingDepth = 0;
std::deque<Kept> g_kept;
bool g_runPosted = false;

void runKept() {
    g_runPosted = false;
    // A kept step that waits keeps what comes meanwhile behind the rest; the wait's end posts this again.
    while (g_paintingDepth == 0 && !g_kept.empty()) {
        Kept next = std::move(g_kept.front());
        g_kept.pop_front();
        if (next.context)
            next.step();
    }
}

// Runs the kept work once the event loop turns, not in the middle of what the wait interrupted.
void postKept() {
    if (g_runPosted || g_kept.empty())
        return;
    g_runPosted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runKept, Qt::QueuedConnection);
}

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
    ++g_paintingDepth;
    const auto ended = qScopeGuard([] {
        if (--g_paintingDepth == 0)
            postKept();
    });
    pass(ms, QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
}

void whenFree(QObject* context, std::function<void()> step) {
    if (!onProgramThread() || (g_paintingDepth == 0 && g_kept.empty())) {
        step();
        return;
    }
    g_kept.push_back({context, std::move(step)});
    if (g_paintingDepth == 0)
        postKept();
}

} // namespace EventWait
