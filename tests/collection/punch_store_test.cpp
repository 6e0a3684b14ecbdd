#include "CollectionFixtures.h"
#include "EarlierVersion.h"
#include "PunchStore.h"
#include "ServerZone.h"
#include "TestSite.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <QVariant>
#include <sqlite3.h>

namespace {

class PunchStoreTest : public EngineTest {};

PunchRow Row(const QString& card, QDate date, const QString& time) {
    PunchRow row;
    row.card = card;
    row.date = date;
    row.timeText = time;
    row.machineNumber = 3;
    row.mode = "Fp";
    row.machineip = "10.0.0.3";
    row.port = "5005";
    row.machineid = "03";
    row.rootip = " 10.0.0.3";
    return row;
}

TEST_P(PunchStoreTest, StoresEachPunchOnceAcrossBatchesRunsAndLetterCase) {
    const QDate day(2024, 3, 5);
    {
        PunchStore store(8); // small transactions to cross their edges
        for (int i = 0; i < 10; ++i)
            store.add(Row(QString("0000%1").arg(i), day, "09:07:45"));
        store.add(Row("00003", day, "09:07:45")); // repeats a punch of an earlier batch
        store.add(Row("00003", day, "09:07:46")); // another second is another punch
        store.add(Row("00003", day, "09:07:46")); // repeated inside one batch
        store.commit();
        EXPECT_EQ(store.committed(), 11);
        EXPECT_EQ(store.duplicates(), 2);
    }
    EXPECT_EQ(AttendanceRows().size(), 11);
    EXPECT_EQ(RealSvrRows().size(), 11);

    // A second run with the same punches, one in other letter case, adds nothing.
    PunchStore again(6);
    again.add(Row("0000a", day, "10:00:00"));
    again.commit();
    again.add(Row("0000A", day, "10:00:00"));
    for (int i = 0; i < 10; ++i)
        again.add(Row(QString("0000%1").arg(i), day, "09:07:45"));
    again.add(Row("00003", day.addDays(1), "09:07:45"));
    again.commit();
    EXPECT_EQ(again.committed(), 2);
    EXPECT_EQ(again.duplicates(), 11);
    EXPECT_EQ(AttendanceRows().size(), 13);
    EXPECT_EQ(RealSvrRows().size(), 13);
}

TEST_P(PunchStoreTest, RowsHoldTheDownloadColumns) {
    PunchStore store;
    store.add(Row("00001234", QDate(2024, 3, 5), "09:07:45"));
    PunchRow door = Row("00000007", QDate(2024, 3, 6), "18:30");
    door.door = 7;
    door.direction = "Exit";
    door.mode = "Card";
    door.machineip = "7";
    door.port = "Exit";
    store.add(door);
    store.commit();
    EXPECT_EQ(AttendanceRows(), QStringList({"00001234|2024-03-05|09:07:45|3|NULL|NULL",
                                             "00000007|2024-03-06|18:30|3|7|Exit"}));
    EXPECT_EQ(
        RealSvrRows(),
        QStringList(
            {"Fp|2024-03-05T00:00:00|10.0.0.3|5005|03|| 10.0.0.3|00001234|2024-03-05|09:07:45|NULL|NULL",
             "Card|2024-03-06T00:00:00|7|Exit|03|| 10.0.0.3|00000007|2024-03-06|18:30|7|Exit"}));
    PORTAVO_SKIP_UNLESS_ZONES_APART(QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
                                    QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
}

TEST_P(PunchStoreTest, UncommittedPunchesRollBackCommittedOnesStay) {
    {
        PunchStore store(2);
        store.add(Row("00000001", QDate(2024, 3, 5), "09:00:00"));
        store.add(Row("00000002", QDate(2024, 3, 5), "09:00:00")); // commits here
        store.add(Row("00000003", QDate(2024, 3, 5), "09:00:00"));
        EXPECT_EQ(store.committed(), 2);
    }
    EXPECT_EQ(AttendanceRows().size(), 2);
    EXPECT_EQ(RealSvrRows().size(), 2);
}

// A workstation still on the version that sent times as moments, on a database this version upgraded: each
// statement of its download's store, as it ran it, is refused and says why, so it stores nothing (its
// download fails and the punches stay in the terminal). This version's download of the same punch stores it
// once, at its day.
TEST_P(PunchStoreTest, AnEarlierVersionStillRunningStoresNoDownload) {
    if (Database::engine() != Database::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite stored a time as its text";
    const PunchRow punch = Row("00001234", QDate(2026, 12, 14), "08:00:15");
    EarlierVersion::upgrade();
    const struct {
        const char* sql;
        QVariantList values; // bound by the driver as that version bound them: a date and time as a moment
    } statements[] = {
        {"INSERT INTO EmpAttendance (ECode,EDate,ETime,McNo,Doorid,Enty_exit) VALUES (?,?,?,?,?,?) "
         "ON CONFLICT DO NOTHING RETURNING ECode, EDate, ETime",
         {punch.card, punch.date, punch.timeText, punch.machineNumber, QVariant(), QVariant()}},
        {"INSERT INTO RealSvr (mode,vdatetime,machineip,port,machineid,serial,rootip,enrollno,EDate,ETime,"
         "Doorid,Enty_exit) VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT (EDate, enrollno, ETime) "
         "DO UPDATE SET Doorid = excluded.Doorid, Enty_exit = excluded.Enty_exit WHERE RealSvr.Doorid IS "
         "NULL AND excluded.Doorid IS NOT NULL",
         {punch.mode, QDateTime(punch.date, QTime(0, 0)), punch.machineip, punch.port, punch.machineid, "",
          punch.rootip, punch.card, punch.date, punch.timeText, QVariant(), QVariant()}},
    };
    {
        const QSqlDatabase earlier = TestSite::otherWorkstation("earlier_version");
        for (const auto& s : statements) {
            QSqlQuery q(earlier);
            ASSERT_TRUE(q.prepare(s.sql)) << q.lastError().text().toStdString();
            for (const QVariant& v : s.values)
                q.addBindValue(v);
            EXPECT_FALSE(q.exec()) << s.sql;
            EXPECT_TRUE(q.lastError().text().contains(EarlierVersion::kRefused))
                << q.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase("earlier_version");
    EXPECT_EQ(AttendanceRows(), QStringList());
    EXPECT_EQ(RealSvrRows(), QStringList());

    PunchStore store;
    store.add(punch);
    store.add(punch);
    store.commit();
    EXPECT_EQ(store.committed(), 1);
    EXPECT_EQ(AttendanceRows(), QStringList({"00001234|2026-12-14|08:00:15|3|NULL|NULL"}));
    EXPECT_EQ(RealSvrRows(),
              QStringList({"Fp|2026-12-14T00:00:00|10.0.0.3|5005|03|| 10.0.0.3|00001234|2026-12-14|08:00:15|"
                           "NULL|NULL"}));
}

PORTAVO_ON_BOTH_ENGINES(PunchStoreTest);

// Pages the connection writes to the database (its log) while `work` runs.
template <typename Work> int PagesWrittenBy(Work work) {
    int pages = 0, highest = 0;
    sqlite3_db_status(Database::sqliteHandle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 1);
    work();
    sqlite3_db_status(Database::sqliteHandle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    return pages;
}

// A day's punches from many cards cost a commit the pages of that day, not a page for every card's place in
// a long history: a site adds years of punches, and each download must not slow down with them.
TEST(PunchStorePages, ADaysPunchesWriteNoMorePagesOverAYearOfHistory) {
    TestSite site;
    constexpr int kCards = 300;
    auto storeDay = [](QDate day) {
        PunchStore store;
        for (int i = 0; i < 10 * kCards; ++i)
            store.add(Row(QString("%1").arg(1 + i % kCards, 8, 10, QChar('0')), day,
                          QTime(8, 0).addSecs(i * 7).toString("HH:mm:ss")));
        store.commit();
        ASSERT_EQ(store.committed(), 10 * kCards);
    };
    const int empty = PagesWrittenBy([&] { storeDay(QDate(2024, 1, 2)); });

    // 2023: 150 punches for each card, in both tables.
    const QString year =
        QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "SELECT printf('%08d', 1 + i % %2), date('2023-01-01', (i / %2) || ' days'), "
                "printf('%02d:%02d:00', 6 + i % 12, i % 60) FROM n")
            .arg(150 * kCards - 1)
            .arg(kCards);
    Database::exec("INSERT INTO EmpAttendance (ECode, EDate, ETime) " + year);
    Database::exec("INSERT INTO RealSvr (enrollno, EDate, ETime) " + year);
    const int overHistory = PagesWrittenBy([&] { storeDay(QDate(2024, 1, 3)); });

    EXPECT_LT(overHistory, empty * 3 / 2) << "into an empty database: " << empty << " pages";
}

} // namespace
