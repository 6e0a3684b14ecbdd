#include "WindowCatalog.h"
#include "CoreWindows.h"
#include "DeviceWindows.h"

void RegisterAllWindows() {
    RegisterCoreWindows();
    RegisterDeviceWindows();
}
