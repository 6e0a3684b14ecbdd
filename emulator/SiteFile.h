#pragma once

#include "Messages.h"

#include <QList>
#include <QString>

// One emulated terminal as the site file lists it.
struct TerminalConfig {
    QString name; // unique key of the terminal in the site and in the state file
    Protocol::Family family = Protocol::Family::FKAttend;
    QString model;
    int machineNumber = 1;
    QString serial;
    QString productCode;
    int password = 0;
    QString address = QStringLiteral("127.0.0.1");
    int port = 0;       // 0: a free port is chosen at start
    QString serialLine; // when set, a pseudo-terminal is opened and this path links to it
    bool p2s = false;   // FP_CLOCK: dials in to the event address (the program's host port)
    int doors() const;  // doors of the model: two for R3-MX, four for R5-MX, else one
};

struct SiteConfig {
    QList<TerminalConfig> terminals;
    QString controlAddress = QStringLiteral("127.0.0.1");
    int controlPort = 0;
    QString stateFile; // empty: nothing is kept
    // The program's host port: live events are pushed there and P2S terminals dial it (port 0: none).
    QString eventAddress = QStringLiteral("127.0.0.1");
    int eventPort = 0;
    // Demo mode (--demo): fresh terminals get users and a week of punches, and one punches live every
    // interval (0: no demo).
    int demoIntervalMs = 0;
};

// Reads the site file (JSON, see README.md); false with a reason for anything it cannot use.
bool loadSiteFile(const QString& path, SiteConfig& site, QString& error);
bool parseSite(const QByteArray& json, SiteConfig& site, QString& error);
