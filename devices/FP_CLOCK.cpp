/*
 * Drives an FP_CLOCK-family terminal through TerminalControl's helpers (call, readText, readWords,
 * writeWords and fail), which report failure as false. The kind of link is set by whichever setter
 * ran last, and OpenCommPort connects that way: network, USB, COM port, or a session the machine
 * dials in on the program's host port. Several public calls are narrower forms of a fuller one.
 * GetNextLogRecord and GetUsbLogData go through GetGeneralLogData, GetUserCtrl goes through
 * GetUserCtrlEx, and the three user-control writers share setUserCtrl. A USB log file is loaded
 * into the link as a local log and then read with the same log calls as a download.
 */
#include "FP_CLOCK.h"

#include "SerialPorts.h"
#include "protocol/UsbLogFile.h"

#include <QCborArray>
#include <QCborMap>
#include <QTcpSocket>

using namespace Protocol;

namespace {
// The wait for a network connect, 5 seconds.
constexpr int kNetworkTimeoutMs = 5000;
}

FP_CLOCK::FP_CLOCK() : TerminalControl(Family::FP_CLOCK) {}

// Turning USB mode off does not change the link kind; only the next setter does.
void FP_CLOCK::setUsbMode(bool on) {
    m_usbMode = on;
    if (on)
        m_kind = LinkKind::Usb;
}

void FP_CLOCK::setCommPort(int port) {
    m_commPort = port;
    // Port 0 means the USB link only while USB mode is on; any other port, or port 0 without USB
    // mode, is a COM port. For example, setUsbMode(true) then setCommPort(3) gives a COM link.
    m_kind = port == 0 && m_usbMode ? LinkKind::Usb : LinkKind::Com;
}

// Only stores the settings; nothing is connected until OpenCommPort.
bool FP_CLOCK::SetIPAddress(const QString& ipAddress, int port, int password) {
    m_address = ipAddress;
    m_port = port;
    m_password = password;
    m_kind = LinkKind::Network;
    return true;
}

// The timeout is in seconds and is used when OpenCommPort waits for the machine's session.
bool FP_CLOCK::SetP2SMode(int hostPort, int timeoutSeconds, const QString& hostAddress) {
    m_p2sHostPort = hostPort;
    m_p2sHostAddress = hostAddress;
    m_p2sTimeout = timeoutSeconds;
    m_kind = LinkKind::P2S;
    return true;
}

bool FP_CLOCK::OpenCommPort(int machineNumber) {
    switch (m_kind) {
    case LinkKind::Network:
        return m_link.connectTcp(machineNumber, m_address, m_port, m_password, kNetworkTimeoutMs);
    case LinkKind::Usb:
        return m_link.connectSerial(machineNumber, SerialPorts::portName(0), m_baudRate, m_password);
    case LinkKind::Com:
        return m_link.connectSerial(machineNumber, SerialPorts::portName(m_commPort), m_baudRate, m_password);
    case LinkKind::P2S: {
        // The machine dials in to the program's host port; the port stays open while the link is.
        m_link.close();
        m_p2sHost = HostPort::acquire(m_p2sHostPort, m_p2sHostAddress);
        // The wait lasts at least one second: a timeout of 0 or less waits 1000 ms, and 30 waits
        // 30000 ms.
        std::unique_ptr<QTcpSocket> session =
            m_p2sHost ? m_p2sHost->takeP2SSession(machineNumber, qMax(1, m_p2sTimeout) * 1000) : nullptr;
        if (!session) {
            // With no session, this object lets go of the host port rather than keep it for a link
            // that does not exist.
            m_p2sHost.reset();
            return fail(Fault::NoLink);
        }
        // The session's ownership moves into the link.
        return m_link.connectDevice(machineNumber, std::move(session), m_password);
    }
    }
    // Reached only by a kind outside the four cases.
    return fail(Fault::NoLink);
}

