#pragma once

#include <QString>

// The program folder holds the database, portavo.ini, the default data folders and the report layouts.
// PORTAVO_HOME when set, else the user's application data folder. From the first call on, the program
// creates its files and folders readable by their owner only (0600, 0700).
namespace ProgramFolder {
QString path();
QString filePath(const QString& name);
} // namespace ProgramFolder
