#include "AttendanceTable.h"
#include "Database.h"
#include "ReportSelection.h"

#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <algorithm>
#include <memory>

namespace AttendanceTable {

namespace {

constexpr int kColumns = 10;
const QString kColumnList =
    QStringLiteral("ecode, edate, ArrTime, DepTime, TotalPunch, Hrs, Min, Sec, WrkHrs, Month");
// The rows are built in a table of this connection's own and then put in place in one transaction, so that
// a report on any workstation finds the whole old table or the whole new one, and two rebuilds at once
// never mix their rows.
const QString kBuild = QStringLiteral("AttendanceBuild");
const QString kInsert = "INSERT INTO " + kBuild + " (" + kColumnList + ") VALUES ";
// The groups come in keyset chunks with their punch counts, day by day and card by card within a day, as
// RealSvr's key runs; the punch times of a chunk are read after it, since the first and last punch are found
// by comparing times, which the texts alone do not sort. Each range leads with the day, so that the key
// serves it.
const QString kGroups = QStringLiteral("SELECT enrollno, EDate, COUNT(ETime) FROM RealSvr ");
const QString kKeyed = QStringLiteral("enrollno IS NOT NULL AND EDate IS NOT NULL");
// Rows without a card or a day fall outside the keyset walk; they are few and read in one go.
const QString kLoose = QStringLiteral("(enrollno IS NULL OR EDate IS NULL)");
const QString kGroupBy = QStringLiteral(" GROUP BY EDate, enrollno");
const QString kOrder = QStringLiteral(" ORDER BY EDate, enrollno");
const QString kLooseGroups = kGroups + "WHERE " + kLoose + kGroupBy + kOrder;
const QString kFirstChunk = kGroups + "WHERE " + kKeyed + kGroupBy + kOrder + " LIMIT ?";
const QString kNextChunk = kGroups + "WHERE " + kKeyed + " AND EDate >= ? AND (EDate > ? OR enrollno > ?)" +
                           kGroupBy + kOrder + " LIMIT ?";
const QString kTimes =
    QStringLiteral("SELECT enrollno, EDate, ETime FROM RealSvr WHERE ETime IS NOT NULL AND ");
const QString kChunkTimes = kTimes + kKeyed +
                            " AND EDate >= ? AND (EDate > ? OR enrollno >= ?) AND EDate <= ? AND "
                            "(EDate < ? OR enrollno <= ?)" +
                            kOrder;
const QString kLooseTimes = kTimes + kLoose + kOrder;
const QString kCount =
    QStringLiteral("SELECT COUNT(*) FROM (SELECT EDate, enrollno FROM RealSvr GROUP BY EDate, enrollno) g");

// Time of day of a punch: "hh:mm:ss", or "HH:mm" from the FP_CLOCK family.
QTime punchTime(const QString& text) {
    const QString t = text.trimmed();
    QTime time = QTime::fromString(t, QStringLiteral("H:m:s"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("H:m"));
    return time;
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QList<QVariantList> read(const QString& sql, const QVariantList& binds, int columns) {
    QSqlQuery q(Database::connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw Database::errorOf(q.lastError());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw Database::errorOf(q.lastError());
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < columns; ++c)
            row << q.value(c);
        rows << row;
    }
    if (q.lastError().isValid())
        throw Database::errorOf(q.lastError());
    return rows;
}

// Writes the rows of one chunk with multi-row inserts, each statement prepared once per size.
class Writer {
public:
    void write(const QList<DayRow>& rows) {
        qsizetype at = 0;
        for (int size : {100, 10, 1}) {
            while (rows.size() - at >= size) {
                QSqlQuery& q = query(size);
                int bind = 0;
                for (qsizetype r = at; r < at + size; ++r) {
                    const DayRow& d = rows[r];
                    for (const QVariant& v :
                         {QVariant(d.ecode), d.edate.isValid() ? QVariant(d.edate) : QVariant(),
                          QVariant(d.arrTime), QVariant(d.depTime), QVariant(d.totalPunch), QVariant(d.hrs),
                          QVariant(d.min), QVariant(d.sec), QVariant(d.wrkHrs), QVariant(d.month)})
                        q.bindValue(bind++, v);
                }
                if (!q.exec())
                    throw Database::errorOf(q.lastError());
                at += size;
            }
        }
    }

private:
    QSqlQuery& query(int rows) {
        auto& slot = m_queries[rows == 100 ? 0 : rows == 10 ? 1 : 2];
        if (!slot) {
            const QString one = '(' + QStringList(kColumns, QStringLiteral("?")).join(',') + ')';
            slot = std::make_unique<QSqlQuery>(Database::connection());
            if (!slot->prepare(kInsert + QStringList(rows, one).join(',')))
                throw Database::errorOf(slot->lastError());
        }
        return *slot;
    }
    std::unique_ptr<QSqlQuery> m_queries[3];
};

} // namespace

std::pair<QString, QString> firstAndLastPunch(const QStringList& times) {
    // Times of day are compared as times ("9:05:00" comes before "10:00:00"); a text that is no time of
    // day only counts when the day has no other.
    int first = -1, last = -1;
    for (int i = 0; i < times.size(); ++i) {
        const QTime t = punchTime(times[i]);
        if (!t.isValid())
            continue;
        if (first < 0 || t < punchTime(times[first]))
            first = i;
        if (last < 0 || t >= punchTime(times[last]))
            last = i;
    }
    if (first >= 0)
        return {times[first], times[last]};
    if (times.isEmpty())
        return {};
    return {*std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end())};
}

DayRow dayRow(const QString& card, const QDate& day, const QString& firstTime, const QString& lastTime,
              int punches) {
    DayRow row;
    row.ecode = card;
    row.edate = day;
    row.arrTime = firstTime;
    row.depTime = lastTime;
    row.totalPunch = punches;
    const QTime first = punchTime(firstTime);
    const QTime last = punchTime(lastTime);
    const int span = first.isValid() && last.isValid() ? qMax(0, first.secsTo(last)) : 0;
    row.hrs = span / 3600;
    row.min = span / 60 % 60;
    row.sec = span % 60;
    row.wrkHrs = twoDigits(row.hrs) + ':' + twoDigits(row.min) + ':' + twoDigits(row.sec);
    row.month = day.isValid() ? AttendanceMonthName(day) : QString();
    return row;
}

QList<DayRow> dayRows(const QList<QVariantList>& groups, const QList<QVariantList>& times) {
    // Cards compare without letter case, as the database groups them.
    const auto key = [](const QVariantList& row) {
        return (row[0].isNull() ? QStringLiteral("-") : '+' + row[0].toString().toCaseFolded()) + '\n' +
               (row[1].isNull() ? QStringLiteral("-") : row[1].toDate().toString(Qt::ISODate));
    };
    QHash<QString, QStringList> timesByKey;
    for (const QVariantList& time : times)
        timesByKey[key(time)] << time[2].toString();
    QList<DayRow> rows;
    rows.reserve(groups.size());
    for (const QVariantList& g : groups) {
        const QStringList texts = timesByKey.value(key(g));
        const auto [first, last] = firstAndLastPunch(texts);
        rows << dayRow(g[0].toString(), g[1].toDate(), first, last, int(texts.size()));
    }
    return rows;
}

int rebuild(const Progress& progress, int chunk) {
    chunk = qMax(1, chunk);
    // Writing to this table takes no lock on the database's own tables: other programs go on writing.
    const bool made =
        Database::scalar(Database::engine() == Database::Engine::PostgreSQL
                             ? "SELECT to_regclass('pg_temp." + kBuild.toLower() + "') IS NOT NULL"
                             : "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = '" + kBuild + "'")
            .toBool();
    if (made)
        Database::exec("DELETE FROM " + kBuild);
    else
        Database::exec("CREATE TEMP TABLE " + kBuild + " AS SELECT " + kColumnList +
                       " FROM EmpAttendanceTran WHERE 1 = 0");
    const int total = Database::scalar(kCount).toInt() + 1;
    int done = 0;
    Writer writer;
    auto store = [&](const QList<QVariantList>& groups, const QList<QVariantList>& times) {
        const QList<DayRow> rows = dayRows(groups, times);
        writer.write(rows);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            ++done;
            if (progress)
                progress(done, total);
        }
    };
    auto timesOf = [](const QList<QVariantList>& groups) {
        if (groups.isEmpty())
            return QList<QVariantList>();
        const QVariantList& a = groups.first();
        const QVariantList& b = groups.last();
        return read(kChunkTimes, {a[1], a[1], a[0], b[1], b[1], b[0]}, 3);
    };

    QList<QVariantList> groups = read(kFirstChunk, {chunk}, 3);
    store(groups, timesOf(groups));
    while (groups.size() == chunk) {
        const QVariantList& last = groups.last();
        groups = read(kNextChunk, {last[1], last[1], last[0], chunk}, 3);
        store(groups, timesOf(groups));
    }
    store(read(kLooseGroups, {}, 3), read(kLooseTimes, {}, 3));

    Database::Transaction tx({QStringLiteral("EmpAttendanceTran")});
    Database::exec(QStringLiteral("DELETE FROM EmpAttendanceTran"));
    Database::exec("INSERT INTO EmpAttendanceTran (" + kColumnList + ") SELECT " + kColumnList + " FROM " +
                   kBuild);
    tx.commit();
    Database::exec("DELETE FROM " + kBuild);
    return done;
}

} // namespace AttendanceTable
