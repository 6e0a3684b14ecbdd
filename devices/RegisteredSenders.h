#pragma once

#include "DeviceFamily.h"

#include <QString>
#include <functional>
#include <optional>

// What the machine register says about a peer that sends events or dials in.
struct RegisteredMachine {
    DeviceFamily family = DeviceFamily::None; // by the row's model text
    qint32 password = 0;                      // the communication password, as its links send it
    ConnectMode mode = ConnectMode::NetConnect;
    QString numberText = {}; // the row's machine number as the register writes it ("01")
};

// The register row of a peer: its address and machine number (the device id) must belong to one row of
// the machine register; none when no row matches. The event servers and the host port's P2S dial-in take
// this as their default; tests wire their own.
using SenderCheck = std::function<std::optional<RegisteredMachine>(const QString& address, qint32 machine)>;

namespace RegisteredSenders {
// Reads Machines (kept for a second, so a burst of events costs one query); the first row in register
// order that matches. A row whose address is a host name matches the addresses that name resolves to,
// once the lookup (in the background) has answered.
std::optional<RegisteredMachine> find(const QString& address, qint32 machine);
// Whether the last register read held that address and machine number: while it cannot be read, the
// machines it held are named before any other sender. False before a read.
bool registeredAtLastRead(const QString& address, qint32 machine);
// Reads Machines when the kept rows are old, as find does; whether the register could be read.
bool readable();
// Why the register could not be read at the last look (the database's message), until a look reads it;
// empty while it reads. Nobody is found meanwhile. A look made while a read waits (its statement opening
// the connection again, the windows painting) is a read of its own, and says why it could not read.
QString unreadable();
// Forgets the kept rows, so the next check reads Machines again.
void refresh();
} // namespace RegisteredSenders
