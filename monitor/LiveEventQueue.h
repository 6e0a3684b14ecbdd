#pragma once

#include "LiveEventStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QTimer;

// Live events between their arrival and their commit. Events that arrive together are stored together, a
// bounded batch per transaction; each event's acknowledgement runs once its batch is committed. While
// another transaction holds the connection (a download) the events wait, in order, and are stored as soon
// as it ends. A failed batch stays queued and is tried again, later after each failure in a row; the
// failure is kept for the window to show. The store runs on the window's thread and waits for data that
// another workstation or program holds only briefly (Database::BriefLockWait), so the window paints between
// tries; such data is named once it has been held as long as the operators' windows wait for it. Day-file
// lines that the store still owes are written when the queue starts and tried again while they are owed.
class LiveEventQueue : public QObject {
    Q_OBJECT
public:
    // Runs with true once the event is committed; with false when it is given back unstored (its terminal
    // sends it again).
    using Acknowledge = std::function<void(bool stored)>;
    // Runs, before the acknowledgement, when the event is stored as new (not found stored already).
    using Added = std::function<void()>;
    static constexpr int kBatch = 500; // events per transaction: a commit keeps the window waiting briefly
    static constexpr int kMaxWaiting = 100000; // beyond, events wait in their terminals
    static constexpr int kRetryMs = 500;       // after a failure; twice as long after each next one in a row,
    static constexpr int kMaxRetryMs = 2000;   // up to this

    struct Fault {
        qint64 waiting = 0; // events not stored while the failure lasts; none once a store succeeds
        QString reason;
        QDateTime since;
        qint64 linesOwed = 0;    // day-file lines still owed, written once their folder can be
        qint64 linesMissing = 0; // day-file lines that no layout makes, since the list was cleared
        QString lineReason;
        bool shown() const { return waiting > 0 || linesOwed > 0 || linesMissing > 0; }
    };

    explicit LiveEventQueue(QObject* parent = nullptr);
    ~LiveEventQueue() override;

    void setStore(std::unique_ptr<LiveEventStore> store);
    LiveEventStore* store() const { return m_store.get(); }

    bool full() const { return m_events.size() >= size_t(kMaxWaiting); }
    void add(const LiveEvent& event, Acknowledge acknowledge, Added added = {});
    // Stores one batch now, or writes the day-file lines still owed; false when it could not (waiting for a
    // transaction, or failed).
    bool storeNow();
    // Stores what it can, and gives the rest back.
    void giveBack();
    int waiting() const { return int(m_events.size()); }

    const Fault& fault() const { return m_fault; }
    // The operator cleared the list: the day-file lines that no layout makes are forgotten; lines still owed
    // and events still waiting stay shown.
    void clearFault();

signals:
    void faultChanged();
    // A batch was committed: the store works.
    void stored();

private:
    struct Queued {
        LiveEvent event;
        Acknowledge acknowledge;
        Added added;
    };
    bool writeOwed();
    void noteLines(const LiveEventStore::Outcome& out);
    // A try of the store failed: the next comes later, on `timer`; a failure to store events is shown.
    void failed(const AppError& e, QTimer* timer, bool events);
    void forgetFailure();
    std::unique_ptr<LiveEventStore> m_store;
    std::deque<Queued> m_events;
    QTimer* m_timer;
    QTimer* m_linesTimer; // the owed day-file lines are tried again
    bool m_storing = false;
    Fault m_fault;
    int m_retryMs = 0;        // the wait before the next try; 0 while the store succeeds
    QDateTime m_failingSince; // the first of the failures in a row
    QElapsedTimer m_failing;  // since then
};
