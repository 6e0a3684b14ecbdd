#pragma once

// Registers the user-rights windows with the WindowRegistry.
void RegisterRightsWindows();
