#pragma once

class QWidget;

// Input as the window system gives it: queued, and handled when the program's thread next takes its
// window-system events, so a wait that keeps input back (or drops it) meets it as it would a real click.
// Safe to call from any thread. The widget's window must be shown.
namespace PlatformInput {

// A left click in the middle of the widget; false (nothing queued) when another widget covers that place.
bool queueClick(QWidget* widget);

} // namespace PlatformInput
