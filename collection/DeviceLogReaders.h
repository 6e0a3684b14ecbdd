/*
 * Declares one LogReader per device family, each wrapping a reference to that family's control.
 * The SBXPC and FP_CLOCK readers also carry the machine number that every call on their control
 * takes. The controls are only forward-declared here, so their full definitions are needed only
 * where the readers are implemented.
 */
#pragma once

#include "LogCollection.h"

class FKAttend;
class SBXPC;
class FP_CLOCK;

// The punch-log operations of each family's control, on a link already open to the machine.

class FkAttendLogReader : public LogReader {
public:
    // Only a reference is held, so the control must outlive the reader.
    explicit FkAttendLogReader(FKAttend& control) : m_control(control) {}
    Step loadLog() override;
    Step nextRecord(LogRecord& record) override;
    bool clearLog() override;
    bool enableDevice(bool on) override;
    QString failureText() const override;

private:
    Step stepOf(int code) const;
    FKAttend& m_control;
    // The last result code from the control; failureText reads it, so it reflects the most recent
    // call that stored one.
    int m_code = 1;
};

class SbxpcLogReader : public LogReader {
public:
    SbxpcLogReader(SBXPC& control, qint32 machineNumber) : m_control(control), m_machine(machineNumber) {}
    Step loadLog() override;
    Step nextRecord(LogRecord& record) override;
    bool clearLog() override;
    bool enableDevice(bool on) override;
    QString failureText() const override;

private:
    Step failed();
    SBXPC& m_control;
    // Passed as the first argument of every call on the control.
    qint32 m_machine;
    int m_code = 0;
};

class FpClockLogReader : public LogReader {
public:
    FpClockLogReader(FP_CLOCK& control, qint32 machineNumber)
        : m_control(control), m_machine(machineNumber) {}
    Step loadLog() override;
    Step nextRecord(LogRecord& record) override;
    bool clearLog() override;
    bool enableDevice(bool on) override;
    QString failureText() const override;

private:
    Step failed();
    FP_CLOCK& m_control;
    qint32 m_machine;
    int m_code = 0;
};
