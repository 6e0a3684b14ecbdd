#pragma once

#include <QString>

// Which device control serves a machine, chosen from its model text.
enum class DeviceFamily { None, FKAttend, SBXPC, FP_CLOCK, HwDevComm };

// Exact, case-sensitive comparison of the trimmed model text; any other text selects no family.
DeviceFamily FamilyOfMachineType(const QString& machineType);

// The model texts of a family, for the operator: "Fingerprint Terminal, R3-MX or R5-MX".
QString MachineTypesText(DeviceFamily family);

// "R3-MX" and "R5-MX" (trimmed, exact): door controllers, whose user-control record holds a week pass per
// door.
bool IsDoorController(const QString& machineType);

// How an FP_CLOCK link is made. None: no option chosen (nothing connects).
enum class ConnectMode { None, NetConnect, USB, P2S, Com };

// The stored ConnectMode of a machine: "Lan", "Usb", "P2s" in any letter case; anything else is NetConnect.
ConnectMode ConnectModeOfText(const QString& stored);
