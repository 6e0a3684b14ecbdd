/*
 * Gives each test a program of its own: PORTAVO_HOME points at a temporary folder, login and
 * global state are reset, settings are saved there (for PostgreSQL, naming a newly created
 * database), the connection is opened if asked and the main window is created. The destructor
 * undoes this in reverse: windows closed, main window deleted, connection closed, then the
 * PostgreSQL database dropped. Creating, dropping, ending sessions and switching connections off
 * and on all go through one administrative connection to the server's "postgres" database.
 * EngineTest builds a fresh site for each parameterised test and skips PostgreSQL cases when no
 * server is configured.
 */
#include "TestSite.h"
#include "Database.h"
#include "FreePort.h"
#include "LoginDelay.h"
#include "ProgramExit.h"
#include "ProgramSettings.h"
#include "ServerProcessEnd.h"
#include "Variables.h"
#include "WindowCatalog.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

namespace {

// The named connection is kept between calls and configured and opened only while closed. A failed
// open records a test failure but still returns the closed connection, so the caller's query then
// fails too.
QSqlDatabase maintenanceConnection() {
    const QString name = "portavo_test_admin";
    // The false asks for the existing connection without opening it here.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QPSQL", name);
    if (!db.isOpen()) {
        db.setHostName(qEnvironmentVariable("PORTAVO_TEST_PGHOST"));
        db.setPort(qEnvironmentVariable("PORTAVO_TEST_PGPORT").toInt());
        db.setUserName(qEnvironmentVariable("PORTAVO_TEST_PGUSER"));
        db.setPassword(qEnvironmentVariable("PORTAVO_TEST_PGPASSWORD"));
        db.setDatabaseName("postgres");
        if (!db.open())
            ADD_FAILURE() << "PostgreSQL: " << db.lastError().text().toStdString();
    }
    return db;
}

} // namespace

TestSite::TestSite(TestEngine engine, bool openDatabase) : m_engine(engine) {
    // Set first, so that the settings saved below land in the temporary folder.
    qputenv("PORTAVO_HOME", m_folder.path().toUtf8());
    ProgramExit::reset();
    // Failed logins of a test never make a later login wait.
    LoginDelay::instance().reset();
    LoginDelay::instance().setClock([] { return qint64(0); }, [](qint64) {});
    gUserName.clear();
    gModelFamily.clear();

    ProgramSettings settings;
    if (engine == TestEngine::PostgreSQL) {
        // The name goes into the SQL unquoted, so it is built from plain characters: the prefix
        // and 16 hex digits, 26 characters in all.
        m_pgDatabase = "portavo_t_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
        QSqlQuery q(maintenanceConnection());
        if (!q.exec("CREATE DATABASE " + m_pgDatabase))
            ADD_FAILURE() << "PostgreSQL: " << q.lastError().text().toStdString();
        settings.engine = "postgres";
        settings.host = qEnvironmentVariable("PORTAVO_TEST_PGHOST");
        settings.port = qEnvironmentVariable("PORTAVO_TEST_PGPORT").toInt();
        settings.user = qEnvironmentVariable("PORTAVO_TEST_PGUSER");
        settings.password = qEnvironmentVariable("PORTAVO_TEST_PGPASSWORD");
        settings.database = m_pgDatabase;
    }
    // The monitor that a login opens listens on a free host port, not on the site's 7005.
    settings.hostPort = freeHostPort();
    settings.save();
    // Data sources written by a login go to the test folder, not the user's own.
    qputenv("ODBCINI", QDir(m_folder.path()).filePath("odbc.ini").toUtf8());

    if (openDatabase)
        Database::open(settings);
    // Registration is process-wide, so it runs once for all the sites of a test program.
    static bool registered = false;
    if (!registered) {
        RegisterAllWindows();
        registered = true;
    }
    m_main = std::make_unique<frmMainMenu>();
}

// Windows are closed before the main window is deleted. Posted deferred deletes are then run, so
// objects scheduled with deleteLater go before the connection closes.
TestSite::~TestSite() {
    WindowRegistry::closeAll();
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Database::close();
    if (!m_pgDatabase.isEmpty()) {
        QSqlQuery q(maintenanceConnection());
        // FORCE ends sessions still open on the database, such as otherWorkstation connections, so
        // the drop does not fail on them.
        q.exec("DROP DATABASE IF EXISTS " + m_pgDatabase + " WITH (FORCE)");
    }
}

QSqlDatabase TestSite::otherWorkstation(const QString& name) {
    const ProgramSettings settings = ProgramSettings::load();
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    if (!db.open())
        ADD_FAILURE() << "PostgreSQL: " << db.lastError().text().toStdString();
    return db;
}

void TestSite::endProgramSession(bool refuse) {
    const qint64 pid = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    // Connections are refused before the session ends, so the program cannot reconnect in between.
    if (refuse)
        refuseConnections();
    // Waits until the session has ended.
    if (const QString failure = endServerProcess(maintenanceConnection(), pid); !failure.isEmpty())
        ADD_FAILURE() << "PostgreSQL: " << failure.toStdString();
}

void TestSite::refuseConnections() {
    QSqlQuery q(maintenanceConnection());
    // The maintenance connection sits on "postgres", not on the site's database, so it keeps
    // working while connections are refused.
    if (!q.exec("ALTER DATABASE " + m_pgDatabase + " ALLOW_CONNECTIONS false"))
        ADD_FAILURE() << "PostgreSQL: " << q.lastError().text().toStdString();
}

void TestSite::acceptConnections() {
    QSqlQuery q(maintenanceConnection());
    if (!q.exec("ALTER DATABASE " + m_pgDatabase + " ALLOW_CONNECTIONS true"))
        ADD_FAILURE() << "PostgreSQL: " << q.lastError().text().toStdString();
}

// Tries roughly every 100 ms while statements throw, up to 30 s in all, which is about 300 tries.
bool TestSite::databaseAnswersAgain() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        try {
            if (Database::exec("SELECT 1").next())
                return true;
        } catch (const AppError&) {
            QThread::msleep(100);
        }
    }
    return false;
}

bool TestSite::postgresAvailable() {
    return !qEnvironmentVariableIsEmpty("PORTAVO_TEST_PGHOST");
}

QString TestSite::filePath(const QString& name) const {
    return QDir(m_folder.path()).filePath(name);
}

QWidget* TestSite::openWindow(const QString& name) {
    return WindowRegistry::open(name);
}

void EngineTest::SetUp() {
    if (GetParam() == TestEngine::PostgreSQL && !TestSite::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server for tests (run scripts/test)";
    m_site = std::make_unique<TestSite>(GetParam());
}

void EngineTest::TearDown() {
    m_site.reset();
}

std::string EngineName(const ::testing::TestParamInfo<TestEngine>& info) {
    return info.param == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
}

QString WriteScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    // Empty on an open or write failure; otherwise the owner's execute bit is added to the
    // permissions already there.
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0)
        return {};
    return f.setPermissions(f.permissions() | QFile::ExeOwner) ? path : QString();
}
