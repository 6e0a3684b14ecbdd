#pragma once

#include "ZoneRecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The stored time zones and pass times: one row per zone and row number (SerialNo), the four times as
// texts. All functions throw AppError when the database refuses a statement.
struct ZoneTableSpec {
    QString table;
    QString zoneColumn;
    QStringList labels; // Days of rows 1.. (SerialNo - 1)
    int maxZone;
};

const ZoneTableSpec& TimeZoneTable();     // K27-K28-K29-K280 zones 1..50, seven days ("Wen", "Thr")
const ZoneTableSpec& TempTimeZoneTable(); // zones downloaded by the transfer window ("Thu")
const ZoneTableSpec& TimeZoneV72Table();  // face terminal zones, eight rows ("HL" last)
const ZoneTableSpec& TimeZoneV95Table();  // pass times 1..8, periods "T1".."T5"

// The rows of one zone in row order; empty when the zone is not stored.
QList<PeriodRow> ReadZoneRows(const ZoneTableSpec& zoneTable, int zone);
// Every stored zone with its rows, zones ascending.
QMap<int, QList<PeriodRow>> ReadAllZones(const ZoneTableSpec& zoneTable);
// Writes the zone's rows (labels from the zoneTable): a stored row of that zone and row number is changed, a
// missing one added, so a zone keeps one row per row number. All rows or none.
void SaveZone(const ZoneTableSpec& zoneTable, int zone, const QList<PeriodRow>& rows);
// Replaces every stored zone with the given ones, all or nothing.
void ReplaceAllZones(const ZoneTableSpec& zoneTable, const QMap<int, QList<PeriodRow>>& zones);
void DeleteAllZones(const ZoneTableSpec& zoneTable);

// Week pass times: seven pass-time numbers, Sunday first.
using WeekPassDays = std::array<qint64, 7>;
// The stored week pass (the last row when there are several); none when not stored.
std::optional<WeekPassDays> ReadWeekPass(qint64 weekPassId);
// Changes the stored row(s) of that week pass, or adds one when there is none.
void SaveWeekPass(qint64 weekPassId, const WeekPassDays& days);
