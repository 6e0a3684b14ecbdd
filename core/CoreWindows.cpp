#include "CoreWindows.h"
#include "WindowRegistry.h"

void RegisterCoreWindows() {}
