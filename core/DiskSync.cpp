/*
 * Opens the path read-only, as a directory when it is one, and fsyncs it; on failure the reason is
 * the errno text left by open or fsync.
 */
#include "DiskSync.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool SyncToDisk(const QString& path, QString* reason) {
    const int flags = O_RDONLY | O_CLOEXEC | (QFileInfo(path).isDir() ? O_DIRECTORY : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd >= 0 && ::fsync(fd) == 0) {
        ::close(fd);
        return true;
    }
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return false;
}