bool FP_CLOCK::CloseCommPort() {
    m_link.close();
    // Releasing the host port along with the link ends a P2S open; the call reports true in every
    // case.
    m_p2sHost.reset();
    return true;
}

bool FP_CLOCK::GetProductCode(int machineNumber, QString& productCode) {
    return readText(machineNumber, QStringLiteral("GetProductCode"), productCode);
}

bool FP_CLOCK::ClearEnrollData(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearEnrollData"));
}

bool FP_CLOCK::ClearManagers(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearManagers"));
}

// The machine number is ignored; the record comes from whatever log the link holds, either a
// download or a loaded USB file.
bool FP_CLOCK::GetGeneralLogData(int, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                                 int& verifyMode, int& inOutMode, int& doorEvent, int& year, int& month,
                                 int& day, int& hour, int& minute, int& second) {
    return nextLogRecord(tMachineNumber, enrollNumber, eMachineNumber, verifyMode, inOutMode, doorEvent, year,
                         month, day, hour, minute, second);
}

bool FP_CLOCK::GetNextLogRecord(int machineNumber, int& tMachineNumber, int& enrollNumber,
                                int& eMachineNumber, int& verifyMode, int& year, int& month, int& day,
                                int& hour, int& minute) {
    // The same record without in/out mode, door event and second.
    int inOutMode = 0, doorEvent = 0, second = 0;
    return GetGeneralLogData(machineNumber, tMachineNumber, enrollNumber, eMachineNumber, verifyMode,
                             inOutMode, doorEvent, year, month, day, hour, minute, second);
}

bool FP_CLOCK::ReadUsbLogFile(const QString& fileName) {
    QList<LogRecord> records;
    // A file that cannot be read still replaces the link's log with an empty one, so the next log
    // read ends at once with the end-of-data code.
    if (!UsbLogFile::read(fileName, records, nullptr, &m_usbDamage)) {
        m_link.setLocalLog({}, m_link.code(Fault::EndOfData));
        return fail(Fault::InvalidParam);
    }
    // The records replace any log the link held; when they run out, reads give the end-of-data
    // code.
    m_link.setLocalLog(std::move(records), m_link.code(Fault::EndOfData));
    m_link.setSuccess();
    return true;
}

// Reads the local log loaded by ReadUsbLogFile through the same path as a download.
bool FP_CLOCK::GetUsbLogData(int machineNumber, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                             int& verifyMode, int& inOutMode, int& doorEvent, int& year, int& month, int& day,
                             int& hour, int& minute, int& second) {
    return GetGeneralLogData(machineNumber, tMachineNumber, enrollNumber, eMachineNumber, verifyMode,
                             inOutMode, doorEvent, year, month, day, hour, minute, second);
}

bool FP_CLOCK::GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                             int& dayOfWeek) {
    // This family's clock reading has no second.
    int second = 0, isoDay = 0;
    // dayOfWeek is only written when the read succeeds.
    if (!readDeviceTime(machineNumber, year, month, day, hour, minute, second, isoDay))
        return false;
    // For example, 7 becomes 0 and 3 stays 3.
    dayOfWeek = isoDay % 7; // 0 Sunday .. 6 Saturday
    return true;
}

bool FP_CLOCK::SendDoorCommand(int machineNumber, int command) {
    QCborMap args;
    args.insert(QStringLiteral("cmd"), command);
    // Only a successful command 5 closes the link; a failed one leaves it open.
    const bool ok = call(machineNumber, QStringLiteral("SendDoorCommand"), args);
    if (ok && command == 5)
        m_link.close(); // the machine restarts and drops the link
    return ok;
}

bool FP_CLOCK::OpenDoor(int machineNumber, int gate) {
    QCborMap args;
    args.insert(QStringLiteral("gate"), gate);
    return call(machineNumber, QStringLiteral("OpenDoor"), args);
}

