#include "FreePort.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>

namespace {

// The range the system hands out for port 0.
std::pair<int, int> handedOutPorts() {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = f.readAll().simplified().split(' ');
        if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() >= parts[0].toInt())
            return {parts[0].toInt(), parts[1].toInt()};
    }
    return {32768, 60999};
}

bool freeForBoth(int port) {
    QTcpServer tcp;
    QUdpSocket udp;
    return tcp.listen(QHostAddress::Any, quint16(port)) && udp.bind(QHostAddress::Any, quint16(port));
}

} // namespace

int freeHostPort() {
    const auto [low, high] = handedOutPorts();
    // Below the range if there is room, else above it; ports under 10000 are left to services.
    const int from = low - 10000 >= 1000 ? 10000 : high + 1;
    const int to = low - 10000 >= 1000 ? low : 65536;
    if (to - from < 100)
        return 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = int(QRandomGenerator::global()->bounded(from, to));
        if (freeForBoth(port))
            return port;
    }
    return 0;
}
