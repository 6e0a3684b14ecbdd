/*
 * Makes seven core windows known to the WindowRegistry, each under its class name with a factory
 * lambda, so they can be looked up by name once RegisterCoreWindows has run.
 */
#include "CoreWindows.h"
#include "FrmDataPath.h"
#include "FrmTempDataPath.h"
#include "WindowRegistry.h"
#include "frmCategoryMast.h"
#include "frmChangePassword.h"
#include "frmCompMst.h"
#include "frmMcSetup.h"
#include "frmSetDataFormat.h"

void RegisterCoreWindows() {
    // Each factory returns a new window on every call, and the raw pointer leaves its ownership to
    // the caller.
    WindowRegistry::add("frmMcSetup", [] { return new frmMcSetup; });
    WindowRegistry::add("FrmDataPath", [] { return new FrmDataPath; });
    WindowRegistry::add("FrmTempDataPath", [] { return new FrmTempDataPath; });
    WindowRegistry::add("frmSetDataFormat", [] { return new frmSetDataFormat; });
    WindowRegistry::add("frmCategoryMast", [] { return new frmCategoryMast; });
    WindowRegistry::add("frmCompMst", [] { return new frmCompMst; });
    WindowRegistry::add("frmChangePassword", [] { return new frmChangePassword; });
}
