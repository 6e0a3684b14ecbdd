/*
 * Passes the six connection fields, in argument order, to HwDevText::deviceInfo, which builds the
 * descriptor.
 */
#include "DeviceInfo.h"

#include "HwDevText.h"

QString funGetDeviceInfo(const QString& strDeviceID, const QString& strDeviceType, const QString& strCommType,
                         const QString& strIP, const QString& strPassword, const QString& PortNumber) {
    return HwDevText::deviceInfo({strDeviceID, strDeviceType, strCommType, strIP, strPassword, PortNumber});
}
