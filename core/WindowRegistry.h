#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QWidget;

// The windows the main window opens, by their given names. Each window exists once: opening it again
// brings it to the front. Child windows live in the main window's MDI area, centred there and never
// larger than it: a bigger window gets scroll bars. Top-level windows open centred on the main
// window's screen. A window that closes itself takes its MDI frame with it.
namespace WindowRegistry {

enum class Kind { Child, TopLevel };
using Factory = std::function<QWidget*()>;

void add(const QString& name, Factory factory, Kind kind = Kind::Child);
bool has(const QString& name);
QStringList names();
// Creates the window when it is not open, shows it and brings it to the front. nullptr when unknown.
QWidget* open(const QString& name);
// Shows the window and brings it to the front with the keys: its MDI frame becomes the active one, a
// stand-alone window the active window.
void bringToFront(QWidget* window);
// The open instance, or nullptr.
QWidget* find(const QString& name);
// What the operator moves and closes: the MDI frame around a child window, else the window itself.
QWidget* frameOf(QWidget* window);
// The window a frame holds (inside its scroll area, if any), or nullptr.
QWidget* windowIn(QWidget* frame);
// The window's own Exit, Close or Cancel button, or nullptr.
QAbstractButton* exitButtonOf(QWidget* window);
// Closes every open window (tests, and the end of the program).
void closeAll();
// Makes a stand-alone window (not a child window in the MDI area) the main window's own: it stays above
// the main window, has no taskbar entry of its own, and Esc leaves it. Before it is first shown.
void ownByMainWindow(QWidget* window);

} // namespace WindowRegistry
