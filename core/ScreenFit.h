#pragma once

class QScreen;
class QWidget;

// Where top-level windows open: never larger than the screen's free area, centred on it.
namespace ScreenFit {

// The screen that shows the window, or the primary screen.
QScreen* screenOf(const QWidget* window);
// Sizes the window to at most the free area of the screen (frame included) and centres it there.
void centreOn(QWidget* window, QScreen* screen);

} // namespace ScreenFit
