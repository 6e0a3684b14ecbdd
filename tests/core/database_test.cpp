#include "ChangeOutcome.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "EarlierVersion.h"
#include "FileSizeLimit.h"
#include "LocalZone.h"
#include "Methods.h"
#include "OdbcDataSource.h"
#include "PasswordHash.h"
#include "ProgramSettings.h"
#include "ServerZone.h"
#include "SiteRole.h"
#include "TestSite.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <functional>
#include <optional>

class DatabaseTest : public EngineTest {};

TEST_P(DatabaseTest, FreshDatabaseHasDeliveredRows) {
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM SetDataFormat").toInt(), 1);
    EXPECT_EQ(Database::scalar("SELECT FileFormat FROM SetDataFormat").toString(), "txt");
    const QString stored =
        Database::scalar("SELECT UserPassword FROM mstuser WHERE Userid = ?", {"admin"}).toString();
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::matches(stored, "admin"));
    // The first operator's password leaves portavo.ini once it is stored as a hash, for good.
    const auto iniHasIt = [&] {
        return QSettings(site().filePath("portavo.ini"), QSettings::IniFormat)
            .contains("login/initial_password");
    };
    EXPECT_FALSE(iniHasIt());
    ProgramSettings::load().save();
    EXPECT_FALSE(iniHasIt());
}

// A start whose removal of the first operator's password the disk cut short leaves the line (here written
// back after the first start): such a start goes on and says so, and each later start tries again while
// operators exist.
TEST_P(DatabaseTest, TheFirstPasswordThatACutWriteLeftLeavesAtTheNextStart) {
    const QString path = site().filePath("portavo.ini");
    QByteArray bytes;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        bytes = f.readAll();
        ASSERT_TRUE(bytes.contains("initial_user=admin\n"));
        bytes.replace("initial_user=admin\n", "initial_user=admin\ninitial_password=admin\n");
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const auto iniHasIt = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("initial_password=admin");
    };
    // A start that cannot write the file goes on and says why; the local database would not open under the
    // limit, so only a server's site shows it.
    if (GetParam() == TestEngine::PostgreSQL) {
        const ProgramSettings settings = ProgramSettings::load();
        Database::close();
        QStringList notices;
        {
            FileSizeLimit limit(bytes.size() / 2);
            try {
                notices = Database::open(settings);
            } catch (const AppError& e) {
                ADD_FAILURE() << e.description.toStdString();
            }
        }
        EXPECT_TRUE(iniHasIt());
        ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
        EXPECT_TRUE(notices[0].contains(path) && notices[0].contains("initial_password"))
            << notices[0].toStdString();
    }

    Database::close();
    EXPECT_TRUE(Database::open(ProgramSettings::load()).isEmpty());
    EXPECT_FALSE(iniHasIt());
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM mstuser").toInt(), 1);
}

TEST_P(DatabaseTest, RowsComeBackInInsertionOrder) {
    for (const char* no : {"2", "10", "1", "2"})
        Database::exec("INSERT INTO Machines (MachineNo, MachineType) VALUES (?, ?)",
                       {no, QString("T") + no});
    Database::Query q = Database::exec("SELECT MachineNo FROM Machines ORDER BY RowId");
    QStringList order;
    while (q.next())
        order << q.value(0).toString();
    EXPECT_EQ(order, QStringList({"2", "10", "1", "2"}));
    // Listed as text, 10 comes before 2.
    q = Database::exec("SELECT MachineNo FROM Machines ORDER BY MachineNo");
    q.next();
    EXPECT_EQ(q.value(0).toString(), "1");
    q.next();
    EXPECT_EQ(q.value(0).toString(), "10");
}

TEST_P(DatabaseTest, TextKeysIgnoreCase) {
    Database::exec("INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)", {"Hr", "People"});
    Database::exec("INSERT INTO COMPMST (CompanyId, Company) VALUES (?, ?)", {"c1", "Head office"});
    EXPECT_EQ(Database::scalar("SELECT CategoryName FROM CatMast WHERE CategoryCode = ?", {"HR"}).toString(),
              "People");
    EXPECT_EQ(Database::scalar("SELECT Company FROM COMPMST WHERE CompanyId = ?", {"C1"}).toString(),
              "Head office");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM mstuser WHERE Userid = ?", {"ADMIN"}).toInt(), 1);
}

// Keys and the one unique key ignore the case of every letter, the same on both engines.
TEST_P(DatabaseTest, TextKeysIgnoreCaseOfEveryLetter) {
    const std::tuple<QString, QString, bool> cases[] = {{"Ömer", "ömer", true},
                                                        {"ÇAĞRI", "çağri", true},
                                                        {"Zoë", "ZOË", true},
                                                        {"İSMAİL", "ismail", true},
                                                        {"Istanbul", "istanbul", true},
                                                        {"IŞIK", "ışık", false},
                                                        {"ı", "I", false},
                                                        {"ẞ", "ß", true}};
    for (const auto& [stored, asked, same] : cases) {
        Database::exec("DELETE FROM mstuser");
        Database::exec("DELETE FROM EmpMast");
        Database::exec("INSERT INTO mstuser (Userid) VALUES (?)", {stored});
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM mstuser WHERE Userid = ?", {asked}).toInt(),
                  same ? 1 : 0)
            << stored.toStdString() << " " << asked.toStdString();
        Database::exec("INSERT INTO EmpMast (CardNo) VALUES (?)", {stored});
        bool refused = false;
        try {
            Database::exec("INSERT INTO EmpMast (CardNo) VALUES (?)", {asked});
        } catch (const AppError&) {
            refused = true;
        }
        EXPECT_EQ(refused, same) << stored.toStdString() << " " << asked.toStdString();
    }
}

TEST_P(DatabaseTest, ValuesAndDatesRoundTrip) {
    const QDate from(2017, 5, 23), to(2017, 6, 5);
    Database::exec("INSERT INTO EmpMast (CardNo, EmpName, Validfrom, ValidTo, Status) VALUES (?, ?, ?, ?, ?)",
                   {"00000001", "O'Neil", from, to, "A"});
    Database::Query q = Database::exec("SELECT EmpName, Validfrom, ValidTo, AuthorityName FROM EmpMast");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "O'Neil");
    EXPECT_EQ(q.value(1).toDate(), from);
    EXPECT_EQ(q.value(2).toDate(), to);
    EXPECT_EQ(q.value(3).toString(), "NA");
    // Dates compare as days.
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM EmpMast WHERE ValidTo >= ? AND ValidTo <= ?",
                               {QDate(2017, 6, 5), QDate(2017, 6, 12)})
                  .toInt(),
              1);
    const QDateTime stamp(QDate(2020, 2, 29), QTime(23, 59, 58));
    Database::exec("INSERT INTO data (enrollno, vdatetime) VALUES (?, ?)", {"00000001", stamp});
    EXPECT_EQ(Database::scalar("SELECT vdatetime FROM data").toDateTime(), stamp);
    PORTAVO_SKIP_UNLESS_ZONES_APART(stamp);
}

