#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// One condition of a report's selection: SQL text made by the program with placeholders, and the values
// bound to them. A condition that is not set is "1=1".
struct SqlPiece {
    QString sql = QStringLiteral("1=1");
    QVariantList binds;

    bool isAll() const { return sql == QLatin1String("1=1"); }
};

// The conditions each report window passes; columns are named by table, as the report sources join them.
namespace ReportSelection {

// Employees by card number; no card gives all.
SqlPiece cards(const QStringList& cardNumbers);
// Department by code; an empty code gives all.
SqlPiece department(const QString& code);
// Group 1 to 5; none gives all.
SqlPiece group(std::optional<int> groupNo);
// "A" or "B"; an empty status gives all.
SqlPiece status(const QString& value);
// A column between two days, both included; a From day after the To day selects nothing.
SqlPiece dateRange(const QString& column, const QDate& from, const QDate& to);
SqlPiece oneDay(const QString& column, const QDate& day);
// The days of the month (of its year) that `day` falls in.
SqlPiece month(const QString& column, const QDate& day);
// Events of one machine number, compared exactly as text.
SqlPiece machine(const QString& machineNo);
// Days with an odd number of punches.
SqlPiece missPunch();

} // namespace ReportSelection

// What a report window hands to the report layer: the layout file (a name in the Reports folder),
// the selection and the parameter texts that the layout prints in its heading.
struct ReportRequest {
    QString layoutFile;
    QList<SqlPiece> pieces;
    QMap<QString, QString> parameters;
};

// The abbreviated month name that the attendance table stores and the monthly selection compares.
QString AttendanceMonthName(const QDate& day);
