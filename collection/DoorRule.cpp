#include "DoorRule.h"

DoorDirection FpClockDoor(const QString& machineType, qint32 inOutMode, qint64 machineNumber) {
    const QString type = machineType.trimmed();
    const QString entry = QStringLiteral("Entry");
    const QString exit = QStringLiteral("Exit");
    if (type == QLatin1String("R3-MX")) {
        // Two doors, each with a reader inside and outside: even modes enter, odd modes leave.
        const QString direction = inOutMode % 2 != 0 ? exit : entry;
        if (inOutMode >= 0 && inOutMode <= 3)
            return {inOutMode / 2 + 1, direction};
        return {0, direction};
    }
    if (type == QLatin1String("R5-MX"))
        return {qint64(inOutMode) + 1, entry};
    // A one-door terminal: its door is its machine number.
    return {machineNumber, inOutMode == 1 ? exit : entry};
}
