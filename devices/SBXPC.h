#pragma once

#include "TerminalLink.h"

#include <QString>
#include <QVariant>
#include <span>

// Device control of the "Face Terminal" and "K41-K45 (with Camera)" terminals. Operations return true on
// success; after a failure GetLastError gives the code for LastErrorText.
// Templates travel in a QVariant holding a QList<qint32>; an invalid QVariant is the empty template.
class SBXPC {
public:
    SBXPC();

    void setTimeout(int milliseconds) { m_link.setTimeout(milliseconds); }
    void setYieldHook(Protocol::Channel::YieldHook hook) { m_link.setYieldHook(std::move(hook)); }

    bool ConnectTcpip(int machineNumber, const QString& ipAddress, int port, int password);
    bool ConnectSerial(int machineNumber, int comPort, int baudRate);
    bool Disconnect();
    bool GetSerialNumber(int machineNumber, QString& serialNumber);
    bool EnableDevice(int machineNumber, int flag);
    bool GetLastError(int& code);

    bool GetEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                       int& privilege, QVariant& templateData, int& password);
    bool SetEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                       int privilege, const QVariant& templateData, int password);
    // The buffer holds 355 words (indices 0 to 354).
    bool SetEnrollDataArray(int machineNumber, int enrollNumber, int backupNumber, int privilege,
                            std::span<const qint32> templateWords, int password);
    bool DeleteEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber);

    bool ReadOperationLogData(int machineNumber);
    bool GetOperationLogData(int machineNumber, int& tMachineNumber, int& sEnrollNumber, int& sMachineNumber,
                             int& gEnrollNumber, int& gMachineNumber, int& manipulation, int& backupNumber,
                             int& year, int& month, int& day, int& hour, int& minute, int& second);
    bool ReadGeneralLogData(int machineNumber);
    bool GetGeneralLogData(int machineNumber, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                           int& verifyMode, int& year, int& month, int& day, int& hour, int& minute,
                           int& second);
    bool ClearGeneralLogData(int machineNumber);

    bool EnableUser(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber, bool enable);
    bool GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                       int& second, int& dayOfWeek);
    bool SetDeviceTime(int machineNumber);
    bool SetPrivilege(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                      int privilege);
    bool ReadAllUserID(int machineNumber);
    bool GetAllUserID(int machineNumber, int& enrollNumber, int& eMachineNumber, int& backupNumber,
                      int& privilege, int& enabled);
    bool ClearAllData(int machineNumber);
    // The name is a QVariant holding a QString; an invalid QVariant clears the name.
    bool SetUserName(int kind, int machineNumber, int enrollNumber, int eMachineNumber, const QVariant& name);
    bool SetUserNameText(int machineNumber, int enrollNumber, const QString& name);
    // The block holds 2000 words (indices 0 to 1999).
    bool GetTimeZoneBlock(int machineNumber, int kind, std::span<qint32> block);
    bool SetTimeZoneBlock(int machineNumber, int kind, std::span<const qint32> block);

    static constexpr int kTimeZoneWords = 2000;
    static constexpr int kArrayTemplateWords = 355;

private:
    bool call(int machineNumber, const QString& op, QCborMap args = {}, QCborMap* body = nullptr);
    bool fail(Protocol::Fault fault);

    TerminalLink m_link;
};
