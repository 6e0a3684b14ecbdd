/*
 * Coordinates ending the program. exitProgram asks each registered gate in order and stops at the
 * first that refuses; if none refuses, it marks the exit as requested, runs every hook in
 * registration order and ends the Qt event loop with code 0. Gates and hooks live in
 * function-local statics, so they exist before any caller registers one.
 */
#include "ProgramExit.h"

#include <QCoreApplication>
#include <vector>

namespace ProgramExit {

namespace {
std::vector<std::function<bool()>>& gates() {
    static std::vector<std::function<bool()>> g;
    return g;
}
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> h;
    return h;
}
bool g_requested = false;
} // namespace

void addGate(std::function<bool()> mayEnd) {
    gates().push_back(std::move(mayEnd));
}

void addHook(std::function<void()> hook) {
    hooks().push_back(std::move(hook));
}

void exitProgram() {
    // Once an exit is requested, further calls do nothing until reset; a refusing gate leaves the
    // flag clear, so a later attempt asks every gate again.
    if (g_requested)
        return;
    for (auto& mayEnd : gates())
        if (!mayEnd())
            return;
    g_requested = true;
    for (auto& hook : hooks())
        hook();
    QCoreApplication::exit(0);
}

bool requested() {
    return g_requested;
}

void reset() {
    g_requested = false;
}

} // namespace ProgramExit