// A time is stored and read as its clock reads, whatever the zones of the workstation and of the server's
// session, also in the hours that a daylight-saving change skips (no such local moment) or repeats: with the
// workstation in this computer's zone (the test server keeps one far from it) and in Berlin's, whose
// changes the dates meet. A date where the server keeps the offset of both proves no shift.
TEST_P(DatabaseTest, TimesKeepTheirWallClockWhateverTheZones) {
    const QDateTime cases[] = {
        {QDate(2026, 12, 14), QTime(9, 7, 0)},   {QDate(2020, 2, 29), QTime(23, 59, 58)},
        {QDate(2026, 1, 1), QTime(0, 0)},        {QDate(2026, 3, 29), QTime(2, 30, 15)},
        {QDate(2026, 10, 25), QTime(2, 30, 15)}, {QDate(2026, 6, 30), QTime(23, 30, 0)}};
    const QString asText = Database::engine() == Database::Engine::PostgreSQL
                               ? "to_char(vdatetime, 'YYYY-MM-DD HH24:MI:SS')"
                               : "replace(substr(vdatetime, 1, 19), 'T', ' ')";
    QStringList notApart[std::size(cases)]; // per case, why each zone tried keeps the server's offset
    for (const char* zone : {"", "Europe/Berlin"}) {
        std::optional<LocalZone> here;
        if (*zone)
            here.emplace(zone);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const QDateTime t(cases[i].date(), cases[i].time()); // in the zone tried
            const QString expected = t.date().toString(Qt::ISODate) + ' ' + t.time().toString("HH:mm:ss");
            Database::exec("DELETE FROM data");
            Database::exec("INSERT INTO data (enrollno, vdatetime) VALUES (?, ?)", {"00000001", t});
            EXPECT_EQ(Database::scalar("SELECT " + asText + " FROM data").toString(), expected) << zone;
            const QDateTime back = Database::scalar("SELECT vdatetime FROM data").toDateTime();
            EXPECT_EQ(back.date(), t.date()) << expected.toStdString() << " " << zone;
            EXPECT_EQ(back.time(), t.time()) << expected.toStdString() << " " << zone;
            EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data WHERE vdatetime = ?", {t}).toInt(), 1)
                << expected.toStdString() << " " << zone;
            notApart[i].append(ServerZone::keepsLocalOffset(t));
        }
    }
    for (const QStringList& why : notApart)
        if (!why.contains(QString()))
            GTEST_SKIP() << why.join("; ").toStdString();
}

TEST_P(DatabaseTest, SecondCardNumberIsRefused) {
    Database::exec("INSERT INTO EmpMast (CardNo, EmpName) VALUES (?, ?)", {"0000000A", "First"});
    EXPECT_THROW(
        Database::exec("INSERT INTO EmpMast (CardNo, EmpName) VALUES (?, ?)", {"0000000a", "Second"}),
        AppError);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM EmpMast").toInt(), 1);
}

TEST_P(DatabaseTest, WidthsAreEnforced) {
    EXPECT_THROW(Database::exec("INSERT INTO Machines (MachineNo, ConnectMode) VALUES (?, ?)",
                                {"1", QString(16, 'x')}),
                 AppError);
    EXPECT_THROW(Database::exec("INSERT INTO EmpMast (CardNo, SwipeCardNo) VALUES (?, ?)",
                                {"00000002", QString(16, '1')}),
                 AppError);
}

TEST_P(DatabaseTest, PositionalColumnOrders) {
    Database::Query q = Database::exec("SELECT * FROM COMPMST");
    const QStringList compmst{"CompanyId", "Company", "Address", "Phone", "Fax", "Email", "Website", "Pwd"};
    for (int i = 0; i < compmst.size(); ++i)
        EXPECT_EQ(q.record().fieldName(i).toLower(), compmst[i].toLower());
    Database::exec("INSERT INTO weekPassTime (WeekPassID, Sun, Mon, Tue, Wed, Thu, Fri, Sat) "
                   "VALUES (3, 1, 2, 3, 4, 5, 6, 7)");
    q = Database::exec("SELECT * FROM weekPassTime");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), 3);
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(q.value(2 + day).toInt(), day + 1);
}

TEST_P(DatabaseTest, TransactionRollsBackWhenLeftOpen) {
    {
        Database::Transaction tx;
        Database::exec("INSERT INTO CatMast (CategoryCode) VALUES (?)", {"X"});
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM CatMast").toInt(), 0);
}

int IndexCount(const QString& name) {
    const QString sql =
        Database::engine() == Database::Engine::SQLite
            ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)"
            : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = lower(?)";
    return Database::scalar(sql, {name}).toInt();
}