// The buffer needs at least 6 words. The reply must carry exactly 6, or the call fails as
// ReadFailed with bellCount and the buffer unchanged.
bool FP_CLOCK::GetBellTime(int machineNumber, int& bellCount, std::span<qint32> bellWords) {
    if (bellWords.size() < 6)
        return fail(Fault::InvalidParam);
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetBellTime"), {}, &body))
        return false;
    const QList<qint32> words = unpackWords(body.value(QStringLiteral("bells")).toByteArray());
    if (words.size() != 6)
        return fail(Fault::ReadFailed);
    bellCount = int(body.value(QStringLiteral("count")).toInteger());
    std::copy(words.cbegin(), words.cend(), bellWords.begin());
    return true;
}

bool FP_CLOCK::SetBellTime(int machineNumber, int bellCount, std::span<const qint32> bellWords) {
    if (bellWords.size() < 6)
        return fail(Fault::InvalidParam);
    QCborMap args;
    args.insert(QStringLiteral("count"), bellCount);
    // Only the first 6 words are sent.
    args.insert(QStringLiteral("bells"), packWords(bellWords.first(6)));
    return call(machineNumber, QStringLiteral("SetBellTime"), args);
}

bool FP_CLOCK::GetUserCtrl(int machineNumber, int enrollNumber, int& weekPassId, int& group, int& startYear,
                           int& startMonth, int& startDay, int& endYear, int& endMonth, int& endDay) {
    // A one-door record reads the week pass of the first door.
    int weekPassDoor2 = 0, weekPassDoor3 = 0, weekPassDoor4 = 0;
    // The week passes of doors 2 to 4 are read and then dropped.
    return GetUserCtrlEx(machineNumber, enrollNumber, weekPassId, weekPassDoor2, weekPassDoor3, weekPassDoor4,
                         group, startYear, startMonth, startDay, endYear, endMonth, endDay);
}

bool FP_CLOCK::GetUserCtrlEx(int machineNumber, int enrollNumber, int& weekPassDoor1, int& weekPassDoor2,
                             int& weekPassDoor3, int& weekPassDoor4, int& group, int& startYear,
                             int& startMonth, int& startDay, int& endYear, int& endMonth, int& endDay) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetUserCtrl"), args, &body))
        return false;
    const QCborArray wp = body.value(QStringLiteral("wp")).toArray();
    const QCborArray d = body.value(QStringLiteral("dates")).toArray();
    // A reply without 4 week passes and 6 date values fails as ReadFailed, before any output is
    // written.
    if (wp.size() != 4 || d.size() != 6)
        return fail(Fault::ReadFailed);
    weekPassDoor1 = int(wp.at(0).toInteger());
    weekPassDoor2 = int(wp.at(1).toInteger());
    weekPassDoor3 = int(wp.at(2).toInteger());
    weekPassDoor4 = int(wp.at(3).toInteger());
    group = int(body.value(QStringLiteral("group")).toInteger());
    // The six date values come in the order start year, month, day, then end year, month, day.
    startYear = int(d.at(0).toInteger());
    startMonth = int(d.at(1).toInteger());
    startDay = int(d.at(2).toInteger());
    endYear = int(d.at(3).toInteger());
    endMonth = int(d.at(4).toInteger());
    endDay = int(d.at(5).toInteger());
    return true;
}

// The lists are sent as given, with no length check here; every caller in this file passes 4 week
// passes and 6 date values.
bool FP_CLOCK::setUserCtrl(int machineNumber, int enrollNumber, const QList<int>& weekPass, int group,
                           const QList<int>& dates) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    QCborArray wp;
    for (int w : weekPass)
        wp.append(w);
    QCborArray d;
    for (int v : dates)
        d.append(v);
    args.insert(QStringLiteral("wp"), wp);
    args.insert(QStringLiteral("group"), group);
    args.insert(QStringLiteral("dates"), d);
    return call(machineNumber, QStringLiteral("SetUserCtrl"), args);
}

