/*
 * Adapts each family's control to the LogReader steps. loadLog asks the machine for its punch log,
 * then nextRecord is called until it answers End or Failed, copying each record's numbers into a
 * LogRecord. clearLog and enableDevice report success as a bool. Each reader keeps the control's
 * last result code in m_code, so failureText can describe the most recent failure it recorded.
 */
#include "DeviceLogReaders.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "OCOM.h"
#include "SBXPC.h"
#include "protocol/Messages.h"

#include <QDateTime>

using Protocol::Family;
using Protocol::Fault;

// Only the success code yields a record, and only the family's end-of-data code ends the log; any
// other code, known or not, counts as a failure.
LogReader::Step FkAttendLogReader::stepOf(int code) const {
    if (code == Protocol::kSuccessCodeFK)
        return Step::Record;
    return code == Protocol::familyCode(Family::FKAttend, Fault::EndOfData) ? Step::End : Step::Failed;
}

LogReader::Step FkAttendLogReader::loadLog() {
    m_code = m_control.ReadGeneralLogData(0);
    return stepOf(m_code);
}

LogReader::Step FkAttendLogReader::nextRecord(LogRecord& record) {
    Protocol::LogRecord r;
    m_code = m_control.GetGeneralLogRecord(r);
    // The record is filled only on success; on End or Failed it keeps the previous call's numbers,
    // and the shown callers stop there without using them.
    if (m_code == Protocol::kSuccessCodeFK) {
        using F = Protocol::LogRecord;
        record = LogRecord{r.v[F::Enroll], r.v[F::Verify], r.v[F::InOut],
                           PunchTime{r.v[F::Year], r.v[F::Month], r.v[F::Day], r.v[F::Hour], r.v[F::Minute],
                                     r.v[F::Second]}};
    }
    return stepOf(m_code);
}

bool FkAttendLogReader::clearLog() {
    m_code = m_control.ClearGeneralLogData();
    return m_code == Protocol::kSuccessCodeFK;
}

bool FkAttendLogReader::enableDevice(bool on) {
    m_code = m_control.EnableDevice(on ? 1 : 0);
    return m_code == Protocol::kSuccessCodeFK;
}

QString FkAttendLogReader::failureText() const {
    return ResultCodeText(m_code);
}

// The SBXPC and FP_CLOCK controls answer false both at the end and on a failure; the code tells which.
LogReader::Step SbxpcLogReader::failed() {
    // GetLastError fills m_code, which failureText later turns into text; comparing it with the
    // family's end-of-data code is the only way to tell the end from a fault.
    m_control.GetLastError(m_code);
    return m_code == Protocol::familyCode(Family::SBXPC, Fault::EndOfData) ? Step::End : Step::Failed;
}

LogReader::Step SbxpcLogReader::loadLog() {
    // A true answer only means the log was loaded; the first record still comes from nextRecord,
    // so an empty log shows up as End on that first call.
    return m_control.ReadGeneralLogData(m_machine) ? Step::Record : failed();
}

LogReader::Step SbxpcLogReader::nextRecord(LogRecord& record) {
    // tMachine and eMachine receive numbers that LogRecord has no field for, and are dropped.
    int tMachine = 0, eMachine = 0;
    PunchTime& t = record.time;
    // This control delivers no in/out mode, so it is zeroed here; without this, a record reused
    // across calls would keep an earlier value.
    record.inOutMode = 0;
    if (!m_control.GetGeneralLogData(m_machine, tMachine, record.enrollNumber, eMachine, record.verifyMode,
                                     t.year, t.month, t.day, t.hour, t.minute, t.second))
        return failed();
    return Step::Record;
}

bool SbxpcLogReader::clearLog() {
    if (m_control.ClearGeneralLogData(m_machine))
        return true;
    // The code is fetched right after the failing call, before another call can replace it, so
    // failureText describes this clear.
    m_control.GetLastError(m_code);
    return false;
}

bool SbxpcLogReader::enableDevice(bool on) {
    // This control is passed -1 to enable and 0 to disable, unlike the FKAttend control's 1 and 0.
    if (m_control.EnableDevice(m_machine, on ? -1 : 0))
        return true;
    m_control.GetLastError(m_code);
    return false;
}

QString SbxpcLogReader::failureText() const {
    return LastErrorText(m_code);
}

LogReader::Step FpClockLogReader::failed() {
    m_control.GetLastError(m_code);
    return m_code == Protocol::familyCode(Family::FP_CLOCK, Fault::EndOfData) ? Step::End : Step::Failed;
}

LogReader::Step FpClockLogReader::loadLog() {
    return m_control.ReadGeneralLogData(m_machine) ? Step::Record : failed();
}

LogReader::Step FpClockLogReader::nextRecord(LogRecord& record) {
    // doorEvent, like the two machine numbers, only gives the call a place to write; it is
    // discarded.
    int tMachine = 0, eMachine = 0, doorEvent = 0;
    PunchTime& t = record.time;
    // Unlike the SBXPC control, this one fills inOutMode, which FpClockDoor later turns into a
    // door and direction.
    if (!m_control.GetGeneralLogData(m_machine, tMachine, record.enrollNumber, eMachine, record.verifyMode,
                                     record.inOutMode, doorEvent, t.year, t.month, t.day, t.hour, t.minute,
                                     t.second))
        return failed();
    return Step::Record;
}

bool FpClockLogReader::clearLog() {
    if (m_control.ClearGeneralLogData(m_machine))
        return true;
    m_control.GetLastError(m_code);
    return false;
}

bool FpClockLogReader::enableDevice(bool on) {
    if (m_control.EnableDevice(m_machine, on ? -1 : 0))
        return true;
    m_control.GetLastError(m_code);
    return false;
}

QString FpClockLogReader::failureText() const {
    return LastErrorText(m_code);
}
