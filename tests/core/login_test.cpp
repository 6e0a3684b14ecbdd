/*
 * Exercises the login dialog frmLogin against a test site, on both engines and, for the start
 * cases, without an opened database. The fixture's login fills the name and password boxes and
 * clicks CmdLogin. The tests then read the scripted message boxes, the globals gUserName and
 * gModelFamily, and the stored rows. They also cover what a good login does besides letting in,
 * the per-name delay after failed attempts, and what the dialog's construction does when the
 * database is opened, held by another workstation or refused.
 */
#include "Database.h"
#include "FileSizeLimit.h"
#include "LoginDelay.h"
#include "PasswordHash.h"
#include "TestSite.h"
#include "Variables.h"
#include "WindowRegistry.h"
#include "frmLogin.h"
#include "frmMainMenu.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

class LoginTest : public EngineTest {
protected:
    void login(frmLogin& dialog, const QString& user, const QString& password) {
        dialog.txtusername->setText(user);
        dialog.txtPassword->setText(password);
        QTest::mouseClick(dialog.CmdLogin, Qt::LeftButton);
    }
};

TEST_P(LoginTest, ChecksNameAndPasswordWithTrimRules) {
    // The password is stored in plain text with two trailing spaces, which the later logins show
    // to be ignored.
    Database::exec("INSERT INTO mstuser (Userid, UserPassword) VALUES (?, ?)", {"clerk", "Secret  "});
    frmLogin dialog(site().mainWindow());
    dialog.show();
    ScriptedMessages& m = site().messages;

    // A name of spaces only counts as no name.
    login(dialog, "   ", "x");
    EXPECT_EQ(m.lastText(), "Please Enter Login Name");

    login(dialog, "nobody", "pw");
    EXPECT_EQ(m.lastText(), "This User Does Not Exist !!! Please enter  Correct User");
    EXPECT_EQ(dialog.txtusername->text(), "nobody");
    EXPECT_EQ(dialog.txtPassword->text(), "pw");

    // A name carrying quotes is looked up as plain text and reads as an unknown user.
    login(dialog, "clerk' OR '1'='1", "x");
    EXPECT_EQ(m.lastText(), "This User Does Not Exist !!! Please enter  Correct User");

    // The name matches with its spaces trimmed, but the password compares case by case, so secret
    // fails and only the password box is cleared.
    login(dialog, " clerk ", "secret");
    EXPECT_EQ(m.lastText(), "Invalid Password !!! Please enter  Correct Password");
    EXPECT_EQ(dialog.txtusername->text(), " clerk ");
    EXPECT_EQ(dialog.txtPassword->text(), "");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Information);

    m.clear();
    // Name case and spaces around both name and password are ignored; gUserName keeps the trimmed
    // name as typed, CLERK, not the stored clerk.
    login(dialog, " CLERK ", " Secret");
    EXPECT_TRUE(m.boxes.isEmpty()) << m.lastText().toStdString();
    EXPECT_EQ(gUserName, "CLERK");
    EXPECT_FALSE(dialog.isVisible());
    // The plain password was replaced by its hash and still logs in.
    const QString stored =
        Database::scalar("SELECT UserPassword FROM mstuser WHERE Userid = ?", {"clerk"}).toString();
    EXPECT_TRUE(PasswordHash::isHash(stored));
    frmLogin again(site().mainWindow());
    again.show();
    // The hashed password must still accept the plain text, now typed without spaces.
    login(again, "clerk", "Secret");
    EXPECT_TRUE(m.boxes.isEmpty());
    EXPECT_FALSE(again.isVisible());
}

