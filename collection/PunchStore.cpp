#include "PunchStore.h"
#include "DatabaseWatch.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>
#include <QVariantList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace {

const QStringList kAttendanceColumns{"ECode", "EDate", "ETime", "McNo", "Doorid", "Enty_exit"};
const QStringList kRealSvrColumns{"mode",   "vdatetime", "machineip", "port",  "machineid", "serial",
                                  "rootip", "enrollno",  "EDate",     "ETime", "Doorid",    "Enty_exit"};

// A punch the attendance table holds already inserts nothing.
const QString kSkipStored = QStringLiteral(" ON CONFLICT DO NOTHING");
// The live road may have stored the punch's RealSvr row first, without the door and direction that only
// the download knows: the download gives them to that row.
const QString kCompleteLiveRow = QStringLiteral(
    " ON CONFLICT (EDate, enrollno, ETime) DO UPDATE SET Doorid = excluded.Doorid, "
    "Enty_exit = excluded.Enty_exit WHERE RealSvr.Doorid IS NULL AND excluded.Doorid IS NOT NULL");

QString insertInto(const QString& table, const QStringList& columns, int rows, const QString& onConflict) {
    const QString one = '(' + QStringList(columns.size(), QStringLiteral("?")).join(',') + ')';
    return QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(',')) +
           QStringList(rows, one).join(',') + onConflict;
}

// Multi-row inserts of a few fixed sizes, each prepared once and reused. A row whose key the table holds
// already is skipped; the columns named by `returning` are read back from the rows really inserted.
class Inserter {
public:
    Inserter(QString table, QStringList columns, QString onConflict, QString returning = {})
        : m_table(std::move(table)), m_columns(std::move(columns)), m_onConflict(std::move(onConflict)),
          m_returning(std::move(returning)) {}

    void insert(const QList<QVariantList>& rows,
                const std::function<void(const Database::Query&)>& inserted = {}) {
        qsizetype at = 0;
        for (int size : {256, 32, 4, 1}) {
            while (rows.size() - at >= size) {
                Database::Query& q = query(size);
                int bind = 0;
                for (qsizetype r = at; r < at + size; ++r) {
                    Database::bindAll(q, rows[r], bind);
                    bind += int(rows[r].size());
                }
                const Database::Watch watch;
                if (!q.exec())
                    throw Database::errorOf(q.lastError(), QStringLiteral("Database"), q.lastQuery());
                while (inserted && q.next())
                    inserted(q);
                q.finish();
                at += size;
            }
        }
    }

    // Statements prepared on a session that was lost are gone with it.
    void forget() { m_queries.clear(); }

private:
    Database::Query& query(int rows) {
        auto it = m_queries.find(rows);
        if (it != m_queries.end())
            return it->second;
        QString sql = insertInto(m_table, m_columns, rows, m_onConflict);
        if (!m_returning.isEmpty())
            sql += QStringLiteral(" RETURNING ") + m_returning;
        Database::Query q = Database::prepare(sql);
        q.setForwardOnly(true);
        return m_queries.emplace(rows, std::move(q)).first->second;
    }

    QString m_table;
    QStringList m_columns;
    QString m_onConflict;
    QString m_returning;
    std::map<int, Database::Query> m_queries;
};

struct PunchKey {
    QString card; // case-folded: cards compare without regard to case, as the column does
    qint64 day;
    QString time;
    bool operator==(const PunchKey&) const = default;
};

size_t qHash(const PunchKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.card, key.day, key.time);
}

PunchKey punchKey(const QString& card, const QDate& date, const QString& time) {
    return {card.toCaseFolded(), date.toJulianDay(), time};
}

// A null QString binds as NULL; the text columns of a download hold text, empty at least.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QVariant textOrNull(const QString& s, bool present) {
    return present ? text(s) : QVariant(QMetaType::fromType<QString>());
}

QVariant doorOf(const PunchRow& row) {
    return row.door ? QVariant(*row.door) : QVariant(QMetaType::fromType<qint64>());
}

// A short text as UTF-8 for binding: ASCII (every card and time a terminal sends) is copied in place,
// anything else converted. It outlives the statement's step.
class Utf8 {
public:
    explicit Utf8(const QString& text) {
        const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
        bool ascii = text.size() <= qsizetype(sizeof m_ascii);
        for (qsizetype i = 0; ascii && i < text.size(); ++i) {
            ascii = p[i] < 0x80;
            m_ascii[i] = char(p[i]);
        }
        if (ascii) {
            m_data = m_ascii;
            m_size = int(text.size());
        } else {
            m_other = text.toUtf8();
            m_data = m_other.constData();
            m_size = int(m_other.size());
        }
    }
    void bind(sqlite3_stmt* s, int at) const { sqlite3_bind_text(s, at, m_data, m_size, SQLITE_STATIC); }

private:
    char m_ascii[32];
    QByteArray m_other;
    const char* m_data = nullptr;
    int m_size = 0;
};

