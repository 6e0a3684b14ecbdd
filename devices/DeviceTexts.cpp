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

QString ClearAllUserCtrlQuestion(const QString& machine) {
    return QStringLiteral("Are you sure you want to clear ALL user control records of machine %1?")
        .arg(machine);
}

QString DeleteUserCtrlQuestion(qint32 enrollNumber, const QString& machine) {
    return QStringLiteral("Are you sure you want to delete the user control record of user %1 on machine %2?")
        .arg(enrollNumber)
        .arg(machine);
}
