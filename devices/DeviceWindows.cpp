/*
 * Registers the machine-settings window's factory under its class name.
 */
#include "DeviceWindows.h"
#include "FrmMachineSeting.h"
#include "WindowRegistry.h"

void RegisterDeviceWindows() {
    WindowRegistry::add(QStringLiteral("FrmMachineSeting"), [] { return new FrmMachineSeting; });
}
