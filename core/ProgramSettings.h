#pragma once

#include "ReaderSettings.h"

#include <QString>
#include <QStringList>

// portavo.ini in the program folder: the database engine and its account, the first login, the host
// port of the event servers and P2S links, and the PC fingerprint reader's backend. The file holds a
// password, so it is written readable by its owner only. Its values are read as written (IniFile), the
// items of the host list without their blanks, and it is written whole: a file that cannot be read or
// written throws AppError, and stays as it was.
struct ProgramSettings {
    static constexpr int kDefaultHostPort = 7005;
    static constexpr int kDefaultEventAheadMinutes = 5;
    static constexpr int kDefaultPeerTimeoutSeconds = 60;
    // The longest peer timeout whose keepalive idle time (a third of it) the system accepts.
    static constexpr int kMaxPeerTimeoutSeconds = 98303;
    static constexpr int kDefaultConnectTimeoutSeconds = 3;
    static constexpr int kMaxConnectTimeoutSeconds = 60;

    QString engine = "sqlite"; // "sqlite" or "postgres"
    QString host = "127.0.0.1";
    int port = 5432;
    QString database = "portavo";
    QString user = "portavo";
    QString password;
    // [database] peer_timeout: within about this many seconds a silent PostgreSQL link is noticed on both
    // sides, and the server ends the session (giving back the machines it held).
    int peerTimeoutSeconds = kDefaultPeerTimeoutSeconds;
    // [database] connect_timeout: how long a connect to each address of the PostgreSQL server may take; a
    // connection lost is opened again on the window's thread, which waits that long at most.
    int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    QString initialUser = "admin";
    QString initialPassword = "admin";
    int hostPort = kDefaultHostPort; // [devices] host_port
    QString hostAddress;             // [devices] host_address: where the host port listens; empty: everywhere
    // [devices] event_ahead_minutes: a live event whose time is further ahead of this clock is left for the
    // download.
    int eventAheadMinutes = kDefaultEventAheadMinutes;
    // [mail] key_file: the key of the offices' mail passwords; a path relative to the program folder, or
    // one protected file that every workstation of a shared site names.
    QString mailKeyFile = "mail.key";
    // [mail] smtp_servers: the SMTP servers the alert window offers, in order (the first on port 25, the
    // second on 465, the third on 25); the site names its providers' servers here.
    QStringList mailServers = {"smtp.example.com", "smtp.example.net", "smtp.example.org"};
    ReaderSettings reader; // [reader]

    bool isPostgres() const { return engine.trimmed().compare("postgres", Qt::CaseInsensitive) == 0; }
    // A misspelt engine must not open a fresh local database in place of the site's one.
    bool engineKnown() const {
        return isPostgres() || engine.trimmed().compare("sqlite", Qt::CaseInsensitive) == 0;
    }

    // Reads portavo.ini; the program's first start, finding none, writes one with the defaults first. What
    // the start reads: a file that cannot be read (or is not text), or holds a number that is none, throws
    // AppError, and so does one gone once the file was read in this run.
    static ProgramSettings load();
    // What work after the start reads: the settings as load() reads them now or, when it cannot, the ones
    // it read last (the defaults if none), the operator told once why (the file and the reason).
    static ProgramSettings current();
    // Writes the settings, keeping the lines that read as they are; the initial password only into a new
    // file.
    void save() const;
    // Removes the initial password from the file, once the first operator holds it as a hash.
    static void forgetInitialPassword();

    // [program] id: this program folder's own identity, made at random the first time it is asked for, so
    // that two computers installed from one image (one host name, one folder path) tell their work apart.
    // It belongs to the computer and folder it was made on ([program] computer and folder): a folder
    // copied to another computer or place gets a new one. Empty when it cannot be kept. formerKeyPending: the
    // id is new, and what was kept under the older key (host name and folder path) is still to be taken over;
    // formerKeyTakenOver() once it is.
    static QString programId(bool* formerKeyPending = nullptr);
    static void formerKeyTakenOver();
};
