#include "AttendanceTable.h"
#include "Database.h"
#include "ReportSelection.h"

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace AttendanceTable {

namespace {

// The rows are built in a table of this connection's own and then put in place in one transaction, so that
// a report on any workstation finds the whole old table or the whole new one, and two rebuilds at once
// never mix their rows. Beside the table's own columns it keeps the span in seconds, the group's stored day
// (Day) and whether the group holds a punch time or a day written otherwise than the terminals write them
// (Odd).
const QString kBuild = QStringLiteral("AttendanceBuild");

// Each engine's words for the steps of the build.
struct Dialect {
    // The group's first and last punch time as texts compared by character code.
    QString first, last;
    // The group holds a time other than "HH:MM:SS" or "HH:MM" of a day: its row is worked out again by the
    // slower rule, as is a group of an odd day (kOddDay).
    QString odd;
    // Seconds between the first and the last punch of a group that is not odd; plainSpan, the same where
    // no group is.
    QString span, plainSpan;
    // A punch whose time is written otherwise (RealSvr_odd_time holds these), and how to ask for one.
    QString oddTime, anyOddTime;
    // The time of day of ETime as "HH:MM:SS", or NULL when it is none.
    QString timeKey;
    // Seconds between the time keys leading the texts hi and lo.
    QString keySpan;
    // The day that the table stores for the stored day Day.
    QString day;
    // The two values the same, NULL included.
    QString same;
    // The month number (1 to 12) of edate, and the span as hours, minutes and seconds of two digits each.
    QString monthNumber, spanText;
    // A text compared by its characters' codes, as the times were compared before.
    QString byCode;
    // The order of day and card in which the groups were written, for rows that an update moved.
    QString order;
};

const QString kSQLiteTimeKey = QStringLiteral(
    "CASE WHEN ETime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' AND ETime < '24' THEN ETime "
    "WHEN ETime GLOB '[0-2][0-9]:[0-5][0-9]' AND ETime < '24' THEN ETime || ':00' "
    "ELSE (SELECT CASE WHEN p > 0 AND (h GLOB '[0-9]' OR h GLOB '[0-9][0-9]') "
    "AND (m GLOB '[0-9]' OR m GLOB '[0-9][0-9]') AND (s GLOB '[0-9]' OR s GLOB '[0-9][0-9]') "
    "AND CAST(h AS INTEGER) <= 23 AND CAST(m AS INTEGER) <= 59 AND CAST(s AS INTEGER) <= 59 "
    "THEN printf('%02d:%02d:%02d', h, m, s) END "
    "FROM (SELECT p, substr(t, 1, p - 1) AS h, CASE q WHEN 0 THEN r ELSE substr(r, 1, q - 1) END AS m, "
    "CASE q WHEN 0 THEN '0' ELSE substr(r, q + 1) END AS s "
    "FROM (SELECT t, p, r, instr(r, ':') AS q FROM (SELECT t, p, substr(t, p + 1) AS r "
    "FROM (SELECT t, instr(t, ':') AS p FROM (SELECT trim(ETime, char(32, 9, 10, 11, 12, 13)) AS t) a) b) c) "
    "d)) "
    "END");

// The row conditions of RealSvr_odd_time, written as the schema writes them so that it serves them.
const QString kSQLiteOddTime = QStringLiteral(
    "NOT (ETime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' OR ETime GLOB '[0-2][0-9]:[0-5][0-9]') "
    "OR ETime >= '24'");
const QString kPostgreSQLOddTime =
    QStringLiteral("ETime !~ '^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9]){0,1}$'");

const Dialect kSQLite{
    QStringLiteral("MIN(ETime)"),
    QStringLiteral("MAX(ETime)"),
    QStringLiteral(
        "coalesce(MIN(CASE WHEN ETime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' THEN 1 "
        "ELSE ETime GLOB '[0-2][0-9]:[0-5][0-9]' END), 1) = 0 OR coalesce(MAX(ETime), '') >= '24'"),
    QStringLiteral("coalesce(unixepoch(MAX(ETime)) - unixepoch(MIN(ETime)), 0)"),
    QStringLiteral("coalesce(unixepoch(MAX(ETime)) - unixepoch(MIN(ETime)), 0)"),
    kSQLiteOddTime,
    // The planner would read the whole day key rather than the few rows of the partial index.
    "SELECT EXISTS (SELECT 1 FROM RealSvr INDEXED BY RealSvr_odd_time WHERE " + kSQLiteOddTime + ')',
    kSQLiteTimeKey,
    QStringLiteral("unixepoch(substr(hi, 1, 8)) - unixepoch(substr(lo, 1, 8))"),
    // A day is a date written "yyyy-MM-dd", perhaps followed by more; any other text is no day.
    QStringLiteral(
        "CASE WHEN substr(Day, 1, 10) GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' "
        "AND date(substr(Day, 1, 10), '+0 days') = substr(Day, 1, 10) AND substr(Day, 1, 4) <> '0000' "
        "THEN substr(Day, 1, 10) END"),
    QStringLiteral("%1 IS %2"),
    QStringLiteral("CAST(substr(edate, 6, 2) AS INTEGER)"),
    QStringLiteral("time(Span, 'unixepoch')"),
    QStringLiteral("%1"),
    QStringLiteral("rowid"),
};

const Dialect kPostgreSQL{
    QStringLiteral("MIN(ETime COLLATE \"C\")"),
    QStringLiteral("MAX(ETime COLLATE \"C\")"),
    QStringLiteral(
        "NOT coalesce(bool_and(ETime ~ '^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9]){0,1}$'), true)"),
    // The times are cast only where they are known to be times: a cast that fails ends the statement.
    QStringLiteral(
        "CASE WHEN NOT coalesce(bool_and(ETime ~ '^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9]){0,1}$'), "
        "true) THEN 0 ELSE coalesce(EXTRACT(EPOCH FROM MAX(ETime COLLATE \"C\")::time - "
        "MIN(ETime COLLATE \"C\")::time)::integer, 0) END"),
    QStringLiteral("coalesce(EXTRACT(EPOCH FROM MAX(ETime COLLATE \"C\")::time - MIN(ETime COLLATE "
                   "\"C\")::time)::integer, 0)"),
    kPostgreSQLOddTime,
    "SELECT EXISTS (SELECT 1 FROM RealSvr WHERE " + kPostgreSQLOddTime + ')',
    QStringLiteral(
        "CASE WHEN ETime ~ '^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$' THEN ETime "
        "WHEN ETime ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$' THEN ETime || ':00' "
        "ELSE (SELECT CASE WHEN a[1]::integer <= 23 AND a[2]::integer <= 59 AND "
        "coalesce(a[4], '0')::integer <= 59 "
        "THEN lpad(a[1], 2, '0') || ':' || lpad(a[2], 2, '0') || ':' || lpad(coalesce(a[4], '0'), 2, '0') "
        "END "
        "FROM (SELECT regexp_match(btrim(ETime, ' ' || chr(9) || chr(10) || chr(11) || chr(12) || chr(13)), "
        "'^([0-9]{1,2}):([0-9]{1,2})(:([0-9]{1,2})){0,1}$') AS a) parts) "
        "END"),
    QStringLiteral("EXTRACT(EPOCH FROM substr(hi, 1, 8)::time - substr(lo, 1, 8)::time)::integer"),
    QStringLiteral("Day"),
    QStringLiteral("%1 IS NOT DISTINCT FROM %2"),
    QStringLiteral("EXTRACT(MONTH FROM edate)::integer"),
    QStringLiteral("to_char(Span * interval '1 second', 'HH24:MI:SS')"),
    QStringLiteral("(%1) COLLATE \"C\""),
    QStringLiteral("Day, ecode"),
};

// SQLite: a stored day that is not a date written "yyyy-MM-dd". The days are few: they are looked up one
// by one along RealSvr's key, and only when there is one are the groups asked about it.
const QString kOddDay = QStringLiteral("NOT (date(%1, '+0 days') IS %1) OR NOT (%1 > '0000-12-31')");
const QString kOddDays =
    "WITH RECURSIVE days(d) AS (SELECT MIN(EDate) FROM RealSvr UNION ALL SELECT (SELECT MIN(EDate) FROM "
    "RealSvr WHERE EDate > d) FROM days WHERE d IS NOT NULL) SELECT COUNT(*) FROM days WHERE d IS NOT NULL "
    "AND (" +
    kOddDay.arg("d") + ')';

// Groups with a card and a day come first, then the few without, each part by day and card.
const QString kKeyed = QStringLiteral("ecode IS NOT NULL AND Day IS NOT NULL");
const QString kLoose = QStringLiteral("ecode IS NULL OR Day IS NULL");

// Every group at the speed of the engine's own grouping: the first and last punch are the smallest and
// largest text, which the usual forms of a time sort as their times. Only where a punch's time is written
// otherwise must each group be asked whether it holds one.
QString groupsStatement(const Dialect& d, bool oddTimes, bool oddDays) {
    return "INSERT INTO " + kBuild + " (ecode, edate, ArrTime, DepTime, TotalPunch, Span, Day, Odd) " +
           "SELECT enrollno, EDate, " + d.first + ", " + d.last + ", COUNT(ETime), " +
           (oddTimes ? d.span : d.plainSpan) + ", EDate, " + (oddTimes ? d.odd : QStringLiteral("1 = 0")) +
           (oddDays ? " OR " + kOddDay.arg("EDate") : QString()) +
           " FROM RealSvr GROUP BY EDate, enrollno ORDER BY EDate, enrollno";
}

// The odd groups again, each punch written behind its time key (or behind a mark when it has none), so
// that the smallest and the largest of these texts are the day's first and last punch: by time of day, a
// text that is no time only when the day has no other, and between two texts of one time the smaller
// first and the larger last. The count is taken again with the times, which may have been stored since.
QString oddStatement(const Dialect& d, const QString& match, const QString& part) {
    const QString first =
        QStringLiteral("MIN(%1)").arg(d.byCode.arg(QStringLiteral("coalesce(k, '~') || ETime")));
    const QString last =
        QStringLiteral("MAX(%1)").arg(d.byCode.arg(QStringLiteral("coalesce(k, ' ') || ETime")));
    return "UPDATE " + kBuild + " SET edate = " + d.day +
           ", (ArrTime, DepTime, TotalPunch, Span) = (SELECT "
           "CASE WHEN substr(lo, 1, 1) = '~' THEN substr(lo, 2) ELSE substr(lo, 9) END, "
           "CASE WHEN substr(hi, 1, 1) = ' ' THEN substr(hi, 2) ELSE substr(hi, 9) END, n, "
           "CASE WHEN substr(lo, 1, 1) = '~' THEN 0 ELSE coalesce(" +
           d.keySpan + ", 0) END FROM (SELECT " + first + " AS lo, " + last +
           " AS hi, COUNT(ETime) AS n FROM (SELECT ETime, " + d.timeKey + " AS k FROM RealSvr WHERE " +
           match + ") punches) times) WHERE Odd AND (" + part + ')';
}

// The table's rows from a source of groups (ecode, edate, ArrTime, DepTime, TotalPunch, Span), those of
// part, in the order given (none: the source's own).
QString copyStatement(const Dialect& d, const QString& source, const QString& part, const QString& order) {
    QStringList month;
    for (int m = 1; m <= 12; ++m)
        month << QStringLiteral("WHEN %1 THEN ?").arg(m);
    return "INSERT INTO EmpAttendanceTran (ecode, edate, ArrTime, DepTime, TotalPunch, Hrs, Min, Sec, "
           "WrkHrs, "
           "Month) SELECT ecode, edate, ArrTime, DepTime, TotalPunch, Span / 3600, Span / 60 % 60, Span % "
           "60, " +
           d.spanText + ", CASE " + d.monthNumber + ' ' + month.join(' ') + " END FROM " + source +
           " WHERE " + part + (order.isEmpty() ? QString() : " ORDER BY " + order);
}

// Every group straight from the punches, those with a card and a day first.
QString directStatement(const Dialect& d) {
    return copyStatement(d,
                         "(SELECT enrollno AS ecode, EDate AS edate, " + d.first + " AS ArrTime, " + d.last +
                             " AS DepTime, COUNT(ETime) AS TotalPunch, " + d.plainSpan +
                             " AS Span FROM RealSvr GROUP BY EDate, enrollno) groups",
                         QStringLiteral("true"),
                         QStringLiteral("ecode IS NULL OR edate IS NULL, edate, ecode"));
}

} // namespace

int rebuild(const Progress& progress) {
    const bool postgres = Database::engine() == Database::Engine::PostgreSQL;
    const Dialect& d = postgres ? kPostgreSQL : kSQLite;
    QVariantList monthNames;
    for (int m = 1; m <= 12; ++m)
        monthNames << AttendanceMonthName(QDate(2000, m, 1));
    const bool oddTimes = Database::scalar(d.anyOddTime).toBool();
    if (postgres && !oddTimes) {
        // PostgreSQL's readers see the old rows until the transaction ends, so the groups may go straight
        // in; only a second rebuild waits meanwhile.
        Database::Transaction tx({QStringLiteral("EmpAttendanceTran")});
        Database::exec(QStringLiteral("DELETE FROM EmpAttendanceTran"));
        const int rows = Database::exec(directStatement(d), monthNames).numRowsAffected();
        tx.commit();
        if (progress && rows > 0)
            progress(rows, rows + 1);
        return rows;
    }
    // Writing to this table takes no lock on the database's own tables: other programs go on writing.
    const bool made =
        Database::scalar(postgres ? "SELECT to_regclass('pg_temp." + kBuild.toLower() + "') IS NOT NULL"
                                  : "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = '" + kBuild + "'")
            .toBool();
    const QString empty = (postgres ? "TRUNCATE " : "DELETE FROM ") + kBuild;
    if (made) {
        Database::exec(empty);
    } else {
        Database::exec("CREATE TEMP TABLE " + kBuild +
                       " AS SELECT ecode, edate, ArrTime, DepTime, TotalPunch, Hrs AS Span, edate AS Day, "
                       "TotalPunch = 0 AS Odd FROM EmpAttendanceTran WHERE 1 = 0");
        // The odd groups are found without reading the others.
        Database::exec("CREATE INDEX " + kBuild + "_odd ON " + kBuild + " (Odd) WHERE Odd");
    }

    const bool oddDays = !postgres && Database::scalar(kOddDays).toInt() > 0;
    const int rows = Database::exec(groupsStatement(d, oddTimes, oddDays)).numRowsAffected();
    // A group with a card and a day finds its punches through RealSvr's key.
    const QString day = kBuild + ".Day", card = kBuild + ".ecode";
    int odd = Database::exec(oddStatement(d, "EDate = " + day + " AND enrollno = " + card, kKeyed))
                  .numRowsAffected();
    odd += Database::exec(
               oddStatement(d, d.same.arg("EDate", day) + " AND " + d.same.arg("enrollno", card), kLoose))
               .numRowsAffected();
    if (progress && rows > 0)
        progress(rows, rows + 1);

    Database::Transaction tx({QStringLiteral("EmpAttendanceTran")});
    Database::exec(QStringLiteral("DELETE FROM EmpAttendanceTran"));
    for (const QString& part : {kKeyed, kLoose})
        // SQLite keeps an updated row in its place; PostgreSQL writes it anew at the end.
        Database::exec(copyStatement(d, kBuild, part, !postgres || odd > 0 ? d.order : QString()),
                       monthNames);
    tx.commit();
    Database::exec(empty);
    return rows;
}

} // namespace AttendanceTable
