#pragma once

#include <QString>

class QSettings;

// The `[reader]` group of a program's settings file: which backend the PC fingerprint reader windows use
// and, for the emulated reader, the folder holding its finger pictures and templates. Portavo keeps it in
// portavo.ini, Pelloria in reader.ini of its own folder.
struct ReaderSettings {
    static constexpr const char* kNone = "none";
    static constexpr const char* kEmulated = "emulated";

    QString backend = kNone;
    QString folder;

    static ReaderSettings read(const QSettings& ini);
    // A missing file gives the defaults.
    static ReaderSettings readFile(const QString& iniPath);
    void write(QSettings& ini) const;
};
