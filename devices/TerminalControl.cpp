/*
 * Implements the operations both terminal families answer alike, each as a named request carrying
 * a CBOR argument map through the TerminalLink member. call adds the machine number and forwards
 * to the link, which records the reply's code. Local checks (buffer sizes, template types,
 * unparsable replies) store a family fault code through fail instead. Bulk lists follow the link's
 * load-then-next order: a Read operation streams the list, then each Get call takes one entry. A
 * failed transport closes the link, and later operations then fail as NoLink.
 */
#include "TerminalControl.h"

#include <QDateTime>

using namespace Protocol;

namespace {
// The same pattern parses the terminal's clock reply and formats the host time that SetDeviceTime
// sends. It has one-second resolution and carries no time zone.
const QString kTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
}

TerminalControl::TerminalControl(Family family) : m_link(family) {}

bool TerminalControl::fail(Fault fault) {
    // m_link.code maps the fault to this family's own code number.
    m_link.setLastCode(m_link.code(fault));
    return false;
}

bool TerminalControl::call(int machineNumber, const QString& op, QCborMap args, QCborMap* body) {
    // The machine number is inserted last, so it replaces any machine key in args; exchange adds
    // the link's own machine number only when this key is absent.
    args.insert(Key::Machine, machineNumber);
    const TerminalLink::Reply reply = m_link.call(op, args);
    // The body is copied even when the reply fails, so callers can read what the terminal sent
    // with the refusal.
    if (body)
        *body = reply.body;
    return reply.ok;
}

QCborMap TerminalControl::credentialArgs(int enrollNumber, int eMachineNumber, int backupNumber) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("em"), eMachineNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    return args;
}

bool TerminalControl::readText(int machineNumber, const QString& op, QString& text) {
    QCborMap body;
    if (!call(machineNumber, op, {}, &body))
        return false;
    // A reply without a "text" field still counts as success and yields an empty string.
    text = body.value(QStringLiteral("text")).toString();
    return true;
}

bool TerminalControl::readDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour,
                                     int& minute, int& second, int& isoDayOfWeek) {
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetDeviceTime"), {}, &body))
        return false;
    // The request succeeded but an unparsable time fails with ReadFailed; the link stays open.
    const QDateTime t = QDateTime::fromString(body.value(QStringLiteral("t")).toString(), kTime);
    if (!t.isValid())
        return fail(Fault::ReadFailed);
    year = t.date().year();
    month = t.date().month();
    day = t.date().day();
    hour = t.time().hour();
    minute = t.time().minute();
    second = t.time().second();
    // ISO numbering, 1 Monday to 7 Sunday; each family converts it to its own numbering.
    isoDayOfWeek = t.date().dayOfWeek();
    return true;
}

bool TerminalControl::nextLogRecord(int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                                    int& verifyMode, int& inOutMode, int& doorEvent, int& year, int& month,
                                    int& day, int& hour, int& minute, int& second) {
    LogRecord r;
    if (!m_link.nextLog(r))
        return false;
    tMachineNumber = r.v[LogRecord::TMachine];
    enrollNumber = r.v[LogRecord::Enroll];
    eMachineNumber = r.v[LogRecord::EMachine];
    verifyMode = r.v[LogRecord::Verify];
    inOutMode = r.v[LogRecord::InOut];
    doorEvent = r.v[LogRecord::DoorEvent];
    year = r.v[LogRecord::Year];
    month = r.v[LogRecord::Month];
    day = r.v[LogRecord::Day];
    hour = r.v[LogRecord::Hour];
    minute = r.v[LogRecord::Minute];
    second = r.v[LogRecord::Second];
    // A record read resets the last code to success.
    m_link.setSuccess();
    return true;
}

bool TerminalControl::readWords(int machineNumber, const QString& op, int id, int count,
                                std::span<qint32> buffer) {
    // The buffer is checked before sending, so a short buffer costs no request.
    if (buffer.size() < size_t(count))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("n"), id);
    QCborMap body;
    if (!call(machineNumber, op, args, &body))
        return false;
    const QList<qint32> words = unpackWords(body.value(QStringLiteral("data")).toByteArray());
    // Too many or too few words both fail before the copy, leaving the buffer untouched; past
    // count, a longer buffer is never written.
    if (words.size() != count)
        return fail(Fault::ReadFailed);
    std::copy(words.cbegin(), words.cend(), buffer.begin());
    return true;
}

