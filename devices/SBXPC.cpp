#include "SBXPC.h"

#include "SerialPorts.h"

#include <QCborMap>
#include <QDateTime>

using namespace Protocol;

namespace {
const QString kTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
}

SBXPC::SBXPC() : m_link(Family::SBXPC) {}

bool SBXPC::fail(Fault fault) {
    m_link.setLastCode(m_link.code(fault));
    return false;
}

bool SBXPC::call(int machineNumber, const QString& op, QCborMap args, QCborMap* body) {
    args.insert(Key::Machine, machineNumber);
    const TerminalLink::Reply reply = m_link.call(op, args);
    if (body)
        *body = reply.body;
    return reply.ok;
}

bool SBXPC::ConnectTcpip(int machineNumber, const QString& ipAddress, int port, int password) {
    return m_link.connectTcp(machineNumber, ipAddress, port, password, 5000);
}

bool SBXPC::ConnectSerial(int machineNumber, int comPort, int baudRate) {
    // A serial line carries no password of its own; the terminal checks the one of its site entry, 0.
    return m_link.connectSerial(machineNumber, SerialPorts::portName(comPort), baudRate, 0);
}

bool SBXPC::Disconnect() {
    m_link.close();
    return true;
}

bool SBXPC::GetSerialNumber(int machineNumber, QString& serialNumber) {
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetSerialNumber"), {}, &body))
        return false;
    serialNumber = body.value(QStringLiteral("text")).toString();
    return true;
}

bool SBXPC::EnableDevice(int machineNumber, int flag) {
    QCborMap args;
    args.insert(QStringLiteral("flag"), flag != 0);
    return call(machineNumber, QStringLiteral("EnableDevice"), args);
}

bool SBXPC::GetLastError(int& code) {
    code = m_link.lastCode();
    return true;
}

bool SBXPC::GetEnrollData(int machineNumber, int enrollNumber, int, int backupNumber, int& privilege,
                          QVariant& templateData, int& password) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    const TerminalLink::Enrolment e = m_link.enrolment(machineNumber, enrollNumber, backupNumber);
    if (!e.ok)
        return false;
    privilege = e.privilege;
    password = e.password;
    templateData = e.hasTemplate ? templateWordsToVariant(e.words) : QVariant();
    return true;
}

bool SBXPC::SetEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                          int privilege, const QVariant& templateData, int password) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("em"), eMachineNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    args.insert(QStringLiteral("pw"), password);
    if (templateData.isValid()) {
        QList<qint32> words;
        if (!templateWordsFromVariant(templateData, words))
            return fail(Fault::InvalidParam);
        args.insert(QStringLiteral("tpl"), packWords(words));
    }
    return call(machineNumber, QStringLiteral("SetEnrollData"), args);
}

bool SBXPC::SetEnrollDataArray(int machineNumber, int enrollNumber, int backupNumber, int privilege,
                               std::span<const qint32> templateWords, int password) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("em"), machineNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    args.insert(QStringLiteral("pw"), password);
    if (backupNumber < 10 || backupNumber >= 50) {
        if (templateWords.size() < size_t(kArrayTemplateWords))
            return fail(Fault::InvalidParam);
        args.insert(QStringLiteral("tpl"), packWords(templateWords.first(kArrayTemplateWords)));
    }
    return call(machineNumber, QStringLiteral("SetEnrollData"), args);
}

bool SBXPC::DeleteEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("em"), eMachineNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    return call(machineNumber, QStringLiteral("DeleteEnrollData"), args);
}

bool SBXPC::ReadOperationLogData(int machineNumber) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    return m_link.loadOpLog(machineNumber);
}

bool SBXPC::GetOperationLogData(int, int& tMachineNumber, int& sEnrollNumber, int& sMachineNumber,
                                int& gEnrollNumber, int& gMachineNumber, int& manipulation, int& backupNumber,
                                int& year, int& month, int& day, int& hour, int& minute, int& second) {
    OpLogRecord r;
    if (!m_link.nextOpLog(r))
        return false;
    tMachineNumber = r.v[OpLogRecord::TMachine];
    sEnrollNumber = r.v[OpLogRecord::SEnroll];
    sMachineNumber = r.v[OpLogRecord::SMachine];
    gEnrollNumber = r.v[OpLogRecord::GEnroll];
    gMachineNumber = r.v[OpLogRecord::GMachine];
    manipulation = r.v[OpLogRecord::Kind];
    backupNumber = r.v[OpLogRecord::Backup];
    year = r.v[OpLogRecord::Year];
    month = r.v[OpLogRecord::Month];
    day = r.v[OpLogRecord::Day];
    hour = r.v[OpLogRecord::Hour];
    minute = r.v[OpLogRecord::Minute];
    second = r.v[OpLogRecord::Second];
    m_link.setSuccess();
    return true;
}

