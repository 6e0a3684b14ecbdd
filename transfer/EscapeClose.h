#pragma once

class QWidget;

namespace Pelloria {

// Esc closes the window as its close button does; a window that refuses its close (a command running)
// refuses Esc too.
void CloseOnEscape(QWidget* window);

} // namespace Pelloria
