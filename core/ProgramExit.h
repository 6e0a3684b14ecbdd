#pragma once

#include <functional>

// Ends the program at the operator's Exit. Gates are asked first: one that answers false keeps the program
// open for now (it has told the operator why, and calls exitProgram() again once the program may end). Then
// the hooks run (a device layer enables terminals it left disabled), and the event loops end.
namespace ProgramExit {
void addGate(std::function<bool()> mayEnd);
void addHook(std::function<void()> hook);
void exitProgram();
bool requested();
void reset(); // tests
} // namespace ProgramExit
