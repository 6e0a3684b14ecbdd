#pragma once

#include <QString>
#include <functional>

class QWidget;

// The windows the main window opens, by their given names. Each window exists once: opening it again
// brings it to the front. Child windows live in the main window's MDI area and are centred there.
namespace WindowRegistry {

enum class Kind { Child, TopLevel };
using Factory = std::function<QWidget*()>;

void add(const QString& name, Factory factory, Kind kind = Kind::Child);
bool has(const QString& name);
// Creates the window when it is not open, shows it and brings it to the front. nullptr when unknown.
QWidget* open(const QString& name);
// The open instance, or nullptr.
QWidget* find(const QString& name);
// Closes every open window (tests, and the end of the program).
void closeAll();

} // namespace WindowRegistry
