#include "ProgramSettings.h"
#include "OwnerOnly.h"
#include "ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>
#include <climits>

namespace {
QString iniPath() {
    return ProgramFolder::filePath("portavo.ini");
}

// The computer and the program folder that an id belongs to.
QString thisComputer() {
    const QByteArray unique = QSysInfo::machineUniqueId();
    return unique.isEmpty() ? QSysInfo::machineHostName() : QString::fromLatin1(unique);
}
QString thisFolder() {
    const QString canonical = QFileInfo(ProgramFolder::path()).canonicalFilePath();
    return canonical.isEmpty() ? ProgramFolder::path() : canonical;
}
} // namespace

ProgramSettings ProgramSettings::load() {
    ProgramSettings s;
    if (!QFile::exists(iniPath())) {
        s.save();
        return s;
    }
    QSettings ini(iniPath(), QSettings::IniFormat);
    s.engine = ini.value("database/engine", s.engine).toString();
    s.host = ini.value("database/host", s.host).toString();
    s.port = ini.value("database/port", s.port).toInt();
    s.database = ini.value("database/name", s.database).toString();
    s.user = ini.value("database/user", s.user).toString();
    s.password = ini.value("database/password", s.password).toString();
    // A value that is no whole number, or too large for one, is out of range (and refused at the open).
    bool whole = false;
    const qlonglong peerTimeout = ini.value("database/peer_timeout", s.peerTimeoutSeconds).toLongLong(&whole);
    s.peerTimeoutSeconds = whole ? int(qBound(qlonglong(0), peerTimeout, qlonglong(INT_MAX))) : 0;
    const qlonglong connectTimeout =
        ini.value("database/connect_timeout", s.connectTimeoutSeconds).toLongLong(&whole);
    s.connectTimeoutSeconds = whole ? int(qBound(qlonglong(0), connectTimeout, qlonglong(INT_MAX))) : 0;
    s.initialUser = ini.value("login/initial_user", s.initialUser).toString();
    s.initialPassword = ini.value("login/initial_password", s.initialPassword).toString();
    s.hostPort = ini.value("devices/host_port", s.hostPort).toInt();
    s.hostAddress = ini.value("devices/host_address", s.hostAddress).toString().trimmed();
    s.eventAheadMinutes = ini.value("devices/event_ahead_minutes", s.eventAheadMinutes).toInt();
    s.mailKeyFile = ini.value("mail/key_file", s.mailKeyFile).toString();
    s.mailServers = ini.value("mail/smtp_servers", s.mailServers).toStringList();
    s.reader = ReaderSettings::read(ini);
    return s;
}

void ProgramSettings::save() const {
    const bool fresh = !QFile::exists(iniPath());
    {
        // Create the file private before anything secret is written into it.
        QFile f(iniPath());
        if (fresh && f.open(QIODevice::WriteOnly, OwnerOnly::filePermissions()))
            f.close();
        f.setPermissions(OwnerOnly::filePermissions());
    }
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue("database/engine", engine);
    ini.setValue("database/host", host);
    ini.setValue("database/port", port);
    ini.setValue("database/name", database);
    ini.setValue("database/user", user);
    ini.setValue("database/password", password);
    ini.setValue("database/peer_timeout", peerTimeoutSeconds);
    ini.setValue("database/connect_timeout", connectTimeoutSeconds);
    ini.setValue("login/initial_user", initialUser);
    // Only a new file shows the first operator's password; it leaves once that operator is written.
    if (fresh)
        ini.setValue("login/initial_password", initialPassword);
    ini.setValue("devices/host_port", hostPort);
    ini.setValue("devices/host_address", hostAddress);
    ini.setValue("devices/event_ahead_minutes", eventAheadMinutes);
    ini.setValue("mail/key_file", mailKeyFile);
    ini.setValue("mail/smtp_servers", mailServers);
    reader.write(ini);
    ini.sync();
}

void ProgramSettings::forgetInitialPassword() {
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.remove("login/initial_password");
    ini.sync();
}

QString ProgramSettings::programId(bool* formerKeyPending) {
    if (!QFile::exists(iniPath()))
        ProgramSettings().save();
    QSettings ini(iniPath(), QSettings::IniFormat);
    QString id = ini.value("program/id").toString().trimmed();
    const QString computer = thisComputer();
    const QString folder = thisFolder();
    // An id kept before its computer and folder were recorded stays this folder's: its lines are its own.
    const bool recorded = ini.contains("program/computer") || ini.contains("program/folder");
    const bool copied = recorded && (ini.value("program/computer").toString() != computer ||
                                     ini.value("program/folder").toString() != folder);
    if (id.isEmpty() || copied || !recorded) {
        const bool kept = !id.isEmpty() && !copied;
        if (!kept) {
            // Only a folder that never had an id takes over what the older key kept; a copy's lines under
            // the id it came with are its origin's.
            if (id.isEmpty())
                ini.setValue("program/take_over_former_key", true);
            else
                ini.remove("program/take_over_former_key");
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ini.setValue("program/id", id);
        }
        ini.setValue("program/computer", computer);
        ini.setValue("program/folder", folder);
        ini.sync();
        if (ini.status() != QSettings::NoError && !kept)
            id.clear();
    }
    if (formerKeyPending)
        *formerKeyPending = !id.isEmpty() && ini.value("program/take_over_former_key", false).toBool();
    return id;
}

void ProgramSettings::formerKeyTakenOver() {
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.remove("program/take_over_former_key");
    ini.sync();
}
