#pragma once

#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <dlfcn.h>

// Watches what a test program syncs to disk. Include it in one source file of the program only: it defines
// the program's fsync, which notes the synced path and then syncs.
namespace SyncWatch {
inline QMutex lock;
inline QStringList synced; // canonical paths, in the order synced

inline QStringList paths() {
    QMutexLocker guard(&lock);
    return synced;
}
inline void clear() {
    QMutexLocker guard(&lock);
    synced.clear();
}
} // namespace SyncWatch

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    {
        QMutexLocker guard(&SyncWatch::lock);
        SyncWatch::synced << QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    }
    return real(fd);
}
