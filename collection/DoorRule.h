#pragma once

#include <QString>

// Door and direction of an FP_CLOCK family punch, from the machine type and the record's in/out mode.
struct DoorDirection {
    qint64 door = 0;
    QString direction; // "Entry" or "Exit"
};

// machineType is compared trimmed; machineNumber is the numeric value of the machine number text.
// "R3-MX" modes outside 0 to 3 give door 0, "Exit" for odd modes and "Entry" otherwise.
DoorDirection FpClockDoor(const QString& machineType, qint32 inOutMode, qint64 machineNumber);
