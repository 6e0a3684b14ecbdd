#pragma once

#include <QList>
#include <QString>
#include <optional>

// The periods of a time zone, as the editor shows them beside its zone fields.
struct ZonePeriod {
    QString zone;
    QString day;
    QString start; // StartHour "." StartMin, as stored
    QString end;
};

namespace TimeZonePreview {

constexpr int kRows = 7;

// The zone a field text asks for: its leading number rounded (a half to the even neighbour), 0 when the
// text starts with no number; none when that number does not fit a zone number (16 bits).
std::optional<int> zoneNumberOf(const QString& text);

// The first seven periods of the zone, from TimeZoneV72 for the "Face Terminal" family, else from TimeZone.
// Throws AppError when the query fails.
QList<ZonePeriod> periods(int zone, const QString& modelFamily);

} // namespace TimeZonePreview
