#include "MachineKeys.h"

#include "Database.h"
#include "DeviceNumbers.h"
#include "EventWait.h"
#include "Messages.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlQuery>

namespace {

std::optional<Protocol::ProofKey> keyFromText(const QString& text) {
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    Protocol::ProofKey key;
    if (bytes.size() != qsizetype(key.bytes.size()))
        return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    return key;
}

QString keyText(const Protocol::ProofKey& key) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size())).toHex());
}

// On the program's thread: every row of that machine whose password is the one the key was made for.
void store(qint32 machine, const QByteArray& password, const QByteArray& madeFor,
           const Protocol::ProofKey& key) {
    if (!Database::isOpen())
        return;
    try {
        QList<qint64> rows;
        Database::Query q = Database::exec(
            QStringLiteral("select RowId, MachineNo, MachineType, password, ProofKeyFor from Machines"));
        while (q.next()) {
            const std::optional<qint32> number = WholeNumber(q.value(1).toString());
            if (number == machine && q.value(4).toString() != QLatin1String(madeFor) &&
                MachineKeys::passwordOf(FamilyOfMachineType(q.value(2).toString()), q.value(3).toString()) ==
                    password)
                rows.append(q.value(0).toLongLong());
        }
        for (qint64 row : std::as_const(rows))
            Database::exec(
                QStringLiteral("update Machines set ProofKey = ?, ProofKeyFor = ? where RowId = ?"),
                {keyText(key), QString::fromLatin1(madeFor), row});
    } catch (...) {
        // Not stored: the key is still kept in memory, and stored when it is made again after a start.
    }
}

} // namespace

namespace MachineKeys {

QByteArray passwordOf(DeviceFamily family, const QString& password) {
    const QString text = password.trimmed();
    if (family == DeviceFamily::HwDevComm)
        return text == QLatin1String("0") ? QByteArray() : text.toUtf8();
    return QByteArray::number(NumericValue(text).value_or(0));
}

void storeMadeKeys() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    Protocol::setProofKeyMade([](qint32 machine, const QByteArray& password, const QByteArray& madeFor,
                                 const Protocol::ProofKey& key) {
        // Made on a worker; written on the program's thread, through the program's connection.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [=] { EventWait::whenFree(app, [=] { store(machine, password, madeFor, key); }); },
                Qt::QueuedConnection);
    });
}

void takeStored(const QVariant& key, const QVariant& madeFor) {
    storeMadeKeys();
    const QByteArray id = madeFor.toString().toLatin1();
    if (id.isEmpty())
        return;
    if (const std::optional<Protocol::ProofKey> k = keyFromText(key.toString()))
        Protocol::keepProofKey(id, *k);
}

void prepare(bool pushingOnly) {
    storeMadeKeys();
    if (!Database::isOpen())
        return;
    try {
        Database::Query q = Database::exec(QStringLiteral(
            "select MachineNo, MachineType, password, ProofKey, ProofKeyFor from Machines order by RowId"));
        while (q.next()) {
            takeStored(q.value(3), q.value(4));
            // The number as the links take it, so "2.0" is machine 2 here too.
            const std::optional<qint32> number = WholeNumber(q.value(0).toString());
            const DeviceFamily family = FamilyOfMachineType(q.value(1).toString());
            const bool pushes = family == DeviceFamily::FKAttend || family == DeviceFamily::FP_CLOCK;
            if (number && family != DeviceFamily::None && (pushes || !pushingOnly))
                Protocol::requestProofKey(*number, passwordOf(family, q.value(2).toString()));
        }
    } catch (...) {
        // An unreadable register: each key is made when its machine is first used.
    }
}

} // namespace MachineKeys
