#include "FreePort.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// Tests run side by side, and many start their listener long after they picked the port: each port handed
// out is held by a lock on a file of its own until this process ends, and no other test is handed it
// meanwhile. The system drops the lock with the process, however it ends.
bool reserve(int port) {
    const QString folder = QDir::temp().filePath(QStringLiteral("portavo-test-ports"));
    QDir().mkpath(folder);
    const QByteArray path = QDir(folder).filePath(QString::number(port)).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // no shared folder: the listen check alone
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the lock with it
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
        if (reserve(port) && freeForBoth(port))
            return port;
    }
    return 0;
}