TEST_P(DatabaseTest, ReopeningAddsIndexesMissingFromAnOlderDatabase) {
    // The punch keys of the previous versions led with the card.
    Database::exec("DROP INDEX EmpAttendance_day_punch");
    Database::exec("CREATE UNIQUE INDEX EmpAttendance_one_punch ON EmpAttendance (ECode, EDate, ETime)");
    Database::exec("DROP INDEX RealSvr_day_punch");
    Database::exec("CREATE UNIQUE INDEX RealSvr_punch ON RealSvr (enrollno, EDate, ETime)");
    Database::exec("CREATE INDEX RealSvr_day ON RealSvr (EDate)");
    // `data` had no key and no ETime; its rows of then may repeat and stay. Then it was keyed by the verify
    // text, without the event's codes and number.
    Database::exec("DROP INDEX data_terminal_event");
    Database::exec("DROP INDEX data_before_event_numbers");
    for (const char* column : {"ETime", "VerifyCode", "InOutCode", "EventNo"})
        Database::exec(QStringLiteral("ALTER TABLE data DROP COLUMN %1").arg(column));
    for (int i = 0; i < 2; ++i)
        Database::exec("INSERT INTO data (enrollno, vdatetime, Mode) VALUES (?, ?, ?)",
                       {"00000000", QDateTime(QDate(2024, 3, 5), QTime(9, 7)), "Close Door"});
    Database::exec("ALTER TABLE data ADD COLUMN ETime TEXT");
    Database::exec(
        "CREATE UNIQUE INDEX data_event ON data (vdatetime, ETime, machineid, machineip, enrollno, "
        "Mode)");
    // The day-file lines that live storage owes had no table.
    Database::exec("DROP TABLE DayLinesOwed");
    EXPECT_TRUE(Database::open(ProgramSettings::load()).isEmpty());
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt(), 0);
    for (const char* added :
         {"EmpAttendance_day_punch", "RealSvr_day_punch", "data_terminal_event", "data_before_event_numbers"})
        EXPECT_EQ(IndexCount(added), 1) << added;
    for (const char* column : {"ETime", "VerifyCode", "InOutCode", "EventNo"})
        EXPECT_TRUE(Database::hasColumn("data", column)) << column;
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 2);
    for (const char* replaced : {"EmpAttendance_one_punch", "RealSvr_punch", "RealSvr_day", "data_event"})
        EXPECT_EQ(IndexCount(replaced), 0) << replaced;
}

TEST_P(DatabaseTest, OpeningAnOlderDatabaseFoldsRepeatedPunchesAndKeysThem) {
    // A database of before the punch keys: the old plain index, and punches stored more than once.
    Database::exec("DROP INDEX EmpAttendance_day_punch");
    Database::exec("DROP INDEX RealSvr_day_punch");
    Database::exec("CREATE INDEX EmpAttendance_punch ON EmpAttendance (ECode, EDate, ETime)");
    const QDate day(2024, 3, 5);
    const struct {
        const char* card;
        const char* time;
        int machine;
    } punches[] = {
        {"00000001", "09:00:00", 1}, {"00000001", "09:00:00", 2}, // one punch from two machines
        {"0000000a", "09:00:00", 1}, {"0000000A", "09:00:00", 3}, // cards compare without letter case
        {"0000000a", "09:00:00", 4}, {"00000001", "09:00:01", 1}, // another second is another punch
        {"00000001", "09:00:00", 5},
    };
    for (const auto& p : punches) {
        Database::exec("INSERT INTO EmpAttendance (ECode, EDate, ETime, McNo) VALUES (?, ?, ?, ?)",
                       {p.card, day, p.time, p.machine});
        Database::exec("INSERT INTO RealSvr (enrollno, EDate, ETime, machineid) VALUES (?, ?, ?, ?)",
                       {p.card, day, p.time, QString::number(p.machine)});
    }
    // Rows without a card are no punch of anyone: they never clash.
    for (int i = 0; i < 2; ++i)
        Database::exec("INSERT INTO EmpAttendance (EDate, ETime, McNo) VALUES (?, ?, ?)",
                       {day, "10:00:00", 6});

    EXPECT_EQ(
        Database::open(ProgramSettings::load()),
        QStringList({"EmpAttendance held 2 punches more than once; their 4 later copies were removed, so "
                     "that each punch is stored once.",
                     "RealSvr held 2 punches more than once; their 4 later copies were removed, so that "
                     "each punch is stored once."}));
    // The first stored copy stays.
    QStringList kept;
    Database::Query q = Database::exec("SELECT ECode, ETime, McNo FROM EmpAttendance ORDER BY RowId");
    while (q.next())
        kept << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
    EXPECT_EQ(kept, QStringList({"00000001|09:00:00|1", "0000000a|09:00:00|1", "00000001|09:00:01|1",
                                 "|10:00:00|6", "|10:00:00|6"}));
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 3);
    EXPECT_EQ(IndexCount("EmpAttendance_punch"), 0);

    // From now on the database refuses a second copy, and the next start has nothing to tell.
    EXPECT_THROW(Database::exec("INSERT INTO RealSvr (enrollno, EDate, ETime) VALUES (?, ?, ?)",
                                {"0000000A", day, "09:00:00"}),
                 AppError);
    EXPECT_TRUE(Database::open(ProgramSettings::load()).isEmpty());
}
PORTAVO_ON_BOTH_ENGINES(DatabaseTest);

// A file whose keys were indexed under the older ASCII-only rule is rebuilt once when opened; keys that
// only the new rule finds equal in the unique card number are reported instead of opened.
TEST(SqliteTextKeys, OlderFileIsRebuiltOnceOrReported) {
    TestSite site(TestEngine::SQLite);
    const auto makeOlder = [&](const QStringList& cards) {
        Database::close();
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "older");
            old.setDatabaseName(site.filePath("config.db"));
            ASSERT_TRUE(old.open());
            QSqlQuery q(old);
            q.exec("DELETE FROM EmpMast");
            for (const QString& card : cards) {
                q.prepare("INSERT INTO EmpMast (CardNo) VALUES (?)");
                q.addBindValue(card);
                ASSERT_TRUE(q.exec()) << card.toStdString();
            }
            q.exec("REINDEX");
            q.exec("PRAGMA user_version = 0");
        }
        QSqlDatabase::removeDatabase("older");
    };

    makeOlder({"Çağrı", "Ümit", "ömer", "Şule", "zoë", "İpek"});
    Database::open(ProgramSettings::load());
    EXPECT_EQ(Database::scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(Database::scalar("PRAGMA user_version").toInt(), 1);
    for (const auto& [asked, stored] : {std::pair{"ÖMER", "ömer"}, {"ümit", "Ümit"}, {"ZOË", "zoë"}})
        EXPECT_EQ(Database::scalar("SELECT CardNo FROM EmpMast WHERE CardNo = ?", {asked}).toString(),
                  stored);

    makeOlder({"ç1", "Ç1"});
    try {
        Database::open(ProgramSettings::load());
        ADD_FAILURE() << "opened with two cards that differ only in case";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description.contains("differ only in case")) << e.description.toStdString();
    }
}

