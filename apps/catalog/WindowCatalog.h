#pragma once

// Registers every window that Portavo's buttons open (WindowRegistry). Each subsystem adds its own.
void RegisterAllWindows();
