#pragma once

#include <functional>

class QObject;

// Work the program starts once, as its first window opens (whichever it is): each subsystem adds its own
// when its windows are registered. It runs once the event loop turns, so no window waits on it, and lives
// with the main window.
namespace ProgramStart {
using Task = std::function<void(QObject* owner)>;
void add(Task task);
// Runs the tasks after the event loop turns, once per owner (the main window).
void begin(QObject* owner);
} // namespace ProgramStart
