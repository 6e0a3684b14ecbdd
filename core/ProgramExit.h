#pragma once

#include <functional>

// Ends the program at the operator's Exit. Hooks run first (a device layer enables terminals it left
// disabled); then the event loops end.
namespace ProgramExit {
void addHook(std::function<void()> hook);
void exitProgram();
bool requested();
void reset(); // tests
} // namespace ProgramExit
