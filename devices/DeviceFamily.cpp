/*
 * Maps a machine's model text to the device family that serves it. One table feeds both the lookup
 * and the list shown to the operator, so a model added to it is recognised and listed alike.
 */
#include "DeviceFamily.h"

#include <QStringList>

namespace {

const struct {
    QLatin1String type;
    DeviceFamily family;
} kMachineTypes[] = {
    {QLatin1String("K27-K28-K29-K280"), DeviceFamily::FKAttend},
    {QLatin1String("Face Terminal"), DeviceFamily::SBXPC},
    {QLatin1String("K41-K45 (with Camera)"), DeviceFamily::SBXPC},
    {QLatin1String("Fingerprint Terminal"), DeviceFamily::FP_CLOCK},
    {QLatin1String("R3-MX"), DeviceFamily::FP_CLOCK},
    {QLatin1String("R5-MX"), DeviceFamily::FP_CLOCK},
    {QLatin1String("Face-ID"), DeviceFamily::HwDevComm},
};

} // namespace

DeviceFamily FamilyOfMachineType(const QString& machineType) {
    const QString t = machineType.trimmed();
    for (const auto& m : kMachineTypes)
        if (t == m.type)
            return m.family;
    return DeviceFamily::None;
}

QString MachineTypesText(DeviceFamily family) {
    QStringList types;
    for (const auto& m : kMachineTypes)
        if (m.family == family)
            types << m.type;
    // For FP_CLOCK the list is Fingerprint Terminal, R3-MX, R5-MX; taking R5-MX off and joining
    // the rest gives "Fingerprint Terminal, R3-MX or R5-MX". A single model comes back alone, and
    // a family with none gives an empty string.
    const QString last = types.isEmpty() ? QString() : types.takeLast();
    return types.isEmpty() ? last : types.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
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
    // Because of this fallback, stored text never yields None or Com.
    return ConnectMode::NetConnect;
}
