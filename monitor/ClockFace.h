#pragma once

#include <QString>
#include <QTime>
#include <array>

// What the monitor's clock face shows for a time: six digits of the 12-hour clock and "AM" or "PM".
struct ClockReading {
    std::array<int, 6> digits{}; // hour, hour, minute, minute, second, second
    QString amPm;
};
ClockReading ReadClock(const QTime& time);
// The picture of a digit: 1 to 9 for digits 1 to 9, 10 for 0.
int DigitPicture(int digit);
