#include "ProgramSettings.h"
#include "AppError.h"
#include "IniFile.h"
#include "MessageSeam.h"
#include "ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>
#include <climits>
#include <optional>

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

// The file as written; one that is there and cannot be read (or is not text) stops the caller, rather than
// giving it the defaults (another database) in its place. A missing one reads empty only where that is
// asked for.
IniFile readIni(IniFile::Missing missing = IniFile::Missing::CannotBeRead) {
    IniFile ini;
    QString why;
    if (!ini.read(iniPath(), &why, missing))
        throw AppError(QStringLiteral("The settings file %1 cannot be read: %2.").arg(iniPath(), why),
                       AppError::StatementFailed, QStringLiteral("Settings"));
    return ini;
}

// A setting that must be a whole number; one that is none stops the start with its text, rather than
// being taken for 0 (another port, another host port).
int wholeNumber(const IniFile& ini, const QString& key, int fallback) {
    if (!ini.contains(key))
        return fallback;
    const QString text = ini.text(key);
    bool whole = false;
    const int number = text.toInt(&whole);
    if (!whole)
        throw AppError(
            QStringLiteral("The setting [%1] %2 in %3 must be a whole number: it reads \"%4\".")
                .arg(key.section(QLatin1Char('/'), 0, 0), key.section(QLatin1Char('/'), 1), iniPath(), text),
            AppError::StatementFailed, QStringLiteral("Settings"));
    return number;
}

// What load() read last, and from which file; the failure told since.
struct LastRead {
    QMutex mutex;
    QString path;
    std::optional<ProgramSettings> settings;
    QString told;
};

LastRead& lastRead() {
    static LastRead last;
    return last;
}

// Whether this file was read before in this program's run: once it was, the start is past, and a file gone
// since is one that cannot be read, not a first start to write the defaults for.
bool readBefore() {
    LastRead& last = lastRead();
    const QMutexLocker lock(&last.mutex);
    return last.settings && last.path == iniPath();
}

// [database] host: libpq's list, each address as written without the blanks around it (the former writer
// put ", " between a list's items, and people write them so).
QString hostList(const IniFile& ini, const QString& fallback) {
    QStringList hosts;
    for (const QString& item : ini.list("database/host", {fallback}))
        for (const QString& host : item.split(QLatin1Char(',')))
            hosts << host.trimmed();
    return hosts.join(QLatin1Char(','));
}

const ProgramSettings& keptAsRead(const ProgramSettings& s) {
    LastRead& last = lastRead();
    const QMutexLocker lock(&last.mutex);
    last.path = iniPath();
    last.settings = s;
    last.told.clear();
    return s;
}

void writeIni(const IniFile& ini) {
    QString why;
    if (!ini.write(iniPath(), &why))
        throw AppError(QStringLiteral("The settings file %1 could not be written, and stays as it was: %2.")
                           .arg(iniPath(), why),
                       AppError::StatementFailed, QStringLiteral("Settings"));
}
} // namespace

ProgramSettings ProgramSettings::load() {
    ProgramSettings s;
    if (!readBefore() && !QFile::exists(iniPath())) {
        s.save();
        return keptAsRead(s);
    }
    const IniFile ini = readIni();
    s.engine = ini.text("database/engine", s.engine);
    s.host = hostList(ini, s.host);
    s.port = wholeNumber(ini, "database/port", s.port);
    s.database = ini.text("database/name", s.database);
    s.user = ini.text("database/user", s.user);
    s.password = ini.text("database/password", s.password);
    // A value that is no whole number, or too large for one, is out of range (and refused at the open).
    bool whole = false;
    const qlonglong peerTimeout =
        ini.text("database/peer_timeout", QString::number(s.peerTimeoutSeconds)).toLongLong(&whole);
    s.peerTimeoutSeconds = whole ? int(qBound(qlonglong(0), peerTimeout, qlonglong(INT_MAX))) : 0;
    const qlonglong connectTimeout =
        ini.text("database/connect_timeout", QString::number(s.connectTimeoutSeconds)).toLongLong(&whole);
    s.connectTimeoutSeconds = whole ? int(qBound(qlonglong(0), connectTimeout, qlonglong(INT_MAX))) : 0;
    s.initialUser = ini.text("login/initial_user", s.initialUser);
    s.initialPassword = ini.text("login/initial_password", s.initialPassword);
    s.hostPort = wholeNumber(ini, "devices/host_port", s.hostPort);
    s.hostAddress = ini.text("devices/host_address", s.hostAddress).trimmed();
    s.eventAheadMinutes = wholeNumber(ini, "devices/event_ahead_minutes", s.eventAheadMinutes);
    s.mailKeyFile = ini.text("mail/key_file", s.mailKeyFile);
    s.mailServers = ini.list("mail/smtp_servers", s.mailServers);
    s.reader = ReaderSettings::read(ini);
    return keptAsRead(s);
}

