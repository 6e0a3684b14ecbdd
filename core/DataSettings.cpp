/*
 * Reads the day-file settings from the lowest-RowId row of each table and falls back to a folder
 * in the program folder when a path table is empty; it also makes sure a folder exists, and
 * failures surface as AppError.
 */
#include "DataSettings.h"
#include "AppError.h"
#include "Database.h"
#include "OwnerOnly.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

// The flag tells a stored path from the default one: an empty SetDataPath gives <program
// folder>/DataFile with stored false.
SettingPath readPath(const QString& table, const QString& defaultName) {
    Database::Query q = Database::exec("SELECT FilePath FROM " + table + " ORDER BY RowId LIMIT 1");
    if (q.next())
        return {q.value(0).toString(), true};
    return {QDir(ProgramFolder::path()).filePath(defaultName), false};
}

} // namespace

SettingPath getpath() {
    return readPath(QStringLiteral("SetDataPath"), DataSettings::DataFileFolder);
}

SettingPath getTemppath() {
    return readPath(QStringLiteral("SetTempDataPath"), DataSettings::TempDataFileFolder);
}

std::optional<QString> getDataFormat() {
    Database::Query q = Database::exec("SELECT FileFormat FROM SetDataFormat ORDER BY RowId LIMIT 1");
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// Whitespace-only names are refused and an existing directory returns at once; a file of the same
// name is refused, otherwise OwnerOnly::makeFolder creates the folder and its reason ends any
// error.
void EnsureFolder(const QString& folder) {
    const QString source = QStringLiteral("Folder");
    if (folder.trimmed().isEmpty())
        throw AppError("No folder is set.", AppError::StatementFailed, source);
    const QFileInfo info(folder);
    if (info.isDir())
        return;
    if (info.exists())
        throw AppError("The folder " + QDir::toNativeSeparators(folder) +
                           " cannot be created: a file of that name exists.",
                       AppError::StatementFailed, source);
    QString reason;
    if (!OwnerOnly::makeFolder(folder, &reason))
        throw AppError("The folder " + QDir::toNativeSeparators(folder) + " cannot be created: " + reason +
                           ".",
                       AppError::StatementFailed, source);
}
