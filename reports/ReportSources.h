#pragma once

#include <QList>
#include <QString>

// The data a report layout may print. A layout names a source and fields of it; the program alone writes
// the SQL, so nothing in a layout file reaches a statement except as a choice among these names.
enum class FieldType { Text, Number, Date };

struct SourceField {
    QString name; // as a layout names it
    QString expr; // SQL expression over the source's tables
    FieldType type;
};

struct ReportSource {
    QString name;
    QString from;     // FROM clause, naming the tables as the selection pieces do
    QString keyOrder; // appended to every ORDER BY, so rows of equal sort values keep insertion order
    QList<SourceField> fields;

    const SourceField* field(const QString& fieldName) const;
};

// nullptr when no source has that name.
const ReportSource* FindReportSource(const QString& name);
