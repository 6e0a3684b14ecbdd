#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

// One row of the template table EnrollData.
struct EnrollRow {
    qint32 enrollNumber = 0;
    qint32 fingerNumber = 0;
    qint32 privilege = 0;
    QVariant password; // null when none is stored
    QByteArray fpData; // empty: no template stored (NULL)
};

namespace EnrollDataTable {

// Backup numbers whose rows carry no template: password (10, 15 as some terminals list it) and card (11).
bool carriesTemplate(qint32 backupNumber);

// Replaces the whole table with the rows, in one transaction: on failure the previous content stays.
// Throws AppError.
void replace(const QList<EnrollRow>& rows);

} // namespace EnrollDataTable
