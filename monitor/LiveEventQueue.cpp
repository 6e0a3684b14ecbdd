#include "LiveEventQueue.h"
#include "Database.h"
#include "TransactionWatch.h"

#include <QTimer>

LiveEventQueue::LiveEventQueue(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LiveEventQueue::storeNow);
    Database::setTransactionEndHook(this, [this] {
        if (!m_events.empty())
            storeNow();
    });
}

LiveEventQueue::~LiveEventQueue() {
    Database::setTransactionEndHook(this, nullptr);
    giveBack();
}

void LiveEventQueue::setStore(std::unique_ptr<LiveEventStore> store) {
    m_store = std::move(store);
}

void LiveEventQueue::add(const LiveEvent& event, Acknowledge acknowledge, Added added) {
    m_events.push_back({event, std::move(acknowledge), std::move(added)});
    if (m_fault.waiting > 0 && !m_fault.over) {
        m_fault.waiting = qint64(m_events.size());
        emit faultChanged();
    } else if (!m_timer->isActive()) {
        // Whatever else arrives before the event loop turns goes into the same transaction.
        m_timer->start(0);
    }
}

bool LiveEventQueue::storeNow() {
    if (m_storing || m_events.empty())
        return !m_storing;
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
        out = m_store->Store(batch);
    } catch (const AppError& e) {
        m_storing = false;
        if (m_fault.waiting == 0 || m_fault.over)
            m_fault.since = QDateTime::currentDateTime();
        m_fault.waiting = qint64(m_events.size());
        m_fault.reason = e.description;
        m_fault.over = false;
        m_timer->start(kRetryMs);
        emit faultChanged();
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const Queued done = std::move(m_events.front());
        m_events.pop_front();
        if (done.added && out.added.value(qsizetype(i)))
            done.added();
        if (done.acknowledge)
            done.acknowledge(true);
    }
    m_storing = false;
    bool changed = false;
    if (m_fault.waiting > 0 && !m_fault.over && m_events.empty()) {
        m_fault.over = true;
        changed = true;
    }
    if (out.linesMissing > 0) {
        m_fault.linesMissing += out.linesMissing;
        m_fault.lineReason = out.lineError;
        changed = true;
    }
    if (changed)
        emit faultChanged();
    if (!m_events.empty())
        m_timer->start(0);
    return true;
}

void LiveEventQueue::giveBack() {
    while (!m_events.empty() && storeNow()) {
    }
    m_timer->stop();
    // The newest first, so a terminal's order stands when it sends them again.
    while (!m_events.empty()) {
        const Queued back = std::move(m_events.back());
        m_events.pop_back();
        if (back.acknowledge)
            back.acknowledge(false);
    }
    if (m_fault.waiting > 0 && !m_fault.over) {
        m_fault.over = true;
        emit faultChanged();
    }
}

void LiveEventQueue::clearFault() {
    if (m_fault.waiting > 0 && !m_fault.over) {
        m_fault.linesMissing = 0;
        m_fault.lineReason.clear();
    } else {
        m_fault = {};
    }
    emit faultChanged();
}
