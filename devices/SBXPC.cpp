/*
 * Implements the SBXPC family's own operations on top of TerminalControl, which holds the link and
 * the operations both families share. Connecting opens m_link by TCP or serial line; the other
 * operations either send one named request through call, or load a list onto the link and then
 * hand it out one record per call. Reading the operation log needs that order:
 * ReadOperationLogData streams the whole log onto the link, then each GetOperationLogData returns
 * the next record until the link reports its end code. Every operation returns true on success and
 * leaves its failure code on the link for GetLastError.
 */
#include "SBXPC.h"

#include "SerialPorts.h"

#include <QCborMap>

using namespace Protocol;

SBXPC::SBXPC() : TerminalControl(Family::SBXPC) {}

bool SBXPC::ConnectTcpip(int machineNumber, const QString& ipAddress, int port, int password) {
    // The connect wait is fixed at 5000 ms; connectTcp closes any earlier link first and refuses a
    // port outside 1 to 65535 with InvalidParam before any socket is made.
    return m_link.connectTcp(machineNumber, ipAddress, port, password, 5000);
}

bool SBXPC::ConnectSerial(int machineNumber, int comPort, int baudRate) {
    // A serial line carries no password of its own; the terminal checks the one of its site entry, 0.
    return m_link.connectSerial(machineNumber, SerialPorts::portName(comPort), baudRate, 0);
}

bool SBXPC::Disconnect() {
    // Closing cannot fail, so the result is always true.
    m_link.close();
    return true;
}

bool SBXPC::SetEnrollDataArray(int machineNumber, int enrollNumber, int backupNumber, int privilege,
                               std::span<const qint32> templateWords, int password) {
    QCborMap args = credentialArgs(enrollNumber, machineNumber, backupNumber);
    args.insert(QStringLiteral("p"), privilege);
    args.insert(QStringLiteral("pw"), password);
    // Backup numbers 10 to 49 send privilege and password only; any other backup number must bring
    // a template. For example, backup 0 with 400 words sends the first 355 and ignores the rest.
    if (backupNumber < 10 || backupNumber >= 50) {
        // A short buffer fails here, before anything is sent.
        if (templateWords.size() < size_t(kArrayTemplateWords))
            return fail(Fault::InvalidParam);
        args.insert(QStringLiteral("tpl"), packWords(templateWords.first(kArrayTemplateWords)));
    }
    return call(machineNumber, QStringLiteral("SetEnrollData"), args);
}

bool SBXPC::ReadOperationLogData(int machineNumber) {
    // A closed link fails at once with NoLink, without a request to the terminal.
    if (!m_link.isOpen())
        return fail(Fault::NoLink);
    return m_link.loadOpLog(machineNumber);
}

bool SBXPC::GetOperationLogData(int, int& tMachineNumber, int& sEnrollNumber, int& sMachineNumber,
                                int& gEnrollNumber, int& gMachineNumber, int& manipulation, int& backupNumber,
                                int& year, int& month, int& day, int& hour, int& minute, int& second) {
    // The machine number argument is ignored: records come from whatever log the last
    // ReadOperationLogData loaded. At the end, nextOpLog has already set the last code to that
    // stream's end code.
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
    // A record read counts as success, so GetLastError does not keep reporting an earlier fault.
    m_link.setSuccess();
    return true;
}

bool SBXPC::GetGeneralLogData(int, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                              int& verifyMode, int& year, int& month, int& day, int& hour, int& minute,
                              int& second) {
    // This family's record has no in/out mode and no door event.
    int inOutMode = 0, doorEvent = 0;
    // The base fills in/out mode and door event as well; they land in the locals above and are
    // dropped.
    return nextLogRecord(tMachineNumber, enrollNumber, eMachineNumber, verifyMode, inOutMode, doorEvent, year,
                         month, day, hour, minute, second);
}

bool SBXPC::EnableUser(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                       bool enable) {
    QCborMap args = credentialArgs(enrollNumber, eMachineNumber, backupNumber);
    args.insert(QStringLiteral("flag"), enable);
    return call(machineNumber, QStringLiteral("EnableUser"), args);
}

bool SBXPC::GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                          int& second, int& dayOfWeek) {
    int isoDay = 0;
    if (!readDeviceTime(machineNumber, year, month, day, hour, minute, second, isoDay))
        return false;
    // The base gives ISO numbering, 1 Monday to 7 Sunday; % 7 + 1 shifts it. Monday 1 becomes 2,
    // Saturday 6 becomes 7, Sunday 7 becomes 0 and then 1.
    dayOfWeek = isoDay % 7 + 1; // 1 Sunday .. 7 Saturday
    return true;
}

bool SBXPC::SetUserNameText(int machineNumber, int enrollNumber, const QString& name) {
    // A text is never "Empty": it always sets the name, even to nothing.
    return SetUserName(0, machineNumber, enrollNumber, 0, QVariant(name));
}

bool SBXPC::GetTimeZoneBlock(int machineNumber, int kind, std::span<qint32> block) {
    // The block must hold at least 2000 words; the reply must carry exactly 2000, or the call
    // fails with ReadFailed.
    return readWords(machineNumber, QStringLiteral("GetTimeZoneBlock"), kind, kTimeZoneWords, block);
}

bool SBXPC::SetTimeZoneBlock(int machineNumber, int kind, std::span<const qint32> block) {
    // Only the first 2000 words are sent; a longer buffer's tail is ignored.
    return writeWords(machineNumber, QStringLiteral("SetTimeZoneBlock"), kind, kTimeZoneWords, block);
}
