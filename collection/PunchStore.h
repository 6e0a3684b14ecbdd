#pragma once

#include "Database.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

// One downloaded punch as it goes into EmpAttendance and RealSvr.
struct PunchRow {
    QString card;               // ECode and enrollno
    QDate date;                 // EDate, and vdatetime without a time of day
    QString timeText;           // ETime
    qint64 machineNumber = 0;   // McNo
    std::optional<qint64> door; // Doorid, FP_CLOCK family only
    QString direction;          // Enty_exit, FP_CLOCK family only
    QString mode;               // RealSvr columns
    QString machineip;
    QString port;
    QString machineid;
    QString rootip;
};

// Stores downloaded punches in batches: a punch is skipped when EmpAttendance already holds the same card,
// date and time text (or an earlier punch of the same run did); otherwise one row goes into each table.
// Work runs in transactions of bounded size; what was committed stays when a later step fails.
// Database failures throw AppError; the uncommitted punches are then rolled back.
class PunchStore {
public:
    explicit PunchStore(int batchSize = 500, int rowsPerTransaction = 5000);
    ~PunchStore();
    PunchStore(const PunchStore&) = delete;
    PunchStore& operator=(const PunchStore&) = delete;

    void add(const PunchRow& row);
    // Stores what is queued and commits it.
    void commit();

    qint64 committed() const { return m_committed; } // new punches committed
    qint64 duplicates() const { return m_duplicates; }

private:
    class Inserter;
    void storeBatch();
    QSqlQuery& duplicateQuery();

    int m_batchSize;
    int m_rowsPerTransaction;
    QList<PunchRow> m_batch;
    std::optional<Database::Transaction> m_tx;
    qint64 m_uncommitted = 0; // new rows inside the open transaction
    qint64 m_sinceCommit = 0; // punches added since the last commit
    qint64 m_committed = 0;
    qint64 m_duplicates = 0;
    std::unique_ptr<QSqlQuery> m_duplicateQuery;
    std::unique_ptr<Inserter> m_attendance;
    std::unique_ptr<Inserter> m_realSvr;
};
