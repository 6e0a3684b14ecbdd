/*
 * Registers frmFetchData by name; each factory call builds a new window.
 */
#include "CollectionWindows.h"
#include "WindowRegistry.h"
#include "frmFetchData.h"

void RegisterCollectionWindows() {
    WindowRegistry::add("frmFetchData", [] { return new frmFetchData; });
}
