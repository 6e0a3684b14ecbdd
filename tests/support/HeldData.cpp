/*
 * Opens a second connection on a thread of its own, takes the lock in a transaction there, and
 * reports through a promise whether that worked; the constructor blocks until then. The destructor
 * fulfils m_release, which wakes the thread early, then joins it after its rollback.
 */
#include "HeldData.h"

#include "ProgramFolder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>

HeldData::HeldData(TestEngine engine, const QString& table, int holdMs) {
    std::promise<QString> held;
    std::future<QString> ready = held.get_future();
    m_thread = std::thread([this, engine, table, holdMs, held = std::move(held)]() mutable {
        const QString name = QStringLiteral("held data");
        {
            QSqlDatabase db;
            if (engine == TestEngine::PostgreSQL) {
                db = TestSite::otherWorkstation(name);
            } else {
                db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(ProgramFolder::filePath("config.db"));
                db.open();
            }
            QSqlQuery q(db);
            const bool locked =
                engine == TestEngine::PostgreSQL
                    ? q.exec("BEGIN") && q.exec("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE")
                    : q.exec("BEGIN IMMEDIATE");
            held.set_value(locked ? QString() : q.lastError().text());
            // Waits for the release or holdMs, whichever comes first; only then does the rollback
            // let go.
            m_release.get_future().wait_for(std::chrono::milliseconds(holdMs));
            q.exec("ROLLBACK");
            db.close();
        }
        // Called after db has left its scope, so no handle on the named connection remains.
        QSqlDatabase::removeDatabase(name);
    });
    m_failure = ready.get();
}

HeldData::~HeldData() {
    m_release.set_value();
    m_thread.join();
}
