#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The three settings of the day files, each the first row of its own table: the data folder, the temp
// data folder (log backups) and the day-file format.
namespace DataSettings {
inline const QString DataFileFolder = QStringLiteral("DataFile");
inline const QString TempDataFileFolder = QStringLiteral("TempDataFile");
inline const QStringList Formats = {QStringLiteral("txt"), QStringLiteral("dat"), QStringLiteral("ddd")};
} // namespace DataSettings

struct SettingPath {
    QString folder; // the stored folder, or the default one in the program folder
    bool stored = false;
};

// Data folder: FilePath of SetDataPath's first row, else <program folder>/DataFile. Throws AppError.
SettingPath getpath();
// Temp data folder: SetTempDataPath, else <program folder>/TempDataFile. Throws AppError.
SettingPath getTemppath();
// Day-file format of SetDataFormat's first row; none when the table has no row. Throws AppError.
std::optional<QString> getDataFormat();

// Creates a folder (and its parents) when missing; throws AppError saying why it cannot.
void EnsureFolder(const QString& folder);
