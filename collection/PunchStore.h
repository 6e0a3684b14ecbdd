#pragma once

#include "Database.h"

#include <QDate>
#include <QList>
#include <QString>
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

// Stores downloaded punches: a punch is skipped when EmpAttendance already holds the same card, date and
// time text (or an earlier punch of the same run did); otherwise one row goes into each table. The unique
// keys of both tables decide, so two workstations storing one punch at once store it once; a RealSvr row
// is written only for a punch really inserted into EmpAttendance, and never twice.
// Punches are queued and written in transactions of bounded size, each holding the database's write lock
// only while it writes; what was committed stays when a later step fails. SQLite takes each punch through
// statements prepared once and bound in place; PostgreSQL takes them in multi-row statements, one round
// trip for many punches.
// Database failures throw AppError; the queued punches are then dropped.
class PunchStore {
public:
    explicit PunchStore(int rowsPerTransaction = 5000);
    ~PunchStore();
    PunchStore(const PunchStore&) = delete;
    PunchStore& operator=(const PunchStore&) = delete;

    void add(PunchRow row);
    // Stores what is queued and commits it.
    void commit();

    qint64 committed() const { return m_committed; } // new punches committed
    qint64 duplicates() const { return m_duplicates; }

    // Writes the rows inside the open transaction; returns how many were new.
    class Writer {
    public:
        virtual ~Writer() = default;
        virtual qint64 write(const QList<PunchRow>& rows) = 0;
    };

private:
    int m_rowsPerTransaction;
    QList<PunchRow> m_queue;
    qint64 m_committed = 0;
    qint64 m_duplicates = 0;
    std::unique_ptr<Writer> m_writer;
};
