#pragma once

// Registers the monitor and the validity alert windows (WindowRegistry).
void RegisterMonitorWindows();
