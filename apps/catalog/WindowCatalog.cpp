#include "WindowCatalog.h"
#include "CoreWindows.h"

void RegisterAllWindows() {
    RegisterCoreWindows();
}
