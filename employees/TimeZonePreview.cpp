/*
 * Turns a zone field's text into a zone number and reads the first periods of that zone for the
 * editor's preview grids. zoneNumberOf keeps only numbers that fit 16 bits. periods picks its
 * table by the model family passed in.
 */
#include "TimeZonePreview.h"
#include "Database.h"
#include "DeviceNumbers.h"

#include <QSqlQuery>
#include <limits>

namespace TimeZonePreview {

std::optional<int> zoneNumberOf(const QString& text) {
    const std::optional<qint32> n = NumericValue(text);
    // A number outside -32768 to 32767, e.g. 40000, gives none, so the caller shows no preview; a
    // negative number inside that range passes.
    if (!n || *n < std::numeric_limits<qint16>::min() || *n > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return *n;
}

QList<ZonePeriod> periods(int zone, const QString& modelFamily) {
    const QString sql =
        modelFamily == QLatin1String("Face Terminal")
            ? QStringLiteral("SELECT TimeZoneV72,Days,StartHour,StartMin,EndHour,EndMin FROM "
                             "TimeZoneV72 WHERE TimeZoneV72=? ORDER BY SerialNo, RowId")
            : QStringLiteral("SELECT TimeZone,Days,StartHour,StartMin,EndHour,EndMin FROM TimeZone "
                             "WHERE TimeZone=? ORDER BY SerialNo, RowId");
    Database::Query q = Database::exec(sql, {zone});
    QList<ZonePeriod> rows;
    // The size check comes before next(), so no row past the seventh is fetched. Start and end
    // join hour and minute with a dot, e.g. 8 and 30 give "8.30".
    while (rows.size() < kRows && q.next())
        rows << ZonePeriod{q.value(0).toString(), q.value(1).toString(),
                           q.value(2).toString() + '.' + q.value(3).toString(),
                           q.value(4).toString() + '.' + q.value(5).toString()};
    return rows;
}

} // namespace TimeZonePreview
