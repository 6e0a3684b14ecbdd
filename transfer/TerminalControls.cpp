/*
 * Drives the two terminal controls held by TerminalControls. ConnectTerminal turns a row's text
 * values into a connect through the fingerprint (FP_CLOCK) or face (SBXPC) control, and sorts a
 * failure into a ConnectOutcome. ReadLoadedLog and ReadUsbLog pull punch records one at a time
 * through readRecords into the caller's callback. UserTerminal forwards each user command to the
 * control of its family. Where a control answers only true or false, the family's last-error code,
 * compared with Protocol::familyCode, tells an end of data or a refusal apart from other failures.
 */
#include "TerminalControls.h"
#include "DeviceNumbers.h"
#include "protocol/Messages.h"

#include <QCoreApplication>

namespace Pelloria {

namespace {

// Fingerprint reads whose count of earlier records is below this use the first read call
// (GetGeneralLogData or GetUsbLogData). From record 30001 on (count 30000), they use
// GetNextLogRecord, which gives no second.
constexpr qint64 kFirstReads = 30000;

// Picks the protocol family whose fault codes belong to the control in use, so familyCode compares
// against that control's numbers.
Protocol::Family family(bool face) {
    return face ? Protocol::Family::SBXPC : Protocol::Family::FP_CLOCK;
}

// The last-error code of the family's control.
int lastError(TerminalControls& controls, bool face) {
    int code = 0;
    if (face)
        controls.SBXPC1().GetLastError(code);
    else
        controls.FP_CLOCK1().GetLastError(code);
    return code;
}

// Waits on a terminal keep the window painting.
void yieldToWindow() {
    QCoreApplication::processEvents();
}

// Hands each record `next` reads (given how many came before) to `onRecord`, until `next` finds none,
// `limit` records came (0: no limit) or `onRecord` stops; returns how many came. `exhausted` tells whether
// `next` found none.
qint64 readRecords(qint64 limit, const std::function<bool(const PunchRecord&)>& onRecord,
                   const std::function<bool(qint64, PunchRecord&)>& next, bool* exhausted = nullptr) {
    // The limit is tested before `next` is called, so reaching it reads no extra record and leaves
    // `found` true. Example: limit 2 over a log of 5 returns 2 with exhausted false; a log of 1
    // returns 1 with exhausted true. A record that onRecord refuses is still counted.
    qint64 count = 0;
    // One PunchRecord is reused for every call of `next`, so a field a read does not set keeps the
    // previous record's value.
    PunchRecord r;
    bool found = true;
    while ((limit == 0 || count < limit) && (found = next(count, r))) {
        ++count;
        if (!onRecord(r))
            break;
    }
    if (exhausted)
        *exhausted = !found;
    return count;
}

} // namespace

// Both controls get the hook, so a wait inside either one keeps handling the window's events.
TerminalControls::TerminalControls() {
    m_fpClock.setYieldHook(yieldToWindow);
    m_sbxpc.setYieldHook(yieldToWindow);
}

// Both links are closed, whichever one was opened.
void TerminalControls::closeLinks() {
    m_fpClock.CloseCommPort();
    m_sbxpc.Disconnect();
}

bool TerminalTarget::face() const {
    // Only this exact text marks a face terminal; every other value, empty included, selects the
    // fingerprint control.
    return deviceType == QStringLiteral("Yüz");
}

ConnectOutcome ConnectTerminal(TerminalControls& controls, const TerminalTarget& target,
                               qint32& machineNumber) {
    const std::optional<qint32> machine = WholeNumber(target.machineNumber);
    // machineNumber is written before any check, so a NotTried or Failed outcome still leaves the
    // row's number (or 0) for the caller.
    machineNumber = machine.value_or(0);
    const QString& type = target.connectionType;
    // An unknown connection type gives NotTried before the password or machine number are looked
    // at, so such a row gets no status text even with bad numbers.
    if (type != QLatin1String("Ethernet") && type != QLatin1String("ComPort") && type != QLatin1String("USB"))
        return ConnectOutcome::NotTried;
    const std::optional<qint32> password =
        WholeNumber(target.password.isEmpty() ? QStringLiteral("0") : target.password);
    if (!machine || !password)
        return ConnectOutcome::Failed;
    const bool face = target.face();
    bool ok = false;
    if (type == QLatin1String("Ethernet")) {
        const std::optional<qint32> port =
            WholeNumber(target.ipPort.isEmpty() ? QStringLiteral("5005") : target.ipPort);
        if (!port)
            return ConnectOutcome::Failed;
        if (face) {
            ok = controls.SBXPC1().ConnectTcpip(*machine, target.ipAddress, *port, *password);
        } else {
            // The fingerprint control takes address, port and password first, and only then opens
            // the link with the machine number.
            controls.FP_CLOCK1().SetIPAddress(target.ipAddress, *port, *password);
            ok = controls.FP_CLOCK1().OpenCommPort(*machine);
        }
    } else {
        // COM n by the single character after "COM"; "USB" is port 0.
        std::optional<qint32> com = 0;
        // Example: "COM3" gives mid(3, 1) = "3", so port 3.
        if (target.comPort != QLatin1String("USB"))
            com = WholeNumber(target.comPort.mid(3, 1));
        // The baud rate is parsed for every non-Ethernet row but checked only where it is used, so
        // a fingerprint USB row connects even when it is not a whole number.
        const std::optional<qint32> baud = WholeNumber(target.baudRate);
        if (face) {
            if (!com || !baud)
                return ConnectOutcome::Failed;
            // The face control's serial line carries no password.
            ok = controls.SBXPC1().ConnectSerial(*machine, *com, *baud);
        } else if (type == QLatin1String("USB")) {
            // A fingerprint USB row sets USB mode and passes neither the COM port nor the baud
            // rate.
            controls.FP_CLOCK1().setUsbMode(true);
            controls.FP_CLOCK1().setPassword(*password);
            ok = controls.FP_CLOCK1().OpenCommPort(*machine);
        } else {
            if (!com || !baud)
                return ConnectOutcome::Failed;
            controls.FP_CLOCK1().setCommPort(*com);
            controls.FP_CLOCK1().setBaudRate(*baud);
            controls.FP_CLOCK1().setPassword(*password);
            ok = controls.FP_CLOCK1().OpenCommPort(*machine);
        }
    }
    // After a failed connect the checks run in order: the key first, then the device family, then
    // the refusal code. A key failure is therefore reported even when the terminal is also of the
    // other family. The key is asked for with the password as decimal text, so 1234 becomes
    // "1234".
    if (ok)
        return ConnectOutcome::Connected;
    // Without its key the greeting could not be answered: that, not the password, is what failed.
    if (!Protocol::proofKeyFailure(*machine, QByteArray::number(*password)).isEmpty())
        return ConnectOutcome::KeyNotMade;
    // otherFamily is asked of the same control that tried the connect.
    if (face ? controls.SBXPC1().otherFamily() : controls.FP_CLOCK1().otherFamily())
        return ConnectOutcome::WrongDeviceType;
    // A terminal that cannot be reached fails with "no link"; one that heard the greeting and did not take
    // the password's proof, with its refusal.
    return lastError(controls, face) == Protocol::familyCode(family(face), Protocol::Fault::Refused)
               ? ConnectOutcome::PasswordRefused
               : ConnectOutcome::Failed;
}

QString ListCutShortText() {
    return QStringLiteral("Liste Eksik Okundu!");
}

// NotTried falls through to an empty string, which leaves the row status empty.
QString ConnectStatusText(ConnectOutcome outcome) {
    switch (outcome) {
    case ConnectOutcome::Connected:
        return QStringLiteral("Bağlantı var");
    case ConnectOutcome::Failed:
        return QStringLiteral("Bağlantı yok");
    case ConnectOutcome::PasswordRefused:
        return QStringLiteral("Haberleşme Şifresi Hatalı");
    case ConnectOutcome::WrongDeviceType:
        return QStringLiteral("Cihaz Tipi Hatalı");
    case ConnectOutcome::KeyNotMade:
        return QStringLiteral("Anahtar Üretilemedi");
    case ConnectOutcome::NotTried:
        break;
    }
    return {};
}

LogReading ReadLoadedLog(TerminalControls& controls, bool face, qint32 machineNumber, qint64 limit,
                         const std::function<bool(const PunchRecord&)>& onRecord) {
    // These outlive each call of the lambda. Only enroll and eMachine reach the record; the others
    // just receive what the controls write.
    int tMachine = 0, enroll = 0, eMachine = 0, verify = 0, inOut = 0, door = 0;
    LogReading reading;
    bool exhausted = false;
    // exhausted is set only when a read found no record, and broken is judged only then. A stop by
    // `limit` or by onRecord leaves broken false. Example: a fingerprint log that ends with the
    // EndOfData code gives false; any other code gives true.
    reading.records = readRecords(
        limit, onRecord,
        [&](qint64 count, PunchRecord& r) {
            bool got = false;
            // Face terminals use GetGeneralLogData for every record whatever the count; only the
            // fingerprint path switches at kFirstReads.
            if (face) {
                got = controls.SBXPC1().GetGeneralLogData(machineNumber, tMachine, enroll, eMachine, verify,
                                                          r.year, r.month, r.day, r.hour, r.minute, r.second);
            } else if (count < kFirstReads) {
                got = controls.FP_CLOCK1().GetGeneralLogData(machineNumber, tMachine, enroll, eMachine,
                                                             verify, inOut, door, r.year, r.month, r.day,
                                                             r.hour, r.minute, r.second);
            } else {
                got = controls.FP_CLOCK1().GetNextLogRecord(machineNumber, tMachine, enroll, eMachine, verify,
                                                            r.year, r.month, r.day, r.hour, r.minute);
                // GetNextLogRecord gives no second, so it is set to 0 rather than left over from
                // the record before.
                r.second = 0;
            }
            // These are copied even when the read failed; readRecords then hands that record to no
            // one.
            r.enrollNumber = enroll;
            r.machineNumber = eMachine;
            return got;
        },
        &exhausted);
    // Both controls answer false at the end of the log and on a failure alike; the code tells which.
    if (exhausted)
        reading.broken =
            lastError(controls, face) != Protocol::familyCode(family(face), Protocol::Fault::EndOfData);
    return reading;
}

qint64 ReadUsbLog(FP_CLOCK& fpClock, qint32 machineNumber,
                  const std::function<bool(const PunchRecord&)>& onRecord) {
    int tMachine = 0, enroll = 0, eMachine = 0, verify = 0, inOut = 0, door = 0;
    // Reads without a limit, and a false read simply ends the reading: unlike ReadLoadedLog, an
    // end of file is not told apart from a failure.
    return readRecords(0, onRecord, [&](qint64 count, PunchRecord& r) {
        // Set before each read, so a GetNextLogRecord read, which fills no second, hands on 0.
        r.second = 0;
        const bool got = count < kFirstReads
                             ? fpClock.GetUsbLogData(machineNumber, tMachine, enroll, eMachine, verify, inOut,
                                                     door, r.year, r.month, r.day, r.hour, r.minute, r.second)
                             : fpClock.GetNextLogRecord(machineNumber, tMachine, enroll, eMachine, verify,
                                                        r.year, r.month, r.day, r.hour, r.minute);
        r.enrollNumber = enroll;
        r.machineNumber = eMachine;
        return got;
    });
}

bool UserTerminal::EnableDevice(int m, int flag) {
    // Each UserTerminal call goes to the control of the family fixed at construction.
    return m_face ? m_c.SBXPC1().EnableDevice(m, flag) : m_c.FP_CLOCK1().EnableDevice(m, flag);
}

bool UserTerminal::ReadAllUserID(int m) {
    return m_face ? m_c.SBXPC1().ReadAllUserID(m) : m_c.FP_CLOCK1().ReadAllUserID(m);
}

bool UserTerminal::GetAllUserID(int m, int& enroll, int& eMachine, int& backup, int& privilege,
                                int& enabled) {
    return m_face ? m_c.SBXPC1().GetAllUserID(m, enroll, eMachine, backup, privilege, enabled)
                  : m_c.FP_CLOCK1().GetAllUserID(m, enroll, eMachine, backup, privilege, enabled);
}

bool UserTerminal::GetEnrollData(int m, int enroll, int eMachine, int backup, int& privilege, QVariant& templ,
                                 int& password) {
    return m_face ? m_c.SBXPC1().GetEnrollData(m, enroll, eMachine, backup, privilege, templ, password)
                  : m_c.FP_CLOCK1().GetEnrollData(m, enroll, eMachine, backup, privilege, templ, password);
}

bool UserTerminal::SetEnrollData(int m, int enroll, int eMachine, int backup, int privilege,
                                 const QVariant& templ, int password) {
    return m_face ? m_c.SBXPC1().SetEnrollData(m, enroll, eMachine, backup, privilege, templ, password)
                  : m_c.FP_CLOCK1().SetEnrollData(m, enroll, eMachine, backup, privilege, templ, password);
}

bool UserTerminal::SetPrivilege(int m, int enroll, int eMachine, int backup, int privilege) {
    return m_face ? m_c.SBXPC1().SetPrivilege(m, enroll, eMachine, backup, privilege)
                  : m_c.FP_CLOCK1().SetPrivilege(m, enroll, eMachine, backup, privilege);
}

// The face branch answers false without any device call.
bool UserTerminal::ClearEnrollData(int m) {
    // The face control has no user-list clear that keeps the log; its clear-all would erase the punches too.
    return m_face ? false : m_c.FP_CLOCK1().ClearEnrollData(m);
}

int UserTerminal::LastError() {
    return lastError(m_c, m_face);
}

bool UserTerminal::ListEnded() {
    // Example: a fingerprint list that ran out leaves the FP_CLOCK family's EndOfData code, giving
    // true. Any other code gives false, meaning a list that broke off.
    return LastError() == Protocol::familyCode(family(m_face), Protocol::Fault::EndOfData);
}

} // namespace Pelloria
