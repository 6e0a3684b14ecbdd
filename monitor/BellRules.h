#pragma once

#include "BellSchedule.h"

#include <QString>
#include <QVector>
#include <optional>

// The four ways the monitor's bell page changes the working bell schedule before writing it.
namespace BellRules {

enum class Rule { TakeTickedBells, SetAllBellsOn, SetAllBellsOff, ClearAllBells };

struct TickedRow {
    int index = 0; // bell index 0 to 23
    QString hourText;
    QString minuteText;
};

// Applies the rule; alarmOn is the flag "Alarm ON" gives the ticked rows.
void Apply(Rule rule, BellSchedule& schedule, const QVector<TickedRow>& ticked, bool alarmOn);

// The bell count typed: the number the text starts with, rounded half to even; none when out of range.
std::optional<qint32> BellCountOf(const QString& text);

// The 24 fixed rows: hour text of row n (1 to 24) and its "Time" text ("13 : 00").
QString RowHourText(int row);
QString RowTimeText(int row);

} // namespace BellRules