bool SBXPC::ReadGeneralLogData(int machineNumber) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    return m_link.loadLog(machineNumber);
}

bool SBXPC::GetGeneralLogData(int, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                              int& verifyMode, int& year, int& month, int& day, int& hour, int& minute,
                              int& second) {
    LogRecord r;
    if (!m_link.nextLog(r))
        return false;
    tMachineNumber = r.v[LogRecord::TMachine];
    enrollNumber = r.v[LogRecord::Enroll];
    eMachineNumber = r.v[LogRecord::EMachine];
    verifyMode = r.v[LogRecord::Verify];
    year = r.v[LogRecord::Year];
    month = r.v[LogRecord::Month];
    day = r.v[LogRecord::Day];
    hour = r.v[LogRecord::Hour];
    minute = r.v[LogRecord::Minute];
    second = r.v[LogRecord::Second];
    m_link.setSuccess();
    return true;
}

bool SBXPC::ClearGeneralLogData(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearGeneralLogData"));
}

bool SBXPC::EnableUser(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                       bool enable) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("em"), eMachineNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    args.insert(QStringLiteral("flag"), enable);
    return call(machineNumber, QStringLiteral("EnableUser"), args);
}

bool SBXPC::GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                          int& second, int& dayOfWeek) {
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetDeviceTime"), {}, &body))
        return false;
    const QDateTime t = QDateTime::fromString(body.value(QStringLiteral("t")).toString(), kTime);
    if (!t.isValid())
        return fail(Fault::ReadFailed);
    year = t.date().year();
    month = t.date().month();
    day = t.date().day();
    hour = t.time().hour();
    minute = t.time().minute();
    second = t.time().second();
    dayOfWeek = t.date().dayOfWeek() % 7 + 1; // 1 Sunday .. 7 Saturday
    return true;
}

bool SBXPC::SetDeviceTime(int machineNumber) {
    QCborMap args;
    args.insert(QStringLiteral("t"), QDateTime::currentDateTime().toString(kTime));
    return call(machineNumber, QStringLiteral("SetDeviceTime"), args);
}

bool SBXPC::SetPrivilege(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                         int privilege) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("em"), eMachineNumber);
    args.insert(QStringLiteral("b"), backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    return call(machineNumber, QStringLiteral("SetPrivilege"), args);
}

bool SBXPC::ReadAllUserID(int machineNumber) {
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    return m_link.loadUsers(machineNumber);
}

bool SBXPC::GetAllUserID(int, int& enrollNumber, int& eMachineNumber, int& backupNumber, int& privilege,
                         int& enabled) {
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

bool SBXPC::ClearAllData(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearAllData"));
}

bool SBXPC::SetUserName(int, int machineNumber, int enrollNumber, int, const QVariant& name) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("name"),
                name.isValid() ? QCborValue(name.toString()) : QCborValue(QCborValue::Null));
    return call(machineNumber, QStringLiteral("SetUserName"), args);
}

bool SBXPC::SetUserNameText(int machineNumber, int enrollNumber, const QString& name) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    args.insert(QStringLiteral("name"), name);
    return call(machineNumber, QStringLiteral("SetUserName"), args);
}

bool SBXPC::GetTimeZoneBlock(int machineNumber, int kind, std::span<qint32> block) {
    if (block.size() < size_t(kTimeZoneWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("n"), kind);
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetTimeZoneBlock"), args, &body))
        return false;
    const QList<qint32> words = unpackWords(body.value(QStringLiteral("data")).toByteArray());
    if (words.size() != kTimeZoneWords)
        return fail(Fault::ReadFailed);
    std::copy(words.cbegin(), words.cend(), block.begin());
    return true;
}

bool SBXPC::SetTimeZoneBlock(int machineNumber, int kind, std::span<const qint32> block) {
    if (block.size() < size_t(kTimeZoneWords))
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("n"), kind);
    args.insert(QStringLiteral("data"), packWords(block.first(kTimeZoneWords)));
    return call(machineNumber, QStringLiteral("SetTimeZoneBlock"), args);
}