TEST_P(LoginTest, GoodLoginUpgradesSchemaAndLoadsFamily) {
    Database::exec("INSERT INTO Machines (MachineNo, MachineType) VALUES (?, ?)", {"1", "R3-MX"});
    Database::exec("INSERT INTO Machines (MachineNo, MachineType) VALUES (?, ?)", {"2", "Face Terminal"});
    Database::exec("INSERT INTO EmpMast (CardNo) VALUES (?)", {"00000001"});
    // Dropping the two columns makes the login's upgrade add them back, filled with Lan on both
    // machines and NA on the employee.
    Database::exec("ALTER TABLE Machines DROP COLUMN ConnectMode");
    Database::exec("ALTER TABLE EmpMast DROP COLUMN AuthorityName");
    ASSERT_FALSE(Database::hasColumn("Machines", "ConnectMode"));

    bool monitorOpened = false;
    // Replacing the monitor window's factory shows that it is opened during the login while an
    // override cursor is set; afterwards no override cursor is left.
    WindowRegistry::add("frmRealLog", [&] {
        monitorOpened = true;
        EXPECT_TRUE(QApplication::overrideCursor());
        return new QWidget;
    });
    frmLogin dialog(site().mainWindow());
    dialog.show();
    login(dialog, "admin", "admin");
    EXPECT_TRUE(site().messages.boxes.isEmpty()) << site().messages.lastText().toStdString();

    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM Machines WHERE ConnectMode = ?", {"Lan"}).toInt(), 2);
    EXPECT_EQ(Database::scalar("SELECT AuthorityName FROM EmpMast").toString(), "NA");
    // With an R3-MX and a Face Terminal registered, the family loaded is R3-MX.
    EXPECT_EQ(gModelFamily, "R3-MX");
    EXPECT_TRUE(monitorOpened);
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_TRUE(QFile::exists(QDir(site().folder()).filePath("odbc.ini")));
    QFile ini(QDir(site().folder()).filePath("odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(text.contains("[PortavoDSN]"));
    // No substring assword means neither Password nor password was written to the file.
    EXPECT_FALSE(text.contains("assword"));
}

TEST_P(LoginTest, ValidityAlertWindowIsInclusive) {
    const QDate today = QDate::currentDate();
    // Alert days run from today to seven days ahead, both ends included: yesterday and eight days
    // ahead do not start the timer.
    const std::pair<QDate, bool> cases[] = {
        {today, true}, {today.addDays(7), true}, {today.addDays(-1), false}, {today.addDays(8), false}};
    for (const auto& [validTo, alert] : cases) {
        Database::exec("DELETE FROM EmpMast");
        Database::exec("INSERT INTO EmpMast (CardNo, ValidTo) VALUES (?, ?)", {"00000001", validTo});
        // Timer1 is stopped first, so isActive shows whether this one call started it.
        site().mainWindow()->Timer1->stop();
        frmLogin::CheckValidityAlert();
        EXPECT_EQ(site().mainWindow()->Timer1->isActive(), alert) << validTo.toString().toStdString();
    }
}

TEST_P(LoginTest, FailedMonitorRestoresCursor) {
    // The monitor's factory throws, and the login must show its error and still restore the
    // cursor.
    WindowRegistry::add("frmRealLog",
                        []() -> QWidget* { throw AppError("monitor failed", 7, "frmRealLog"); });
    frmLogin dialog(site().mainWindow());
    dialog.show();
    login(dialog, "admin", "admin");
    EXPECT_TRUE(site().messages.lastText().contains("monitor failed"));
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_P(LoginTest, EmptyRegisterKeepsFamilyAndNullTypeGivesEmpty) {
    gModelFamily = "kept";
    // With no machine registered the family is left as it was; a machine without a type sets it
    // empty.
    LoadModelFamily();
    EXPECT_EQ(gModelFamily, "kept");
    Database::exec("INSERT INTO Machines (MachineNo) VALUES (?)", {"1"});
    LoadModelFamily();
    EXPECT_EQ(gModelFamily, "");
}

// Each failed attempt makes the next one for that name wait longer; names differing only in case are one
// name, other names are not slowed (though time spent on them counts), a good login clears the count.
TEST_P(LoginTest, FailedAttemptsSlowTheNextOneForThatName) {
    qint64 now = 0;
    QList<qint64> waits;
    // A fake clock: each wait is recorded and moves now forward instead of sleeping, so the test
    // runs at once.
    LoginDelay::instance().setClock([&] { return now; },
                                    [&](qint64 ms) {
                                        waits << ms;
                                        now += ms;
                                    });
    frmLogin dialog(site().mainWindow());
    dialog.show();
    // Trace: admin's failures wait 0, 1000, 2000 and 4000 ms whatever the case; nobody has its own
    // count, 0 then 1000; admin's good password would wait 8000 but gets 7000, since nobody's 1000
    // ms passed on the same clock; the good login clears the count, so the next failure waits 0.
    const std::tuple<QString, QString, qint64> attempts[] = {
        {"admin", "wrong", 0}, {"ADMIN", "wrong", 1000}, {"Admin", "wrong", 2000}, {"admin", "wrong", 4000},
        {"nobody", "x", 0},    {"nobody", "x", 1000},    {"admin", "admin", 7000}, {"admin", "wrong", 0},
    };
    for (const auto& [name, password, wait] : attempts) {
        waits.clear();
        if (!dialog.isVisible())
            dialog.show();
        login(dialog, name, password);
        EXPECT_EQ(waits.value(0, 0), wait) << name.toStdString() << " " << password.toStdString();
    }
    EXPECT_TRUE(dialog.CmdLogin->isEnabled());
    // The delay doubles from 1000 ms per failure and is capped at 30000 ms, so 6 failures give
    // 30000 rather than 32000, and 200 stay at the cap.
    for (const auto& [failures, ms] : {std::pair{1, 1000}, {4, 8000}, {5, 16000}, {6, 30000}, {200, 30000}})
        EXPECT_EQ(LoginDelay::delayMs(failures), ms) << failures;
}

PORTAVO_ON_BOTH_ENGINES(LoginTest);

TEST(LoginDialog, LoadOpensDatabaseOnceAndEnterNeverLogsIn) {
    // The false argument leaves the database closed, so the dialog's constructor is what opens it,
    // without any message.
    TestSite site(TestEngine::SQLite, false);
    EXPECT_FALSE(Database::isOpen());
    frmLogin dialog(site.mainWindow());
    EXPECT_TRUE(Database::isOpen());
    EXPECT_TRUE(site.messages.boxes.isEmpty());
    frmLogin second(site.mainWindow()); // the connection is open: nothing reopens it
    EXPECT_TRUE(Database::isOpen());

    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.txtusername->setText("admin");
    dialog.txtPassword->setText("admin");
    // Return or Enter in the name box neither logs in nor moves the focus.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        dialog.txtusername->setFocus();
        QTest::keyClick(dialog.txtusername, Qt::Key(key));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.txtusername->hasFocus());
    }
    dialog.txtPassword->setFocus();
    QTest::keyClick(dialog.txtPassword, Qt::Key_Return);
    EXPECT_TRUE(dialog.CmdLogin->hasFocus());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(site.messages.boxes.isEmpty());
    EXPECT_TRUE(gUserName.isEmpty());
}

// A workstation that starts while another prepares the shared database (an older one's upgrade takes a
// while) says so until its turn comes, instead of waiting without a word.
TEST(LoginDialog, StartWaitingForAnotherWorkstationToPrepareTheDatabaseSaysSo) {
    if (!TestSite::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL server for tests (run scripts/test)";
    TestSite site(TestEngine::PostgreSQL, false);
    std::atomic<bool> told = false;
    // held is set once the other connection owns the lock, so the dialog is built only while the
    // turn is taken.
    std::promise<void> held;
    // The other workstation holds the turn until this one has said that it waits (or gives up waiting).
    std::thread other([&] {
        {
            QSqlDatabase db = TestSite::otherWorkstation("other_workstation");
            QSqlQuery q(db);
            db.transaction();
            q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(Database::SchemaLock));
            held.set_value();
            // The lock is kept until the status bar has shown a non-empty text, or 2000 sleeps of
            // 10 ms have passed.
            for (int i = 0; i < 2000 && !told; ++i)
                QThread::msleep(10);
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase("other_workstation");
    });
    held.get_future().wait();
    QStringList shown;
    const auto watch = QObject::connect(site.mainWindow()->StatusBar1, &QStatusBar::messageChanged,
                                        [&](const QString& text) {
                                            shown << text;
                                            told = !text.isEmpty();
                                        });
    // The constructor blocks here until the other thread commits and so releases its transaction
    // lock.
    frmLogin dialog(site.mainWindow());
    other.join();
    QObject::disconnect(watch);
    EXPECT_TRUE(Database::isOpen());
    // Exactly two texts: the waiting notice, then an empty one clearing it.
    EXPECT_EQ(shown, QStringList({"The database is being prepared by another workstation. Portavo starts as "
                                  "soon as it is done.",
                                  QString()}));
    EXPECT_TRUE(site.messages.boxes.isEmpty());
}

// A start refused by what this workstation holds (a setting of portavo.ini, the local database's file that
// the system would not let grow) is said again at the login: starting again once it is mended is what helps,
// not a server connection. A server that cannot be reached reads as a lost connection (below).
TEST(LoginDialog, AStartRefusedHereIsSaidAgainAtTheLogin) {
    const struct {
        const char* what;
        QByteArray ini;
        rlim_t limit;
        QString said;
    } cases[] = {
        {"connect timeout 0", "[database]\nengine=postgres\nhost=127.0.0.1\nport=1\nconnect_timeout=0\n", 0,
         "[database] connect_timeout"},
        {"an unknown engine", "[database]\nengine=sqlite3\n", 0, "neither sqlite nor postgres"},
        {"a port that is no number", "[database]\nengine=postgres\nhost=127.0.0.1\nport=59x1\n", 0,
         "[database] port in "},
        {"the database past a file-size limit", {}, 8192, "config.db cannot be opened: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSite site(TestEngine::SQLite, false);
        if (!c.ini.isEmpty()) {
            QFile ini(site.filePath("portavo.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(c.ini);
        }
        std::optional<FileSizeLimit> limit;
        // A non-zero limit is applied only around the dialog's construction and released right
        // after it.
        if (c.limit)
            limit.emplace(c.limit);
        frmLogin dialog(site.mainWindow());
        limit.reset();
        // The construction shows exactly one box; a login click then shows a second with the very
        // same text.
        ASSERT_EQ(site.messages.boxes.size(), 1);
        const QString told = site.messages.lastText();
        EXPECT_TRUE(told.contains(c.said)) << told.toStdString();
        if (c.limit) {
            EXPECT_TRUE(told.contains(site.filePath("config.db")) && told.contains("File too large"))
                << told.toStdString();
        }
        dialog.txtusername->setText("admin");
        QTest::mouseClick(dialog.CmdLogin, Qt::LeftButton);
        ASSERT_EQ(site.messages.boxes.size(), 2);
        EXPECT_EQ(site.messages.lastText(), told);
    }
}

TEST(LoginDialog, UnreachableDatabaseShowsErrorAndLoginFails) {
    TestSite site(TestEngine::SQLite, false);
    QFile ini(site.filePath("portavo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[database]\nengine=postgres\nhost=127.0.0.1\nport=1\nname=none\nuser=none\n");
    ini.close();
    frmLogin dialog(site.mainWindow());
    ASSERT_EQ(site.messages.boxes.size(), 1);
    EXPECT_TRUE(site.messages.lastText().startsWith("Error Description : "));
    dialog.txtusername->setText("admin");
    QTest::mouseClick(dialog.CmdLogin, Qt::LeftButton);
    // An unreachable server gives an error at construction, but the login click reports a lost
    // connection rather than repeating that error.
    EXPECT_EQ(site.messages.lastText(), "Lost Server Connection.");
}
