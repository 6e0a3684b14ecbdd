#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

// Employees whose card validity ends soon or ended lately, for the alert window and the blocking.
namespace CardValidity {

struct AlertRow {
    QString cardNo;
    QString empName;
    QVariant contactNo, validFrom, validTo, groupNo, tz1, tz2, tz3, email; // null shows empty
};

// Cards whose ValidTo lies from today to today + 7 days, both included, any status, by ValidTo.
// Throws AppError.
QList<AlertRow> ExpiringCards(const QDate& today);

struct ExpiredCard {
    QString cardNo;
    QVariant groupNo;
};
// Active cards whose ValidTo is today or earlier, however long ago, by ValidTo. Throws AppError.
QList<ExpiredCard> ExpiredActiveCards(const QDate& today);
// Marks a card blocked ('B'). Throws AppError.
void MarkBlocked(const QString& cardNo);

struct Company {
    QString id;
    QString caption; // "id - name", both trimmed
};
// Every office, in the order entered. Throws AppError.
QList<Company> Companies();

struct MailAccount {
    QString sender; // Email as stored
    QString password;
    QString passwordProblem; // why a stored password cannot be opened here; empty when it can
    QString company, phone, address, webSite; // the mail's signature, as stored
};
// The office's mail account; throws AppError when there is no such office. A stored password that cannot
// be opened leaves the password empty and says why.
MailAccount AccountOf(const QString& companyId);

} // namespace CardValidity
