#include "DatePicker.h"

#include <QDateEdit>

void ShowDate(QDateEdit* picker, const QDate& date) {
    if (date.isValid()) {
        picker->setDate(date);
        return;
    }
    // The picker's lowest date stands for none and shows blank.
    picker->setSpecialValueText(QStringLiteral(" "));
    picker->setDate(picker->minimumDate());
}

QDate ShownDate(const QDateEdit* picker) {
    if (!picker->specialValueText().isEmpty() && picker->date() == picker->minimumDate())
        return {};
    return picker->date();
}
