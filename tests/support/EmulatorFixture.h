#pragma once

#include "EmulatorControl.h"
#include "Messages.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

class Emulator;

// Emulated terminals for a test, on free loopback ports, served from a thread of their own (a blocking
// device control and the emulator on one thread would starve each other).
//
//   EmulatorFixture emu({EmulatorFixture::terminal(Protocol::Family::FKAttend, "fk", 1)});
//   ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
//   FKAttend fk;
//   fk.ConnectNet(1, emu.address(), emu.port("fk"), 5000, 0, 0);
//   emu.control().addPunches("fk", 10, QDateTime(...));   // the control channel
//   emu.control().refuse("fk", "GetEnrollData", 5, -8);     // the fifth call fails with -8
//
// With `keepState` the terminals' state goes to a file in the fixture's folder; restart() stops the
// emulator and starts it again on the same ports from that file.
class EmulatorFixture {
public:
    struct TerminalSetup {
        QString name;
        Protocol::Family family = Protocol::Family::FKAttend;
        QString model;
        int machineNumber = 1;
        int password = 0;
        QString serial;
        QString productCode;
        bool serialLine = false; // also serve the terminal on a pseudo-terminal (serialLine())
        bool p2s = false;        // FP_CLOCK: dial in to the event server address once it is set
    };
    // A terminal of the family with its usual model text ("K27-K28-K29-K280", "Face Terminal",
    // "Fingerprint Terminal"), serial "SN-<name>" and product code "PC-<name>".
    static TerminalSetup terminal(Protocol::Family family, const QString& name, int machineNumber = 1);

    explicit EmulatorFixture(QList<TerminalSetup> terminals, bool keepState = false);
    ~EmulatorFixture();
    EmulatorFixture(const EmulatorFixture&) = delete;
    EmulatorFixture& operator=(const EmulatorFixture&) = delete;

    bool ok() const { return m_ok; }
    QString errorText() const { return m_error; }
    QString address() const { return QStringLiteral("127.0.0.1"); }
    quint16 port(const QString& name) const;
    QString serialLine(const QString& name) const; // path of the terminal's line, for QSerialPort
    QString folder() const { return m_dir.path(); }
    QString stateFile() const;

    EmulatorControl& control() { return m_control; }

    bool restart();

private:
    bool startEmulator();
    void stopEmulator();

    QList<TerminalSetup> m_setups;
    bool m_keepState;
    QTemporaryDir m_dir;
    QThread m_thread;
    QObject* m_context = nullptr; // lives on m_thread
    Emulator* m_emulator = nullptr;
    QList<std::pair<QString, quint16>> m_ports;
    QList<std::pair<QString, QString>> m_lines;
    quint16 m_controlPort = 0;
    EmulatorControl m_control;
    bool m_ok = false;
    QString m_error;
};
