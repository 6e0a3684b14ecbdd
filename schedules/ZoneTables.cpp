/*
 * Stores zones as SQL rows keyed by a zone column and a 1-based SerialNo; each ZoneTableSpec gives
 * the table, zone column, Days labels and top zone number. Reads order by SerialNo and then RowId.
 * SaveZone updates each row inside a transaction, inserting it when the update changed nothing,
 * while ReplaceAllZones deletes the whole table first. Week pass days use the same
 * update-or-insert on weekPassTime. Table and column names are spliced into the SQL text, and all
 * values are bound.
 */
#include "ZoneTables.h"
#include "Database.h"

#include <QSqlQuery>

namespace {

// These spellings are what go into the Days column; TempTimeZoneTable writes "Thu" where this list
// has "Thr".
const QStringList kWeek{"Sun", "Mon", "Tue", "Wen", "Thr", "Fri", "Sat"};

QList<PeriodRow> rowsOf(Database::Query& q, int firstColumn) {
    QList<PeriodRow> rows;
    while (q.next())
        rows.append({q.value(firstColumn).toString(), q.value(firstColumn + 1).toString(),
                     q.value(firstColumn + 2).toString(), q.value(firstColumn + 3).toString()});
    return rows;
}

void insertRow(const ZoneTableSpec& s, int zone, int n, const PeriodRow& r) {
    // Days is labels[n - 1], which is empty when the spec has fewer labels than rows.
    Database::exec(QStringLiteral("insert into %1(%2,SerialNo,Days,StartHour,StartMin,EndHour,EndMin) "
                                  "values(?,?,?,?,?,?,?)")
                       .arg(s.table, s.zoneColumn),
                   {zone, n, s.labels.value(n - 1), r.startHour, r.startMin, r.endHour, r.endMin});
}

} // namespace

const ZoneTableSpec& TimeZoneTable() {
    // The spec is built once, on the first call, and returned by reference, so every caller shares
    // the same one.
    static const ZoneTableSpec s{"TimeZone", "TimeZone", kWeek, 50};
    return s;
}

const ZoneTableSpec& TempTimeZoneTable() {
    static const ZoneTableSpec s{
        "TempTimeZone", "TimeZone", {"Sun", "Mon", "Tue", "Wen", "Thu", "Fri", "Sat"}, 50};
    return s;
}

const ZoneTableSpec& TimeZoneV72Table() {
    static const ZoneTableSpec s{"TimeZoneV72", "TimeZoneV72", kWeek + QStringList{"HL"}, 50};
    return s;
}

const ZoneTableSpec& TimeZoneV95Table() {
    // The zone column here is TimeZone, not the table's own name. There are eight zones with five
    // periods each.
    static const ZoneTableSpec s{"TimeZoneV95", "TimeZone", {"T1", "T2", "T3", "T4", "T5"}, 8};
    return s;
}

QList<PeriodRow> ReadZoneRows(const ZoneTableSpec& s, int zone) {
    // RowId breaks ties between rows that share a SerialNo.
    Database::Query q =
        Database::exec(QStringLiteral("select StartHour,StartMin,EndHour,EndMin from %1 where %2=? "
                                      "order by SerialNo,RowId")
                           .arg(s.table, s.zoneColumn),
                       {zone});
    return rowsOf(q, 0);
}

QMap<int, QList<PeriodRow>> ReadAllZones(const ZoneTableSpec& s) {
    Database::Query q = Database::exec(QStringLiteral("select %2,StartHour,StartMin,EndHour,EndMin from %1 "
                                                      "order by %2,SerialNo,RowId")
                                           .arg(s.table, s.zoneColumn));
    QMap<int, QList<PeriodRow>> zones;
    while (q.next())
        zones[q.value(0).toInt()].append(
            {q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()});
    return zones;
}

void SaveZone(const ZoneTableSpec& s, int zone, const QList<PeriodRow>& rows) {
    Database::Transaction t({s.table});
    for (int i = 0; i < rows.size(); ++i) {
        const int n = i + 1;
        const PeriodRow& r = rows[i];
        Database::Query q = Database::exec(
            QStringLiteral(
                "update %1 Set Days=?,StartHour=?,StartMin=?,EndHour=?,EndMin=? where %2=? and SerialNo=?")
                .arg(s.table, s.zoneColumn),
            {s.labels.value(i), r.startHour, r.startMin, r.endHour, r.endMin, zone, n});
        // No row of this zone and SerialNo was changed, so one is added. Stored rows numbered past
        // rows.size() are left as they are: saving five rows over eight keeps rows 6 to 8.
        if (q.numRowsAffected() <= 0)
            insertRow(s, zone, n, r);
    }
    t.commit();
}

void ReplaceAllZones(const ZoneTableSpec& s, const QMap<int, QList<PeriodRow>>& zones) {
    Database::Transaction t({s.table});
    // Zones missing from the map are gone after the commit.
    Database::exec(QStringLiteral("delete from %1").arg(s.table));
    for (auto it = zones.cbegin(); it != zones.cend(); ++it)
        for (int i = 0; i < it.value().size(); ++i)
            insertRow(s, it.key(), i + 1, it.value()[i]);
    t.commit();
}

void DeleteAllZones(const ZoneTableSpec& s) {
    Database::exec(QStringLiteral("delete from %1").arg(s.table));
}

std::optional<WeekPassDays> ReadWeekPass(qint64 id) {
    // The pass-time numbers are the third to ninth column of a row.
    Database::Query q =
        Database::exec(QStringLiteral("select * from weekPassTime where WeekPassID=? order by RowId"), {id});
    std::optional<WeekPassDays> days;
    // Each row overwrites the one before, so the last row in RowId order wins. The columns are
    // taken by position from select *.
    while (q.next()) {
        WeekPassDays d{};
        for (int i = 0; i < 7; ++i)
            d[i] = q.value(2 + i).toLongLong();
        days = d;
    }
    return days;
}

void SaveWeekPass(qint64 id, const WeekPassDays& d) {
    Database::Transaction t({QStringLiteral("weekPassTime")});
    Database::Query q = Database::exec(
        QStringLiteral(
            "update weekPassTime Set Sun=?,Mon=?,Tue=?,Wed=?,Thu=?,Fri=?,Sat=? where WeekPassID=?"),
        {d[0], d[1], d[2], d[3], d[4], d[5], d[6], id});
    // The update changes every row of that id; the insert runs only when none matched.
    if (q.numRowsAffected() <= 0)
        Database::exec(QStringLiteral("insert into weekPassTime(WeekPassID,Sun,Mon,Tue,Wed,Thu,Fri,Sat) "
                                      "values(?,?,?,?,?,?,?,?)"),
                       {id, d[0], d[1], d[2], d[3], d[4], d[5], d[6]});
    t.commit();
}
