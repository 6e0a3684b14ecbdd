/*
 * Writes and reads the terminal texts: a DeviceInfo descriptor of six quoted fields in a fixed
 * order, the GetDeviceInfo and SetNameTable commands, and Return replies. The writers quote every
 * value with quote(). The parsers walk one position forward with expect() and readQuoted() and
 * fail at the first character that does not match, so a text parses only when it is exactly what
 * the writers produce. commandAnswer ties a command to a challenge and to a descriptor without its
 * password through Protocol::proofOf.
 */
#include "HwDevText.h"

#include <QCborMap>
#include <limits>

namespace HwDevText {

namespace {

// Field names in the order deviceInfo writes them and parseDeviceInfo demands them; index i pairs
// with the i-th member of both functions' value arrays.
constexpr QLatin1StringView kKeys[] = {QLatin1StringView("dev_id"),    QLatin1StringView("dev_type"),
                                       QLatin1StringView("comm_type"), QLatin1StringView("ip_address"),
                                       QLatin1StringView("password"),  QLatin1StringView("port_number")};

// Consumes the literal at pos only on an exact match; on a mismatch pos stays where it was. One
// overload takes UTF-16 literals, the other the Latin-1 kKeys.
bool expect(QStringView text, qsizetype& pos, QStringView literal) {
    if (text.mid(pos).startsWith(literal)) {
        pos += literal.size();
        return true;
    }
    return false;
}

bool expect(QStringView text, qsizetype& pos, QLatin1StringView literal) {
    if (text.mid(pos).startsWith(literal)) {
        pos += literal.size();
        return true;
    }
    return false;
}

} // namespace

// Only the double quote and the backslash get a backslash, so readQuoted undoes it exactly: a"b
// becomes "a\"b", quotes included.
QString quote(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// value is cleared first, so after a failure it holds only what was read so far. A backslash must
// be followed by a quote or a backslash. Any other escape, or text that ends before the closing
// quote, fails and leaves pos unmoved.
bool readQuoted(QStringView text, qsizetype& pos, QString& value) {
    value.clear();
    if (pos >= text.size() || text[pos] != QLatin1Char('"'))
        return false;
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return true;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= text.size() || (text[i + 1] != QLatin1Char('"') && text[i + 1] != QLatin1Char('\\')))
                return false;
            ++i;
        }
        value += text[i];
    }
    return false;
}

// Each field is a space, its name, " = " and the quoted value, such as ` dev_id = "7"`, and a
// closing parenthesis follows the sixth.
QString deviceInfo(const DeviceInfo& info) {
    const QString* values[] = {&info.devId, &info.devType,  &info.commType,
                               &info.ip,    &info.password, &info.port};
    QString out = QStringLiteral("DeviceInfo(");
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(' ') + kKeys[i] + QStringLiteral(" = ") + quote(*values[i]);
    out += QLatin1Char(')');
    return out;
}

bool parseDeviceInfo(QStringView text, DeviceInfo& info) {
    QString* values[] = {&info.devId, &info.devType, &info.commType, &info.ip, &info.password, &info.port};
    qsizetype pos = 0;
    if (!expect(text, pos, u"DeviceInfo("))
        return false;
    // Fields must come in kKeys order with exactly one space before each name; extra whitespace or
    // a reordered field fails the whole descriptor.
    for (int i = 0; i < 6; ++i) {
        if (!expect(text, pos, u" ") || !expect(text, pos, kKeys[i]) || !expect(text, pos, u" = ") ||
            !readQuoted(text, pos, *values[i]))
            return false;
    }
    // Any text after the closing parenthesis fails the descriptor.
    return expect(text, pos, u")") && pos == text.size();
}

// The descriptor arrives by value, so clearing the password leaves the caller's copy intact.
QString withoutPassword(DeviceInfo info) {
    info.password.clear();
    return deviceInfo(info);
}

// Surrounding whitespace is dropped before the number is read; toInt gives 0 and sets *ok false
// for anything that is not a whole number.
qint32 machineOf(const DeviceInfo& info, bool* ok) {
    return info.devId.trimmed().toInt(ok);
}

QByteArray commandAnswer(const QByteArray& challenge, const QString& info, const QString& command,
                         const Protocol::ProofKey& key) {
    // The proof covers the op, the challenge, the descriptor and the command together, so changing
    // any one of them spoils the answer.
    QCborMap message;
    message.insert(Protocol::Key::Op, OpExecute);
    message.insert(Protocol::Key::Challenge, challenge);
    message.insert(QLatin1StringView("info"), info);
    message.insert(QLatin1StringView("cmd"), command);
    return Protocol::proofOf(message, key);
}

QString nameTableEntry(qint32 enrollNumber, const QString& name) {
    return QString::number(enrollNumber) + QLatin1Char('=') + quote(name);
}

QString setNameTable(const QString& entries) {
    return QStringLiteral("SetNameTable(") + entries + QLatin1Char(')');
}

bool parseCommand(QStringView text, Command& command) {
    // Reset first, so a failed parse leaves an empty command.
    command = {};
    if (text == GetDeviceInfo) {
        command.name = QStringLiteral("GetDeviceInfo");
        return true;
    }
    qsizetype pos = 0;
    if (!expect(text, pos, u"SetNameTable("))
        return false;
    // Entries follow one another with no separator: the next number starts right after a quoted
    // name, as setNameTable writes nameTableEntry texts end to end.
    while (pos < text.size() && text[pos] != QLatin1Char(')')) {
        const qsizetype start = pos;
        if (text[pos] == QLatin1Char('-'))
            ++pos;
        // Only ASCII digits are taken, since QChar::isDigit alone would take digits of other
        // scripts too. A lone '-' or no digits gives text that toLongLong rejects.
        while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128)
            ++pos;
        bool ok = false;
        const qint64 number = text.mid(start, pos - start).toLongLong(&ok);
        // The number is read as 64 bits and then range-checked, so a value beyond qint32 fails
        // rather than wrapping.
        if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
            return false;
        QString name;
        if (!expect(text, pos, u"=") || !readQuoted(text, pos, name))
            return false;
        command.names.append({qint32(number), name});
    }
    if (!expect(text, pos, u")") || pos != text.size())
        return false;
    command.name = QStringLiteral("SetNameTable");
    return true;
}

QString successReply(const QList<std::pair<QString, QString>>& values) {
    QString out = QStringLiteral("Return(result=\"success\"");
    for (const auto& [key, value] : values)
        out += QLatin1Char(' ') + key + QLatin1Char('=') + quote(value);
    return out + QLatin1Char(')');
}

QString failureReply(const QString& reason) {
    // The reason runs up to the closing parenthesis, so it cannot hold one.
    QString text = reason;
    // Example: the reason "no (link)" becomes "no [link]".
    text.replace(QLatin1Char('('), QLatin1Char('[')).replace(QLatin1Char(')'), QLatin1Char(']'));
    return QStringLiteral("Return(result=\"fail\" reason=") + text + QLatin1Char(')');
}

} // namespace HwDevText
