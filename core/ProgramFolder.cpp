#include "ProgramFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <sys/stat.h>

namespace ProgramFolder {

QString path() {
    // Everything the program creates from here on (database, settings, day files, backups, folders) is
    // readable by its owner only: it holds password hashes, personal data and punches.
    static const bool ownerOnly = [] {
        ::umask(077);
        return true;
    }();
    Q_UNUSED(ownerOnly);
    QString folder = qEnvironmentVariable("PORTAVO_HOME");
    if (folder.isEmpty())
        folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Portavo");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

QString filePath(const QString& name) {
    return QDir(path()).filePath(name);
}

} // namespace ProgramFolder
