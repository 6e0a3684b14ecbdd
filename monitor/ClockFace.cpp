/*
 * Splits a time into 12-hour clock digits and AM/PM, and maps digits to pictures.
 */
#include "ClockFace.h"

ClockReading ReadClock(const QTime& t) {
    // Hour 0 gives 12, and hour 13 gives 1.
    const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    ClockReading r;
    r.digits = {h12 / 10, h12 % 10, t.minute() / 10, t.minute() % 10, t.second() / 10, t.second() % 10};
    r.amPm = t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    return r;
}

int DigitPicture(int digit) {
    return digit == 0 ? 10 : digit;
}
