#pragma once

#include "ZoneRecords.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;

// The rows of a zone editor: per row the label lblWeek_<i> and the boxes txtStartHour_<i>,
// txtStartMinute_<i>, txtEndHour_<i>, txtEndMinute_<i> (at most two characters, centred, "0" at first),
// drawn as hour ":" minute "~" hour ":" minute under "Start Time" and "End Time".
class PeriodRows : public QWidget {
    Q_OBJECT
public:
    PeriodRows(const QStringList& labels, QWidget* parent = nullptr);

    QList<QLabel*> lblWeek;
    QList<QLineEdit*> txtStartHour, txtStartMinute, txtEndHour, txtEndMinute;

    int count() const { return int(lblWeek.size()); }
    QStringList labels() const;
    QList<PeriodRow> rows() const;
    // Fills rows from the top; rows beyond the list keep their texts.
    void showRows(const QList<PeriodRow>& rows);
    void fill(const QString& text);
};
