#include "ReaderSettings.h"

#include <QFile>
#include <QSettings>

ReaderSettings ReaderSettings::read(const QSettings& ini) {
    ReaderSettings s;
    s.backend = ini.value("reader/backend", s.backend).toString().trimmed();
    s.folder = ini.value("reader/folder", s.folder).toString();
    return s;
}

ReaderSettings ReaderSettings::readFile(const QString& iniPath) {
    if (!QFile::exists(iniPath))
        return {};
    return read(QSettings(iniPath, QSettings::IniFormat));
}

void ReaderSettings::write(QSettings& ini) const {
    ini.setValue("reader/backend", backend);
    ini.setValue("reader/folder", folder);
}
