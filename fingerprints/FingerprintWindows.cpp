/*
 * Registers four window factories by name with WindowRegistry; only Form1 is registered as a
 * top-level kind.
 */
#include "FingerprintWindows.h"
#include "Form1.h"
#include "FrmFPDownload.h"
#include "FrmFPUpload.h"
#include "WindowRegistry.h"
#include "frmEnableDisableStatus.h"

void RegisterFingerprintWindows() {
    WindowRegistry::add("FrmFPDownload", [] { return new FrmFPDownload; });
    WindowRegistry::add("FrmFPUpload", [] { return new FrmFPUpload; });
    WindowRegistry::add(
        "Form1", [] { return new Form1; }, WindowRegistry::Kind::TopLevel);
    WindowRegistry::add("frmEnableDisableStatus", [] { return new frmEnableDisableStatus; });
}
