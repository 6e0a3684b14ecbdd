/*
 * Builds and runs the statements for EmpMast and its lookup tables CatMast and AccessAuthority.
 * The list query and listedRow share one column list, so a single refreshed row lines up cell for
 * cell with the full list. A search binds the text from searchPattern to both placeholders of
 * listQuery(true). Sorting by card number is worded per database engine.
 */
#include "EmployeeStore.h"
#include "Database.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace EmployeeStore {

QString orderByCardNumber() {
    // A PostgreSQL cast of non-numeric text fails, so the leading signed number of up to 18 digits
    // is taken by a pattern and a card number without one sorts as 0; " 0042A" sorts as 42.
    if (Database::engine() == Database::Engine::PostgreSQL)
        return QStringLiteral(
            "COALESCE(CAST(substring(CardNo from '^\\s*([+-]?[0-9]{1,18})') AS numeric), 0), RowId");
    return QStringLiteral("CAST(CardNo AS INTEGER), RowId");
}

namespace {
QVariant zoneValue(const std::optional<int>& zone) {
    // A missing zone is bound as a typed null Int, so the column gets NULL rather than 0.
    return zone ? QVariant(*zone) : QVariant(QMetaType(QMetaType::Int));
}

// listedRow returns its cells in this order, so changing it moves the index of every cell.
const QString kListColumns = QStringLiteral(
    "CardNo,EmpName,RowId,SwipeCardNo,ContactNo,CatMast_CategoryCode,Validfrom,ValidTo,GroupNo,"
    "TZ1,TZ2,TZ3,Email,Status,AuthorityName");
} // namespace

QString listQuery(bool search) {
    QString sql = "SELECT " + kListColumns + " FROM EmpMast";
    // Both placeholders take the same pattern; LOWER on both sides makes the match ignore case.
    if (search)
        sql += QStringLiteral(" WHERE LOWER(EmpName) LIKE LOWER(?) OR LOWER(CardNo) LIKE LOWER(?)");
    return sql + QStringLiteral(" ORDER BY ") + orderByCardNumber();
}

std::optional<QStringList> listedRow(qint64 rowId) {
    Database::Query q = Database::exec("SELECT " + kListColumns + " FROM EmpMast WHERE RowId=?", {rowId});
    if (!q.next())
        return std::nullopt;
    QStringList cells;
    for (int c = 0; c < q.record().count(); ++c)
        cells << (q.value(c).isNull() ? QString() : q.value(c).toString());
    return cells;
}

QString searchPattern(const QString& typed) {
    // The typed text goes in unchanged, so a % or _ in it matches as a wildcard.
    return '%' + typed + '%';
}

void insert(const EmployeeRow& r, const QDate& registrationDate) {
    Database::exec(
        "INSERT INTO EmpMast "
        "(CardNo,EmpName,SwipeCardNo,ContactNo,CatMast_CategoryCode,Validfrom,ValidTo,GroupNo,"
        "TZ1,TZ2,TZ3,RegistrationDate,Email,Status,AuthorityName) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {r.cardNo, r.empName, QString::number(r.swipeCardNo), r.contactNo, r.categoryCode, r.validFrom,
         r.validTo, r.groupNo, zoneValue(r.tz1), zoneValue(r.tz2), zoneValue(r.tz3), registrationDate,
         r.email, r.status, r.authorityName});
}

void update(const EmployeeRow& r, qint64 rowId) {
    Database::Query q = Database::exec(
        "UPDATE EmpMast SET CardNo=?,EmpName=?,SwipeCardNo=?,ContactNo=?,CatMast_CategoryCode=?,Validfrom=?,"
        "ValidTo=?,GroupNo=?,TZ1=?,TZ2=?,TZ3=?,Email=?,AuthorityName=? WHERE RowId=?",
        {r.cardNo, r.empName, QString::number(r.swipeCardNo), r.contactNo, r.categoryCode, r.validFrom,
         r.validTo, r.groupNo, zoneValue(r.tz1), zoneValue(r.tz2), zoneValue(r.tz3), r.email, r.authorityName,
         rowId});
    // No affected row means the key is gone; Status and RegistrationDate are left as stored.
    if (q.numRowsAffected() < 1)
        throw AppError("The employee was not found; it may have been deleted meanwhile.",
                       AppError::StatementFailed, "EmpMast");
}

void remove(qint64 rowId) {
    Database::Query q = Database::exec("DELETE FROM EmpMast WHERE RowId=?", {rowId});
    // Same check as update: a key already deleted throws rather than passing silently.
    if (q.numRowsAffected() < 1)
        throw AppError("The employee was not found; it may have been deleted meanwhile.",
                       AppError::StatementFailed, "EmpMast");
}

void removeAll() {
    Database::exec("DELETE FROM EmpMast");
}

QList<DepartmentEntry> departmentEntries() {
    QList<DepartmentEntry> entries;
    Database::Query q = Database::exec("SELECT CategoryCode,CategoryName FROM CatMast ORDER BY RowId");
    while (q.next()) {
        const QString code = q.value(0).toString().trimmed();
        // Code and name are trimmed before joining, so code "D01 " with name "Sales" gives "D01 -
        // Sales".
        entries.append({code, code + " - " + q.value(1).toString().trimmed()});
    }
    return entries;
}

QString departmentEntry(const QString& code) {
    Database::Query q = Database::exec(
        "SELECT CategoryCode,CategoryName FROM CatMast WHERE CategoryCode=? ORDER BY RowId", {code});
    if (!q.next())
        return {};
    return q.value(0).toString().trimmed() + " - " + q.value(1).toString().trimmed();
}

QStringList authorityNames() {
    QStringList names;
    Database::Query q = Database::exec("SELECT AuthorityName FROM AccessAuthority ORDER BY RowId");
    while (q.next())
        names << q.value(0).toString().trimmed();
    return names;
}

std::optional<QString> authorityOf(const QString& cardNo) {
    Database::Query q =
        Database::exec("SELECT AuthorityName FROM EmpMast WHERE CardNo=? ORDER BY RowId", {cardNo});
    if (!q.next())
        return std::nullopt;
    // An employee with a NULL authority yields an empty text, not none; none means no row has that
    // card number, which is matched untrimmed.
    return q.value(0).toString();
}

} // namespace EmployeeStore
