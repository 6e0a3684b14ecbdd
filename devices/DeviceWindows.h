#pragma once

// Registers the windows of the devices subsystem with the window registry.
void RegisterDeviceWindows();