// SQLite: a look-up and one insert per table, prepared once, each punch bound in place. A punch that the
// attendance table holds already (from before or from earlier in the run) inserts nothing, and then gets no
// RealSvr row; the inserts still skip a row whose key is taken.
class SqliteWriter : public PunchStore::Writer {
public:
    explicit SqliteWriter(sqlite3* db)
        : m_db(db), m_stored(prepare(QStringLiteral(
                        "SELECT 1 FROM EmpAttendance WHERE EDate = ? AND ECode = ? AND ETime = ?"))),
          m_attendance(
              prepare(insertInto(QStringLiteral("EmpAttendance"), kAttendanceColumns, 1, kSkipStored))),
          m_realSvr(prepare(insertInto(QStringLiteral("RealSvr"), kRealSvrColumns, 1, kCompleteLiveRow))) {
        // The pages a download keeps returning to (the current days of both tables and their keys) outgrow
        // the connection's usual cache of 2 MB; with a larger one while it writes, a download runs about a
        // quarter faster. This connection never copies the log into the database during the download
        // either (the checkpointer thread does, off this thread). Both settings are given back at the end.
        m_cacheSize = pragma("cache_size");
        m_checkpointPages = pragma("wal_autocheckpoint");
        exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB));
        exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kCheckpointPages));
    }
    ~SqliteWriter() override {
        exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
        exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_checkpointPages));
    }

    qint64 write(const QList<PunchRow>& rows) override {
        qint64 inserted = 0;
        char date[16], stamp[32];
        for (const PunchRow& row : rows) {
            // Dates as the program's connection writes them: ISO text, a day's start with milliseconds.
            int year = 0, month = 0, day = 0;
            row.date.getDate(&year, &month, &day);
            const int dateLength = std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
            const Utf8 card(row.card), time(row.timeText);
            // A repeated download finds most punches stored: a look-up costs less than a refused insert.
            sqlite3_stmt* q = m_stored.get();
            sqlite3_bind_text(q, 1, date, dateLength, SQLITE_STATIC);
            card.bind(q, 2);
            time.bind(q, 3);
            const int found = sqlite3_step(q);
            sqlite3_reset(q);
            if (found == SQLITE_ROW)
                continue;
            if (found != SQLITE_DONE)
                throw failure();
            sqlite3_stmt* a = m_attendance.get();
            card.bind(a, 1);
            sqlite3_bind_text(a, 2, date, dateLength, SQLITE_STATIC);
            time.bind(a, 3);
            sqlite3_bind_int64(a, 4, row.machineNumber);
            bindDoor(a, 5, row);
            step(a);
            if (sqlite3_changes(m_db) == 0)
                continue;
            const int stampLength = std::snprintf(stamp, sizeof stamp, "%sT00:00:00.000", date);
            sqlite3_stmt* r = m_realSvr.get();
            bindText(r, 1, row.mode);
            sqlite3_bind_text(r, 2, stamp, stampLength, SQLITE_STATIC);
            bindText(r, 3, row.machineip);
            bindText(r, 4, row.port);
            bindText(r, 5, row.machineid);
            bindText(r, 6, QString());
            bindText(r, 7, row.rootip);
            card.bind(r, 8);
            sqlite3_bind_text(r, 9, date, dateLength, SQLITE_STATIC);
            time.bind(r, 10);
            bindDoor(r, 11, row);
            step(r);
            ++inserted;
        }
        return inserted;
    }

