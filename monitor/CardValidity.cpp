/*
 * Reads and updates employee cards in EmpMast and office records in COMPMST through Database::exec
 * with bound parameters. Each query walks its result with next() and copies the rows into plain
 * structs. Ordering by RowId after the date keeps rows with equal dates in the order they were
 * entered.
 */
#include "CardValidity.h"
#include "Database.h"
#include "MailPassword.h"

namespace CardValidity {

// Both ends are included: today 1 March covers ValidTo from 1 to 8 March.
QList<AlertRow> ExpiringCards(const QDate& today) {
    Database::Query q = Database::exec(
        QStringLiteral("SELECT CardNo, EmpName, ContactNo, Validfrom, ValidTo, GroupNo, TZ1, TZ2, TZ3, Email "
                       "FROM EmpMast WHERE ValidTo >= ? AND ValidTo <= ? ORDER BY ValidTo, RowId"),
        {today, today.addDays(7)});
    QList<AlertRow> rows;
    // Only the card number and name become strings; the other columns stay QVariant, so a null
    // stays null.
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2), q.value(3), q.value(4),
                     q.value(5), q.value(6), q.value(7), q.value(8), q.value(9)});
    return rows;
}

QList<ExpiredCard> ExpiredActiveCards(const QDate& today) {
    // No lower bound: a card that ended while the monitor was closed is still let in until it is blocked.
    Database::Query q =
        Database::exec(QStringLiteral("SELECT CardNo, GroupNo FROM EmpMast WHERE ValidTo <= ? AND "
                                      "Status = ? ORDER BY ValidTo, RowId"),
                       {today, QStringLiteral("A")});
    QList<ExpiredCard> cards;
    while (q.next())
        cards.append({q.value(0).toString(), q.value(1)});
    return cards;
}

// Every row with this card number is set to 'B'.
void MarkBlocked(const QString& cardNo) {
    Database::exec(QStringLiteral("UPDATE EmpMast SET Status = ? WHERE CardNo = ?"),
                   {QStringLiteral("B"), cardNo});
}

QList<Company> Companies() {
    Database::Query q =
        Database::exec(QStringLiteral("SELECT CompanyId, Company FROM COMPMST ORDER BY RowId"));
    QList<Company> list;
    while (q.next()) {
        const QString id = q.value(0).toString().trimmed();
        // Id "7" and name " Main " give the caption "7 - Main".
        list.append({id, id + QStringLiteral(" - ") + q.value(1).toString().trimmed()});
    }
    return list;
}

// When several rows share the id, the first entered is used.
MailAccount AccountOf(const QString& companyId) {
    Database::Query q = Database::exec(
        QStringLiteral(
            "SELECT Company, Phone, Address, Website, Email FROM COMPMST WHERE CompanyId = ? ORDER BY RowId"),
        {companyId});
    if (!q.next())
        throw AppError(QStringLiteral("There is no office %1.").arg(companyId), AppError::StatementFailed,
                       QStringLiteral("Alert Info"));
    MailAccount a;
    a.company = q.value(0).toString();
    a.phone = q.value(1).toString();
    a.address = q.value(2).toString();
    a.webSite = q.value(3).toString();
    a.sender = q.value(4).toString();
    // Only an Unreadable password is absorbed, leaving the password empty and recording why. Any
    // other AppError propagates to the caller.
    try {
        a.password = MailPassword::ofCompany(companyId);
    } catch (const AppError& e) {
        if (e.number != MailPassword::Unreadable)
            throw;
        a.passwordProblem = e.description;
    }
    return a;
}

} // namespace CardValidity
