#pragma once

#include <QString>

// The DeviceInfo descriptor that every "Face-ID" command carries.
QString funGetDeviceInfo(const QString& strDeviceID, const QString& strDeviceType, const QString& strCommType,
                         const QString& strIP, const QString& strPassword, const QString& PortNumber);
