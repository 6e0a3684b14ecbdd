#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct ReportSource;

// A report's layout, read from a small JSON file in the program folder's Reports folder:
//   { "title": "...", "source": "access", "orientation": "portrait" | "landscape",
//     "heading": ["Date : {AttendanceDate}", ...],      lines under the title; {name} is a request parameter
//     "groupBy": "EDate",                               optional: a group line whenever this field changes
//     "order": ["EDate", "CardNo"],                     fields the rows are sorted by
//     "columns": [ { "field": "CardNo", "heading": "Card No", "width": 10,
//                    "align": "left" | "right" | "center", "values": { "A": "Unblocked" } } ] }
struct ReportColumn {
    QString field;
    QString heading;
    double width = 10;
    int align = 0; // Qt::Alignment flags
    QMap<QString, QString> values;
};

struct ReportLayout {
    QString title;
    const ReportSource* source = nullptr;
    bool landscape = false;
    QStringList heading;
    QString groupBy;
    QStringList order;
    QList<ReportColumn> columns;

    // Throws AppError when the file is missing, unreadable, or names what no source has.
    static ReportLayout load(const QString& path);
    static ReportLayout parse(const QByteArray& json, const QString& path);
};

namespace ReportLayouts {
// The program folder's Reports folder.
QString folder();
QString pathOf(const QString& fileName);
// Copies each delivered layout that the Reports folder lacks; the operator's own files stay as they are.
// Throws AppError when the folder cannot be written.
void deliverMissing();
QStringList deliveredNames();
} // namespace ReportLayouts
