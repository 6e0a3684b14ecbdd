#pragma once

// Registers the windows of the attendance log collection with the window registry.
void RegisterCollectionWindows();
