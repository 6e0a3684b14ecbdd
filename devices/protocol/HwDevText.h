#pragma once

#include "Messages.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <utility>

// The texts of the "Face-ID" terminals: the DeviceInfo descriptor, the commands and their replies.
// Every quoted value is written by quote() and read by readQuoted(), the one place where a double quote or
// a backslash inside a value is escaped, so no value can end a field or a command early.
namespace HwDevText {

struct DeviceInfo {
    QString devId, devType, commType, ip, password, port;
};

QString quote(const QString& value);
// Reads a quoted value starting at `pos` (the opening quote); moves `pos` past the closing quote.
bool readQuoted(QStringView text, qsizetype& pos, QString& value);

QString deviceInfo(const DeviceInfo& info);
bool parseDeviceInfo(QStringView text, DeviceInfo& info);

// A command proves the descriptor's password without sending it: OpHello {info} gets a fresh challenge,
// OpExecute {info, cmd, answer} answers it, and the descriptor travels with its password left empty.
inline constexpr QLatin1StringView OpHello{"HwDevHello"};
inline constexpr QLatin1StringView OpExecute{"HwDevExecute"};
// The reason of a reply to a command whose proof of the password did not hold.
inline constexpr QLatin1StringView InvalidPassword{"invalid password"};
QString withoutPassword(DeviceInfo info);
// The machine the descriptor names (its dev_id); 0 when that is no number.
qint32 machineOf(const DeviceInfo& info, bool* ok = nullptr);
// The proof of the command under that travelling descriptor, for that challenge, with the key of the
// machine and its password: a command cannot be swapped under an answer.
QByteArray commandAnswer(const QByteArray& challenge, const QString& info, const QString& command,
                         const Protocol::ProofKey& key);

inline constexpr QLatin1StringView GetDeviceInfo{"GetDeviceInfo()"};
QString nameTableEntry(qint32 enrollNumber, const QString& name);
QString setNameTable(const QString& entries);

struct Command {
    QString name; // "GetDeviceInfo" or "SetNameTable"
    QList<std::pair<qint32, QString>> names;
};
// Strict: only the two commands, exactly as written by the functions above.
bool parseCommand(QStringView text, Command& command);

// Replies: success names its values; a failure gives its reason after "reason=" up to the closing
// parenthesis.
QString successReply(const QList<std::pair<QString, QString>>& values = {});
QString failureReply(const QString& reason);

} // namespace HwDevText
