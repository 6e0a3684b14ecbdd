#include "EnrollDataTable.h"
#include "Database.h"

namespace EnrollDataTable {

bool carriesTemplate(qint32 backupNumber) {
    return backupNumber != 10 && backupNumber != 11 && backupNumber != 15;
}

void replace(const QList<EnrollRow>& rows) {
    Database::Transaction transaction;
    Database::exec(QStringLiteral("delete from EnrollData"));
    for (const EnrollRow& r : rows) {
        const QVariant fp =
            r.fpData.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(r.fpData);
        Database::exec(
            QStringLiteral("insert into EnrollData (EnrollNumber, FingerNumber, privilige, passWord, "
                           "FPdata) values (?, ?, ?, ?, ?)"),
            {r.enrollNumber, r.fingerNumber, r.privilege,
             r.password.isNull() ? QVariant(QMetaType(QMetaType::Int)) : r.password, fp});
    }
    transaction.commit();
}

} // namespace EnrollDataTable
