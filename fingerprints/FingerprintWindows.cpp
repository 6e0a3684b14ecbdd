#include "FingerprintWindows.h"
#include "FrmFPDownload.h"
#include "FrmFPUpload.h"
#include "WindowRegistry.h"

void RegisterFingerprintWindows() {
    WindowRegistry::add("FrmFPDownload", [] { return new FrmFPDownload; });
    WindowRegistry::add("FrmFPUpload", [] { return new FrmFPUpload; });
}
