#pragma once

#include <QString>

class QTranslator;

namespace Pelloria {

// Qt's own Turkish texts for its standard dialogs, so the buttons of Pelloria's questions read as the rest
// of the program ("Evet", "Hayır", "İptal"). Taken from `folder`, by default Qt's translations folder.
// Returns the installed translation (owned by the application), or nullptr when the file is not there:
// the dialogs then keep Qt's English texts.
QTranslator* InstallDialogTranslation(const QString& folder = {});

} // namespace Pelloria