private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

    Statement prepare(const QString& sql) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT,
                                          &statement, nullptr);
        Statement owned(statement);
        if (rc != SQLITE_OK)
            throw failure();
        return owned;
    }
    AppError failure() const {
        return AppError(QString::fromUtf8(sqlite3_errmsg(m_db)), AppError::StatementFailed,
                        QStringLiteral("Database"));
    }
    // The text columns of a download hold text, empty at least.
    static void bindText(sqlite3_stmt* s, int at, const QString& text) {
        sqlite3_bind_text16(s, at, text.isNull() ? u"" : reinterpret_cast<const char16_t*>(text.utf16()),
                            int(text.size() * sizeof(char16_t)), SQLITE_STATIC);
    }
    static void bindDoor(sqlite3_stmt* s, int at, const PunchRow& row) {
        if (row.door) {
            sqlite3_bind_int64(s, at, *row.door);
            bindText(s, at + 1, row.direction);
        } else {
            sqlite3_bind_null(s, at);
            sqlite3_bind_null(s, at + 1);
        }
    }
    // The pragma's value, or SQLite's default when it cannot be read.
    qint64 pragma(const char* name) const {
        sqlite3_stmt* s = nullptr;
        qint64 value = qstrcmp(name, "cache_size") == 0 ? -2000 : 1000;
        if (sqlite3_prepare_v2(m_db, QByteArray("PRAGMA ").append(name).constData(), -1, &s, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return value;
    }
    void exec(const QString& sql) const {
        sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    void step(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE)
            throw failure();
    }

    static constexpr int kCacheKiB = 65536;
    static constexpr int kCheckpointPages = 65536; // a log of 256 MB at most before it is checkpointed

    sqlite3* m_db;
    Statement m_stored;
    Statement m_attendance;
    Statement m_realSvr;
    qint64 m_cacheSize;
    qint64 m_checkpointPages;
};

// PostgreSQL: multi-row inserts, one round trip for many punches; the rows really inserted come back, so
// that only they get a RealSvr row.
class PostgresWriter : public PunchStore::Writer {
public:
    PostgresWriter()
        : m_attendance(QStringLiteral("EmpAttendance"), kAttendanceColumns, kSkipStored,
                       QStringLiteral("ECode, EDate, ETime")),
          m_realSvr(QStringLiteral("RealSvr"), kRealSvrColumns, kCompleteLiveRow) {
        Database::setSessionGoneHook(this, [this] {
            m_attendance.forget();
            m_realSvr.forget();
        });
    }
    ~PostgresWriter() override { Database::setSessionGoneHook(this, {}); }
    PostgresWriter(const PostgresWriter&) = delete;
    PostgresWriter& operator=(const PostgresWriter&) = delete;

    qint64 write(const QList<PunchRow>& rows) override {
        // The first of the queued punches with a key is the one that can be inserted.
        QHash<PunchKey, qsizetype> first;
        first.reserve(rows.size());
        QList<QVariantList> attendance;
        attendance.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const PunchRow& row = rows[i];
            const PunchKey key = punchKey(row.card, row.date, row.timeText);
            if (!first.contains(key))
                first.insert(key, i);
            attendance.append({text(row.card), row.date, text(row.timeText), row.machineNumber, doorOf(row),
                               textOrNull(row.direction, row.door.has_value())});
        }
        QList<qsizetype> inserted;
        m_attendance.insert(attendance, [&](const Database::Query& q) {
            inserted.append(
                first.value(punchKey(q.value(0).toString(), q.value(1).toDate(), q.value(2).toString())));
        });
        std::sort(inserted.begin(), inserted.end());
        QList<QVariantList> realSvr;
        realSvr.reserve(inserted.size());
        for (qsizetype i : std::as_const(inserted)) {
            const PunchRow& row = rows[i];
            realSvr.append({text(row.mode), QDateTime(row.date, QTime(0, 0)), text(row.machineip),
                            text(row.port), text(row.machineid), text(QString()), text(row.rootip),
                            text(row.card), row.date, text(row.timeText), doorOf(row),
                            textOrNull(row.direction, row.door.has_value())});
        }
        m_realSvr.insert(realSvr);
        return inserted.size();
    }

private:
    Inserter m_attendance;
    Inserter m_realSvr;
};

} // namespace

PunchStore::PunchStore(int rowsPerTransaction) : m_rowsPerTransaction(qMax(1, rowsPerTransaction)) {
    if (sqlite3* db = Database::sqliteHandle())
        m_writer = std::make_unique<SqliteWriter>(db);
    else
        m_writer = std::make_unique<PostgresWriter>();
    m_queue.reserve(m_rowsPerTransaction);
}

PunchStore::~PunchStore() = default;

void PunchStore::add(PunchRow row) {
    m_queue.append(std::move(row));
    if (m_queue.size() >= m_rowsPerTransaction)
        commit();
}

void PunchStore::commit() {
    if (m_queue.isEmpty())
        return;
    const QList<PunchRow> rows = std::exchange(m_queue, {});
    m_queue.reserve(m_rowsPerTransaction);
    Database::Transaction tx;
    const qint64 inserted = m_writer->write(rows);
    tx.commit();
    m_committed += inserted;
    m_duplicates += rows.size() - inserted;
}
