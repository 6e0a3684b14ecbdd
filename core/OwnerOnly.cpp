#include "OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace OwnerOnly {

bool createFile(const QString& file) {
    QFile f(file);
    if (f.exists())
        return true;
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, filePermissions()))
        return f.exists(); // made meanwhile by someone else
    f.close();
    return true;
}

bool makeFolder(const QString& folder, QString* error) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& p : std::as_const(missing)) {
        // Made with its mode at once: there is no moment at which others may enter it.
        if (::mkdir(QFile::encodeName(p).constData(), 0700) == 0)
            continue;
        const int reason = errno;
        if (reason == EEXIST && QFileInfo(p).isDir())
            continue; // made meanwhile by someone else
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(reason));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("not a folder");
        return false;
    }
    return true;
}

} // namespace OwnerOnly
