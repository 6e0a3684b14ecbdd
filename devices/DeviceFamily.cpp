#include "DeviceFamily.h"

DeviceFamily FamilyOfMachineType(const QString& machineType) {
    const QString t = machineType.trimmed();
    if (t == QLatin1String("K27-K28-K29-K280"))
        return DeviceFamily::FKAttend;
    if (t == QLatin1String("Face Terminal") || t == QLatin1String("K41-K45 (with Camera)"))
        return DeviceFamily::SBXPC;
    if (t == QLatin1String("Fingerprint Terminal") || t == QLatin1String("R3-MX") ||
        t == QLatin1String("R5-MX"))
        return DeviceFamily::FP_CLOCK;
    if (t == QLatin1String("Face-ID"))
        return DeviceFamily::HwDevComm;
    return DeviceFamily::None;
}

bool IsDoorController(const QString& machineType) {
    const QString t = machineType.trimmed();
    return t == QLatin1String("R3-MX") || t == QLatin1String("R5-MX");
}

ConnectMode ConnectModeOfText(const QString& stored) {
    if (stored.compare(QLatin1String("Lan"), Qt::CaseInsensitive) == 0)
        return ConnectMode::NetConnect;
    if (stored.compare(QLatin1String("Usb"), Qt::CaseInsensitive) == 0)
        return ConnectMode::USB;
    if (stored.compare(QLatin1String("P2s"), Qt::CaseInsensitive) == 0)
        return ConnectMode::P2S;
    return ConnectMode::NetConnect;
}
