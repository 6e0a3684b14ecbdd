// One appender of a shared file, as a process of its own, writing in a tight loop from START_MS (ms since
// the epoch) for RUN_MS:
//   append_worker free PATH START_MS RUN_MS      numbered lines, "free 00000042 ...", each written whole
//   append_worker stopped PATH START_MS RUN_MS   long lines, each stopped midway by a file-size limit set
//                                                just above the file's length before it
// Prints one line: "wrote N" (free: its lines numbered 0 to N-1) or "cut N refused N" (stopped: the writes
// the limit cut midway, and those it refused whole as the file had grown past it meanwhile).

#include "AppendFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr qint64 kStoppedLine = 4096;
constexpr rlim_t kRoom = 2048;

qint64 runFree(const QString& path, qint64 untilMs) {
    AppendFile file(path);
    if (!file.open())
        return -1;
    qint64 n = 0;
    while (QDateTime::currentMSecsSinceEpoch() < untilMs) {
        if (!file.write(QByteArray("free ") + QByteArray::number(n).rightJustified(8, '0') +
                        " abcdefghijklmn\n"))
            return -1;
        ++n;
    }
    return n;
}

void runStopped(const QString& path, qint64 untilMs, qint64& cut, qint64& refused) {
    const QByteArray line = QByteArray(kStoppedLine - 1, 'S') + '\n';
    const QByteArray native = path.toLocal8Bit();
    while (QDateTime::currentMSecsSinceEpoch() < untilMs) {
        struct stat st {};
        if (::stat(native.constData(), &st) != 0 && errno != ENOENT)
            return;
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(st.st_size) + kRoom;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A write that failed takes no more: each line has a file of its own, as each chunk of a download.
        AppendFile file(path);
        if (!file.open() || file.write(line))
            return;
        (file.cutShort() ? cut : refused) += 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    std::signal(SIGXFSZ, SIG_IGN);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const qint64 startMs = QByteArray(argv[3]).toLongLong();
    const qint64 untilMs = startMs + QByteArray(argv[4]).toLongLong();
    const qint64 wait = startMs - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        QThread::msleep(quint64(qMin<qint64>(wait, 10000)));
    if (mode == QLatin1String("free")) {
        const qint64 n = runFree(path, untilMs);
        std::printf("wrote %lld\n", static_cast<long long>(n));
        return n < 0 ? 1 : 0;
    }
    qint64 cut = 0;
    qint64 refused = 0;
    runStopped(path, untilMs, cut, refused);
    std::printf("cut %lld refused %lld\n", static_cast<long long>(cut), static_cast<long long>(refused));
    return 0;
}
