/*
 * Implements each FKAttend operation as a named request on a TerminalLink: arguments go into a
 * CBOR map, m_link.call sends it, and result() turns the reply into 1 or the code the reply
 * carries. Checks made here before any request fail through fail(), which turns a Fault into this
 * family's code and stores it as the last code that GetLastError reports. Logs and user lists are
 * read in two steps. ReadGeneralLogData or ReadAllUserID first loads them into the link, then
 * GetGeneralLogData, GetGeneralLogRecord or GetAllUserID takes one entry per call until the link
 * has none left. Word buffers travel as bytes: packWords on the way out, unpackWords on the way
 * back.
 */
#include "FKAttend.h"

#include <QCborMap>

using namespace Protocol;

namespace {
// The value every operation returns on success, and what result() gives for a reply that is ok.
constexpr int kSuccess = 1;
// The one text form of a time in both directions, seconds included and with no zone, so the
// QDateTime parsed from it is local time.
const QString kTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Packs at most `words` words and never more than the buffer holds: with words 29 and a 40-word
// buffer, only the first 29 are sent.
QByteArray bufferBytes(std::span<const qint32> buffer, int words) {
    return packWords(buffer.first(size_t(qMin<qsizetype>(words, qsizetype(buffer.size())))));
}

// Copies only as many words as both the buffer and the reply hold. Extra words in the reply are
// dropped, and buffer slots past a short reply keep their old contents: 20 words into a 29-word
// buffer leave the last 9 unchanged.
void fillBuffer(std::span<qint32> buffer, const QByteArray& bytes) {
    const QList<qint32> words = unpackWords(bytes);
    for (size_t i = 0; i < buffer.size() && i < size_t(words.size()); ++i)
        buffer[i] = words[qsizetype(i)];
}
} // namespace

// The link is built for the FKAttend family, so m_link.code maps faults to this family's result
// codes.
FKAttend::FKAttend() : m_link(Family::FKAttend) {}

int FKAttend::result(const TerminalLink::Reply& reply) {
    return reply.ok ? kSuccess : reply.code;
}

// Storing the code keeps GetLastError in step with a call that failed here, before any request was
// sent.
int FKAttend::fail(Fault fault) {
    const int code = m_link.code(fault);
    m_link.setLastCode(code);
    return code;
}

// Both rules must hold. upperBound must reach the last needed index, and the buffer must have a
// slot at upperBound. With needed 29: upperBound 28 and 29 slots pass; upperBound 27 fails, and so
// do 28 slots with upperBound 28.
bool FKAttend::bufferFits(std::span<const qint32> buffer, int upperBound, int needed) const {
    return upperBound + 1 >= needed && qsizetype(buffer.size()) >= upperBound + 1;
}

// The protocol argument is ignored. A timeout of zero or less falls back to 5000 ms, and a failed
// connect returns the link's own last code.
int FKAttend::ConnectNet(int machineNumber, const QString& ipAddress, int port, int timeoutMs, int,
                         int password) {
    if (!m_link.connectTcp(machineNumber, ipAddress, port, password, timeoutMs > 0 ? timeoutMs : 5000))
        return m_link.lastCode();
    return kSuccess;
}

int FKAttend::Disconnect() {
    m_link.close();
    return kSuccess;
}

int FKAttend::GetLastError(int& code) {
    code = m_link.lastCode();
    return kSuccess;
}

// Any non-zero flag is sent as true.
int FKAttend::EnableDevice(int flag) {
    QCborMap args;
    args.insert(QStringLiteral("flag"), flag != 0);
    return result(m_link.call(QStringLiteral("EnableDevice"), args));
}

// dateTime is only written on success. A reply whose text does not parse in kTime form counts as
// ReadFailed.
int FKAttend::GetDeviceTime(QDateTime& dateTime) {
    const auto reply = m_link.call(QStringLiteral("GetDeviceTime"));
    if (!reply.ok)
        return reply.code;
    const QDateTime t = QDateTime::fromString(reply.body.value(QStringLiteral("t")).toString(), kTime);
    if (!t.isValid())
        return fail(Fault::ReadFailed);
    dateTime = t;
    return kSuccess;
}

int FKAttend::SetDeviceTime(int year, int month, int day, int hour, int minute, int second, int weekday) {
    // An impossible date or time makes t invalid. QDate::dayOfWeek counts Monday 1 to Sunday 7, so
    // % 7 + 1 turns Sunday 7 into 1, Monday 1 into 2 and Saturday 6 into 7.
    const QDateTime t(QDate(year, month, day), QTime(hour, minute, second));
    // A weekday (Sunday 1 .. Saturday 7) that is not the date's says the caller's clock values are mixed up.
    if (!t.isValid() || weekday != t.date().dayOfWeek() % 7 + 1)
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("t"), t.toString(kTime));
    return result(m_link.call(QStringLiteral("SetDeviceTime"), args));
}

