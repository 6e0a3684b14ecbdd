#pragma once

#include <QString>

class SBXPC;
class FP_CLOCK;

// The machine a link is open to: its register number and the address and port it was reached at.
struct LinkTarget {
    QString machineNo;
    QString address;
    QString port;

    bool isEmpty() const { return machineNo.isEmpty(); }
    bool operator==(const LinkTarget&) const = default;
};

// The program-wide SBXPC1 and FP_CLOCK1 controls that several windows share. Each records the machine it
// is open to, so a window acts on it only while it is open to the machine that window shows.
namespace SharedControls {

SBXPC& SBXPC1();
FP_CLOCK& FP_CLOCK1();

// The machine each shared control is open to; empty while closed.
LinkTarget& sbxpcOpenTo();
LinkTarget& fpClockOpenTo();

// Destroys both controls (their links close); the next use creates them again. Tests, and program end.
void reset();

} // namespace SharedControls
