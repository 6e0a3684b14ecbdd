#pragma once

#include <QDate>

class QDateEdit;

// A date picker that can show no date: blank until the operator picks one. A window shows none where a
// read gave no day, so that the date shown before is not taken for the one read.
void ShowDate(QDateEdit* picker, const QDate& date); // a date that is no day shows none
QDate ShownDate(const QDateEdit* picker);            // no day when the picker shows none
