/*
 * Builds each selection condition as an SqlPiece whose SQL holds only fixed column text and "?"
 * placeholders, with the values in binds in placeholder order. A condition that is not set returns
 * the default "1=1" piece with no binds.
 */
#include "ReportSelection.h"

#include <QLocale>

namespace ReportSelection {

SqlPiece cards(const QStringList& cardNumbers) {
    if (cardNumbers.isEmpty())
        return {};
    SqlPiece p;
    // There is one "?" per card, so three cards give "EmpMast.CardNo IN (?,?,?)", and the loop
    // below appends the three numbers in the same order.
    p.sql = QStringLiteral("EmpMast.CardNo IN (") +
            QStringList(cardNumbers.size(), QStringLiteral("?")).join(',') + ')';
    for (const QString& c : cardNumbers)
        p.binds << c;
    return p;
}

SqlPiece department(const QString& code) {
    if (code.isEmpty())
        return {};
    return {QStringLiteral("EmpMast.CatMast_CategoryCode = ?"), {code}};
}

SqlPiece group(std::optional<int> groupNo) {
    if (!groupNo)
        return {};
    return {QStringLiteral("EmpMast.GroupNo = ?"), {*groupNo}};
}

SqlPiece status(const QString& value) {
    if (value.isEmpty())
        return {};
    return {QStringLiteral("EmpMast.Status = ?"), {value}};
}

SqlPiece dateRange(const QString& column, const QDate& from, const QDate& to) {
    return {column + QStringLiteral(" >= ? AND ") + column + QStringLiteral(" <= ?"), {from, to}};
}

SqlPiece oneDay(const QString& column, const QDate& day) {
    return {column + QStringLiteral(" = ?"), {day}};
}

SqlPiece month(const QString& column, const QDate& day) {
    // For 15 March the range runs from 1 March to 31 March: the first of the next month less one
    // day, which also works for February and for December's roll into the next year.
    const QDate first(day.year(), day.month(), 1);
    return dateRange(column, first, first.addMonths(1).addDays(-1));
}

SqlPiece machine(const QString& machineNo) {
    return {QStringLiteral("RealSvr.machineid = ?"), {machineNo}};
}

SqlPiece missPunch() {
    return {QStringLiteral("EmpAttendanceTran.TotalPunch % 2 <> 0"), {}};
}

} // namespace ReportSelection

QString AttendanceMonthName(const QDate& day) {
    return QLocale().monthName(day.month(), QLocale::ShortFormat);
}
