#include "MonitorWindows.h"
#include "WindowRegistry.h"
#include "frmRealLog.h"
#include "frmalert.h"

void RegisterMonitorWindows() {
    WindowRegistry::add("frmRealLog", [] { return new frmRealLog; });
    WindowRegistry::add("frmalert", [] { return new frmalert; });
}
