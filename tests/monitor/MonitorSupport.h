#pragma once

#include "Database.h"
#include "EmulatorFixture.h"
#include "FreePort.h"
#include "ProgramSettings.h"
#include "RegisteredSenders.h"

#include <QCborMap>
#include <QTcpServer>
#include <QUdpSocket>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

// Processes events until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Registers an emulated terminal in Machines under its machine number, reachable on loopback.
inline void registerTerminal(EmulatorFixture& emu, const QString& name, const QString& machineNo,
                             const QString& model) {
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {machineNo, model, emu.address(), QString::number(emu.port(name)), "0", "Lan"});
    RegisteredSenders::refresh();
}

// Points the emulated terminals at the monitor listening on `port`; a terminal that is already connected
// dials again.
inline bool pointTerminalsAt(EmulatorFixture& emu, int port) {
    return emu.control().request(
        "SetEventServer",
        QCborMap{{QStringLiteral("address"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), port}});
}

// The live events of the terminal that the monitor acknowledged.
inline qint64 answeredEvents(EmulatorFixture& emu, const QString& terminal) {
    QCborMap reply;
    emu.control().request("EventStats", QCborMap{{QStringLiteral("terminal"), terminal}}, &reply);
    return reply.value(QStringLiteral("stats")).toMap().value(QStringLiteral("answered")).toInteger();
}

// The monitor of this test listens on a host port of its own (free for TCP and UDP), never on the default
// one that another program on this machine may use.
inline int useFreeHostPort() {
    const int port = freeHostPort();
    ProgramSettings settings = ProgramSettings::load();
    settings.hostPort = port;
    settings.save();
    return port;
}
