/*
 * Registers an ODBC user data source through the odbcinst API; the driver and connection
 * attributes depend on whether the settings select PostgreSQL or the local SQLite file. The source
 * is written first, and then each attribute goes into odbc.ini under its key. The first failing
 * write ends the call with false, and whatever was written before it stays in place.
 */
#include "OdbcDataSource.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <odbcinst.h>

bool CreateDSN(const ProgramSettings& settings) {
    const char* dsn = "PortavoDSN";
    QList<QPair<QByteArray, QByteArray>> attributes{{"Description", "Portavo DSN"}};
    QByteArray driver;
    // PostgreSQL gets host, port, database and user but no password, while SQLite needs only the
    // database file in the program folder.
    if (settings.isPostgres()) {
        driver = "PostgreSQL Unicode";
        attributes << qMakePair(QByteArray("Servername"), settings.host.toUtf8())
                   << qMakePair(QByteArray("Port"), QByteArray::number(settings.port))
                   << qMakePair(QByteArray("Database"), settings.database.toUtf8())
                   << qMakePair(QByteArray("Username"), settings.user.toUtf8());
    } else {
        driver = "SQLite3";
        attributes << qMakePair(QByteArray("Database"), ProgramFolder::filePath("config.db").toUtf8());
    }
    if (!SQLWriteDSNToIni(dsn, driver.constData()))
        return false;
    for (const auto& [key, value] : attributes)
        if (!SQLWritePrivateProfileString(dsn, key.constData(), value.constData(), "odbc.ini"))
            return false;
    return true;
}
