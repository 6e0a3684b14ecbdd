#pragma once

#include "TerminalControl.h"

#include <QString>
#include <QVariant>
#include <span>

// Device control of the "Face Terminal" and "K41-K45 (with Camera)" terminals. Operations return true on
// success; after a failure GetLastError gives the code for LastErrorText. The operations it shares with
// FP_CLOCK are in TerminalControl.
// Templates travel in a QVariant holding a QList<qint32>; an invalid QVariant is the empty template.
class SBXPC : public TerminalControl {
public:
    SBXPC();

    bool ConnectTcpip(int machineNumber, const QString& ipAddress, int port, int password);
    bool ConnectSerial(int machineNumber, int comPort, int baudRate);
    bool Disconnect();

    // The buffer holds 355 words (indices 0 to 354).
    bool SetEnrollDataArray(int machineNumber, int enrollNumber, int backupNumber, int privilege,
                            std::span<const qint32> templateWords, int password);

    bool ReadOperationLogData(int machineNumber);
    bool GetOperationLogData(int machineNumber, int& tMachineNumber, int& sEnrollNumber, int& sMachineNumber,
                             int& gEnrollNumber, int& gMachineNumber, int& manipulation, int& backupNumber,
                             int& year, int& month, int& day, int& hour, int& minute, int& second);
    bool GetGeneralLogData(int machineNumber, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                           int& verifyMode, int& year, int& month, int& day, int& hour, int& minute,
                           int& second);

    bool EnableUser(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber, bool enable);
    // Day of the week 1 Sunday .. 7 Saturday.
    bool GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                       int& second, int& dayOfWeek);
    bool SetUserNameText(int machineNumber, int enrollNumber, const QString& name);
    // The block holds 2000 words (indices 0 to 1999).
    bool GetTimeZoneBlock(int machineNumber, int kind, std::span<qint32> block);
    bool SetTimeZoneBlock(int machineNumber, int kind, std::span<const qint32> block);

    static constexpr int kTimeZoneWords = 2000;
    static constexpr int kArrayTemplateWords = 355;
};
