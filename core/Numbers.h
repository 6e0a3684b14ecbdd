#pragma once

#include <QString>

// The number a typed text starts with, as the operator's boxes mean it: blanks before it are skipped, an
// optional sign and the digits that follow count, anything after them is ignored; 0 when the text starts
// with no number. Too many digits give the largest value of that sign.
qint64 Val(const QString& text);

// The whole numbers a box may store: an integer column holds the same range on both engines (PostgreSQL's
// integer); a device field narrower than that has its own.
struct NumberRange {
    qint64 low;
    qint64 high;
};
constexpr NumberRange kIntegerColumn{-2147483648LL, 2147483647LL};

// Empty when the value lies in the range; else the message that names the box by its caption.
QString RangeMessage(const QString& caption, qint64 value, NumberRange range = kIntegerColumn);

// The digits of EmpMast's card numbers: CardNo is written with eight, SwipeCardNo holds up to fifteen.
constexpr int kCardNoDigits = 8;
constexpr int kSwipeCardNoDigits = 15;

// Whether the trimmed text is a card number as the employee master writes one: decimal digits and nothing
// else (no sign, point, blank or letter), 1 to maxDigits of them after any leading zeros.
bool IsCardDigits(const QString& text, int maxDigits);
