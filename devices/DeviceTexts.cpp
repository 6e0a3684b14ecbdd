#include "DeviceTexts.h"

#include <QStringList>

QString ZeroPad(qint32 number, qint16 width) {
    const QString text = QString::number(number);
    if (width > text.size())
        return QString(width - text.size(), QLatin1Char('0')) + text;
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
    return names.at((day - 1 + first) % 7);
}
} // namespace

QString WeekdayText(qint32 day) {
    return dayName(day, 0);
}

QString WeekdayTextMondayFirst(qint32 day) {
    return dayName(day, 1);
}
