#include "EmployeeWindows.h"
#include "WindowRegistry.h"
#include "frmEmpMst.h"

void RegisterEmployeeWindows() {
    WindowRegistry::add("frmEmpMst", [] { return new frmEmpMst; });
}