// Kind 1 is the only one served, answered with the terminal's serial number. text is left as it
// was when the request fails.
int FKAttend::GetProductData(int kind, QString& text) {
    if (kind != 1)
        return fail(Fault::NotSupported);
    const auto reply = m_link.call(QStringLiteral("GetSerialNumber"));
    if (reply.ok)
        text = reply.body.value(QStringLiteral("text")).toString();
    return result(reply);
}

int FKAttend::ReadGeneralLogData(int) {
    // The argument is the log kind (0, the punch log); the link knows its machine.
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    // Only loads the log into the link; the records are then taken one by one with
    // GetGeneralLogData or GetGeneralLogRecord.
    return m_link.loadLog(m_link.machine()) ? kSuccess : m_link.lastCode();
}

// Each call takes the next loaded record. When none is left, nextLog fails and the link's last
// code is returned with the outputs untouched.
int FKAttend::GetGeneralLogData(int& enrollNumber, int& verifyMode, int& inOutMode, QDateTime& dateTime) {
    LogRecord r;
    if (!m_link.nextLog(r))
        return m_link.lastCode();
    enrollNumber = r.v[LogRecord::Enroll];
    verifyMode = r.v[LogRecord::Verify];
    inOutMode = r.v[LogRecord::InOut];
    // A field out of range makes the QDate invalid, and the returned dateTime is then invalid too.
    dateTime = QDateTime(QDate(r.v[LogRecord::Year], r.v[LogRecord::Month], r.v[LogRecord::Day]),
                         QTime(r.v[LogRecord::Hour], r.v[LogRecord::Minute], r.v[LogRecord::Second]));
    // After a record is taken, the last code reads as success again.
    m_link.setSuccess();
    return kSuccess;
}

int FKAttend::GetGeneralLogRecord(LogRecord& record) {
    if (!m_link.nextLog(record))
        return m_link.lastCode();
    m_link.setSuccess();
    return kSuccess;
}

int FKAttend::ClearGeneralLogData() {
    return result(m_link.call(QStringLiteral("ClearGeneralLogData")));
}

// The caller's buffer must have at least 18 words, and only the first 18 are filled. bellCount and
// the words change only when the reply is ok.
int FKAttend::GetBellTime(int& bellCount, std::span<qint32> bellWords) {
    if (bellWords.size() < 18)
        return fail(Fault::InvalidParam);
    const auto reply = m_link.call(QStringLiteral("GetBellTime"));
    if (!reply.ok)
        return reply.code;
    bellCount = int(reply.body.value(QStringLiteral("count")).toInteger());
    fillBuffer(bellWords.first(18), reply.body.value(QStringLiteral("bells")).toByteArray());
    return kSuccess;
}

// Only the first 18 words are sent, however long the buffer is.
int FKAttend::SetBellTime(int bellCount, std::span<const qint32> bellWords) {
    if (bellWords.size() < 18)
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("count"), bellCount);
    args.insert(QStringLiteral("bells"), packWords(bellWords.first(18)));
    return result(m_link.call(QStringLiteral("SetBellTime"), args));
}

int FKAttend::GetEnrollData(int enrollNumber, int backupNumber, int& privilege,
                            std::span<qint32> templateWords, int& password) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    // The 460-word size check applies only to backup numbers below 10, negative ones included.
    if (backupNumber < 10 && templateWords.size() < size_t(kTemplateWords))
        return fail(Fault::InvalidParam);
    const TerminalLink::Enrolment e = m_link.enrolment(m_link.machine(), enrollNumber, backupNumber);
    if (!e.ok)
        return e.code;
    privilege = e.privilege;
    password = e.password;
    // Only when the enrolment has a template are 460 words written. Words the reply lacks become
    // 0, and any beyond 460 are dropped.
    if (e.hasTemplate) {
        for (size_t i = 0; i < size_t(kTemplateWords); ++i)
            templateWords[i] = i < size_t(e.words.size()) ? e.words[qsizetype(i)] : 0;
    }
    return kSuccess;
}