TEST(DatabaseOpenTest, FailedOpenLeavesNoConnectionOpen) {
    TestSite site(TestEngine::SQLite, false);
    QFile file(site.filePath("config.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_THROW(Database::open(ProgramSettings::load()), AppError);
    EXPECT_FALSE(Database::isOpen());
}

TEST(DatabaseOpenTest, UnknownEngineOpensNoDatabase) {
    for (const char* engine : {"postgresql", "sqlite3", ""}) {
        SCOPED_TRACE(engine);
        TestSite site(TestEngine::SQLite, false);
        ProgramSettings settings = ProgramSettings::load();
        settings.engine = engine;
        settings.save();
        try {
            Database::open(ProgramSettings::load());
            ADD_FAILURE() << "opened";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.description.contains("neither sqlite nor postgres")) << e.description.toStdString();
        }
        EXPECT_FALSE(Database::isOpen());
        EXPECT_FALSE(QFile::exists(site.filePath("config.db")));
    }
}

// A peer timeout the system cannot take as keepalive times (a third of it above 32,767 s, or its
// milliseconds beyond a 32-bit number) is refused at the open with the setting named, not left to the
// connection's socket error or turned into a negative timeout; so is a connect timeout outside its range
// (the window's thread waits that long for each address).
TEST_P(DatabaseTest, TimeoutsOutsideTheirRangeAreNamedAtTheOpen) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "only a PostgreSQL link has a peer timeout";
    struct Case {
        const char* value;
        bool opens;
    };
    const struct {
        const char* key;
        const char* range;
        QList<Case> cases;
        int usual;
    } settings[] = {
        {"peer_timeout",
         "from 1 to 98303",
         {{"1", true},
          {"60", true},
          {"98303", true},
          {"98304", false},
          {"2147484", false},
          {"5000000000", false},
          {"0", false},
          {"-5", false},
          {"soon", false}},
         60},
        {"connect_timeout",
         "from 1 to 60",
         {{"1", true},
          {"3", true},
          {"60", true},
          {"61", false},
          {"0", false},
          {"-5", false},
          {"soon", false}},
         3},
    };
    QSettings ini(site().filePath("portavo.ini"), QSettings::IniFormat);
    for (const auto& setting : settings) {
        const QString key = QStringLiteral("database/") + setting.key;
        for (const Case& c : setting.cases) {
            SCOPED_TRACE(std::string(setting.key) + " " + c.value);
            ini.setValue(key, c.value);
            ini.sync();
            try {
                Database::open(ProgramSettings::load());
                EXPECT_TRUE(c.opens) << "opened";
                EXPECT_EQ(Database::scalar("SELECT 1").toInt(), 1);
            } catch (const AppError& e) {
                EXPECT_FALSE(c.opens) << e.description.toStdString();
                EXPECT_TRUE(e.description.contains(QStringLiteral("[database] ") + setting.key) &&
                            e.description.contains(setting.range))
                    << e.description.toStdString();
                EXPECT_FALSE(Database::isOpen());
            }
        }
        ini.setValue(key, setting.usual);
        ini.sync();
    }
    Database::open(ProgramSettings::load());
}

// A connection the server ended (an administrator, a server restart, a link silent beyond the peer
// timeout) is opened again by the next statement, with the session's peer watch set again, and the
// statement runs. A transaction whose session ends in its middle fails as a whole, nothing of it stored,
// and the next one runs. While the server takes no connection, statements fail as a lost connection, soon
// and without each waiting on a connect, and work again by themselves once it takes them.
TEST_P(DatabaseTest, ALostConnectionIsOpenedAgainByTheNextStatement) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    const QString insert = "INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)";
    const qint64 first = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    site().endProgramSession();
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM mstuser").toInt(), 1);
    EXPECT_NE(Database::scalar("SELECT pg_backend_pid()").toLongLong(), first);
    EXPECT_EQ(Database::scalar("SELECT setting FROM pg_settings WHERE name = 'tcp_keepalives_idle'").toInt(),
              ProgramSettings::kDefaultPeerTimeoutSeconds / 3);

    site().endProgramSession();
    {
        Database::Transaction tx;
        Database::exec(insert, {"A", "kept"});
        tx.commit();
    }
    try {
        Database::Transaction tx;
        Database::exec(insert, {"B", "lost with its session"});
        site().endProgramSession();
        Database::exec(insert, {"C", "lost with its session"});
        tx.commit();
        ADD_FAILURE() << "a transaction went on on another session";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number, AppError::LostConnection) << e.description.toStdString();
    }
    EXPECT_EQ(Database::scalar("SELECT string_agg(CategoryCode, ',') FROM CatMast").toString(), "A");

    site().endProgramSession(true);
    QElapsedTimer waited;
    waited.start();
    try {
        Database::scalar("SELECT 1");
        ADD_FAILURE() << "a statement ran without a server";
    } catch (const AppError& e) {
        EXPECT_EQ(ErrorBoxText(e), "Lost Server Connection.") << e.description.toStdString();
    }
    EXPECT_LT(waited.elapsed(), 4000);
    waited.restart();
    EXPECT_THROW(Database::scalar("SELECT 1"), AppError);
    EXPECT_LT(waited.elapsed(), 500);
    site().acceptConnections();
    bool back = false;
    waited.restart();
    while (!back && waited.elapsed() < 15000) {
        try {
            back = Database::scalar("SELECT COUNT(*) FROM CatMast").toInt() == 1;
        } catch (const AppError&) {
            QThread::msleep(200);
        }
    }
    EXPECT_TRUE(back) << "the connection stayed lost after the server was back";
}

