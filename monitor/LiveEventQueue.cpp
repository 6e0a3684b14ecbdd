#include "LiveEventQueue.h"
#include "Database.h"
#include "EventWait.h"
#include "TransactionWatch.h"

#include "AppendFile.h"

#include <QTimer>

LiveEventQueue::LiveEventQueue(QObject* parent)
    : QObject(parent), m_timer(new QTimer(this)), m_linesTimer(new QTimer(this)) {
    // A store never starts inside a wait that only paints: that wait may be this store's own statement.
    const auto store = [this] { EventWait::whenFree(this, [this] { storeNow(); }); };
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, store);
    m_linesTimer->setSingleShot(true);
    connect(m_linesTimer, &QTimer::timeout, this, store);
    // Stored once the transaction's owner has gone on, never inside it: that owner may be another store of
    // this program, between its commit and taking note of it.
    Database::setTransactionEndHook(this, [this] {
        if (!m_events.empty())
            m_timer->start(0);
    });
}

LiveEventQueue::~LiveEventQueue() {
    Database::setTransactionEndHook(this, nullptr);
    giveBack();
}

void LiveEventQueue::setStore(std::unique_ptr<LiveEventStore> store) {
    m_store = std::move(store);
    // What an earlier run of the program still owed is written as soon as the event loop turns.
    if (m_store && m_store->owesWork())
        m_linesTimer->start(0);
}

void LiveEventQueue::add(const LiveEvent& event, Acknowledge acknowledge, Added added) {
    m_events.push_back({event, std::move(acknowledge), std::move(added)});
    if (m_fault.waiting > 0) {
        m_fault.waiting = qint64(m_events.size());
        emit faultChanged();
    } else if (!m_timer->isActive()) {
        // Whatever else arrives before the event loop turns goes into the same transaction.
        m_timer->start(0);
    }
}

bool LiveEventQueue::storeNow() {
    if (m_storing)
        return false;
    if (m_events.empty())
        return writeOwed();
    // The end of that transaction stores them.
    if (!m_store || Database::inTransaction())
        return false;
    m_storing = true;
    const size_t n = qMin(m_events.size(), size_t(kBatch));
    QList<LiveEvent> batch;
    batch.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i)
        batch.append(m_events[i].event);
    LiveEventStore::Outcome out;
    try {
        const Database::BriefLockWait brief;
        const FileLockWait noWait(std::chrono::milliseconds(0));
        out = m_store->Store(batch);
    } catch (const AppError& e) {
        m_storing = false;
        failed(e, m_timer, true);
        return false;
    }
    m_retryMs = 0;
    for (size_t i = 0; i < n; ++i) {
        const Queued done = std::move(m_events.front());
        m_events.pop_front();
        if (done.added && out.added.value(qsizetype(i)))
            done.added();
        if (done.acknowledge)
            done.acknowledge(true);
    }
    m_storing = false;
    // The store works again (the server answers, the data is free): the failure is no longer shown, and
    // what still waits is stored on the next turns.
    if (m_fault.waiting > 0)
        forgetFailure();
    emit stored();
    noteLines(out);
    if (!m_events.empty())
        m_timer->start(0);
    return true;
}

bool LiveEventQueue::writeOwed() {
    if (m_storing)
        return false;
    if (!m_store || !m_store->owesWork())
        return true;
    if (Database::inTransaction()) {
        m_linesTimer->start(kRetryMs);
        return false;
    }
    m_storing = true;
    LiveEventStore::Outcome out;
    try {
        const Database::BriefLockWait brief;
        const FileLockWait noWait(std::chrono::milliseconds(0));
        out = m_store->WriteOwed();
    } catch (const AppError& e) {
        // Tried again; the lines stay shown as owed meanwhile.
        m_storing = false;
        failed(e, m_linesTimer, false);
        return false;
    }
    m_storing = false;
    m_retryMs = 0;
    noteLines(out);
    return true;
}

void LiveEventQueue::failed(const AppError& e, QTimer* timer, bool events) {
    if (m_retryMs == 0) {
        m_failingSince = QDateTime::currentDateTime();
        m_failing.start();
    }
    m_retryMs = m_retryMs == 0 ? kRetryMs : qMin(2 * m_retryMs, kMaxRetryMs);
    timer->start(m_retryMs);
    if (!events)
        return;
    const bool shown = m_fault.waiting > 0;
    // Data held elsewhere for a moment is no failure the operator hears of: the operators' windows wait as
    // long for it.
    if (!shown && e.dataBusy && m_failing.elapsed() < Database::kLockWaitMs)
        return;
    if (!shown)
        m_fault.since = m_failingSince;
    m_fault.waiting = qint64(m_events.size());
    m_fault.reason = e.description;
    emit faultChanged();
}

void LiveEventQueue::noteLines(const LiveEventStore::Outcome& out) {
    const QString reason = out.lineError.isEmpty() ? m_fault.lineReason : out.lineError;
    if (out.linesOwed != m_fault.linesOwed || out.linesMissing > 0 || reason != m_fault.lineReason) {
        m_fault.linesOwed = out.linesOwed;
        m_fault.linesMissing += out.linesMissing;
        m_fault.lineReason = m_fault.linesOwed + m_fault.linesMissing > 0 ? reason : QString();
        emit faultChanged();
    }
    // Written lines are forgotten, and owed ones tried again, a little later: a burst of events does it
    // in its own transactions meanwhile.
    if (m_store && m_store->owesWork() && !m_linesTimer->isActive())
        m_linesTimer->start(kRetryMs);
}

void LiveEventQueue::giveBack() {
    while (!m_events.empty() && storeNow()) {
    }
    // Lines written are forgotten now, not left to be looked for in their files at the next start.
    writeOwed();
    m_timer->stop();
    // The newest first, so a terminal's order stands when it sends them again.
    while (!m_events.empty()) {
        const Queued back = std::move(m_events.back());
        m_events.pop_back();
        if (back.acknowledge)
            back.acknowledge(false);
    }
    // Nothing waits here any more: the terminals send what was given back again.
    if (m_fault.waiting > 0)
        forgetFailure();
}

void LiveEventQueue::forgetFailure() {
    m_fault.waiting = 0;
    m_fault.reason.clear();
    emit faultChanged();
}

void LiveEventQueue::clearFault() {
    m_fault.linesMissing = 0;
    if (m_fault.linesOwed == 0)
        m_fault.lineReason.clear();
    emit faultChanged();
}
