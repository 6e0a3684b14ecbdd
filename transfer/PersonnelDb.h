#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace Pelloria {

// One credential of a user in tblEnroll: a finger template, a password or a card.
struct EnrollRow {
    qint64 rowId = 0; // the key that grows with insertion: the table's order
    qint32 eMachineNumber = 0;
    qint32 enrollNumber = 0;
    qint32 fingerNumber = 0; // 0-9 finger, 10 password, 11 card
    qint32 privilege = 0;
    QVariant password; // null when not set
    QByteArray fpData; // empty when not set
};

// Pelloria's personnel database: datEnrollDat.db (SQLite) in Pelloria's folder, on a connection of its own.
// Made with its table when missing. Every statement binds its values.
namespace PersonnelDb {

QString connectionName();
QString filePath();

// Opens (and makes) the database; false with the reason in `error`.
bool open(QString* error = nullptr);
void close();

bool rows(QList<EnrollRow>& out, QString* error = nullptr);
bool insert(const EnrollRow& row, QString* error = nullptr);
bool removeRow(qint64 rowId, QString* error = nullptr);
bool removeAll(QString* error = nullptr);

// Replaces the whole table with `rows` in one transaction: the old rows stay when it fails.
bool replaceAll(const QList<EnrollRow>& rows, QString* error = nullptr);

} // namespace PersonnelDb

} // namespace Pelloria