// A statement whose answer was lost on the way back (the link cut after the server ran it) may have changed
// the database: a change is not run again, and the operator hears that it may or may not be stored. What
// cannot have reached the server (a prepare, a session found ended before the statement) and what changes
// nothing (a read) runs again on a new session.
TEST_P(DatabaseTest, AChangeWhoseAnswerWasLostIsNotRunAgain) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    CuttingRelay& relay = RelayProgramConnection();
    const QString insert = "INSERT INTO Machines (MachineNo, DoorDesc, DataLength) VALUES (?, ?, 8)";
    Database::exec(insert, {"8", "Gate eight"});
    const struct {
        const char* what;
        QString sql;
        QVariantList binds;
        QByteArray cutAt;
        bool outcomeUnknown;
        const char* check; // the register as it must be after it
    } cases[] = {
        {"an insert", insert, {"7", "Gate seven"}, "Gate seven", true, "7:8,8:8"},
        {"a delete", "DELETE FROM Machines WHERE DoorDesc = ?", {"Gate eight"}, "Gate eight", true, "7:8"},
        {"a change without values",
         "UPDATE Machines SET DataLength = DataLength + 1",
         {},
         "DataLength + 1",
         true,
         "7:9"},
        {"an insert cut at its prepare",
         insert,
         {"9", "Gate nine"},
         "AS INSERT INTO Machines",
         false,
         "7:9,9:8"},
        {"a read",
         "SELECT COUNT(*) FROM Machines WHERE DoorDesc <> ?",
         {"read twice"},
         "read twice",
         false,
         "7:9,9:8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int cuts = relay.cuts();
        relay.cutAfterAnswer(c.cutAt);
        try {
            Database::Query q = Database::exec(c.sql, c.binds);
            EXPECT_FALSE(c.outcomeUnknown) << "it ran again or was reported done";
        } catch (const AppError& e) {
            EXPECT_TRUE(c.outcomeUnknown) << e.description.toStdString();
            EXPECT_EQ(e.number, kOutcomeUnknown) << e.description.toStdString();
            EXPECT_TRUE(ErrorBoxText(e).contains("may or may not have been stored"))
                << ErrorBoxText(e).toStdString();
        }
        EXPECT_EQ(relay.cuts(), cuts + 1) << "the link was not cut";
        EXPECT_EQ(
            Database::scalar("SELECT string_agg(MachineNo || ':' || DataLength, ',' ORDER BY MachineNo) "
                             "FROM Machines")
                .toString(),
            c.check);
    }

    // A session ended before the statement is found so, and the change runs on a new one, once.
    for (const QString& sql : {QString("DELETE FROM Machines WHERE MachineNo = '9'"),
                               QString("UPDATE Machines SET DataLength = 4")}) {
        SCOPED_TRACE(sql.toStdString());
        site().endProgramSession();
        Database::exec(sql);
    }
    site().endProgramSession();
    Database::exec(insert, {"10", "Gate ten"});
    EXPECT_EQ(Database::scalar(
                  "SELECT string_agg(MachineNo || ':' || DataLength, ',' ORDER BY MachineNo) FROM Machines")
                  .toString(),
              "10:8,7:4");
}

// A commit whose answer was lost is looked up on the next session: one that ran counts as committed, one that
// never reached the server fails as not stored.
TEST_P(DatabaseTest, ACommitWhoseAnswerWasLostIsFoundOut) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    CuttingRelay& relay = RelayProgramConnection();
    const QString insert = "INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)";
    const QByteArray commit("COMMIT", 7);
    {
        Database::Transaction tx;
        Database::exec(insert, {"A", "stored, its answer lost"});
        relay.cutAfterAnswer(commit);
        EXPECT_NO_THROW(tx.commit());
        EXPECT_EQ(relay.cuts(), 1);
    }
    try {
        Database::Transaction tx;
        Database::exec(insert, {"B", "never reached the server"});
        relay.cutBeforeSending(commit);
        tx.commit();
        ADD_FAILURE() << "a commit that never reached the server counted as done";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number, AppError::LostConnection) << e.description.toStdString();
        EXPECT_TRUE(e.description.contains("not stored")) << e.description.toStdString();
    }
    EXPECT_EQ(relay.cuts(), 2);
    {
        Database::Transaction tx;
        Database::exec(insert, {"C", "committed as usual"});
        tx.commit();
    }
    EXPECT_EQ(Database::scalar("SELECT string_agg(CategoryCode, ',' ORDER BY CategoryCode) FROM CatMast")
                  .toString(),
              "A,C");
}

// A workstation still on an earlier version, on a database this version made or upgraded (at its first open
// on one an earlier version left): that version's open, its statements as it ran them, is refused with the
// message to upgrade it, whose hint names what another program that writes these tables sets. Its open fails
// there, so it stops at its start, before it reads a terminal, writes a day file or erases a log. This
// version, on the same database, opens (clearing old marks), commits, opens its connection again after a
// loss and looks up a commit whose answer was lost, as before.
TEST_P(DatabaseTest, AnEarlierVersionIsRefusedAtItsOpen) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP()
            << "SQLite took times as their text from every version, and a file serves one workstation";
    const auto categories = [] {
        return Database::scalar("SELECT string_agg(CategoryCode, ',' ORDER BY CategoryCode) FROM CatMast")
            .toString();
    };
    const auto hasMark = [](const QString& owner) {
        return Database::scalar("SELECT COUNT(*) FROM CommitMarks WHERE Owner = ?", {owner}).toInt() == 1;
    };
    const struct {
        const char* database;
        std::function<void()> leave; // the database as it was left, opened by this version
    } databases[] = {
        {"made by this version", [] {}},
        {"left by a version that marked its sessions but took any commit mark",
         [] {
             Database::exec("DROP TRIGGER IF EXISTS CommitMarks_wall_clock_only ON CommitMarks");
             Database::close();
             Database::open(ProgramSettings::load());
         }},
        {"left by an earlier version", EarlierVersion::upgrade},
    };
    for (const auto& d : databases) {
        SCOPED_TRACE(d.database);
        d.leave();
        Database::exec("DELETE FROM CatMast");
        // The mark of a program ended long ago, which the clear-out after an open deletes.
        const QString ended = QStringLiteral("ended long ago");
        Database::exec(
            "INSERT INTO CommitMarks (Owner, Mark, Made) VALUES (?, 4, now() - interval '31 days')", {ended});
        const QString earlierOwner = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase earlier = TestSite::otherWorkstation("earlier_version");
            QSqlQuery q(earlier);
            const auto refused = [&q](const char* what) {
                const QString text = q.lastError().text();
                EXPECT_TRUE(text.contains(EarlierVersion::kRefused) &&
                            text.contains("portavo.wall_clock to on"))
                    << what << ": " << text.toStdString();
            };
            // Its schema turn, in the open's transaction, which ends by writing its first mark at the commit.
            for (const QString& step :
                 {QStringLiteral("BEGIN"), QStringLiteral("SET LOCAL lock_timeout = 0"),
                  QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(Database::SchemaLock)})
                ASSERT_TRUE(q.exec(step)) << q.lastError().text().toStdString();
            ASSERT_TRUE(q.prepare(EarlierVersion::kCommitMark)) << q.lastError().text().toStdString();
            q.addBindValue(earlierOwner);
            q.addBindValue(1);
            EXPECT_FALSE(q.exec()) << "its open's commit mark";
            refused("its open's commit mark");
            ASSERT_TRUE(q.exec("ROLLBACK"));
            // The clear-out that follows a mark let through.
            EXPECT_FALSE(q.exec(EarlierVersion::kClearOldMarks)) << "its clear-out of old marks";
            refused("its clear-out of old marks");
        }
        QSqlDatabase::removeDatabase("earlier_version");
        EXPECT_FALSE(hasMark(earlierOwner));
        EXPECT_TRUE(hasMark(ended));

        // This version: its open clears the old mark, and its commits are looked up after a loss.
        CuttingRelay& relay = RelayProgramConnection();
        EXPECT_FALSE(hasMark(ended));
        const auto storeCategory = [](const char* code) {
            Database::Transaction tx;
            Database::exec("INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)",
                           {code, "stored"});
            tx.commit();
        };
        EXPECT_NO_THROW(storeCategory("A"));
        site().endProgramSession(); // the next statement opens the connection again
        EXPECT_NO_THROW(storeCategory("B"));
        relay.cutAfterAnswer(QByteArray("COMMIT", 7)); // the commit is looked up on the next session
        EXPECT_NO_THROW(storeCategory("C"));
        EXPECT_EQ(relay.cuts(), 1);
        EXPECT_EQ(categories(), "A,B,C");
    }
}

