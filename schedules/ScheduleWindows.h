#pragma once

// Registers the time-zone, pass-time and week pass windows with the window registry.
void RegisterScheduleWindows();
