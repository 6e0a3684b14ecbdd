/*
 * Runs a passive WAL checkpoint each second on its own thread and SQLite connection; the
 * destructor sets m_stop under the lock, wakes the thread and joins it.
 */
#include "WalCheckpointer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>

namespace {
constexpr auto kInterval = std::chrono::seconds(1);
} // namespace

WalCheckpointer::WalCheckpointer(const QString& databaseFile)
    : m_thread([this, databaseFile] { run(databaseFile); }) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WalCheckpointer::run(const QString& databaseFile) {
    // The object's address keeps each checkpointer's Qt connection name distinct.
    const QString name =
        QStringLiteral("walCheckpoint%1").arg(quintptr(this), 0, 16); // one per checkpointer
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            std::unique_lock<std::mutex> l(m_lock);
            // Returns true only once m_stop is set, ending the loop; each timeout runs one
            // checkpoint.
            while (!m_wake.wait_for(l, kInterval, [this] { return m_stop; })) {
                l.unlock();
                // Passive: never waits for a writer or reader; what it cannot copy now it copies next time.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                l.lock();
            }
        }
        db.close();
    }
    // Called after db has left its scope, so no handle still uses the named connection.
    QSqlDatabase::removeDatabase(name);
}
