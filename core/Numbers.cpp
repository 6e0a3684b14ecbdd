/*
 * Parses and checks the numbers that operators type. Val reads a leading signed integer and
 * saturates on overflow. RangeMessage turns an out-of-range value into the message that NumberFits
 * shows. IsCardDigits checks a card number's form and digit count.
 */
#include "Numbers.h"

#include <limits>

qint64 Val(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i].unicode() - '0';
        // Checks before multiplying that value * 10 + digit still fits in qint64. For example,
        // 9223372036854775808 stops at its last digit and gives the maximum, or the minimum with a
        // minus sign.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QString RangeMessage(const QString& caption, qint64 value, NumberRange range) {
    if (value >= range.low && value <= range.high)
        return {};
    return QStringLiteral("%1 must be a number from %2 to %3.").arg(caption).arg(range.low).arg(range.high);
}

bool IsCardDigits(const QString& text, int maxDigits) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // The card is stored as its number: zeros before its first digit are none of its digits.
    qsizetype first = 0;
    // Stops one short of the end, so all-zero text keeps one digit: "000" counts as 1 digit and
    // "00123" as 3.
    while (first < t.size() - 1 && t[first] == QLatin1Char('0'))
        ++first;
    return t.size() - first <= maxDigits;
}
