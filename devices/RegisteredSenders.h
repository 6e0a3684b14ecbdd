#pragma once

#include <QString>
#include <functional>

// Whether a peer may send events or dial in: its address and machine number (the device id) must belong to
// one row of the machine register. The event servers take this as their default check; the monitor may
// wire its own.
using SenderCheck = std::function<bool(const QString& address, qint32 machine)>;

namespace RegisteredSenders {
// Reads Machines (kept for a second, so a burst of events costs one query). A row whose address is a host
// name matches the addresses that name resolves to, once the lookup (in the background) has answered.
bool contains(const QString& address, qint32 machine);
// Forgets the kept rows, so the next check reads Machines again.
void refresh();
} // namespace RegisteredSenders
