#pragma once

// Registers the windows of the core (machine register, settings, masters) with the WindowRegistry.
void RegisterCoreWindows();
