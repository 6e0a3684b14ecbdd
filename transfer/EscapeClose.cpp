/*
 * Binds Esc to close() through a shortcut the window owns, so the window's closeEvent still
 * decides.
 */
#include "EscapeClose.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace Pelloria {

void CloseOnEscape(QWidget* window) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

} // namespace Pelloria
