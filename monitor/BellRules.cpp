/*
 * Changes a bell schedule in place by one of four rules, and gives the row texts for the 24 fixed
 * hour rows. Rows whose index falls outside the schedule are skipped.
 */
#include "BellRules.h"
#include "DeviceNumbers.h"

namespace BellRules {

namespace {
// Text that is not a number becomes 0.
quint8 byteOf(const QString& text) {
    return quint8(NumericValue(text.trimmed()).value_or(0));
}
} // namespace

// "All on" keeps the stored times. "All off" also takes the ticked rows' times. "Clear" resets the
// whole schedule to its defaults.
void Apply(Rule rule, BellSchedule& s, const QVector<TickedRow>& ticked, bool alarmOn) {
    const auto takeTimes = [&] {
        for (const TickedRow& r : ticked) {
            if (r.index < 0 || r.index >= BellSchedule::kBells)
                continue;
            s.BellHour[r.index] = byteOf(r.hourText);
            s.BellMinute[r.index] = byteOf(r.minuteText);
        }
    };
    switch (rule) {
    case Rule::TakeTickedBells:
        for (const TickedRow& r : ticked)
            if (r.index >= 0 && r.index < BellSchedule::kBells)
                s.BellOn[r.index] = alarmOn ? 1 : 0;
        takeTimes();
        break;
    case Rule::SetAllBellsOn:
        s.BellOn.fill(1);
        break;
    case Rule::SetAllBellsOff:
        s.BellOn.fill(0);
        takeTimes();
        break;
    case Rule::ClearAllBells:
        s = BellSchedule{};
        break;
    }
}

std::optional<qint32> BellCountOf(const QString& text) {
    return NumericValue(text);
}

// Row 1 gives "0" and row 24 gives "23"; row 14's time text is "13 : 00".
QString RowHourText(int row) {
    return QString::number(row - 1);
}

QString RowTimeText(int row) {
    return RowHourText(row) + QStringLiteral(" : 00");
}

} // namespace BellRules
