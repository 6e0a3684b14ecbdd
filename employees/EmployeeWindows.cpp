#include "EmployeeWindows.h"
#include "FrmCardEnroll.h"
#include "WindowRegistry.h"
#include "frmEmpMst.h"
#include "frmNameUpload.h"

// Each window name maps to a factory that builds a new window, so the registry opens these windows
// by name.
void RegisterEmployeeWindows() {
    WindowRegistry::add("frmEmpMst", [] { return new frmEmpMst; });
    WindowRegistry::add("frmNameUpload", [] { return new frmNameUpload; });
    WindowRegistry::add("FrmCardEnroll", [] { return new FrmCardEnroll; });
}
