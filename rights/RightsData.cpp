/*
 * Reads and writes the EmpMast rows behind the user-rights windows. LoadRightsUsers lists
 * employees, filtered by Status when asked. Each other function runs one query or update keyed by
 * CardNo through Database.
 */
#include "RightsData.h"
#include "Database.h"

namespace {

// A NULL column becomes the empty QString, which keeps RightsUser's "empty for no value" rule.
QString textOf(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QList<RightsUser> LoadRightsUsers(UserFilter filter) {
    QString sql =
        QStringLiteral("select CardNo, GroupNo, TZ1, TZ2, TZ3, Status, Validfrom, ValidTo from EmpMast");
    QVariantList binds;
    if (filter != UserFilter::All) {
        sql += QStringLiteral(" where Status = ?");
        // Active maps to Status "A" and Blocked to "B". All adds no where clause, so rows with any
        // other status appear only in that view.
        binds << (filter == UserFilter::Active ? QStringLiteral("A") : QStringLiteral("B"));
    }
    sql += QStringLiteral(" order by CardNo");
    Database::Query q = Database::exec(sql, binds);
    QList<RightsUser> users;
    while (q.next()) {
        RightsUser u;
        u.cardNo = textOf(q.value(0));
        u.groupNo = textOf(q.value(1));
        u.tz1 = textOf(q.value(2));
        u.tz2 = textOf(q.value(3));
        u.tz3 = textOf(q.value(4));
        u.status = textOf(q.value(5));
        // A NULL date column gives an invalid QDate.
        u.validFrom = q.value(6).toDate();
        u.validTo = q.value(7).toDate();
        users << u;
    }
    return users;
}

QString StoredUserStatus(const QString& cardNo) {
    return textOf(Database::scalar(QStringLiteral("select Status from EmpMast where CardNo = ?"), {cardNo}));
}

bool ValidityEnded(const QString& cardNo, const QDate& today) {
    // A NULL ValidTo fails the comparison and so is not counted. A card without an end date
    // therefore reads as not ended.
    return Database::scalar(QStringLiteral("select count(*) from EmpMast where CardNo = ? and ValidTo <= ?"),
                            {cardNo, today})
               .toInt() > 0;
}

void SetUserStatus(const QString& cardNo, const QString& status) {
    Database::exec(QStringLiteral("update EmpMast set Status = ? where CardNo = ?"), {status, cardNo});
}

void SetUserGroupAndZones(const QString& cardNo, qint32 group, const std::array<quint8, 3>& zones) {
    Database::exec(
        QStringLiteral("update EmpMast set GroupNo = ?, TZ1 = ?, TZ2 = ?, TZ3 = ? where CardNo = ?"),
        {group, int(zones[0]), int(zones[1]), int(zones[2]), cardNo});
}
