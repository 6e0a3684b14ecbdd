#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>

// The daily attendance table EmpAttendanceTran: one row per card and day of RealSvr, with the first and
// last punch, the number of punches and the span between them. Rebuilt in full before each attendance report.
namespace AttendanceTable {

struct DayRow {
    QString ecode;
    QDate edate;
    QString arrTime;
    QString depTime;
    int totalPunch = 0;
    int hrs = 0;
    int min = 0;
    int sec = 0;
    QString wrkHrs;
    QString month;
};

// The row of one card and day from its smallest and largest punch time (texts) and its punch count.
DayRow dayRow(const QString& card, const QDate& day, const QString& firstTime, const QString& lastTime,
              int punches);

// The first and the last punch of a day among its time texts, compared as times of day.
std::pair<QString, QString> firstAndLastPunch(const QStringList& times);

// The rows of one chunk: each group (card, day, ...) with the count, first and last of its punch times (card,
// day, time). The times are read after the groups, so they may hold punches stored meanwhile: a day that is
// not among the groups is left to the next rebuild, and a group's count is that of the times it is given.
QList<DayRow> dayRows(const QList<QVariantList>& groups, const QList<QVariantList>& times);

// done runs from 1 to total; total is the number of card-and-day groups plus one.
using Progress = std::function<void(int done, int total)>;

// Builds the table anew from all of RealSvr, reading the groups in chunks of `chunk`, and puts the new rows
// in place of the old in one transaction; a rebuild that fails leaves the table as it was.
// Returns the number of rows written. Throws AppError.
int rebuild(const Progress& progress = {}, int chunk = 2000);

} // namespace AttendanceTable
