/*
 * Calls each subsystem's registration function once, in the order written here.
 */
#include "WindowCatalog.h"
#include "CollectionWindows.h"
#include "CoreWindows.h"
#include "DeviceWindows.h"
#include "EmployeeWindows.h"
#include "FingerprintWindows.h"
#include "MonitorWindows.h"
#include "ReportWindows.h"
#include "RightsWindows.h"
#include "ScheduleWindows.h"

void RegisterAllWindows() {
    RegisterCoreWindows();
    RegisterDeviceWindows();
    RegisterCollectionWindows();
    RegisterEmployeeWindows();
    RegisterFingerprintWindows();
    RegisterScheduleWindows();
    RegisterMonitorWindows();
    RegisterRightsWindows();
    RegisterReportWindows();
}
