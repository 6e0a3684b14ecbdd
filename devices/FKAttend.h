#pragma once

#include "TerminalLink.h"

#include <QDateTime>
#include <QString>
#include <span>

// Device control of the "K27-K28-K29-K280" terminals. Every operation returns 1 on success,
// else a result code for ResultCodeText; GetLastError gives the code of the last call.
class FKAttend {
public:
    FKAttend();

    // How long a request may wait for its reply, and what runs while it waits (e.g. processing events).
    void setTimeout(int milliseconds) { m_link.setTimeout(milliseconds); }
    void setYieldHook(Protocol::Channel::YieldHook hook) { m_link.setYieldHook(std::move(hook)); }
    void setSendGate(TerminalLink::SendGate gate) { m_link.setSendGate(std::move(gate)); }

    int ConnectNet(int machineNumber, const QString& ipAddress, int port, int timeoutMs, int protocol,
                   int password);
    int Disconnect();
    // False once the link is closed, by the caller or by a failure of the line.
    bool isOpen() const { return m_link.isOpen(); }
    // After a failed connect: the terminal did not take the proof of the password.
    bool passwordRefused() const { return m_link.passwordRefused(); }
    int GetLastError(int& code);
    int EnableDevice(int flag);
    int GetDeviceTime(QDateTime& dateTime);
    int SetDeviceTime(int year, int month, int day, int hour, int minute, int second, int weekday);
    int GetProductData(int kind, QString& text);

    int ReadGeneralLogData(int machineNumber);
    int GetGeneralLogData(int& enrollNumber, int& verifyMode, int& inOutMode, QDateTime& dateTime);
    // The same record with its clock numbers as the machine sent them: no local date-time is made, which
    // costs more than the rest of the read and would move a time that falls in a daylight-saving gap.
    int GetGeneralLogRecord(Protocol::LogRecord& record);
    int ClearGeneralLogData();

    int GetBellTime(int& bellCount, std::span<qint32> bellWords);
    int SetBellTime(int bellCount, std::span<const qint32> bellWords);

    // Template buffers hold 460 words (indices 0 to 459).
    int GetEnrollData(int enrollNumber, int backupNumber, int& privilege, std::span<qint32> templateWords,
                      int& password);
    int SetEnrollData(int enrollNumber, int backupNumber, int privilege,
                      std::span<const qint32> templateWords, int password);
    int CommitEnrollData();
    int DeleteEnrollData(int enrollNumber, int backupNumber);
    int SetPrivilege(int enrollNumber, int backupNumber, int privilege);
    int ReadAllUserID();
    int GetAllUserID(int& enrollNumber, int& backupNumber, int& privilege, int& enabled);
    int ClearAllData();
    int SetUserName(int enrollNumber, const QString& name);

    // Pass-time buffers hold 29 words (indices 0 to upperBound, which is 28).
    int GetPassTime(int zone, std::span<qint32> buffer, int upperBound);
    int SetPassTime(int zone, std::span<const qint32> buffer, int upperBound);
    int GetUserPassTime(int enrollNumber, int& group, std::span<qint32> buffer, int upperBound);
    int SetUserPassTime(int enrollNumber, int group, std::span<const qint32> buffer, int upperBound);
    int GetGroupPassTime(int group, std::span<qint32> buffer, int upperBound);
    int SetGroupPassTime(int group, std::span<const qint32> buffer, int upperBound);

    static constexpr int kTemplateWords = 460;
    static constexpr int kPassTimeWords = 29;

private:
    int result(const TerminalLink::Reply& reply);
    int fail(Protocol::Fault fault);
    bool bufferFits(std::span<const qint32> buffer, int upperBound, int needed) const;

    TerminalLink m_link;
};
