/*
 * Reads and writes the EnrollData template table through the Database helpers. bindsOf turns a row
 * into the values for the shared insert statement, and rowOf turns a result row back into an
 * EnrollRow. replace and store group their deletes and inserts into one transaction, while append
 * and clear run a single statement each. all can read just enough of each template to tell a
 * reader's print.
 */
#include "EnrollDataTable.h"
#include "Database.h"
#include "Fpreader.h"

namespace EnrollDataTable {

namespace {

const QString kInsert =
    QStringLiteral("insert into EnrollData (EnrollNumber, FingerNumber, privilige, passWord, "
                   "FPdata, EMachineNumber) values (?, ?, ?, ?, ?, ?)");

// Values are bound in kInsert's column order. An empty template, a null password and a null
// machine number are each stored as a typed NULL.
QVariantList bindsOf(const EnrollRow& r) {
    const QVariant fp = r.fpData.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(r.fpData);
    const QVariant nullInt{QMetaType(QMetaType::Int)};
    return {r.enrollNumber,
            r.fingerNumber,
            r.privilege,
            r.password.isNull() ? nullInt : r.password,
            fp,
            r.eMachineNumber.isNull() ? nullInt : r.eMachineNumber};
}

// Both select statements return the columns in this order, with FPdata, or only its first bytes,
// in column 5.
EnrollRow rowOf(const Database::Query& q, bool withTemplate) {
    EnrollRow r;
    r.enrollNumber = q.value(0).toInt();
    r.fingerNumber = q.value(1).toInt();
    r.privilege = q.value(2).toInt();
    r.password = q.value(3).isNull() ? QVariant() : QVariant(q.value(3).toInt());
    r.eMachineNumber = q.value(4).isNull() ? QVariant() : QVariant(q.value(4).toInt());
    // Without the template the query reads only its first bytes: enough to tell a reader's print.
    const QByteArray bytes = q.value(5).toByteArray();
    // The print mark is taken from the bytes that were read, so it is set even when only the
    // prefix came back.
    r.readerPrint = Fpreader::isReaderPrint(bytes);
    // A NULL FPdata leaves fpData empty, just as an empty template is stored as NULL.
    if (withTemplate && !q.value(5).isNull())
        r.fpData = bytes;
    return r;
}

} // namespace

bool carriesTemplate(qint32 backupNumber) {
    return backupNumber != 10 && backupNumber != 11 && backupNumber != 15;
}

void replace(const QList<EnrollRow>& rows) {
    // The commit is reached only after the delete and every insert have succeeded.
    Database::Transaction transaction({QStringLiteral("EnrollData")});
    Database::exec(QStringLiteral("delete from EnrollData"));
    for (const EnrollRow& r : rows)
        Database::exec(kInsert, bindsOf(r));
    transaction.commit();
}

void append(const EnrollRow& row) {
    // Nothing is deleted first, so a row with the same numbers as a stored one is added beside it.
    Database::exec(kInsert, bindsOf(row));
}

void store(const EnrollRow& row) {
    Database::Transaction transaction({QStringLiteral("EnrollData")});
    // Rows of both numbers are removed whatever their privilege, and this row is the only one left
    // for them.
    Database::exec(QStringLiteral("delete from EnrollData where EnrollNumber = ? and FingerNumber = ?"),
                   {row.enrollNumber, row.fingerNumber});
    Database::exec(kInsert, bindsOf(row));
    transaction.commit();
}

bool holds(qint32 enrollNumber, qint32 backupNumber) {
    // A row exists exactly when the query returns a RowId.
    return Database::scalar(
               QStringLiteral("select RowId from EnrollData where EnrollNumber = ? and FingerNumber = ?"),
               {enrollNumber, backupNumber})
        .isValid();
}

void clear() {
    Database::exec(QStringLiteral("delete from EnrollData"));
}

QList<EnrollRow> all(bool withTemplates) {
    // Without templates, substr limits each FPdata read to kPrintMarkBytes.
    Database::Query q = Database::exec(
        withTemplates
            ? QStringLiteral("select EnrollNumber, FingerNumber, privilige, passWord, EMachineNumber, "
                             "FPdata from EnrollData order by RowId")
            : QStringLiteral("select EnrollNumber, FingerNumber, privilige, passWord, EMachineNumber, "
                             "substr(FPdata, 1, %1) from EnrollData order by RowId")
                  .arg(Fpreader::kPrintMarkBytes));
    QList<EnrollRow> rows;
    while (q.next())
        rows.append(rowOf(q, withTemplates));
    return rows;
}

std::optional<EnrollRow> find(qint32 enrollNumber, qint32 fingerNumber, qint32 privilege) {
    // Newest row first, so the first result is the row stored last.
    Database::Query q = Database::exec(
        QStringLiteral("select EnrollNumber, FingerNumber, privilige, passWord, EMachineNumber, FPdata "
                       "from EnrollData where EnrollNumber = ? and FingerNumber = ? and privilige = ? "
                       "order by RowId desc"),
        {enrollNumber, fingerNumber, privilege});
    if (!q.next())
        return std::nullopt;
    return rowOf(q, true);
}

} // namespace EnrollDataTable