bool FP_CLOCK::SetUserCtrl(int machineNumber, int enrollNumber, int weekPassId, int group, int startYear,
                           int startMonth, int startDay, int endYear, int endMonth, int endDay) {
    // A one-door record: the same week pass for every door.
    return setUserCtrl(machineNumber, enrollNumber, {weekPassId, weekPassId, weekPassId, weekPassId}, group,
                       {startYear, startMonth, startDay, endYear, endMonth, endDay});
}

bool FP_CLOCK::SetUserCtrlEx(int machineNumber, int enrollNumber, int weekPassDoor1, int weekPassDoor2,
                             int weekPassDoor3, int weekPassDoor4, int group, int startYear, int startMonth,
                             int startDay, int endYear, int endMonth, int endDay) {
    return setUserCtrl(machineNumber, enrollNumber,
                       {weekPassDoor1, weekPassDoor2, weekPassDoor3, weekPassDoor4}, group,
                       {startYear, startMonth, startDay, endYear, endMonth, endDay});
}

// For a door controller each door keeps its own week pass. Otherwise doors[0] is used for all four
// and the other entries are ignored. An invalid QDate gives 0 for its year, month and day.
bool FP_CLOCK::setUserDoors(int machineNumber, bool doorController, int enrollNumber,
                            const std::array<int, 4>& doors, int group, const QDate& start,
                            const QDate& end) {
    const QList<int> dates{start.year(), start.month(), start.day(), end.year(), end.month(), end.day()};
    if (doorController)
        return setUserCtrl(machineNumber, enrollNumber, {doors[0], doors[1], doors[2], doors[3]}, group,
                           dates);
    return setUserCtrl(machineNumber, enrollNumber, {doors[0], doors[0], doors[0], doors[0]}, group, dates);
}

bool FP_CLOCK::DeleteUserCtrl(int machineNumber, int enrollNumber) {
    QCborMap args;
    args.insert(QStringLiteral("e"), enrollNumber);
    return call(machineNumber, QStringLiteral("DeleteUserCtrl"), args);
}

bool FP_CLOCK::ClearUserCtrl(int machineNumber) {
    return call(machineNumber, QStringLiteral("ClearUserCtrl"));
}

bool FP_CLOCK::GetWeekPassTime(int machineNumber, int weekPassId, std::span<qint32> buffer) {
    // Reads kRecordWords words of the week pass numbered weekPassId into the buffer.
    return readWords(machineNumber, QStringLiteral("GetWeekPassTime"), weekPassId, kRecordWords, buffer);
}

bool FP_CLOCK::SetWeekPassTime(int machineNumber, int weekPassId, std::span<const qint32> buffer) {
    // Writes kRecordWords words of the buffer as week pass weekPassId.
    return writeWords(machineNumber, QStringLiteral("SetWeekPassTime"), weekPassId, kRecordWords, buffer);
}

bool FP_CLOCK::GetPassTime(int machineNumber, int passTimeId, std::span<qint32> buffer) {
    return readWords(machineNumber, QStringLiteral("GetPassTime"), passTimeId, kRecordWords, buffer);
}

bool FP_CLOCK::SetPassTime(int machineNumber, int passTimeId, std::span<const qint32> buffer) {
    return writeWords(machineNumber, QStringLiteral("SetPassTime"), passTimeId, kRecordWords, buffer);
}

// group is only written when the request succeeds.
bool FP_CLOCK::GetLockGroup(int machineNumber, int index, int& group) {
    QCborMap args;
    args.insert(QStringLiteral("n"), index);
    QCborMap body;
    if (!call(machineNumber, QStringLiteral("GetLockGroup"), args, &body))
        return false;
    group = int(body.value(QStringLiteral("group")).toInteger());
    return true;
}

bool FP_CLOCK::SetLockGroup(int machineNumber, int index, int group) {
    QCborMap args;
    args.insert(QStringLiteral("n"), index);
    args.insert(QStringLiteral("group"), group);
    return call(machineNumber, QStringLiteral("SetLockGroup"), args);
}
