#pragma once

// The test seam: a temporary program folder with a fresh database on either engine, the program's core
// started on it (connection, globals, main window created but not shown), windows opened by their given
// names, and the scripted message seam.
//
//   class MyTest : public EngineTest {};            // runs on SQLite and, when available, PostgreSQL
//   TEST_P(MyTest, Something) {
//       TestSite& site = this->site();                // created for the test's engine
//       auto* w = site.open<frmMcSetup>("frmMcSetup");
//       QTest::mouseClick(w->findChild<QPushButton*>("cmdAdd"), Qt::LeftButton);
//       EXPECT_EQ(site.messages.lastText(), "...");
//   }
//   PORTAVO_ON_BOTH_ENGINES(MyTest);
//
// PostgreSQL runs need PORTAVO_TEST_PGHOST/PGPORT/PGUSER/PGPASSWORD (scripts/test sets them); without
// them the PostgreSQL cases are skipped.

#include "ScriptedMessages.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class QSqlDatabase;
class frmMainMenu;

enum class TestEngine { SQLite, PostgreSQL };
inline void PrintTo(TestEngine e, std::ostream* os) {
    *os << (e == TestEngine::SQLite ? "SQLite" : "PostgreSQL");
}

class TestSite {
public:
    // openDatabase false leaves the connection closed (for tests of the login's own open).
    explicit TestSite(TestEngine engine = TestEngine::SQLite, bool openDatabase = true);
    ~TestSite();

    static bool postgresAvailable();
    // A connection of its own, under the given name, to the PostgreSQL database of the site whose
    // settings are in PORTAVO_HOME: another workstation's. Opened, or failed with the reason recorded.
    static QSqlDatabase otherWorkstation(const QString& name);
    // Ends the program's PostgreSQL session from another connection, as an administrator or a server
    // restart does. With `refuse`, the site's database also takes no new connection (the server gone)
    // until acceptConnections().
    void endProgramSession(bool refuse = false);
    // The site's database takes no new connection (the server refuses it) until acceptConnections(); the
    // sessions it has go on.
    void refuseConnections();
    void acceptConnections();
    // Whether the program's connection answers again within 30 s, which it opens again on the way:
    // statements fail at once for a while after a reopen failed.
    static bool databaseAnswersAgain();

    TestEngine engine() const { return m_engine; }
    QString folder() const { return m_folder.path(); }
    QString filePath(const QString& name) const;
    frmMainMenu* mainWindow() const { return m_main.get(); }

    QWidget* openWindow(const QString& name);
    template <typename T> T* open(const QString& name) { return qobject_cast<T*>(openWindow(name)); }

    ScriptedMessages messages;

private:
    TestEngine m_engine;
    QTemporaryDir m_folder;
    QString m_pgDatabase;
    std::unique_ptr<frmMainMenu> m_main;
};

// A fixture parameterised by engine; each test gets a fresh site.
class EngineTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override;
    void TearDown() override;
    TestSite& site() { return *m_site; }

private:
    std::unique_ptr<TestSite> m_site;
};

std::string EngineName(const ::testing::TestParamInfo<TestEngine>& info);

// Writes a shell script at `path` and makes it executable (a stand-in for a program the code starts);
// the path, or empty when it could not be written.
QString WriteScript(const QString& path, const QByteArray& body);

#define PORTAVO_ON_BOTH_ENGINES(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),  \
                             EngineName)
