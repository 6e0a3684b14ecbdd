/*
 * Keeps a failure count and a due time per name, in a hash keyed by the trimmed, case-folded name.
 * failed pushes the due time out by a doubling delay, succeeded drops the record, and waitBefore
 * sleeps out what remains. Clock and sleep are swappable functions, so tests run without real
 * time.
 */
#include "LoginDelay.h"
#include "TextCase.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// One timer started on the first call, so times are milliseconds since then and never go back.
qint64 steadyNow() {
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// The window keeps painting and the operator can still exit while the wait runs.
void waitServingEvents(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

QString keyOf(const QString& name) {
    return TextCase::folded(name.trimmed());
}

} // namespace

LoginDelay::LoginDelay() : m_clock(steadyNow), m_sleep(waitServingEvents) {}

LoginDelay& LoginDelay::instance() {
    static LoginDelay delay;
    return delay;
}

qint64 LoginDelay::delayMs(int failures) {
    if (failures <= 0)
        return 0;
    // Doubling from one second: 1 failure gives 1000, 3 give 4000, 6 give 1000<<5 = 32000, cut to
    // 30000. Above 15 the shift is skipped.
    return failures > 15 ? kMaxMs : qMin(kMaxMs, qint64(1000) << (failures - 1));
}

qint64 LoginDelay::remainingMs(const QString& name) const {
    const auto it = m_records.constFind(keyOf(name));
    return it == m_records.cend() ? 0 : qMax<qint64>(0, it->dueAt - m_clock());
}

void LoginDelay::waitBefore(const QString& name) {
    const qint64 ms = remainingMs(name);
    if (ms > 0)
        m_sleep(ms);
}

void LoginDelay::failed(const QString& name) {
    Record& r = m_records[keyOf(name)];
    ++r.failures;
    r.dueAt = m_clock() + delayMs(r.failures);
}

void LoginDelay::succeeded(const QString& name) {
    m_records.remove(keyOf(name));
}

void LoginDelay::setClock(Clock clock, Sleep sleep) {
    m_clock = std::move(clock);
    m_sleep = std::move(sleep);
}

void LoginDelay::reset() {
    m_records.clear();
}