// A program other than Portavo that writes punches through the program's data source without the wall-clock
// setting reads the setting's name in the refusal itself, as the ODBC driver passes on the message but not
// its hint; each data source key the README gives sets it. On a database made by this version, and on one
// whose refusal named no setting (an earlier version's), which the next open brings up to date.
TEST_P(DatabaseTest, AWriterThroughTheDataSourceIsToldTheSettingItLacks) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite database takes the times of any session";
    const struct {
        const char* database;
        std::function<void()> leave;
    } databases[] = {
        {"made by this version", [] {}},
        {"left with a refusal that named no setting",
         [] {
             Database::exec("CREATE OR REPLACE FUNCTION wall_clock_sessions_only() RETURNS trigger LANGUAGE "
                            "plpgsql AS $$ BEGIN IF current_setting('portavo.wall_clock', true) IS DISTINCT "
                            "FROM 'on' THEN RAISE EXCEPTION 'Portavo on this workstation is older than this "
                            "database.' USING HINT = 'portavo.wall_clock'; END IF; RETURN NULL; END $$");
             Database::close();
             Database::open(ProgramSettings::load());
         }},
    };
    const struct {
        const char* key; // the line added to the data source
        bool stored;
    } writers[] = {
        {"", false},
        {"Pqopt = options='-c portavo.wall_clock=on'", true},
        {"ConnSettings = SET portavo.wall_clock = on", true},
    };
    const QString ini = qEnvironmentVariable("ODBCINI");
    for (const auto& d : databases) {
        d.leave();
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(d.database) + ", " + (*w.key ? w.key : "no key"));
            QFile::remove(ini);
            ASSERT_TRUE(CreateDSN(ProgramSettings::load()));
            QFile dsn(ini);
            ASSERT_TRUE(dsn.open(QIODevice::Append));
            dsn.write(QByteArray(w.key) + '\n');
            dsn.close();
            {
                QSqlDatabase outside = QSqlDatabase::addDatabase("QODBC", "outside_writer");
                outside.setDatabaseName("PortavoDSN");
                outside.setPassword(ProgramSettings::load().password);
                ASSERT_TRUE(outside.open()) << outside.lastError().text().toStdString();
                QSqlQuery q(outside);
                EXPECT_EQ(q.exec("INSERT INTO data (enrollno, vdatetime, machineid) VALUES "
                                 "('7', '2024-03-05 09:07:45', '1')"),
                          w.stored);
                const QString text = q.lastError().text();
                if (!w.stored)
                    EXPECT_TRUE(text.contains(EarlierVersion::kRefused) &&
                                text.contains("portavo.wall_clock to on"))
                        << text.toStdString();
            }
            QSqlDatabase::removeDatabase("outside_writer");
        }
    }
}

namespace {

const char* const kInsertCategory = "INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)";

// A transaction that locked CatMast and inserted a row when its link went silent: the statement is cut off,
// and the session runs on at the server for the relay's minute.
void HoldCategoriesOnASilentLink(CuttingRelay& relay) {
    try {
        Database::Transaction tx({"CatMast"});
        relay.silenceAfterSending("held on a silent link", 60000);
        Database::exec(kInsertCategory, {"A", "held on a silent link"});
        ADD_FAILURE() << "ran on a silent link";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number, AppError::LostConnection) << e.description.toStdString();
    }
}

// Stores category B as an operator would, trying until the server is known to answer again; fails the test
// should the former session still hold the data.
bool StoreCategoryOnceTheLinkHealed() {
    QElapsedTimer trying;
    trying.start();
    while (trying.elapsed() < 15000) {
        try {
            Database::Transaction tx({"CatMast"});
            Database::exec(kInsertCategory, {"B", "after the link healed"});
            tx.commit();
            return true;
        } catch (const AppError& e) {
            if (e.description.contains("in use")) {
                ADD_FAILURE() << "the former session still held the data: " << e.description.toStdString();
                return false;
            }
            QThread::msleep(100);
        }
    }
    return false;
}

} // namespace

// A link that goes silent mid-transaction leaves its session running on the server, holding what the
// transaction locked, until the server's own peer timeout. The statement is cut off after a few seconds, and
// the session opened next ends the former one before anything runs on it: the data is free at once, not
// waited for and reported busy.
TEST_P(DatabaseTest, TheSessionOfALinkGoneSilentIsEndedByTheNextOne) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    CuttingRelay& relay = RelayProgramConnection();
    HoldCategoriesOnASilentLink(relay);
    EXPECT_EQ(relay.cuts(), 1);
    relay.heal();
    EXPECT_TRUE(StoreCategoryOnceTheLinkHealed());
    EXPECT_EQ(Database::scalar("SELECT string_agg(CategoryCode, ',') FROM CatMast").toString(), "B");
}

