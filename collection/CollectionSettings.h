#pragma once

#include <QString>
#include <optional>

// The collection settings: first row of SetDataPath, SetTempDataPath and SetDataFormat.
namespace CollectionSettings {
// FilePath as stored, else the program folder's "DataFile".
QString dataFolder();
// FilePath as stored, else the program folder's "TempDataFile".
QString tempDataFolder();
// FileFormat as stored; nothing when the table has no row.
std::optional<QString> dataFormat();
} // namespace CollectionSettings
