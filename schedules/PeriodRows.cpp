/*
 * Lays out one row of four two-character time boxes per label, under "Start Time" and "End Time"
 * headings, and converts between those boxes and PeriodRow values. The constructor's labels fix
 * the row count. rows, showRows and fill all walk count() rows, which relies on lblWeek and the
 * four box lists keeping the same length.
 */
#include "PeriodRows.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

PeriodRows::PeriodRows(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PeriodRows"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each heading spans an hour box, its ":" and the minute box, in columns 1-3 and 5-7.
    grid->addWidget(new QLabel(QStringLiteral("Start Time"), this), 0, 1, 1, 3, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("End Time"), this), 0, 5, 1, 3, Qt::AlignCenter);
    const auto box = [this](const QString& name, int i) {
        auto* e = new QLineEdit(QStringLiteral("0"), this);
        e->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
        e->setMaxLength(2);
        e->setAlignment(Qt::AlignCenter);
        e->setFixedWidth(36);
        return e;
    };
    for (int i = 0; i < labels.size(); ++i) {
        auto* l = new QLabel(labels[i], this);
        l->setObjectName(QStringLiteral("lblWeek_%1").arg(i));
        lblWeek.append(l);
        txtStartHour.append(box(QStringLiteral("txtStartHour"), i));
        txtStartMinute.append(box(QStringLiteral("txtStartMinute"), i));
        txtEndHour.append(box(QStringLiteral("txtEndHour"), i));
        txtEndMinute.append(box(QStringLiteral("txtEndMinute"), i));
        // Grid row 0 holds the headings, so label i goes in row i + 1.
        const int r = i + 1;
        grid->addWidget(l, r, 0);
        grid->addWidget(txtStartHour[i], r, 1);
        grid->addWidget(new QLabel(QStringLiteral(":"), this), r, 2);
        grid->addWidget(txtStartMinute[i], r, 3);
        grid->addWidget(new QLabel(QStringLiteral("~"), this), r, 4);
        grid->addWidget(txtEndHour[i], r, 5);
        grid->addWidget(new QLabel(QStringLiteral(":"), this), r, 6);
        grid->addWidget(txtEndMinute[i], r, 7);
    }
}

QStringList PeriodRows::labels() const {
    QStringList t;
    for (QLabel* l : lblWeek)
        t << l->text();
    return t;
}

// The texts are taken as typed, with no check here; callers such as BytesOfRows and SaveZone
// receive them unchanged.
QList<PeriodRow> PeriodRows::rows() const {
    QList<PeriodRow> r;
    for (int i = 0; i < count(); ++i)
        r.append({txtStartHour[i]->text(), txtStartMinute[i]->text(), txtEndHour[i]->text(),
                  txtEndMinute[i]->text()});
    return r;
}

void PeriodRows::showRows(const QList<PeriodRow>& rows) {
    // The loop stops at the shorter of the two, so extra entries in the list are dropped.
    for (int i = 0; i < count() && i < rows.size(); ++i) {
        txtStartHour[i]->setText(rows[i].startHour);
        txtStartMinute[i]->setText(rows[i].startMin);
        txtEndHour[i]->setText(rows[i].endHour);
        txtEndMinute[i]->setText(rows[i].endMin);
    }
}

// Sets every box to the same text, for example "00" for a zone with nothing stored.
void PeriodRows::fill(const QString& text) {
    for (int i = 0; i < count(); ++i)
        for (QLineEdit* e : {txtStartHour[i], txtStartMinute[i], txtEndHour[i], txtEndMinute[i]})
            e->setText(text);
}
