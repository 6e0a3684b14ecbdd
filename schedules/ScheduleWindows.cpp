/*
 * Maps each window name to a factory that builds a new window of that class with no parent. This
 * lets the registry open the time-zone editors, the zone upload windows and the week pass window
 * by name.
 */
#include "ScheduleWindows.h"
#include "FrmTimeZone.h"
#include "WindowRegistry.h"
#include "ZoneEditorWindow.h"
#include "ZoneTransferWindow.h"
#include "frmTimezoneUpload_V71.h"
#include "frmWeekPassTime.h"

void RegisterScheduleWindows() {
    WindowRegistry::add(QStringLiteral("FrmTimeZone"), [] { return new FrmTimeZone; });
    WindowRegistry::add(QStringLiteral("FrmTimeZoneUpload"), [] { return new FrmTimeZoneUpload; });
    WindowRegistry::add(QStringLiteral("FrmTimeZoneV72"), [] { return new FrmTimeZoneV72; });
    WindowRegistry::add(QStringLiteral("FrmTimeZoneV95"), [] { return new FrmTimeZoneV95; });
    WindowRegistry::add(QStringLiteral("frmTimezoneUpload_V71"), [] { return new frmTimezoneUpload_V71; });
    WindowRegistry::add(QStringLiteral("FrmTimeZoneUploadV95"), [] { return new FrmTimeZoneUploadV95; });
    WindowRegistry::add(QStringLiteral("frmWeekPassTime"), [] { return new frmWeekPassTime; });
}
