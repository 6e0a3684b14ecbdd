/*
 * Keeps each employee's photo as the picture file's raw bytes in EmpMast.Image, with their count
 * in EmpMast.ImageSize, and finds the employee by the trimmed card number at the lowest RowId.
 * save reads the whole file before it touches the database, so a failed read leaves the row as it
 * was. read goes by ImageSize rather than by the length of the stored blob.
 */
#include "EmployeePhoto.h"
#include "Database.h"

#include <QFile>
#include <QSqlQuery>

namespace EmployeePhoto {

void save(const QString& path, const QString& cardNo) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError("The picture file cannot be read: " + path + " (" + file.errorString() + ")",
                       AppError::StatementFailed, "Photo");
    const QByteArray bytes = file.readAll();
    // readAll alone does not report a failure part way through, so the device error is checked
    // after it and a partly read file is never stored.
    if (file.error() != QFileDevice::NoError)
        throw AppError("The picture file cannot be read: " + path + " (" + file.errorString() + ")",
                       AppError::StatementFailed, "Photo");
    if (bytes.isEmpty())
        return;
    // ORDER BY RowId picks the oldest row when several employees share a card number, and only
    // that one row is updated.
    const QVariant rowId =
        Database::scalar("SELECT RowId FROM EmpMast WHERE CardNo=? ORDER BY RowId", {cardNo.trimmed()});
    if (!rowId.isValid())
        throw AppError("No employee has the card number " + cardNo.trimmed() + ".", AppError::StatementFailed,
                       "Photo");
    Database::exec("UPDATE EmpMast SET Image=?, ImageSize=? WHERE RowId=?",
                   {bytes, static_cast<qint32>(bytes.size()), rowId});
}

QByteArray read(const QString& cardNo) {
    Database::Query q = Database::exec("SELECT Image, ImageSize FROM EmpMast WHERE CardNo=? ORDER BY RowId",
                                       {cardNo.trimmed()});
    if (!q.next() || q.value(1).isNull())
        return {};
    const qint64 size = q.value(1).toLongLong();
    const QByteArray data = q.value(0).toByteArray();
    // A size of 0 or below, or a blob shorter than its size, counts as no photo; a longer blob is
    // cut, e.g. size 1000 with 1024 bytes stored gives the first 1000.
    if (size <= 0 || data.size() < size)
        return {};
    return data.left(size);
}

} // namespace EmployeePhoto