ProgramSettings ProgramSettings::current() {
    try {
        return load();
    } catch (const AppError& e) {
        LastRead& last = lastRead();
        std::optional<ProgramSettings> kept;
        bool tell = false;
        {
            const QMutexLocker lock(&last.mutex);
            tell = last.told != e.description;
            last.told = e.description;
            if (last.path == iniPath())
                kept = last.settings;
        }
        // Told before the box opens, so what runs while it is open is not told again.
        if (tell)
            MsgBox(e.description + (kept ? QStringLiteral(" The settings read last stay in use.")
                                         : QStringLiteral(" The usual settings are used meanwhile.")),
                   MsgIcon::Exclamation);
        return kept.value_or(ProgramSettings());
    }
}

void ProgramSettings::save() const {
    const bool fresh = !QFile::exists(iniPath());
    IniFile ini = readIni(IniFile::Missing::ReadsEmpty);
    ini.setText("database/engine", engine);
    // A host list that reads as this one stays as written.
    if (!ini.contains("database/host") || hostList(ini, {}) != host)
        ini.setText("database/host", host);
    ini.setText("database/port", QString::number(port));
    ini.setText("database/name", database);
    ini.setText("database/user", user);
    ini.setText("database/password", password);
    ini.setText("database/peer_timeout", QString::number(peerTimeoutSeconds));
    ini.setText("database/connect_timeout", QString::number(connectTimeoutSeconds));
    ini.setText("login/initial_user", initialUser);
    // Only a new file shows the first operator's password; it leaves once that operator is written.
    if (fresh)
        ini.setText("login/initial_password", initialPassword);
    ini.setText("devices/host_port", QString::number(hostPort));
    ini.setText("devices/host_address", hostAddress);
    ini.setText("devices/event_ahead_minutes", QString::number(eventAheadMinutes));
    ini.setText("mail/key_file", mailKeyFile);
    ini.setList("mail/smtp_servers", mailServers);
    reader.write(ini);
    writeIni(ini);
}

void ProgramSettings::forgetInitialPassword() {
    IniFile ini = readIni(IniFile::Missing::ReadsEmpty);
    if (!ini.contains("login/initial_password"))
        return;
    ini.remove("login/initial_password");
    writeIni(ini);
}

QString ProgramSettings::programId(bool* formerKeyPending) {
    if (formerKeyPending)
        *formerKeyPending = false;
    IniFile ini;
    try {
        // Only the first start writes the defaults: later, a file gone is one that cannot be read.
        if (!readBefore() && !QFile::exists(iniPath()))
            ProgramSettings().save();
        ini = readIni();
    } catch (const AppError&) {
        return {};
    }
    QString id = ini.text("program/id").trimmed();
    const QString computer = thisComputer();
    const QString folder = thisFolder();
    // An id kept before its computer and folder were recorded stays this folder's: its lines are its own.
    const bool recorded = ini.contains("program/computer") || ini.contains("program/folder");
    const bool copied =
        recorded && (ini.text("program/computer") != computer || ini.text("program/folder") != folder);
    if (id.isEmpty() || copied || !recorded) {
        const bool kept = !id.isEmpty() && !copied;
        if (!kept) {
            // Only a folder that never had an id takes over what the older key kept; a copy's lines under
            // the id it came with are its origin's.
            if (id.isEmpty())
                ini.setText("program/take_over_former_key", QStringLiteral("true"));
            else
                ini.remove("program/take_over_former_key");
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ini.setText("program/id", id);
        }
        ini.setText("program/computer", computer);
        ini.setText("program/folder", folder);
        if (!ini.write(iniPath()) && !kept)
            return {};
    }
    if (formerKeyPending)
        *formerKeyPending = !id.isEmpty() && QVariant(ini.text("program/take_over_former_key")).toBool();
    return id;
}

void ProgramSettings::formerKeyTakenOver() {
    try {
        IniFile ini = readIni();
        ini.remove("program/take_over_former_key");
        writeIni(ini);
    } catch (const AppError&) {
        // Still pending: the next start takes over again what is left, which is nothing.
    }
}
