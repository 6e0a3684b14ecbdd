#pragma once

#include <QString>

class IniFile;

// The `[reader]` group of a program's settings file: which backend the PC fingerprint reader windows use
// (a reader that the device library of the workstation drives, the emulated one, or none) and, for the
// emulated reader, the folder holding its finger pictures and templates. Portavo keeps it in
// portavo.ini, Pelloria in reader.ini of its own folder.
struct ReaderSettings {
    static constexpr const char* kNone = "none";
    static constexpr const char* kEmulated = "emulated";
    static constexpr const char* kLibfprint = "libfprint";

    // The workstation's reader where the program is built with its library, else none.
    static QString defaultBackend();

    QString backend = defaultBackend();
    QString folder;

    static ReaderSettings read(const IniFile& ini);
    // A missing or unreadable file gives the defaults.
    static ReaderSettings readFile(const QString& iniPath);
    void write(IniFile& ini) const;
};
