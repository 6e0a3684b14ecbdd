#pragma once

#include <functional>

class QObject;

// Waits on the window's thread that keep the windows painting and never hold the operator's input back to
// carry it out when the wait ends (a click made meanwhile is handled or refused at once, not later).
namespace EventWait {

// For work whose window is busy (WindowBusy: its operation widgets disabled, its close refused): every event
// is handled meanwhile, so the other windows answer at once and a click on a disabled button is lost as
// usual. Returns after `ms` milliseconds.
void handlingAll(int ms);

// Where nothing else may run (inside a statement while the connection is opened again): the windows paint,
// what the operator does meanwhile (clicks, keys, a window's close) is refused and dropped, and timers and
// sockets wait for the end. A box opened inside the wait takes its input as usual.
void paintingOnly(int ms);

// What a socket, a posted call or a timer starts on the program's thread goes through here: it runs now, or,
// while a painting-only wait runs, once the outermost one has ended, after what was kept before it, and only
// while `context` lives. Work that may itself wait (the register, the store, a device) so never runs in the
// middle of another that is waiting, on objects that work still uses.
void whenFree(QObject* context, std::function<void()> step);

} // namespace EventWait
