/*
 * Reads and writes the reader backend and folder keys of an IniFile, starting from the defaults so
 * that a missing key keeps its default.
 */
#include "ReaderSettings.h"

#include "IniFile.h"

QString ReaderSettings::defaultBackend() {
#ifdef PORTAVO_HAVE_LIBFPRINT
    return QString::fromLatin1(kLibfprint);
#else
    return QString::fromLatin1(kNone);
#endif
}

ReaderSettings ReaderSettings::read(const IniFile& ini) {
    ReaderSettings s;
    // Only the backend is trimmed; the folder is kept as written.
    s.backend = ini.text("reader/backend", s.backend).trimmed();
    s.folder = ini.text("reader/folder", s.folder);
    return s;
}

ReaderSettings ReaderSettings::readFile(const QString& iniPath) {
    IniFile ini;
    // An unreadable file gives a default-built struct, whose backend is defaultBackend().
    if (!ini.read(iniPath))
        return {};
    return read(ini);
}

void ReaderSettings::write(IniFile& ini) const {
    ini.setText("reader/backend", backend);
    ini.setText("reader/folder", folder);
}
