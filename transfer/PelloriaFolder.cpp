/*
 * Finds Pelloria's data folder and builds the operator-facing texts that name it and its files.
 * The folder comes from PELLORIA_HOME when that is set, else from the user's generic data
 * location, and it is made owner-only on every lookup.
 */
#include "PelloriaFolder.h"
#include "OwnerOnly.h"

#include <QDir>
#include <QStandardPaths>

namespace Pelloria {

namespace PelloriaFolder {

// An empty PELLORIA_HOME counts as unset. makeFolder runs on every call, so each file path handed
// out sits in a folder that has just been made owner-only.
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

// AsItWas leaves the switch and reaches the last return, which gives the "left as it was" text.
QString WriteCutShortText(const CutShort& cut) {
    const QString why = QStringLiteral("disk dolu ya da dosya çok büyük; ");
    switch (cut.left) {
    case CutShort::Left::AsItWas:
        break;
    case CutShort::Left::AsBeforeTheWrite:
        return why + QStringLiteral("dosya bu yazmadan önceki haline döndürüldü");
    case CutShort::Left::PartOfTheWrite:
        return why + QStringLiteral("bu yazmanın %1 baytının %2 baytı dosyada kaldı")
                         .arg(cut.size)
                         .arg(cut.written);
    }
    return why + QStringLiteral("dosya olduğu gibi bırakıldı");
}

// HeldFileText("system.ini", 9) gives "system.ini dosyası başka bir program tarafından kilitli:
// bekleniyor, en çok 9 sn."
QString HeldFileText(const QString& file, int secondsLeft) {
    return QStringLiteral("%1 dosyası başka bir program tarafından kilitli: bekleniyor, en çok %2 sn.")
        .arg(file)
        .arg(secondsLeft);
}

} // namespace Pelloria