// Only the program's own connection goes silent while the server answers new ones (a firewall or proxy that
// dropped that one connection): what waits on it is cut off as on a server that does not answer, and no
// later than that is (measured first, in the same run). A read runs again on a new session, a change whose
// answer or request was lost may or may not have been stored, a commit is found out; nothing is lost or
// stored twice; the operator reads that the connection carried nothing and was closed, not what the driver
// made of the shut socket. A long statement that the server runs on that connection is not cut.
TEST_P(DatabaseTest, AConnectionGoneSilentAloneIsCutLikeAServerThatDoesNotAnswer) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    constexpr int kRescueMs = 20000;
    constexpr qint64 kLeewayMs = 1000;
    CuttingRelay& relay = RelayProgramConnection();
    const QString read = "SELECT COUNT(*) FROM Machines WHERE DoorDesc <> ?";
    QElapsedTimer waited;
    waited.start();
    relay.silenceAfterSending("the server silent", kRescueMs);
    EXPECT_THROW(Database::scalar(read, {"the server silent"}), AppError);
    const qint64 control = waited.elapsed();
    relay.heal();
    ASSERT_TRUE(StatementRunsWithin(15000));

    const QString insert = "INSERT INTO Machines (MachineNo, DoorDesc, DataLength) VALUES (?, ?, 8)";
    enum Outcome { Returns, Lost, MayOrMayNot, NotStored };
    const struct {
        const char* what;
        QByteArray silentAt;
        bool passed; // the message reached the server: its answer is lost, else the request
        Outcome outcome;
        std::function<void()> run;
    } cases[] = {
        {"a read", "read on a silent link", true, Returns,
         [&] { EXPECT_EQ(Database::scalar(read, {"read on a silent link"}).toInt(), 0); }},
        {"an insert whose answer was lost", "Gate seven", true, MayOrMayNot,
         [&] {
             Database::exec(insert, {"7", "Gate seven"});
         }},
        {"an insert whose request was lost", "Gate eight", false, MayOrMayNot,
         [&] {
             Database::exec(insert, {"8", "Gate eight"});
         }},
        {"a statement run straight under the watch", "straight on a silent link", true, Lost,
         [] {
             const Database::Watch watch;
             QSqlQuery q(Database::connection());
             if (!q.exec("SELECT 'straight on a silent link'"))
                 throw Database::errorOf(q.lastError());
         }},
        {"a commit whose answer was lost", QByteArray("COMMIT", 7), true, Returns,
         [&] {
             Database::Transaction tx;
             Database::exec(insert, {"9", "Gate nine"});
             tx.commit();
         }},
        {"a commit whose request was lost", QByteArray("COMMIT", 7), false, NotStored,
         [&] {
             Database::Transaction tx;
             Database::exec(insert, {"10", "Gate ten"});
             tx.commit();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int cuts = relay.cuts();
        relay.silenceLinkAt(c.silentAt, c.passed, kRescueMs);
        waited.restart();
        try {
            c.run();
            EXPECT_EQ(c.outcome, Returns);
        } catch (const AppError& e) {
            const QString text = ErrorBoxText(e);
            EXPECT_TRUE(c.outcome == Lost          ? text == "Lost Server Connection."
                        : c.outcome == MayOrMayNot ? text.contains("may or may not have been stored")
                        : c.outcome == NotStored   ? e.description.contains("not stored")
                                                   : false)
                << text.toStdString();
            // What happened, not what the driver made of the socket the cut shut.
            if (c.outcome != NotStored)
                EXPECT_TRUE(
                    e.description.contains(QRegularExpression(
                        "the connection carried nothing for [0-9.]+ seconds and was closed: the server "
                        "answers, but its session had run nothing")) &&
                    !e.description.contains("terminated abnormally"))
                    << e.description.toStdString();
        }
        const qint64 took = waited.elapsed();
        EXPECT_EQ(relay.cuts(), cuts + 1) << "the link was not silenced";
        EXPECT_LT(took, control + kLeewayMs) << "ms, against " << control << " ms on a silent server";
        EXPECT_TRUE(StatementRunsWithin(2000)) << "the server answers, yet the connection is not back";
    }
    EXPECT_EQ(
        Database::scalar("SELECT string_agg(MachineNo, ',' ORDER BY MachineNo) FROM Machines").toString(),
        "7,9");

    // Long work that the server runs, on the same connection through the same relay.
    const qint64 session = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    const int cuts = relay.cuts();
    EXPECT_NO_THROW(Database::exec("SELECT pg_sleep(7)"));
    EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toLongLong(), session) << "opened again";
    EXPECT_EQ(relay.cuts(), cuts);
}

// A slow link moves bytes, however slowly, and is not taken for a silent one: a long answer that the server
// handed on at once (its session resting), a long request that a tunnel took at once (the session waiting
// for its end), and a long answer while the server takes no new connection all run to their end at the
// link's pace, on the same session.
TEST_P(DatabaseTest, ASlowLinkIsNotTakenForASilentOne) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    CuttingRelay& relay = RelayProgramConnection();
    const struct {
        const char* what;
        int bytesPerSecond;
        bool newLinksSilent;
        int request, answer; // bytes of the statement's value and of its result
    } cases[] = {
        {"a 1 MB answer at 100 KB/s", 100 * 1024, false, 0, 1 << 20},
        {"a 100 KB request at 20 KB/s", 20 * 1024, false, 100 * 1024, 0},
        {"a 512 KB answer at 64 KB/s while the server takes no new connection", 64 * 1024, true, 0,
         512 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 session = Database::scalar("SELECT pg_backend_pid()").toLongLong();
        relay.limitRate(c.bytesPerSecond);
        if (c.newLinksSilent)
            relay.silenceNewLinks();
        QElapsedTimer took;
        took.start();
        try {
            Database::Query q =
                Database::exec("SELECT length(?), repeat('a', ?)", {QString(c.request, 'r'), c.answer});
            EXPECT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), c.request);
            EXPECT_EQ(q.value(1).toString().size(), c.answer);
        } catch (const AppError& e) {
            ADD_FAILURE() << "cut after " << took.elapsed() << " ms: " << e.description.toStdString();
        }
        const qint64 ms = took.elapsed();
        relay.limitRate(0);
        relay.heal();
        // The link was as slow as told.
        EXPECT_GE(ms, qint64(std::max(c.request, c.answer)) * 1000 / c.bytesPerSecond * 9 / 10);
        try {
            EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toLongLong(), session) << "opened again";
        } catch (const AppError&) {
            ADD_FAILURE() << "lost";
        }
    }
}

