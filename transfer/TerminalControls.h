#pragma once

#include "FP_CLOCK.h"
#include "SBXPC.h"

#include <QString>
#include <QVariant>
#include <functional>

namespace Pelloria {

// Pelloria's own two device controls (the main window's FP_CLOCK1 and SBXPC1), never Portavo's shared ones.
class TerminalControls {
public:
    TerminalControls();

    FP_CLOCK& FP_CLOCK1() { return m_fpClock; }
    SBXPC& SBXPC1() { return m_sbxpc; }

    // Closes whatever either control holds, so no command can reach a terminal the window does not show.
    void closeLinks();

private:
    FP_CLOCK m_fpClock;
    SBXPC m_sbxpc;
};

// The values of a terminal row that a connect uses, as text.
struct TerminalTarget {
    QString machineNumber;
    QString connectionType; // "Ethernet", "ComPort", "USB"
    QString comPort;        // "COM1".."COM9" or "USB"
    QString baudRate;
    QString ipAddress;
    QString ipPort;     // empty counts as 5005
    QString deviceType; // "Yüz" face terminal, anything else fingerprint terminal
    QString password;   // communication password; empty counts as 0

    bool face() const;
};

// PasswordRefused: the terminal answered but did not take the row's communication password.
// WrongDeviceType: the terminal at the address is not of the row's device type.
// KeyNotMade: the key that proves the password could not be made (no key maker, no memory).
enum class ConnectOutcome { Connected, Failed, PasswordRefused, WrongDeviceType, KeyNotMade, NotTried };

// Connects the row's terminal through the control of its device type. Values that are not whole numbers
// fail without a device call. `machineNumber` gets the row's machine number (0 when it is none).
ConnectOutcome ConnectTerminal(TerminalControls& controls, const TerminalTarget& target,
                               qint32& machineNumber);
// The row status after a user list that broke off before its end.
QString ListCutShortText();

// The row status of a connect: "Bağlantı var", "Bağlantı yok", "Haberleşme Şifresi Hatalı", "Cihaz Tipi
// Hatalı", "Anahtar Üretilemedi"; none when no connect was tried.
QString ConnectStatusText(ConnectOutcome outcome);

// One punch record as the transfer writes it.
struct PunchRecord {
    qint32 enrollNumber = 0;
    qint32 machineNumber = 0; // the machine number the record carries
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int second = 0; // 0 from GetNextLogRecord, which gives none
};

struct LogReading {
    qint64 records = 0;  // records handed over
    bool broken = false; // a read failed before the end of the log: records may be left unread
};

// Reads the loaded log: the first 30000 records with GetGeneralLogData, then GetNextLogRecord (fingerprint)
// or GetGeneralLogData (face), at most `limit` records in all (0: no limit). `onRecord` returning false
// stops the reading.
LogReading ReadLoadedLog(TerminalControls& controls, bool face, qint32 machineNumber, qint64 limit,
                         const std::function<bool(const PunchRecord&)>& onRecord);
// The same over a USB log file loaded with ReadUsbLogFile (GetUsbLogData, then GetNextLogRecord).
qint64 ReadUsbLog(FP_CLOCK& fpClock, qint32 machineNumber,
                  const std::function<bool(const PunchRecord&)>& onRecord);

// The user operations of either family, so the personnel commands also serve face terminals.
class UserTerminal {
public:
    UserTerminal(TerminalControls& controls, bool face) : m_c(controls), m_face(face) {}

    bool EnableDevice(int m, int flag);
    bool ReadAllUserID(int m);
    bool GetAllUserID(int m, int& enroll, int& eMachine, int& backup, int& privilege, int& enabled);
    bool GetEnrollData(int m, int enroll, int eMachine, int backup, int& privilege, QVariant& templ,
                       int& password);
    bool SetEnrollData(int m, int enroll, int eMachine, int backup, int privilege, const QVariant& templ,
                       int password);
    bool SetPrivilege(int m, int enroll, int eMachine, int backup, int privilege);
    bool ClearEnrollData(int m);
    int LastError();
    // After GetAllUserID answered false: whether the list ended there, rather than broke off.
    bool ListEnded();

private:
    TerminalControls& m_c;
    bool m_face;
};

} // namespace Pelloria
