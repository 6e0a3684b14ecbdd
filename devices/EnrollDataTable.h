#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <optional>

// One row of the template table EnrollData.
struct EnrollRow {
    qint32 enrollNumber = 0;
    qint32 fingerNumber = 0;
    qint32 privilege = 0;
    QVariant password;        // null when none is stored
    QByteArray fpData;        // empty: no template stored (NULL)
    QVariant eMachineNumber;  // null when not recorded
    bool readerPrint = false; // the template is a PC reader's print (told also when the template is not read)
};

namespace EnrollDataTable {

// Backup numbers whose rows carry no template: password (10, 15 as some terminals list it) and card (11).
bool carriesTemplate(qint32 backupNumber);

// Replaces the whole table with the rows, in one transaction: on failure the previous content stays.
// Throws AppError.
void replace(const QList<EnrollRow>& rows);

// Adds one row. Throws AppError.
void append(const EnrollRow& row);
// Stores the row as the one credential of its enrol number and backup number: a row stored before with
// both numbers goes, in one transaction. Throws AppError.
void store(const EnrollRow& row);
// Whether a row with both numbers is stored. Throws AppError.
bool holds(qint32 enrollNumber, qint32 backupNumber);
// Removes every row. Throws AppError.
void clear();
// Every row in the order of insertion (templates included when `withTemplates`). Throws AppError.
QList<EnrollRow> all(bool withTemplates);
// The row stored last with these three numbers, or none. Throws AppError.
std::optional<EnrollRow> find(qint32 enrollNumber, qint32 fingerNumber, qint32 privilege);

} // namespace EnrollDataTable