int FKAttend::SetEnrollData(int enrollNumber, int backupNumber, int privilege,
                            std::span<const qint32> templateWords, int password) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    args.insert(QStringLiteral("pw"), password);
    // A template is sent only for backups 0 to 9, and then the buffer must hold 460 words. Any
    // other backup sends privilege and password alone.
    if (backupNumber >= 0 && backupNumber < 10) {
        if (templateWords.size() < size_t(kTemplateWords))
            return fail(Fault::InvalidParam);
        args.insert(QStringLiteral("tpl"), packWords(templateWords.first(kTemplateWords)));
    }
    return result(m_link.call(QStringLiteral("SetEnrollData"), args));
}

int FKAttend::CommitEnrollData() {
    // Writes take effect at once on the terminal; the call only proves the link.
    return m_link.isOpen() ? kSuccess : fail(Fault::NoLink);
}

int FKAttend::DeleteEnrollData(int enrollNumber, int backupNumber) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    return result(m_link.call(QStringLiteral("DeleteEnrollData"), args));
}

int FKAttend::SetPrivilege(int enrollNumber, int backupNumber, int privilege) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    return result(m_link.call(QStringLiteral("SetPrivilege"), args));
}

int FKAttend::ReadAllUserID() {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    // Loads the user list into the link; GetAllUserID then gives one entry per call until the list
    // runs out.
    return m_link.loadUsers(m_link.machine()) ? kSuccess : m_link.lastCode();
}

int FKAttend::GetAllUserID(int& enrollNumber, int& backupNumber, int& privilege, int& enabled) {
    UserEntry u;
    if (!m_link.nextUser(u))
        return m_link.lastCode();
    enrollNumber = u.enroll;
    backupNumber = u.backup;
    privilege = u.privilege;
    enabled = u.enabled;
    m_link.setSuccess();
    return kSuccess;
}

int FKAttend::ClearAllData() {
    return result(m_link.call(QStringLiteral("ClearAllData")));
}

int FKAttend::SetUserName(int enrollNumber, const QString& name) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("name"), name);
    return result(m_link.call(QStringLiteral("SetUserName"), args));
}

// The reply's words go only into the first 29 slots, even when upperBound allows more. Nothing is
// written unless the reply is ok.
int FKAttend::GetPassTime(int zone, std::span<qint32> buffer, int upperBound) {
    if (!bufferFits(buffer, upperBound, kPassTimeWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("n"), zone);
    const auto reply = m_link.call(QStringLiteral("GetPassTime"), args);
    if (reply.ok)
        fillBuffer(buffer.first(kPassTimeWords), reply.body.value(QStringLiteral("data")).toByteArray());
    return result(reply);
}

int FKAttend::SetPassTime(int zone, std::span<const qint32> buffer, int upperBound) {
    if (!bufferFits(buffer, upperBound, kPassTimeWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("n"), zone);
    // Exactly 29 words are sent, even when upperBound is larger than 28.
    args.insert(QStringLiteral("data"), bufferBytes(buffer, kPassTimeWords));
    return result(m_link.call(QStringLiteral("SetPassTime"), args));
}

// group and the buffer are only written when the reply is ok.
int FKAttend::GetUserPassTime(int enrollNumber, int& group, std::span<qint32> buffer, int upperBound) {
    if (!bufferFits(buffer, upperBound, kPassTimeWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    const auto reply = m_link.call(QStringLiteral("GetUserPassTime"), args);
    if (reply.ok) {
        group = int(reply.body.value(QStringLiteral("group")).toInteger());
        fillBuffer(buffer.first(kPassTimeWords), reply.body.value(QStringLiteral("data")).toByteArray());
    }
    return result(reply);
}

int FKAttend::SetUserPassTime(int enrollNumber, int group, std::span<const qint32> buffer, int upperBound) {
    if (!bufferFits(buffer, upperBound, kPassTimeWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("group"), group);
    args.insert(QStringLiteral("data"), bufferBytes(buffer, kPassTimeWords));
    return result(m_link.call(QStringLiteral("SetUserPassTime"), args));
}

int FKAttend::GetGroupPassTime(int group, std::span<qint32> buffer, int upperBound) {
    if (!bufferFits(buffer, upperBound, kPassTimeWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("group"), group);
    const auto reply = m_link.call(QStringLiteral("GetGroupPassTime"), args);
    if (reply.ok)
        fillBuffer(buffer.first(kPassTimeWords), reply.body.value(QStringLiteral("data")).toByteArray());
    return result(reply);
}

int FKAttend::SetGroupPassTime(int group, std::span<const qint32> buffer, int upperBound) {
    if (!bufferFits(buffer, upperBound, kPassTimeWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("group"), group);
    args.insert(QStringLiteral("data"), bufferBytes(buffer, kPassTimeWords));
    return result(m_link.call(QStringLiteral("SetGroupPassTime"), args));
}
