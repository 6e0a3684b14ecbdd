#pragma once

#include <QString>

// The program folder holds the database, portavo.ini, the default data folders and the report layouts.
// PORTAVO_HOME when set, else the user's application data folder.
namespace ProgramFolder {
QString path();
QString filePath(const QString& name);
} // namespace ProgramFolder
