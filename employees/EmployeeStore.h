#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One employee as the editor writes it to EmpMast.
struct EmployeeRow {
    QString cardNo;
    QString empName;
    qint64 swipeCardNo = 0;
    QString contactNo;
    QString categoryCode;
    QDate validFrom;
    QDate validTo;
    int groupNo = 1;
    std::optional<int> tz1; // none: stored empty
    std::optional<int> tz2;
    std::optional<int> tz3;
    QString email;
    QString status = QStringLiteral("A"); // written by insert only
    QString authorityName;
};

// The statements of the employee master. Every function throws AppError when the database refuses.
namespace EmployeeStore {

// ORDER BY text that sorts by the number the card number starts with, then by insertion.
QString orderByCardNumber();
// The list query of the editor; with a search it takes one bound pattern twice (name, card number).
QString listQuery(bool search);
QString searchPattern(const QString& typed);
// The row of that key with the list query's columns, as texts the way the list gets them (blank for none);
// none when no row has that key.
std::optional<QStringList> listedRow(qint64 rowId);

void insert(const EmployeeRow& row, const QDate& registrationDate);
// Keeps the stored Status: a block is lifted on the terminals, never by an edit of the employee.
// Throws when no row has that key (deleted meanwhile).
void update(const EmployeeRow& row, qint64 rowId);
void remove(qint64 rowId);
void removeAll();

struct DepartmentEntry {
    QString code;
    QString entry; // "code - name"
};
// The departments in the table's order, and the entry of one code (empty when none).
QList<DepartmentEntry> departmentEntries();
QString departmentEntry(const QString& code);

QStringList authorityNames();
std::optional<QString> authorityOf(const QString& cardNo);

} // namespace EmployeeStore
