#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// The program folder holds the database, portavo.ini, the default data folders and the report layouts.
// PORTAVO_HOME when set, else the user's application data folder; made owner-only (OwnerOnly) when
// missing.
namespace ProgramFolder {
QString path();
QString filePath(const QString& name);

// Claims the folder for this running program for as long as the returned lock lives. When another running
// program holds it, says so and returns nullptr. The claim of a program that ended without letting go (a
// crash, a kill) does not count.
std::unique_ptr<QLockFile> claim();
} // namespace ProgramFolder
