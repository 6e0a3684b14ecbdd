#include "ReaderSettings.h"

#include <QFile>
#include <QSettings>

QString ReaderSettings::defaultBackend() {
#ifdef PORTAVO_HAVE_LIBFPRINT
    return QString::fromLatin1(kLibfprint);
#else
    return QString::fromLatin1(kNone);
#endif
}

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
