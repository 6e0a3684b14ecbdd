#include "PelloriaFolder.h"
#include "OwnerOnly.h"

#include <QDir>
#include <QStandardPaths>

namespace Pelloria {

namespace PelloriaFolder {

QString path() {
    QString folder = qEnvironmentVariable("PELLORIA_HOME");
    if (folder.isEmpty())
        folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Pelloria");
    OwnerOnly::makeFolder(folder);
    return QDir(folder).absolutePath();
}

QString filePath(const QString& name) {
    return QDir(path()).filePath(name);
}

} // namespace PelloriaFolder

QString PelloriaTitle() {
    return QStringLiteral("Pelloria");
}

QString WriteCutShortText(const CutShort& cut) {
    return QStringLiteral("%1 baytının %2 baytı yazıldı, disk dolu ya da dosya çok büyük")
        .arg(cut.size)
        .arg(cut.written);
}

} // namespace Pelloria
