#include "WindowCatalog.h"
#include "CollectionWindows.h"
#include "CoreWindows.h"
#include "DeviceWindows.h"

void RegisterAllWindows() {
    RegisterCoreWindows();
    RegisterDeviceWindows();
    RegisterCollectionWindows();
}
