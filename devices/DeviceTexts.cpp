/*
 * Builds the shared texts that the device windows show: zero-padded numbers, weekday names from
 * 1-based day numbers in two week orders, the questions asked before user-control records are
 * wiped, and the notices about user-control dates.
 */
#include "DeviceTexts.h"

#include <QStringList>
#include <charconv>

// The digits are written once into a stack buffer and copied right-aligned into a string of '0's;
// a number wider than `width` is never cut, so ZeroPad(123456, 3) gives "123456".
QString ZeroPad(qint32 number, qint16 width) {
    // Made in one piece: cards are padded for every punch of a download.
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const qsizetype length = end - digits;
    // The string is as wide as the larger of `width` and the digit count. For ZeroPad(42, 5) it
    // starts as "00000", and the digits are written from index 3, giving "00042".
    QString text(qMax<qsizetype>(width, length), QLatin1Char('0'));
    QChar* out = text.data() + (text.size() - length);
    for (const char* p = digits; p != end; ++p)
        *out++ = QLatin1Char(*p);
    return text;
}

namespace {
QString dayName(qint32 day, int first) {
    static const QStringList names{QStringLiteral("Sunday"),   QStringLiteral("Monday"),
                                   QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"),
                                   QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                   QStringLiteral("Saturday")};
    if (day < 1 || day > 7)
        return {};
    // `first` shifts the week's start. With Monday first, day 7 gives (6 + 1) % 7 = 0, which is
    // Sunday, and day 1 gives Monday. Any day outside 1..7 has already returned an empty string.
    return names.at((day - 1 + first) % 7);
}
} // namespace

QString WeekdayText(qint32 day) {
    return dayName(day, 0);
}

QString WeekdayTextMondayFirst(qint32 day) {
    return dayName(day, 1);
}

QString ClearAllUserCtrlQuestion(const QString& machine) {
    return QStringLiteral("Are you sure you want to clear ALL user control records of machine %1?")
        .arg(machine);
}

QString DeleteUserCtrlQuestion(qint32 enrollNumber, const QString& machine) {
    return QStringLiteral("Are you sure you want to delete the user control record of user %1 on machine %2?")
        .arg(enrollNumber)
        .arg(machine);
}

QString UserCtrlNoValidDateText(qint32 sy, qint32 sm, qint32 sd, qint32 ey, qint32 em, qint32 ed) {
    return QStringLiteral(
               "The record holds no valid date (start %1-%2-%3, end %4-%5-%6): the dates are cleared")
        .arg(sy)
        .arg(sm)
        .arg(sd)
        .arg(ey)
        .arg(em)
        .arg(ed);
}

QString UserCtrlNoDateToWriteText() {
    return QStringLiteral("Pick a Start date and an End date first");
}
