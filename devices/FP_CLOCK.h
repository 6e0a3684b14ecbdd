#pragma once

#include "HostPort.h"
#include "TerminalControl.h"
#include "protocol/UsbLogFile.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <array>
#include <memory>
#include <span>

// Device control of the "Fingerprint Terminal", "R3-MX" and "R5-MX" machines. Operations return true on
// success; after a failure GetLastError gives the code for LastErrorText. The operations it shares with
// SBXPC are in TerminalControl.
// The link kind is the one named last: SetIPAddress (network), setUsbMode(true) (the USB line),
// setCommPort (a COM port) or SetP2SMode (the machine dials in to the host port within the given seconds).
class FP_CLOCK : public TerminalControl {
public:
    FP_CLOCK();

    // Properties, set before OpenCommPort.
    bool UsbMode() const { return m_usbMode; }
    void setUsbMode(bool on);
    int CommPort() const { return m_commPort; }
    void setCommPort(int port);
    int BaudRate() const { return m_baudRate; }
    void setBaudRate(int baud) { m_baudRate = baud; }

    // The communication password that OpenCommPort sends, whatever the link kind; SetIPAddress sets it too.
    int Password() const { return m_password; }
    void setPassword(int password) { m_password = password; }

    bool SetIPAddress(const QString& ipAddress, int port, int password);
    // hostAddress: the address the host port listens on when this link opens it (empty: every interface).
    bool SetP2SMode(int hostPort, int timeoutSeconds, const QString& hostAddress = {});
    int p2sHostPort() const { return m_p2sHostPort; }
    int p2sTimeoutSeconds() const { return m_p2sTimeout; }
    bool OpenCommPort(int machineNumber);
    bool CloseCommPort();

    bool GetProductCode(int machineNumber, QString& productCode);
    bool ClearEnrollData(int machineNumber);
    bool ClearManagers(int machineNumber);

    // Log reading: GetGeneralLogData and GetNextLogRecord go on from one cursor, the log loaded last
    // (ReadGeneralLogData from the machine, or ReadUsbLogFile from a file).
    bool GetGeneralLogData(int machineNumber, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                           int& verifyMode, int& inOutMode, int& doorEvent, int& year, int& month, int& day,
                           int& hour, int& minute, int& second);
    bool GetNextLogRecord(int machineNumber, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                          int& verifyMode, int& year, int& month, int& day, int& hour, int& minute);
    // Loads the file's records, passing over its lines that hold no record (UsbLogDamage tells them).
    bool ReadUsbLogFile(const QString& fileName);
    const UsbLogFile::Damage& UsbLogDamage() const { return m_usbDamage; }
    bool GetUsbLogData(int machineNumber, int& tMachineNumber, int& enrollNumber, int& eMachineNumber,
                       int& verifyMode, int& inOutMode, int& doorEvent, int& year, int& month, int& day,
                       int& hour, int& minute, int& second);

    // Day of the week 0 Sunday .. 6 Saturday.
    bool GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                       int& dayOfWeek);

    bool SendDoorCommand(int machineNumber, int command);
    bool OpenDoor(int machineNumber, int gate);

    // The bell table: six words holding the 24 bytes of BellTable.
    bool GetBellTime(int machineNumber, int& bellCount, std::span<qint32> bellWords);
    bool SetBellTime(int machineNumber, int bellCount, std::span<const qint32> bellWords);

    bool GetUserCtrl(int machineNumber, int enrollNumber, int& weekPassId, int& group, int& startYear,
                     int& startMonth, int& startDay, int& endYear, int& endMonth, int& endDay);
    bool SetUserCtrl(int machineNumber, int enrollNumber, int weekPassId, int group, int startYear,
                     int startMonth, int startDay, int endYear, int endMonth, int endDay);
    bool GetUserCtrlEx(int machineNumber, int enrollNumber, int& weekPassDoor1, int& weekPassDoor2,
                       int& weekPassDoor3, int& weekPassDoor4, int& group, int& startYear, int& startMonth,
                       int& startDay, int& endYear, int& endMonth, int& endDay);
    bool SetUserCtrlEx(int machineNumber, int enrollNumber, int weekPassDoor1, int weekPassDoor2,
                       int weekPassDoor3, int weekPassDoor4, int group, int startYear, int startMonth,
                       int startDay, int endYear, int endMonth, int endDay);
    // A user's record with the week pass of each door (0 keeps a door shut): the four-door form on a door
    // controller, the one-door form with door 1 elsewhere. The one-door form on a controller would give
    // every door the week pass of door 1.
    bool setUserDoors(int machineNumber, bool doorController, int enrollNumber,
                      const std::array<int, 4>& doors, int group, const QDate& start, const QDate& end);
    bool DeleteUserCtrl(int machineNumber, int enrollNumber);
    bool ClearUserCtrl(int machineNumber);

    // Week pass times (ids 1 to 8) and pass times: five words each (indices 0 to 4).
    bool GetWeekPassTime(int machineNumber, int weekPassId, std::span<qint32> buffer);
    bool SetWeekPassTime(int machineNumber, int weekPassId, std::span<const qint32> buffer);
    bool GetPassTime(int machineNumber, int passTimeId, std::span<qint32> buffer);
    bool SetPassTime(int machineNumber, int passTimeId, std::span<const qint32> buffer);
    bool GetLockGroup(int machineNumber, int index, int& group);
    bool SetLockGroup(int machineNumber, int index, int group);

    static constexpr int kRecordWords = 5;

private:
    enum class LinkKind { Network, Usb, Com, P2S };

    bool setUserCtrl(int machineNumber, int enrollNumber, const QList<int>& weekPass, int group,
                     const QList<int>& dates);

    LinkKind m_kind = LinkKind::Network;
    bool m_usbMode = false;
    int m_commPort = 0;
    int m_baudRate = 0;
    QString m_address;
    int m_port = 0;
    int m_password = 0;
    int m_p2sHostPort = 0;
    QString m_p2sHostAddress;
    int m_p2sTimeout = 0;
    std::shared_ptr<HostPort> m_p2sHost;
    UsbLogFile::Damage m_usbDamage;
};
