#pragma once

#include <QString>

// Syncs a file, or a folder (the names in it), to disk: what must survive a power cut, such as the copy of
// a terminal's log before the terminal erases it. False with the reason when it cannot.
bool SyncToDisk(const QString& path, QString* reason = nullptr);
