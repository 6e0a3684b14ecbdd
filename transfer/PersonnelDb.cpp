/*
 * Reads and writes tblEnroll in datEnrollDat.db through its own named SQLite connection. open() is
 * the gate: every other call runs it first, and it reuses the connection while it is open on the
 * current file path; otherwise it creates the file owner-only and then the table. The table's
 * order is RowId, which rows() follows. A null password and an empty template are stored as SQL
 * NULL, and rows() reads NULL back as null. Errors reach callers as the SQL error text in the
 * optional `error`.
 */
#include "PersonnelDb.h"
#include "OwnerOnly.h"
#include "PelloriaFolder.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Pelloria {

namespace PersonnelDb {

namespace {

// Always returns false, so a call reads as `exec() || failed(...)` and the result is the outcome.
bool failed(const QSqlError& e, QString* error) {
    if (error)
        *error = e.text();
    return false;
}

// Looked up without opening. The connection is invalid until open() has added it.
QSqlDatabase db() {
    return QSqlDatabase::database(connectionName(), false);
}

// Values are bound in the column order of the INSERT. A null password and an empty template are
// bound as typed null values, so the columns hold NULL rather than 0 or an empty blob.
bool insertOne(QSqlDatabase& d, const EnrollRow& row, QString* error) {
    QSqlQuery q(d);
    q.prepare(QStringLiteral("INSERT INTO tblEnroll (EMachineNumber, EnrollNumber, FingerNumber, Privilige, "
                             "Password, FPdata) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(row.eMachineNumber);
    q.addBindValue(row.enrollNumber);
    q.addBindValue(row.fingerNumber);
    q.addBindValue(row.privilege);
    q.addBindValue(row.password.isNull() ? QVariant(QMetaType(QMetaType::Int)) : row.password);
    q.addBindValue(row.fpData.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(row.fpData));
    return q.exec() || failed(q.lastError(), error);
}

} // namespace

QString connectionName() {
    return QStringLiteral("pelloria_enroll");
}

QString filePath() {
    return PelloriaFolder::filePath(QStringLiteral("datEnrollDat.db"));
}

// When the folder path changes between calls (for example a different PELLORIA_HOME), the file
// names no longer match, so the connection is closed and reopened on the new file. The connection
// itself is added only once.
bool open(QString* error) {
    QSqlDatabase d = db();
    if (d.isValid() && d.isOpen() && d.databaseName() == filePath())
        return true;
    if (!d.isValid())
        d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    d.close();
    // Made owner-only before SQLite writes a byte into it (its journals take the same mode).
    OwnerOnly::createFile(filePath());
    d.setDatabaseName(filePath());
    if (!d.open())
        return failed(d.lastError(), error);
    QSqlQuery q(d);
    if (!q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS tblEnroll (RowId INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "EMachineNumber INTEGER, EnrollNumber INTEGER, FingerNumber INTEGER, "
                           "Privilige INTEGER, Password INTEGER, FPdata BLOB)")))
        return failed(q.lastError(), error);
    return true;
}

// The inner block ends the QSqlDatabase copy before removeDatabase, since Qt warns about removing
// a connection that a handle still refers to.
void close() {
    {
        QSqlDatabase d = db();
        if (d.isValid())
            d.close();
    }
    if (QSqlDatabase::contains(connectionName()))
        QSqlDatabase::removeDatabase(connectionName());
}

// `out` is cleared first, so on failure it is left empty, not half-filled.
bool rows(QList<EnrollRow>& out, QString* error) {
    out.clear();
    if (!open(error))
        return false;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT RowId, EMachineNumber, EnrollNumber, FingerNumber, Privilige, Password, "
                           "FPdata FROM tblEnroll ORDER BY RowId")))
        return failed(q.lastError(), error);
    while (q.next()) {
        EnrollRow r;
        r.rowId = q.value(0).toLongLong();
        r.eMachineNumber = q.value(1).toInt();
        r.enrollNumber = q.value(2).toInt();
        r.fingerNumber = q.value(3).toInt();
        r.privilege = q.value(4).toInt();
        // NULL is kept as a null QVariant, matching how insertOne writes an unset password, so a
        // row read and written back stays unset.
        r.password = q.value(5).isNull() ? QVariant() : QVariant(q.value(5).toInt());
        r.fpData = q.value(6).toByteArray();
        out.append(r);
    }
    return true;
}

bool insert(const EnrollRow& row, QString* error) {
    if (!open(error))
        return false;
    QSqlDatabase d = db();
    return insertOne(d, row, error);
}

// A RowId that matches nothing is still a success: the DELETE runs and removes no rows.
bool removeRow(qint64 rowId, QString* error) {
    if (!open(error))
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM tblEnroll WHERE RowId = ?"));
    q.addBindValue(rowId);
    return q.exec() || failed(q.lastError(), error);
}

bool removeAll(QString* error) {
    if (!open(error))
        return false;
    QSqlQuery q(db());
    return q.exec(QStringLiteral("DELETE FROM tblEnroll")) || failed(q.lastError(), error);
}

// Stops at the first failed insert and rolls back, so the DELETE is undone too. A failed commit is
// also reported as failure, with its reason.
bool replaceAll(const QList<EnrollRow>& rows, QString* error) {
    if (!open(error))
        return false;
    QSqlDatabase d = db();
    if (!d.transaction())
        return failed(d.lastError(), error);
    QSqlQuery q(d);
    bool ok = q.exec(QStringLiteral("DELETE FROM tblEnroll")) || failed(q.lastError(), error);
    for (int i = 0; ok && i < rows.size(); ++i)
        ok = insertOne(d, rows.at(i), error);
    if (!ok) {
        d.rollback();
        return false;
    }
    return d.commit() || failed(d.lastError(), error);
}

} // namespace PersonnelDb

} // namespace Pelloria
