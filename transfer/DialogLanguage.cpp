/*
 * Loads Qt's Turkish base translation ("qtbase_tr") from `folder`, or from Qt's translations
 * folder when `folder` is empty, and installs it. If the load or the install fails, the translator
 * is deleted and nullptr returned.
 */
#include "DialogLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Pelloria {

QTranslator* InstallDialogTranslation(const QString& folder) {
    auto* translation = new QTranslator(QCoreApplication::instance());
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translation->load(QStringLiteral("qtbase_tr"), from) ||
        !QCoreApplication::installTranslator(translation)) {
        delete translation;
        return nullptr;
    }
    return translation;
}

} // namespace Pelloria