bool TerminalControl::writeWords(int machineNumber, const QString& op, int id, int count,
                                 std::span<const qint32> buffer) {
    if (buffer.size() < size_t(count))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("n"), id);
    // Only the first count words are sent.
    args.insert(QStringLiteral("data"), packWords(buffer.first(size_t(count))));
    return call(machineNumber, op, args);
}

bool TerminalControl::GetSerialNumber(int machineNumber, QString& serialNumber) {
    return readText(machineNumber, QStringLiteral("GetSerialNumber"), serialNumber);
}

bool TerminalControl::EnableDevice(int machineNumber, int flag) {
    QCborMap args;
    // Any nonzero flag is sent as true.
    args.insert(QStringLiteral("flag"), flag != 0);
    return call(machineNumber, QStringLiteral("EnableDevice"), args);
}

bool TerminalControl::GetLastError(int& code) {
    // Always true; the code is the link's last code, which a successful operation resets to
    // success.
    code = m_link.lastCode();
    return true;
}

bool TerminalControl::GetEnrollData(int machineNumber, int enrollNumber, int, int backupNumber,
                                    int& privilege, QVariant& templateData, int& password) {
    // A closed link fails at once with NoLink. The eMachineNumber argument is ignored: the link
    // looks the credential up by enrol and backup number.
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    const TerminalLink::Enrolment e = m_link.enrolment(machineNumber, enrollNumber, backupNumber);
    if (!e.ok)
        return false;
    privilege = e.privilege;
    password = e.password;
    // A credential without a template comes back as an invalid QVariant, the same empty template
    // that SetEnrollData takes as "send none".
    templateData = e.hasTemplate ? templateWordsToVariant(e.words) : QVariant();
    return true;
}

bool TerminalControl::SetEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                                    int privilege, const QVariant& templateData, int password) {
    QCborMap args = credentialArgs(enrollNumber, eMachineNumber, backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    args.insert(QStringLiteral("pw"), password);
    // An invalid QVariant sends no "tpl" key at all. A variant of any type that
    // templateWordsFromVariant refuses fails with InvalidParam, without a request.
    if (templateData.isValid()) {
        QList<qint32> words;
        if (!templateWordsFromVariant(templateData, words))
            return fail(Fault::InvalidParam);
        args.insert(QStringLiteral("tpl"), packWords(words));
    }
    return call(machineNumber, QStringLiteral("SetEnrollData"), args);
}

bool TerminalControl::DeleteEnrollData(int machineNumber, int enrollNumber, int eMachineNumber,
                                       int backupNumber) {
    return call(machineNumber, QStringLiteral("DeleteEnrollData"),
                credentialArgs(enrollNumber, eMachineNumber, backupNumber));
}

bool TerminalControl::SetPrivilege(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                                   int privilege) {
    QCborMap args = credentialArgs(enrollNumber, eMachineNumber, backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    return call(machineNumber, QStringLiteral("SetPrivilege"), args);
}

bool TerminalControl::ReadAllUserID(int machineNumber) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    // The machine number goes to the stream request; GetAllUserID later reads the loaded list.
    return m_link.loadUsers(machineNumber);
}

// The machine number is ignored; entries come from the list the last ReadAllUserID loaded.
bool TerminalControl::GetAllUserID(int, int& enrollNumber, int& eMachineNumber, int& backupNumber,
                                   int& privilege, int& enabled) {
    UserEntry u;
    if (!m_link.nextUser(u))
        return false;
    enrollNumber = u.enroll;
    eMachineNumber = u.emachine;
    backupNumber = u.backup;
    privilege = u.privilege;
    enabled = u.enabled;
    m_link.setSuccess();
    return true;
}

bool TerminalControl::ClearAllData(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearAllData"));
}

// kind and eMachineNumber are ignored. A valid variant sends its text; an invalid one sends null.
bool TerminalControl::SetUserName(int, int machineNumber, int enrollNumber, int, const QVariant& name) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("name"),
                name.isValid() ? QCborValue(name.toString()) : QCborValue(QCborValue::Null));
    return call(machineNumber, QStringLiteral("SetUserName"), args);
}

bool TerminalControl::ReadGeneralLogData(int machineNumber) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    return m_link.loadLog(machineNumber);
}

bool TerminalControl::ClearGeneralLogData(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearGeneralLogData"));
}

bool TerminalControl::SetDeviceTime(int machineNumber) {
    QCborMap args;
    // The host's local clock at the moment of the call, with seconds dropped below one-second
    // resolution.
    args.insert(QStringLiteral("t"), QDateTime::currentDateTime().toString(kTime));
    return call(machineNumber, QStringLiteral("SetDeviceTime"), args);
}
