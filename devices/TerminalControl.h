#pragma once

#include "TerminalLink.h"

#include <QCborMap>
#include <QString>
#include <QVariant>
#include <span>

// What the SBXPC and FP_CLOCK controls share: the link to one terminal and the operations both families
// answer alike. Operations return true on success; after a failure GetLastError gives the code for
// LastErrorText. Each family's own operations, and those whose arguments differ, stay in its class.
class TerminalControl {
public:
    void setTimeout(int milliseconds) { m_link.setTimeout(milliseconds); }
    void setYieldHook(Protocol::Channel::YieldHook hook) { m_link.setYieldHook(std::move(hook)); }
    void setSendGate(TerminalLink::SendGate gate) { m_link.setSendGate(std::move(gate)); }

    // False once the link is closed, by the caller or by a failure of the line.
    bool isOpen() const { return m_link.isOpen(); }
    // After a failed connect to a terminal of another family: the family it named.
    std::optional<Protocol::Family> otherFamily() const { return m_link.otherFamily(); }
    // After a failed connect: the terminal did not take the proof of the password.
    bool passwordRefused() const { return m_link.passwordRefused(); }

    bool GetSerialNumber(int machineNumber, QString& serialNumber);
    bool EnableDevice(int machineNumber, int flag);
    bool GetLastError(int& code);

    bool GetEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                       int& privilege, QVariant& templateData, int& password);
    bool SetEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                       int privilege, const QVariant& templateData, int password);
    bool DeleteEnrollData(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber);
    bool SetPrivilege(int machineNumber, int enrollNumber, int eMachineNumber, int backupNumber,
                      int privilege);
    bool ReadAllUserID(int machineNumber);
    bool GetAllUserID(int machineNumber, int& enrollNumber, int& eMachineNumber, int& backupNumber,
                      int& privilege, int& enabled);
    bool ClearAllData(int machineNumber);
    // The name is a QVariant holding a QString; an invalid QVariant clears the name.
    bool SetUserName(int kind, int machineNumber, int enrollNumber, int eMachineNumber, const QVariant& name);

    bool ReadGeneralLogData(int machineNumber);
    bool ClearGeneralLogData(int machineNumber);
    bool SetDeviceTime(int machineNumber);

protected:
    explicit TerminalControl(Protocol::Family family);
    // Not deleted through a pointer to this part.
    ~TerminalControl() = default;

    bool call(int machineNumber, const QString& op, QCborMap args = {}, QCborMap* body = nullptr);
    bool fail(Protocol::Fault fault);
    // Arguments naming one credential: enrol number, its machine number, backup number.
    static QCborMap credentialArgs(int enrollNumber, int eMachineNumber, int backupNumber);
    // A reply that carries one text (serial number, product code).
    bool readText(int machineNumber, const QString& op, QString& text);
    // The terminal's clock; the day of the week as 1 Monday .. 7 Sunday, each family numbers it its own way.
    bool readDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                        int& second, int& isoDayOfWeek);
    // The next record of the log loaded last, with every value a family may ask for; a record read is a
    // success.
    bool nextLogRecord(int& tMachineNumber, int& enrollNumber, int& eMachineNumber, int& verifyMode,
                       int& inOutMode, int& doorEvent, int& year, int& month, int& day, int& hour,
                       int& minute, int& second);
    // A numbered record of `count` words; a buffer shorter than that is an invalid parameter.
    bool readWords(int machineNumber, const QString& op, int id, int count, std::span<qint32> buffer);
    bool writeWords(int machineNumber, const QString& op, int id, int count, std::span<const qint32> buffer);

    TerminalLink m_link;
};
