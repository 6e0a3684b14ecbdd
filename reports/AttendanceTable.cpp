#include "AttendanceTable.h"
#include "Database.h"
#include "ReportSelection.h"

#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <memory>

namespace AttendanceTable {

namespace {

constexpr int kColumns = 10;
const QString kInsert = QStringLiteral("INSERT INTO EmpAttendanceTran (ecode, edate, ArrTime, DepTime, "
                                       "TotalPunch, Hrs, Min, Sec, WrkHrs, Month) "
                                       "VALUES ");
const QString kGroups =
    QStringLiteral("SELECT enrollno, EDate, MIN(ETime), MAX(ETime), COUNT(ETime) FROM RealSvr ");
// Rows without a card or a day fall outside the keyset walk; they are few and read in one go.
const QString kLooseGroups =
    kGroups +
    QStringLiteral(
        "WHERE enrollno IS NULL OR EDate IS NULL GROUP BY enrollno, EDate ORDER BY enrollno, EDate");
const QString kFirstChunk =
    kGroups + QStringLiteral("WHERE enrollno IS NOT NULL AND EDate IS NOT NULL "
                             "GROUP BY enrollno, EDate ORDER BY enrollno, EDate LIMIT ?");
const QString kNextChunk =
    kGroups +
    QStringLiteral(
        "WHERE enrollno IS NOT NULL AND EDate IS NOT NULL AND (enrollno > ? OR (enrollno = ? AND EDate > ?)) "
        "GROUP BY enrollno, EDate ORDER BY enrollno, EDate LIMIT ?");
const QString kCount =
    QStringLiteral("SELECT COUNT(*) FROM (SELECT enrollno, EDate FROM RealSvr GROUP BY enrollno, EDate) g");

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

QList<QVariantList> readGroups(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(Database::connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw Database::errorOf(q.lastError());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw Database::errorOf(q.lastError());
    QList<QVariantList> rows;
    while (q.next())
        rows << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)};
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

int rebuild(const Progress& progress, int chunk) {
    chunk = qMax(1, chunk);
    const int total = Database::scalar(kCount).toInt() + 1;
    int done = 0;
    Writer writer;
    auto store = [&](const QList<QVariantList>& groups, bool emptyFirst) {
        QList<DayRow> rows;
        rows.reserve(groups.size());
        for (const QVariantList& g : groups)
            rows << dayRow(g[0].toString(), g[1].toDate(), g[2].toString(), g[3].toString(), g[4].toInt());
        Database::Transaction tx;
        if (emptyFirst)
            Database::exec(QStringLiteral("DELETE FROM EmpAttendanceTran"));
        writer.write(rows);
        tx.commit();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            ++done;
            if (progress)
                progress(done, total);
        }
    };

    QList<QVariantList> groups = readGroups(kFirstChunk, {chunk});
    store(groups, true);
    while (groups.size() == chunk) {
        const QVariantList& last = groups.last();
        groups = readGroups(kNextChunk, {last[0], last[0], last[1], chunk});
        store(groups, false);
    }
    store(readGroups(kLooseGroups, {}), false);
    return done;
}

} // namespace AttendanceTable
