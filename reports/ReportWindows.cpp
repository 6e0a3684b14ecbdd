/*
 * Registers a factory for each of the four report windows with WindowRegistry, keyed by the
 * window's class name; only the date-wise attendance report is registered with Kind::TopLevel.
 */
#include "ReportWindows.h"
#include "FrmAttendanceReport.h"
#include "FrmDateWiseAttendanceReport.h"
#include "WindowRegistry.h"
#include "frmCardStatusReport.h"

void RegisterReportWindows() {
    WindowRegistry::add("frmCardStatusReport", [] { return new frmCardStatusReport; });
    WindowRegistry::add("FrmAttendanceReport", [] { return new FrmAttendanceReport; });
    WindowRegistry::add("frmDoorWiseAccessReport", [] { return new frmDoorWiseAccessReport; });
    WindowRegistry::add(
        "FrmDateWiseAttendanceReport", [] { return new FrmDateWiseAttendanceReport; },
        WindowRegistry::Kind::TopLevel);
}
