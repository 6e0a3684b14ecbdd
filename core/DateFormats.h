#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The program's one way of writing dates and times for the operator: "dd/MM/yyyy" and "HH:mm".
namespace DateFormats {
inline const QString Date = QStringLiteral("dd/MM/yyyy");
inline const QString Time = QStringLiteral("HH:mm");

inline QString dateText(const QDate& d) {
    return d.toString(Date);
}
inline QString timeText(const QTime& t) {
    return t.toString(Time);
}
inline QString dateTimeText(const QDateTime& dt) {
    return dt.toString(Date + ' ' + Time);
}
// Reads a day typed day first ("23/05/2017", also without leading zeros: "5/3/2024"); an invalid QDate
// when the text is no such day.
inline QDate parseDate(const QString& text) {
    return QDate::fromString(text.trimmed(), QStringLiteral("d/M/yyyy"));
}
} // namespace DateFormats
