#include "MonitorWindows.h"
#include "Database.h"
#include "LiveEventQueue.h"
#include "ProgramStart.h"
#include "WindowRegistry.h"
#include "frmRealLog.h"
#include "frmalert.h"

void RegisterMonitorWindows() {
    WindowRegistry::add("frmRealLog", [] { return new frmRealLog; });
    WindowRegistry::add("frmalert", [] { return new frmalert; });
    // The day-file lines that this program still owed when it last stopped are written as it starts,
    // whether or not the monitor opens; they go on being tried while their folder cannot be written.
    ProgramStart::add([](QObject* owner) {
        if (!Database::isOpen())
            return;
        auto* owed = new LiveEventQueue(owner);
        // No events pass through it: it needs no day-file folder or format of its own.
        owed->setStore(std::make_unique<LiveEventStore>(QString(), QString()));
    });
}
