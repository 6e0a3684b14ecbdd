#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <array>

// The employees as the user-rights windows list them, and the columns those windows write back. No
// widgets here.

enum class UserFilter { All, Active, Blocked };

struct RightsUser {
    QString cardNo, groupNo, tz1, tz2, tz3, status; // as texts, empty for no value
    QDate validFrom, validTo;
};

// The employees of a view, in card-number order. Throws AppError.
QList<RightsUser> LoadRightsUsers(UserFilter filter);
// The user's Status as EmpMast holds it now; empty when there is no such user. Throws AppError.
QString StoredUserStatus(const QString& cardNo);
// Whether the card's validity has ended: valid to `today` or earlier as EmpMast holds it now, the rule of
// the blocking at the monitor's load. A card without an end date has not ended. Throws AppError.
bool ValidityEnded(const QString& cardNo, const QDate& today);
// Throws AppError.
void SetUserStatus(const QString& cardNo, const QString& status);
void SetUserGroupAndZones(const QString& cardNo, qint32 group, const std::array<quint8, 3>& zones);
