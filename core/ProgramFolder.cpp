#include "ProgramFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace ProgramFolder {

QString path() {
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
