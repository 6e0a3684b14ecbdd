#pragma once

#include <QFileDevice>
#include <QString>

// What the programs keep in their folders (database, settings, day files, backups, status files, report
// layouts, Pelloria's files) is readable by its owner only: the folders they make are 0700 and the files
// they create there 0600. Nothing else is narrowed: a file the operator exports elsewhere takes the
// user's usual mode.
namespace OwnerOnly {
inline QFileDevice::Permissions filePermissions() {
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}
// Creates an empty file, owner-only, when none is there; false when it cannot. An SQLite database made so
// gives its log and shared-memory files the same mode.
bool createFile(const QString& file);
// Makes folder and the parents it lacks, each one owner-only; a folder that exists keeps its mode. False,
// with the reason, when a folder cannot be made.
bool makeFolder(const QString& folder, QString* error = nullptr);
} // namespace OwnerOnly
