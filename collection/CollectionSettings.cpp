/*
 * Reads the collection settings, each from the first row by RowId of its table; the two folders
 * fall back to program-folder paths, the format to nothing.
 */
#include "CollectionSettings.h"
#include "Database.h"
#include "ProgramFolder.h"

namespace {

// Only the first column of the first row is read; nothing when the query returns no row.
std::optional<QString> firstValue(const QString& sql) {
    QSqlQuery q = Database::exec(sql);
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

} // namespace

namespace CollectionSettings {

QString dataFolder() {
    return firstValue("SELECT FilePath FROM SetDataPath ORDER BY RowId")
        .value_or(ProgramFolder::filePath("DataFile"));
}

QString tempDataFolder() {
    return firstValue("SELECT FilePath FROM SetTempDataPath ORDER BY RowId")
        .value_or(ProgramFolder::filePath("TempDataFile"));
}

std::optional<QString> dataFormat() {
    return firstValue("SELECT FileFormat FROM SetDataFormat ORDER BY RowId");
}

} // namespace CollectionSettings
