/*
 * Keeps one lazily created SBXPC control and one FP_CLOCK control for the whole program, together
 * with the machine each is open to. reset destroys both controls and clears both targets. A post
 * routine, registered when a control is first created, runs reset while the application object is
 * torn down.
 */
#include "SharedControls.h"
#include "DeviceLink.h"
#include "FP_CLOCK.h"
#include "SBXPC.h"

#include <QCoreApplication>
#include <memory>

namespace SharedControls {

namespace {

struct Shared {
    std::unique_ptr<SBXPC> sbxpc;
    std::unique_ptr<FP_CLOCK> fpClock;
    LinkTarget sbxpcTarget;
    LinkTarget fpClockTarget;
};

Shared& shared() {
    static Shared s;
    return s;
}

void destroyAtExit() {
    reset();
}

void registerCleanup() {
    // Sockets must close while the application object still exists.
    static bool registered = false;
    // Registration waits until an application object exists; until then, registered stays false
    // and each later creation tries again.
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine(destroyAtExit);
        registered = true;
    }
}

} // namespace

SBXPC& SBXPC1() {
    Shared& s = shared();
    if (!s.sbxpc) {
        registerCleanup();
        s.sbxpc = std::make_unique<SBXPC>();
        // Set before the control is handed out, so every link it opens from now on waits with this
        // hook.
        s.sbxpc->setYieldHook(DeviceLink::waitYield);
    }
    return *s.sbxpc;
}

FP_CLOCK& FP_CLOCK1() {
    Shared& s = shared();
    if (!s.fpClock) {
        registerCleanup();
        s.fpClock = std::make_unique<FP_CLOCK>();
        s.fpClock->setYieldHook(DeviceLink::waitYield);
    }
    return *s.fpClock;
}

LinkTarget& sbxpcOpenTo() {
    return shared().sbxpcTarget;
}

LinkTarget& fpClockOpenTo() {
    return shared().fpClockTarget;
}

void reset() {
    Shared& s = shared();
    s.sbxpc.reset();
    s.fpClock.reset();
    // Targets are cleared together with the controls, so a control created again does not appear
    // open to its old machine.
    s.sbxpcTarget = {};
    s.fpClockTarget = {};
}

} // namespace SharedControls
