#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

// A wait on the program's own thread; elsewhere (a worker, no application) there is nothing to paint.
bool onProgramThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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

} // namespace EventWait
