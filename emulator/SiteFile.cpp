/*
 * Turns a site JSON file into a SiteConfig. loadSiteFile reads the file under a size cap and
 * passes the bytes to parseSite. parseSite resets the site and fills it from the control, state
 * and events objects, and adds one TerminalConfig per entry of the terminals array, using defaults
 * for absent keys. It returns false with a message at the first value it cannot use, leaving the
 * site partly filled.
 */
#include "SiteFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

int TerminalConfig::doors() const {
    // Trimming lets "R5-MX " count too; any other model, empty included, gives one door.
    if (model.trimmed() == QLatin1String("R3-MX"))
        return 2;
    if (model.trimmed() == QLatin1String("R5-MX"))
        return 4;
    return 1;
}

bool loadSiteFile(const QString& path, SiteConfig& site, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Files above 16 MiB are refused before readAll loads them.
    if (file.size() > 16 * 1024 * 1024) {
        error = QStringLiteral("%1 is too large").arg(path);
        return false;
    }
    return parseSite(file.readAll(), site, error);
}

bool parseSite(const QByteArray& json, SiteConfig& site, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        error = QStringLiteral("site file is not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    // Resetting first drops terminals from an earlier call, and lets the absent-key defaults below
    // come from SiteConfig's own initialisers.
    site = SiteConfig{};
    const QJsonObject control = root.value(QStringLiteral("control")).toObject();
    site.controlAddress = control.value(QStringLiteral("address")).toString(site.controlAddress);
    // A missing or non-integer port gives 0.
    site.controlPort = control.value(QStringLiteral("port")).toInt(0);
    site.stateFile = root.value(QStringLiteral("state")).toString();
    const QJsonObject events = root.value(QStringLiteral("events")).toObject();
    site.eventAddress = events.value(QStringLiteral("address")).toString(site.eventAddress);
    site.eventPort = events.value(QStringLiteral("port")).toInt(0);
    if (site.eventPort < 0 || site.eventPort > 65535) {
        error = QStringLiteral("events: port out of range");
        return false;
    }
    QSet<QString> names;
    const QJsonArray terminals = root.value(QStringLiteral("terminals")).toArray();
    for (int i = 0; i < terminals.size(); ++i) {
        // An entry that is not an object reads as an empty object and then fails the family check.
        const QJsonObject t = terminals.at(i).toObject();
        TerminalConfig c;
        if (!Protocol::familyFromName(t.value(QStringLiteral("family")).toString(), c.family)) {
            error = QStringLiteral("terminal %1: family must be FKAttend, SBXPC or FP_CLOCK").arg(i + 1);
            return false;
        }
        c.model = t.value(QStringLiteral("model")).toString();
        c.machineNumber = t.value(QStringLiteral("machineNumber")).toInt(1);
        // With no name given, the name is the family name and machine number joined by a hyphen,
        // for example "<family>-3" for machine 3.
        c.name =
            t.value(QStringLiteral("name"))
                .toString(QStringLiteral("%1-%2").arg(Protocol::familyName(c.family)).arg(c.machineNumber));
        // The default serial pads the machine number to six digits: machine 42 gives "EMU000042".
        c.serial = t.value(QStringLiteral("serial"))
                       .toString(QStringLiteral("EMU%1").arg(c.machineNumber, 6, 10, QLatin1Char('0')));
        c.productCode = t.value(QStringLiteral("productCode")).toString(c.model);
        const QJsonValue pw = t.value(QStringLiteral("password"));
        // A password may be given as text: " 1234 " gives 1234, and text that is not a number
        // gives 0.
        c.password = pw.isString() ? pw.toString().trimmed().toInt() : pw.toInt(0);
        c.address = t.value(QStringLiteral("address")).toString(c.address);
        c.port = t.value(QStringLiteral("port")).toInt(0);
        c.serialLine = t.value(QStringLiteral("serialLine")).toString();
        c.p2s = t.value(QStringLiteral("p2s")).toBool(false);
        if (c.port < 0 || c.port > 65535) {
            error = QStringLiteral("terminal %1: port out of range").arg(c.name);
            return false;
        }
        // Names are checked after defaults are applied, so two unnamed terminals of the same
        // family and machine number collide here.
        if (names.contains(c.name)) {
            error = QStringLiteral("terminal name %1 appears twice").arg(c.name);
            return false;
        }
        names.insert(c.name);
        site.terminals.append(c);
    }
    return true;
}
