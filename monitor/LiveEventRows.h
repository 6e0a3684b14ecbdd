#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The live event list: pages of 30,000 rows, at most seven, and the texts of one row.
namespace LiveEventRows {

constexpr int kPageRows = 30000;
constexpr int kPages = 7;
constexpr int kColumns = 10;
constexpr qint64 kCapacity = qint64(kPageRows) * kPages;

// "2024/03/05 09:07:45": year, then each part with at least two digits.
QString EventTimeText(const QDateTime& dateTime);

// Where event n goes, given the page that took the previous row.
struct Placement {
    bool listed = false; // false: the list is full; the event is counted and stored, not listed
    int page = 1;        // 1 to 7
    int row = 0;         // row on that page, from 0
    bool newPage = false;
};
Placement Place(qint64 n, int currentPage);

// Column texts of an FKAttend-family event row.
QStringList FkRow(qint64 n, qint32 enrollNo, qint32 verifyMode, qint32 inOut, const QDateTime& dateTime,
                  const QString& ip, qint32 port, qint32 devId, const QString& serialNo,
                  const QString& rootIP);
// Column texts of an FP_CLOCK-family event row (no root address).
QStringList FpRow(qint64 n, qint32 enrollNo, qint32 verifyMode, qint32 inOut, const QDateTime& dateTime,
                  const QString& ip, qint32 port, qint32 devId, qint32 serialNo);

} // namespace LiveEventRows
