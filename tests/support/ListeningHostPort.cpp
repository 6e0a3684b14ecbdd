/*
 * Picks a free port and acquires a host port on it, at most five times.
 */
#include "ListeningHostPort.h"

#include "FreePort.h"

std::shared_ptr<HostPort> listeningHostPort(int& port, QString* error) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freeHostPort();
        if (port <= 0)
            break;
        if (auto host = HostPort::acquire(port, QString(), error))
            return host;
    }
    // The error says "no free port" only when picking failed; otherwise it keeps acquire's last
    // refusal.
    if (error && port <= 0)
        *error = QStringLiteral("no free port");
    return nullptr;
}