// A hardened server may let the program's role end no session (pg_terminate_backend revoked from it). A
// session opened after a lost one looks for the former one first: one the server ended already (a restart,
// an administrator) costs nothing. One that still runs, which the server does not let the program end, is
// waited for as long as an ending would be, and then the program goes on without it; the data that session
// still holds, once met, is named with the reason.
TEST_P(DatabaseTest, ARoleThatMayNotEndSessionsIsBackOnAServerThatAnswers) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    SiteRole role;
    role.mayNotEndSessions();
    role.openProgram();
    const auto sql = [&role](const QString& statement) { return role.run(statement); };
    ASSERT_FALSE(
        Database::scalar("SELECT has_function_privilege('pg_terminate_backend(integer, bigint)', 'EXECUTE')")
            .toBool());
    // Tried as an operator would, until the server is known to answer again.
    const auto backWithin = [](qint64 ms) {
        QElapsedTimer trying;
        trying.start();
        QString failure;
        while (trying.elapsed() < ms) {
            try {
                if (Database::scalar("SELECT 1").toInt() == 1)
                    return;
            } catch (const AppError& e) {
                failure = e.description;
                QThread::msleep(100);
            }
        }
        ADD_FAILURE() << "not back within " << ms << " ms: " << failure.toStdString();
    };

    // Ended already: back at once.
    site().endProgramSession();
    backWithin(2000);

    // Still running, on a link gone silent: back once an ending would have been waited for.
    CuttingRelay& relay = RelayProgramConnection();
    const qint64 former = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    const QString insert = kInsertCategory;
    HoldCategoriesOnASilentLink(relay);
    relay.heal();
    backWithin(Database::kLockWaitMs + 5000);
    QSqlQuery running =
        sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(former));
    ASSERT_TRUE(running.next());
    EXPECT_EQ(running.value(0).toInt(), 1) << "the former session was not left running";
    try {
        Database::exec(insert, {"B", "beside the former session"});
        ADD_FAILURE() << "stored beside the former session's lock";
    } catch (const AppError& e) {
        for (const char* part : {"in use by another workstation", "former session",
                                 "(permission denied for function pg_terminate_backend)"})
            EXPECT_TRUE(e.description.contains(QLatin1String(part))) << e.description.toStdString();
    }
}

namespace {

// Whether a session with that process number runs on the server, asked on another connection.
bool sessionRuns(QSqlDatabase& on, qint64 pid) {
    QSqlQuery q(on);
    q.prepare("SELECT count(*) FROM pg_stat_activity WHERE pid = ?");
    q.addBindValue(pid);
    return q.exec() && q.next() && q.value(0).toInt() == 1;
}

} // namespace

// The session opened after a link went silent knows its former one by the moment that one started, not by
// how that moment reads in its own zone: with the zone of the database or of the role changed between the
// two, the former session is still found and ended, and what it held is free at once.
TEST_P(DatabaseTest, TheFormerSessionIsFoundAfterAChangeOfZone) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    // A zone the client names (PGTZ) outranks the database's and the role's, which this test changes.
    const QByteArray clientZone = qgetenv("PGTZ");
    qunsetenv("PGTZ");
    const auto restored = qScopeGuard([&clientZone] {
        if (!clientZone.isNull())
            qputenv("PGTZ", clientZone);
    });
    {
        SiteRole role;
        role.openProgram();
        // A zone whose clock reads at least ten hours from the one the sessions read now.
        const QString zone = Database::scalar("SELECT extract(timezone FROM now()) >= 0").toBool()
                                 ? "Etc/GMT+12"
                                 : "Etc/GMT-14";
        const QString database = ProgramSettings::load().database;
        const struct {
            const char* name;
            QString change;
            QString undo;
        } changes[] = {
            {"the database's zone", "ALTER DATABASE " + database + " SET timezone = '" + zone + "'",
             "ALTER DATABASE " + database + " RESET timezone"},
            {"the role's zone", "ALTER ROLE " + role.name + " SET timezone = '" + zone + "'",
             "ALTER ROLE " + role.name + " RESET timezone"},
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            CuttingRelay& relay = RelayProgramConnection();
            const QString before = Database::scalar("SHOW timezone").toString();
            const qint64 former = Database::scalar("SELECT pg_backend_pid()").toLongLong();
            HoldCategoriesOnASilentLink(relay);
            role.run(c.change);
            relay.heal();
            EXPECT_TRUE(StoreCategoryOnceTheLinkHealed());
            EXPECT_NE(Database::scalar("SHOW timezone").toString(), before) << "the zone did not change";
            EXPECT_FALSE(sessionRuns(role.admin(), former)) << "the former session was left running";
            EXPECT_EQ(Database::scalar("SELECT string_agg(CategoryCode, ',') FROM CatMast").toString(), "B");
            role.run(c.undo);
            Database::exec("DELETE FROM CatMast");
        }
    }
}

// A session of another workstation to which the server gave the process number of the program's former
// session, after that one ended, is not that session: the program's new session leaves it running.
TEST_P(DatabaseTest, ASessionGivenTheFormerOnesNumberIsNotEnded) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    const qint64 former = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    site().endProgramSession();
    // The next process the system starts gets the number after the one written here.
    QFile lastPid("/proc/sys/kernel/ns_last_pid");
    QSqlDatabase other;
    for (int attempt = 0; attempt < 50 && !other.isValid(); ++attempt) {
        if (!lastPid.open(QIODevice::WriteOnly) || lastPid.write(QByteArray::number(former - 1)) < 0 ||
            !lastPid.flush())
            GTEST_SKIP() << "giving a session a chosen process number needs CAP_SYS_ADMIN";
        lastPid.close();
        QSqlDatabase candidate = TestSite::otherWorkstation("other_workstation");
        QSqlQuery q(candidate);
        if (q.exec("SELECT pg_backend_pid()") && q.next() && q.value(0).toLongLong() == former) {
            other = candidate;
            break;
        }
        q = QSqlQuery();
        candidate.close();
        candidate = QSqlDatabase();
        QSqlDatabase::removeDatabase("other_workstation");
        QThread::msleep(50);
    }
    if (!other.isValid())
        GTEST_SKIP() << "the server gave no session the former one's number in 50 tries";
    EXPECT_EQ(Database::scalar("SELECT 1").toInt(), 1);
    EXPECT_NE(Database::scalar("SELECT pg_backend_pid()").toLongLong(), former);
    EXPECT_TRUE(sessionRuns(other, former)) << "another workstation's session was ended";
    QSqlQuery q(other);
    EXPECT_TRUE(q.exec("SELECT 1")) << q.lastError().text().toStdString();
    q = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}
