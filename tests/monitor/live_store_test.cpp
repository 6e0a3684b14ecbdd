#include "CuttingRelay.h"
#include "Database.h"
#include "DayFile.h"
#include "EarlierVersion.h"
#include "HeldFile.h"
#include "LiveEventQueue.h"
#include "LiveEventStore.h"
#include "LocalZone.h"
#include "MonitorSupport.h"
#include "ProgramFolder.h"
#include "PunchStore.h"
#include "TestSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

LiveEvent fkEvent(qint32 enroll, const QDateTime& t, const QString& dev = "3") {
    return {enroll, "Fp", t, " 10.0.0.5 ", "5005", dev, "ABC123", "10.0.0.1"};
}

// The rows of an event as an earlier version stored them: on PostgreSQL it sent the time stamp as a moment
// (this computer's local time in UTC), which the server stored as its session's zone reads it; SQLite took
// it as text. `numbered`: by a version that kept the terminals' own numbers of the events. `sentAt`: the
// moment it sent, where not its local time's own conversion (in an hour a daylight-saving change repeats).
void storedByEarlierVersion(const LiveEvent& e, bool numbered, const QDateTime& sentAt = {}) {
    const QString card = LiveEventTexts::Card(e.enrollNo);
    const bool postgres = Database::engine() == Database::Engine::PostgreSQL;
    const QDateTime stamp = LiveEventTexts::TimeStamp(e.eventTime);
    const QDateTime moment = sentAt.isValid() ? sentAt : stamp;
    const QVariant sent = postgres ? QVariant(moment.toUTC().toString(Qt::ISODateWithMs)) : QVariant(stamp);
    const QString at = postgres ? "?::timestamptz::timestamp" : "?";
    Database::exec("INSERT INTO data (enrollno, vdatetime, Mode, machineip, Port, machineid, serial, rootip, "
                   "ETime, VerifyCode, InOutCode, EventNo) VALUES (?, " +
                       at + ", ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {card, sent, e.verifyText, e.ip.trimmed(), e.portText, e.devIdText, e.serialText, e.rootIP,
                    LiveEventTexts::TimeText(e.eventTime), numbered ? QVariant(e.verifyCode) : QVariant(),
                    numbered ? QVariant(e.inOut) : QVariant(), numbered ? QVariant(e.eventNo) : QVariant()});
    if (e.enrollNo > 0)
        Database::exec("INSERT INTO RealSvr (mode, vdatetime, machineip, port, machineid, serial, rootip, "
                       "enrollno, EDate, ETime) VALUES (?, " +
                           at + ", ?, ?, ?, ?, ?, ?, ?, ?)",
                       {e.verifyText, sent, e.ip.trimmed(), e.portText, e.devIdText, e.serialText, e.rootIP,
                        card, e.eventTime.date(), LiveEventTexts::TimeText(e.eventTime, e.fpClock)});
}

} // namespace

class LiveStoreTest : public EngineTest {
protected:
    QString folder() { return QDir(site().folder()).filePath("DataFile"); }
};

TEST_P(LiveStoreTest, StoresRowsAndDayFileLines) {
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    LiveEventStore store(folder(), "dat");
    store.StoreLiveEvent(fkEvent(1234, t));
    store.StoreLiveEvent(fkEvent(0, t)); // a door event: `data` only

    Database::Query d =
        Database::exec("SELECT enrollno, vdatetime, Mode, machineip, Port, machineid, serial, rootip "
                       "FROM data ORDER BY RowId");
    QStringList cards;
    while (d.next()) {
        cards << d.value(0).toString();
        EXPECT_EQ(d.value(1).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
        EXPECT_EQ(d.value(2).toString(), "Fp");
        EXPECT_EQ(d.value(3).toString(), "10.0.0.5");
        EXPECT_EQ(d.value(4).toString(), "5005");
        EXPECT_EQ(d.value(5).toString(), "3");
        EXPECT_EQ(d.value(6).toString(), "ABC123");
        EXPECT_EQ(d.value(7).toString(), "10.0.0.1");
    }
    EXPECT_EQ(cards, QStringList({"00001234", "00000000"}));

    Database::Query r =
        Database::exec("SELECT mode, enrollno, EDate, ETime, serial, rootip FROM RealSvr ORDER BY RowId");
    int rows = 0;
    while (r.next()) {
        ++rows;
        EXPECT_EQ(r.value(1).toString(), "00001234");
        EXPECT_EQ(r.value(2).toDate(), QDate(2024, 3, 5));
        EXPECT_EQ(r.value(3).toString(), "09:07:45");
        EXPECT_EQ(r.value(4).toString(), "ABC123");
    }
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")), "0503090700001234\r\n");
}

// An event sent again, or replayed after the program restarted, is stored once: its punch in RealSvr,
// `data` and the day file, a door event in `data`, for both families. Another second, machine, verify code,
// direction or number of the terminal's own is another event, whatever its verify text.
TEST_P(LiveStoreTest, EachEventIsStoredOnceHoweverOftenItComes) {
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    LiveEvent fp{77, "IN", t, "10.0.0.6", "5005", "4", "12", "", true};
    const QList<LiveEvent> events{fkEvent(1234, t), fkEvent(0, t), fp};
    for (int run = 0; run < 2; ++run) {
        LiveEventStore store(folder(), "dat"); // each run a program of its own
        store.Store(events);
        store.Store(events + events);
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 2);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")), "0503090700001234\r\n");
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032404.dat")), "0503090700000077\r\n");

    QList<LiveEvent> others{fkEvent(0, t.addSecs(1)), fkEvent(0, t, "5"), fkEvent(0, t), fkEvent(0, t),
                            fkEvent(0, t)};
    others[2].verifyCode = 11;
    others[3].inOut = 1;
    others[4].eventNo = "77/2";
    LiveEvent sameText = fkEvent(0, t);
    sameText.verifyText = "Close Door";
    LiveEventStore store(folder(), "dat");
    store.Store(others + others + QList<LiveEvent>{sameText});
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data WHERE enrollno = ?", {"00000000"}).toInt(), 6);
}

// Rows stored by the version before the terminals' own event numbers were kept have none, nor verify code
// or in/out: an event of theirs that its terminal sends again after the upgrade (stored, not acknowledged
// when that version stopped) is found by the key that version used, and gets no second row or line.
TEST_P(LiveStoreTest, AnEventStoredByThePreviousVersionIsNotStoredAgain) {
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    const auto numbered = [](LiveEvent e, const QString& no) {
        e.verifyCode = 1;
        e.eventNo = no;
        return e;
    };
    storedByEarlierVersion(fkEvent(1234, t), false);
    storedByEarlierVersion(fkEvent(0, t), false);
    EarlierVersion::upgrade();
    const QString day = QDir(folder()).filePath("05032403.dat");
    QDir().mkpath(folder());
    {
        QFile f(day);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0503090700001234\r\n");
    }
    const struct {
        LiveEvent event;
        bool stored; // as new
    } cases[] = {
        {numbered(fkEvent(1234, t), "41/7"), false},
        {numbered(fkEvent(0, t), "41/8"), false},
        {numbered(fkEvent(1235, t), "41/9"), true},                // another card
        {numbered(fkEvent(1234, t.addSecs(1)), "41/10"), true},    // another second
        {numbered(fkEvent(1234, t, "4"), "41/11"), true},          // another machine
        {numbered(fkEvent(1234, t.addSecs(3600)), "41/12"), true}, // after every row of that version
    };
    LiveEventStore store(folder(), "dat");
    for (const auto& c : cases) {
        const LiveEventStore::Outcome out = store.Store({c.event});
        EXPECT_EQ(out.added, QList<bool>{c.stored}) << c.event.eventNo.toStdString();
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data WHERE enrollno = ? AND ETime = ? AND machineid = ?",
                               {"00001234", "09:07:45", "3"})
                  .toInt(),
              1);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data WHERE enrollno = ?", {"00000000"}).toInt(), 1);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 6);
    EXPECT_EQ(fileBytes(day), "0503090700001234\r\n0503090700001235\r\n0503090700001234\r\n"
                              "0503100700001234\r\n");
}

// A workstation in any zone stores a terminal's time as its clock read, so one punch is stored the same way
// by all: sent again to a workstation in another zone it is found stored, with no second row or line. Also
// in the hour that a daylight-saving change skips, where the local time is no moment at all.
TEST_P(LiveStoreTest, EveryZoneStoresTheTerminalsWallClock) {
    const struct {
        QDateTime time;
        const char* stamp;
        const char* file;
        const char* line;
    } cases[] = {{{QDate(2026, 12, 14), QTime(9, 7, 45)},
                  "2026-12-14 09:07:00",
                  "14122603.dat",
                  "1412090700001234\r\n"},
                 {{QDate(2026, 12, 14), QTime(23, 30, 5)},
                  "2026-12-14 23:30:00",
                  "14122603.dat",
                  "1412233000001234\r\n"},
                 {{QDate(2026, 3, 29), QTime(2, 30, 15)},
                  "2026-03-29 02:30:00",
                  "29032603.dat",
                  "2903023000001234\r\n"},
                 {{QDate(2026, 10, 25), QTime(2, 45, 30)},
                  "2026-10-25 02:45:00",
                  "25102603.dat",
                  "2510024500001234\r\n"}};
    const char* zones[] = {"Europe/Berlin", "UTC", "Asia/Tokyo", "America/New_York", "Pacific/Kiritimati"};
    const bool postgres = Database::engine() == Database::Engine::PostgreSQL;
    const QString asText = postgres ? "to_char(vdatetime, 'YYYY-MM-DD HH24:MI:SS')"
                                    : "replace(substr(vdatetime, 1, 19), 'T', ' ')";
    LiveEventStore store(folder(), "dat");
    for (const auto& c : cases) {
        for (const char* zone : zones) {
            const LocalZone here(zone);
            const LiveEvent e{1234,     "Fp",       c.time, "10.0.0.5", "5005", "3",
                              "ABC123", "10.0.0.1", false,  1,          0,      "41/7"};
            EXPECT_EQ(store.Store({e}).added, QList<bool>{zone == zones[0]}) << c.stamp << " " << zone;
        }
        const QString day = c.time.date().toString(Qt::ISODate);
        EXPECT_EQ(Database::scalar("SELECT " + asText + " FROM data WHERE ETime = ?",
                                   {c.time.time().toString("HH:mm:ss")})
                      .toString(),
                  c.stamp);
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr WHERE EDate = ? AND ETime = ? AND " +
                                       asText + " = ?",
                                   {c.time.date(), c.time.time().toString("HH:mm:ss"), QString(c.stamp)})
                      .toInt(),
                  1)
            << c.stamp;
        EXPECT_TRUE(fileBytes(QDir(folder()).filePath(c.file)).contains(c.line)) << c.stamp;
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 4);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("14122603.dat")), "1412090700001234\r\n1412233000001234\r\n");
}

// Earlier versions sent a time to the server as a moment, which a server whose sessions keep another zone
// than the workstation stored shifted by the difference. After the upgrade an event that such a row holds,
// sent again by its terminal, is found stored: no second row, no second line. A genuine punch of the same
// card on the same machine at the same second of the day before or after, with the terminal's number
// reused or without numbers in the old row, is stored with its rows and its line: with the zones apart (in
// summer, under that day's daylight-saving rules) and in one zone.
TEST_P(LiveStoreTest, OnlyTheEventAnEarlierVersionStoredIsFoundStoredAfterTheUpgrade) {
    if (Database::engine() != Database::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite stored a time as its text";
    const QString serverZone = Database::scalar("SELECT current_setting('TimeZone')").toString();
    const QDate day(2026, 7, 14);
    const QTime second(9, 7, 45);
    const auto fk = [&](qint32 card, const QString& no, const QDate& on) {
        return LiveEvent{
            card, "Fp", QDateTime(on, second), "10.0.0.5", "5005", "3", "ABC123", "10.0.0.1", false, 1,
            0,    no};
    };
    const auto fp = [&](qint32 card, const QString& no, const QDate& on) {
        return LiveEvent{card, "Fp", QDateTime(on, second), "10.0.0.6", "5005", "4", "7", "", true, 1, 0, no};
    };
    const struct {
        std::function<LiveEvent(const QDate&)> event; // as the terminal sends it now, on a day
        bool numbered;                                // the old row holds the terminal's numbers
    } olds[] = {{[&](const QDate& on) { return fk(1234, "41/7", on); }, true},
                {[&](const QDate& on) { return fk(1235, "41/8", on); }, false},
                {[&](const QDate& on) { return fp(1236, "5", on); }, true}, // FP_CLOCK numbering from 1 again
                {[&](const QDate& on) { return fp(1237, "6", on); }, false}};
    const auto file = [&](const LiveEvent& e) {
        return QDir(folder()).filePath(e.eventTime.date().toString("ddMMyy") + "0" + e.devIdText + ".dat");
    };
    const auto line = [&](const LiveEvent& e) {
        return e.eventTime.date().toString("ddMM").toLatin1() + "0907" +
               LiveEventTexts::Card(e.enrollNo).toLatin1() + "\r\n";
    };
    bool oneZone = false, zonesApart = false;
    for (const QString& zone : {serverZone, QString("Asia/Tokyo"), QString("America/Los_Angeles"),
                                QString("Europe/Istanbul"), QString("America/Santiago")}) {
        const LocalZone here(zone.toLatin1().constData());
        const qint64 apart = QDateTime(day, second).offsetFromUtc() -
                             QTimeZone(serverZone.toLatin1()).offsetFromUtc(QDateTime(day, second));
        // A day apart the shifted stamp reads as the wall clock of the day before: nothing tells them apart.
        if (qAbs(apart) >= 24 * 3600 || (zone != serverZone && apart == 0))
            continue;
        (apart == 0 ? oneZone : zonesApart) = true;
        for (const char* table : {"data", "RealSvr", "DayLinesOwed"})
            Database::exec(QStringLiteral("DELETE FROM %1").arg(table));
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        for (const auto& old : olds) {
            const LiveEvent e = old.event(day);
            storedByEarlierVersion(e, old.numbered);
            QFile f(file(e));
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(line(e));
        }
        EarlierVersion::upgrade();

        LiveEventStore store(folder(), "dat");
        QList<LiveEvent> all;
        for (const auto& old : olds)
            for (const int days : {-1, 0, 1}) {
                const LiveEvent e = old.event(day.addDays(days));
                all.append(e);
                EXPECT_EQ(store.Store({e}).added, QList<bool>{days != 0})
                    << zone.toStdString() << " card " << e.enrollNo << " day " << days;
                EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr WHERE enrollno = ? AND EDate = ?",
                                           {LiveEventTexts::Card(e.enrollNo), e.eventTime.date()})
                              .toInt(),
                          1)
                    << zone.toStdString() << " card " << e.enrollNo << " day " << days;
                EXPECT_EQ(fileBytes(file(e)).count(line(e)), 1)
                    << zone.toStdString() << " card " << e.enrollNo << " day " << days;
                if (days != 0) { // its row holds the terminal's clock
                    EXPECT_EQ(
                        Database::scalar("SELECT COUNT(*) FROM data WHERE vdatetime = ? AND enrollno = ? "
                                         "AND EventNo = ?",
                                         {LiveEventTexts::TimeStamp(e.eventTime),
                                          LiveEventTexts::Card(e.enrollNo), e.eventNo})
                            .toInt(),
                        1)
                        << zone.toStdString() << " card " << e.enrollNo << " day " << days;
                }
            }
        // All of them again, in one batch: each is stored once.
        EXPECT_EQ(store.Store(all).added, QList<bool>(all.size(), false)) << zone.toStdString();
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 12) << zone.toStdString();
    }
    EXPECT_TRUE(oneZone);
    EXPECT_TRUE(zonesApart);
}

namespace {

// The monitor's store of the version that sent times as moments, as it ran it on PostgreSQL: one statement
// for the batch, its rows as JSON, each time stamp this computer's local time as a moment in UTC.
const char* const kEarlierLiveBatch =
    "WITH v AS (SELECT (r->>0)::integer AS n, r->>1 AS enrollno, "
    "(r->>2)::timestamptz::timestamp AS vdatetime, r->>3 AS mode, r->>4 AS machineip, r->>5 AS port, "
    "r->>6 AS machineid, r->>7 AS serial, r->>8 AS rootip, r->>9 AS etime, (r->>10)::integer AS "
    "verifycode, (r->>11)::integer AS inoutcode, r->>12 AS eventno, (r->>13)::boolean AS punch, "
    "(r->>14)::date AS edate, r->>15 AS punchtime FROM json_array_elements(?::json) AS r), "
    "d AS (INSERT INTO data (enrollno, vdatetime, Mode, machineip, Port, machineid, serial, rootip, "
    "ETime, VerifyCode, InOutCode, EventNo) SELECT enrollno, vdatetime, mode, machineip, port, "
    "machineid, serial, rootip, etime, verifycode, inoutcode, eventno FROM v ORDER BY n "
    "ON CONFLICT DO NOTHING RETURNING vdatetime, ETime, machineid, machineip, enrollno, VerifyCode, "
    "InOutCode, EventNo), "
    "a AS (SELECT min(v.n) AS n FROM d JOIN v ON coalesce(d.vdatetime, '-infinity') = "
    "coalesce(v.vdatetime, '-infinity') AND coalesce(d.etime, '') = coalesce(v.etime, '') AND "
    "d.machineid = v.machineid AND d.machineip = v.machineip AND d.enrollno = v.enrollno AND "
    "d.verifycode = v.verifycode AND d.inoutcode = v.inoutcode AND d.eventno = v.eventno "
    "GROUP BY d.vdatetime, d.etime, d.machineid, d.machineip, d.enrollno, d.verifycode, "
    "d.inoutcode, d.eventno), "
    "r AS (INSERT INTO RealSvr (mode, vdatetime, machineip, port, machineid, serial, rootip, "
    "enrollno, EDate, ETime) SELECT v.mode, v.vdatetime, v.machineip, v.port, v.machineid, v.serial, "
    "v.rootip, v.enrollno, v.edate, v.punchtime FROM a JOIN v ON v.n = a.n WHERE v.punch "
    "ORDER BY v.n ON CONFLICT DO NOTHING) "
    "SELECT n FROM a";

QString earlierLiveRows(const QList<LiveEvent>& events) {
    QJsonArray rows;
    for (qsizetype n = 0; n < events.size(); ++n) {
        const LiveEvent& e = events[n];
        const QDateTime stamp = LiveEventTexts::TimeStamp(e.eventTime);
        rows.append(QJsonArray{
            int(n), LiveEventTexts::Card(e.enrollNo), stamp.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + 'Z',
            e.verifyText, e.ip.trimmed(), e.portText, e.devIdText.trimmed(), e.serialText, e.rootIP,
            LiveEventTexts::TimeText(e.eventTime), e.verifyCode, e.inOut, e.eventNo, e.enrollNo > 0,
            e.eventTime.date().toString(Qt::ISODate), LiveEventTexts::TimeText(e.eventTime, e.fpClock)});
    }
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

} // namespace

// A workstation still on the version that sent times as moments, on a database this version made or
// upgraded: its monitor's store, the statement as it ran it, is refused whole and says why, so it stores no
// row shifted by the zones (that version keeps the events unacknowledged in their terminals and tries again).
// This version's store of the same event stores it once, at the terminal's clock.
TEST_P(LiveStoreTest, AnEarlierVersionStillRunningStoresNoLiveEvent) {
    if (Database::engine() != Database::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite stored a time as its text";
    LiveEvent e = fkEvent(1234, QDateTime(QDate(2026, 12, 14), QTime(8, 0, 15)));
    e.verifyCode = 1;
    e.eventNo = "41/7";
    for (const bool upgraded : {false, true}) {
        if (upgraded)
            EarlierVersion::upgrade();
        {
            QSqlQuery q(TestSite::otherWorkstation("earlier_version"));
            ASSERT_TRUE(q.prepare(kEarlierLiveBatch)) << q.lastError().text().toStdString();
            q.addBindValue(earlierLiveRows({e}));
            EXPECT_FALSE(q.exec()) << "upgraded: " << upgraded;
            EXPECT_TRUE(q.lastError().text().contains(EarlierVersion::kRefused))
                << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase("earlier_version");
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 0) << "upgraded: " << upgraded;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 0) << "upgraded: " << upgraded;
    }

    LiveEventStore store(folder(), "dat");
    EXPECT_EQ(store.Store({e}).added, QList<bool>{true});
    EXPECT_EQ(store.Store({e}).added, QList<bool>{false});
    const QString stamp = "to_char(vdatetime, 'YYYY-MM-DD HH24:MI:SS')";
    EXPECT_EQ(Database::scalar("SELECT " + stamp + " || ' ' || ETime FROM data").toString(),
              "2026-12-14 08:00:00 08:00:15");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 1);
    EXPECT_EQ(
        Database::scalar("SELECT " + stamp + " || ' ' || EDate || ' ' || ETime FROM RealSvr").toString(),
        "2026-12-14 08:00:00 2026-12-14 08:00:15");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 1);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("14122603.dat")), "1412080000001234\r\n");
}

// In the hour that Berlin's autumn change repeats, an earlier version sent a local time as either of the
// hour's two moments, as its own conversion picked by what had been converted before it. After the upgrade
// such an event, sent again, is found stored, once, whichever moment the row holds and whatever this program
// converted just before; a genuine punch of the same card, second and numbers an hour before or after it is
// stored.
TEST_P(LiveStoreTest, AnEventOfTheRepeatedHourIsFoundStoredWhicheverMomentTheEarlierVersionSent) {
    if (Database::engine() != Database::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite stored a time as its text";
    const LocalZone here("Europe/Berlin");
    const QDate day(2026, 10, 25);
    const auto fk = [&](const QTime& at, const QString& no) {
        return LiveEvent{
            1234, "Fp", QDateTime(day, at), "10.0.0.5", "5005", "3", "ABC123", "10.0.0.1", false, 1, 0, no};
    };
    const auto dataRows = [](const char* time) {
        return Database::scalar("SELECT COUNT(*) FROM data WHERE enrollno = ? AND ETime = ?",
                                {"00001234", time})
            .toInt();
    };
    const QTime summer(1, 30), winter(3, 30); // local times before and after the repeated hour
    for (const int offsetHours : {2, 1}) {    // the moment sent: summer time's or winter time's
        for (const bool summerFirst : {true, false}) {
            SCOPED_TRACE(QStringLiteral("sent at +%1, %2 converted last")
                             .arg(offsetHours)
                             .arg(summerFirst ? "winter" : "summer")
                             .toStdString());
            for (const char* table : {"data", "RealSvr", "DayLinesOwed"})
                Database::exec(QStringLiteral("DELETE FROM %1").arg(table));
            QDir(folder()).removeRecursively();
            QDir().mkpath(folder());
            const LiveEvent old = fk(QTime(2, 30, 15), "41/7");
            storedByEarlierVersion(old, true,
                                   QDateTime(day, QTime(2, 30), Qt::OffsetFromUTC, offsetHours * 3600));
            EarlierVersion::upgrade();
            LiveEventStore store(folder(), "dat");
            for (const QTime& t : summerFirst ? QList{summer, winter} : QList{winter, summer})
                EXPECT_TRUE(QDateTime(day, t).toMSecsSinceEpoch() > 0);
            EXPECT_EQ(store.Store({old}).added, QList<bool>{false});
            EXPECT_EQ(dataRows("02:30:15"), 1);
            EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 1);
            // Near misses: the same card, second and numbers an hour before and after.
            EXPECT_EQ(store.Store({fk(QTime(3, 30, 15), "41/7")}).added, QList<bool>{true});
            EXPECT_EQ(store.Store({fk(QTime(1, 30, 15), "41/7")}).added, QList<bool>{true});
            EXPECT_EQ(dataRows("03:30:15"), 1);
            EXPECT_EQ(dataRows("01:30:15"), 1);
            EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3);
        }
    }
}

TEST_P(LiveStoreTest, FormatsMidnightLongDeviceAndQuotes) {
    struct Case {
        const char* format;
        QTime time;
        const char* device;
        const char* file;
        QByteArray line;
    } cases[] = {
        {"ddd", QTime(0, 0), "123", "050324123.ddd", "050324123\t0000\t00000042"},
        {"txt", QTime(17, 4, 9), "3", "05032403.txt", "00000042\t17:04\t05/03/2024"},
    };
    for (const Case& c : cases) {
        LiveEventStore store(folder(), c.format);
        LiveEvent e = fkEvent(42, QDateTime(QDate(2024, 3, 5), c.time), c.device);
        e.verifyText = "O'Neil's mode";
        store.StoreLiveEvent(e);
        EXPECT_EQ(fileBytes(QDir(folder()).filePath(c.file)), c.line + "\r\n") << c.format;
    }
    EXPECT_EQ(Database::scalar("SELECT ETime FROM RealSvr ORDER BY RowId").toString(), "00:00:00");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr WHERE mode = ?", {"O'Neil's mode"}).toInt(), 2);
}

TEST_P(LiveStoreTest, UnknownFormatAndBadFolderAreReportedAfterTheRows) {
    LiveEventStore odd(folder(), "xls");
    EXPECT_THROW(odd.StoreLiveEvent(fkEvent(7, QDateTime(QDate(2024, 3, 5), QTime(8, 0)))), DayFileError);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 1);

    QFile blocker(QDir(site().folder()).filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LiveEventStore bad(blocker.fileName(), "dat");
    EXPECT_THROW(bad.StoreLiveEvent(fkEvent(8, QDateTime(QDate(2024, 3, 5), QTime(8, 0)))), AppError);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 2);
}

TEST_P(LiveStoreTest, BatchCommitsTogether) {
    LiveEventStore store(folder(), "dat");
    QList<LiveEvent> batch;
    for (int i = 1; i <= 50; ++i)
        batch.append(fkEvent(i, QDateTime(QDate(2024, 3, 5), QTime(8, 0)).addSecs(i)));
    EXPECT_EQ(store.Store(batch).linesMissing, 0);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 50);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")).count("\r\n"), 50);
}

// A program stopped between the commit of its punches and the writing of their day-file lines writes them
// at its next start; one stopped after writing them and before forgetting them does not write them again,
// also when other lines followed them in the file.
TEST_P(LiveStoreTest, LinesOwedAtAStopAreWrittenOnceAtTheNextStart) {
    const QString file = QDir(folder()).filePath("05032403.dat");
    const struct {
        const char* stop;
        bool written;     // the lines reached the file before the stop
        QByteArray after; // written by another writer since
        QByteArray expected;
    } cases[] = {
        {"before writing", false, "", "0503090700000001\r\n0503090800000002\r\n"},
        {"after writing", true, "", "0503090700000001\r\n0503090800000002\r\n"},
        {"after writing, others after", true, "0503100000000099\r\n",
         "0503090700000001\r\n0503090800000002\r\n0503100000000099\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        QFile::remove(file);
        Database::exec("DELETE FROM data");
        Database::exec("DELETE FROM RealSvr");
        {
            LiveEventStore stopped(folder(), "dat");
            const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
            EXPECT_EQ(stopped.Store({fkEvent(1, t), fkEvent(2, t.addSecs(60))}).linesOwed, 0);
            // Destroyed as a killed program leaves it: the lines are still recorded as owed.
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        if (!c.written)
            f.resize(0);
        f.seek(f.size());
        f.write(c.after);
        f.close();
        for (int start = 0; start < 2; ++start) {
            LiveEventStore next(folder(), "dat");
            EXPECT_TRUE(next.owesWork());
            EXPECT_EQ(next.WriteOwed().linesOwed, 0);
            EXPECT_EQ(fileBytes(file), c.expected) << "start " << start;
        }
    }
}

// Lines that cannot be written stay owed with their punches, in their order, across batches and starts,
// and are written once when their folder can be used again.
TEST_P(LiveStoreTest, LinesOwedWhileTheFolderIsUnusableAreWrittenOnceWhenItIsBack) {
    const QString days = QDir(site().folder()).filePath("Days");
    QFile blocker(days);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    {
        LiveEventStore store(days, "dat");
        const LiveEventStore::Outcome out = store.Store({fkEvent(1, t), fkEvent(2, t)});
        EXPECT_EQ(out.linesOwed, 2);
        EXPECT_FALSE(out.lineError.isEmpty());
        EXPECT_EQ(store.Store({fkEvent(3, t.addSecs(60))}).linesOwed, 3);
        EXPECT_EQ(store.WriteOwed().linesOwed, 3);
    }
    LiveEventStore restarted(days, "dat");
    EXPECT_EQ(restarted.WriteOwed().linesOwed, 3);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 3);
    ASSERT_TRUE(QFile::remove(days));
    EXPECT_EQ(restarted.Store({fkEvent(4, t.addSecs(120))}).linesOwed, 0);
    for (int round = 0; round < 2; ++round)
        EXPECT_FALSE(restarted.WriteOwed().linesOwed);
    EXPECT_FALSE(restarted.owesWork());
    EXPECT_EQ(fileBytes(QDir(days).filePath("05032403.dat")),
              "0503090700000001\r\n0503090700000002\r\n0503090800000003\r\n0503090900000004\r\n");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt(), 0);
}

// The monitor's storing goes on by itself after the program's session ended (an administrator, a server
// restart): the next batch opens the connection again, with its statements prepared anew.
TEST_P(LiveStoreTest, StoringGoesOnAfterTheSessionEnded) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    LiveEventStore store(folder(), "dat");
    store.StoreLiveEvent(fkEvent(1, t));
    site().endProgramSession();
    EXPECT_NO_THROW(store.StoreLiveEvent(fkEvent(2, t)));
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 2);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")), "0503090700000001\r\n0503090700000002\r\n");
}

// The driver's warnings, while it lives, that it could not release a statement.
class ReleaseWarnings {
public:
    ReleaseWarnings() : m_before(qInstallMessageHandler(&take)) { s_seen = &seen; }
    ~ReleaseWarnings() {
        qInstallMessageHandler(m_before);
        s_seen = nullptr;
    }
    ReleaseWarnings(const ReleaseWarnings&) = delete;
    ReleaseWarnings& operator=(const ReleaseWarnings&) = delete;
    QStringList seen;

private:
    static void take(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (s_seen && text.startsWith("Unable to free statement"))
            *s_seen << text;
    }
    static inline QStringList* s_seen = nullptr;
    QtMessageHandler m_before;
};

// The statements that the monitor and a download keep for reuse went with the session that ended: they are
// dropped before the next session opens, none of them released there, where the server refused each
// ("prepared statement ... does not exist", five for the monitor), and would have aborted a transaction.
TEST_P(LiveStoreTest, StatementsKeptOnAnEndedSessionAreNotReleasedOnTheNext) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    LiveEventStore live(folder(), "dat");
    PunchStore download;
    qint32 enroll = 0;
    const struct {
        const char* what;
        std::function<void()> store;
    } cases[] = {
        {"the monitor's", [&] { live.StoreLiveEvent(fkEvent(++enroll, t)); }},
        {"a download's",
         [&] {
             PunchRow row;
             row.card = QString::number(++enroll);
             row.date = t.date();
             row.timeText = "09:07:45";
             row.machineNumber = 3;
             download.add(row);
             download.commit();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        site().endProgramSession();
        const ReleaseWarnings warnings;
        EXPECT_NO_THROW(c.store());
        EXPECT_TRUE(warnings.seen.isEmpty()) << warnings.seen.join('\n').toStdString();
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 2);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM EmpAttendance").toInt(), 2);
}

// A commit that ran on the server but whose answer was lost is found out on the next session: the event
// counts as stored and its day-file line is written now, once.
TEST_P(LiveStoreTest, ACommitWhoseAnswerWasLostWritesTheLineOfItsEvent) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    CuttingRelay& relay = RelayProgramConnection();
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    LiveEventStore store(folder(), "dat");
    store.StoreLiveEvent(fkEvent(1, t));
    relay.cutAfterAnswer(QByteArray("COMMIT", 7));
    LiveEventStore::Outcome out;
    EXPECT_NO_THROW(out = store.Store({fkEvent(2, t)}));
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(out.added, QList<bool>({true}));
    EXPECT_EQ(out.linesOwed, 0);
    store.StoreLiveEvent(fkEvent(3, t));
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")),
              "0503090700000001\r\n0503090700000002\r\n0503090700000003\r\n");
}

// A link that goes silent while the monitor stores a batch (its insert, the record of its owed line, the
// commit's mark, the commit) holds the window's thread a few seconds, not as long as the link stays silent.
// Once the link heals, the session opened next ends the former one, which the server still runs with the
// batch's rows, so the batch goes in at once and is not reported busy; each punch gets its line once, in
// order.
TEST_P(LiveStoreTest, ASilentLinkHoldsTheMonitorAFewSecondsOnly) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    // A silent link is given up after the watch's ask and its answer's bound; what the window does around it
    // takes milliseconds, and a loaded machine stretches both a little.
    constexpr qint64 kStallBoundMs = 9000;
    constexpr int kRescueMs = 30000;
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    const struct {
        const char* what;
        qint32 enroll;
        QByteArray silentAt;
    } cases[] = {
        {"the batch's insert", 2, "\"00000002\""},
        {"the record of its owed line", 3, "0503090700000003"},
        {"the prepare of the commit's mark", 4, "INSERT INTO CommitMarks"},
        {"the commit", 5, QByteArray("COMMIT", 7)},
    };
    CuttingRelay& relay = RelayProgramConnection();
    LiveEventQueue queue;
    queue.setStore(std::make_unique<LiveEventStore>(folder(), "dat"));
    QStringList reasons;
    QObject::connect(&queue, &LiveEventQueue::faultChanged, [&] {
        if (!queue.fault().reason.isEmpty() && !reasons.contains(queue.fault().reason))
            reasons << queue.fault().reason;
    });
    int acknowledged = 0;
    const auto add = [&](qint32 enroll) {
        queue.add(fkEvent(enroll, t), [&](bool stored) { acknowledged += stored ? 1 : 0; });
    };
    add(1);
    ASSERT_TRUE(waitFor([&] { return acknowledged == 1; }));
    QElapsedTimer turn;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = qMax(longest, turn.restart()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every statement of the batch is prepared anew on the next session.
        site().endProgramSession();
        const int cuts = relay.cuts();
        relay.silenceAfterSending(c.silentAt, kRescueMs);
        longest = 0;
        turn.start();
        tick.start(5);
        add(c.enroll);
        EXPECT_TRUE(
            waitFor([&] { return relay.cuts() > cuts && queue.fault().waiting > 0; }, kRescueMs + 15000));
        relay.heal();
        EXPECT_TRUE(waitFor([&] { return acknowledged == c.enroll; }, 20000));
        tick.stop();
        EXPECT_LT(longest, kStallBoundMs) << "the window's longest stall, ms";
    }
    for (const QString& reason : std::as_const(reasons))
        EXPECT_FALSE(reason.contains("in use")) << reason.toStdString();
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 5);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")).toStdString(),
              "0503090700000001\r\n0503090700000002\r\n0503090700000003\r\n0503090700000004\r\n"
              "0503090700000005\r\n");
    EXPECT_EQ(queue.fault().linesOwed, 0);
}

// Only the monitor's own connection goes silent while the server answers new ones (a firewall or proxy that
// dropped that one connection): the batch in flight holds the window's thread no longer than a server that
// does not answer holds it (measured first, in the same run), and the monitor stores it by itself on a new
// connection, the commit's answer or its request lost alike: each punch once, its line once, in order.
TEST_P(LiveStoreTest, AConnectionGoneSilentAloneHoldsTheMonitorNoLongerThanASilentServer) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    constexpr int kRescueMs = 20000;
    constexpr qint64 kLeewayMs = 1000;
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    const QByteArray commit("COMMIT", 7);
    const struct {
        const char* what;
        qint32 enroll;
        QByteArray silentAt;
        bool passed; // the message reached the server: its answer is lost, else the request
    } cases[] = {
        {"the batch's insert", 3, "\"00000003\"", true},
        {"the record of its owed line", 4, "0503090700000004", true},
        {"the prepare of the commit's mark", 5, "INSERT INTO CommitMarks", true},
        {"the commit, its answer lost", 6, commit, true},
        {"the commit, its request lost", 7, commit, false},
    };
    CuttingRelay& relay = RelayProgramConnection();
    LiveEventQueue queue;
    queue.setStore(std::make_unique<LiveEventStore>(folder(), "dat"));
    int acknowledged = 0;
    const auto add = [&](qint32 enroll) {
        queue.add(fkEvent(enroll, t), [&](bool stored) { acknowledged += stored ? 1 : 0; });
    };
    add(1);
    ASSERT_TRUE(waitFor([&] { return acknowledged == 1; }));
    QElapsedTimer turn;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = qMax(longest, turn.restart()); });
    const auto stallOf = [&](qint32 enroll, const std::function<void()>& silence, bool heal) {
        site().endProgramSession(); // every statement of the batch is prepared anew on the next session
        const int cuts = relay.cuts();
        silence();
        longest = 0;
        turn.start();
        tick.start(5);
        add(enroll);
        if (heal) {
            EXPECT_TRUE(waitFor([&] { return relay.cuts() > cuts && queue.fault().waiting > 0; }, 30000));
            relay.heal();
        }
        EXPECT_TRUE(waitFor([&] { return acknowledged == enroll; }, kRescueMs + 15000));
        // A stall that ended with the store leaves no tick after it.
        longest = qMax(longest, turn.elapsed());
        tick.stop();
        EXPECT_EQ(relay.cuts(), cuts + 1) << "the link was not silenced";
        return longest;
    };
    const qint64 control = stallOf(
        2, [&] { relay.silenceAfterSending("\"00000002\"", kRescueMs); }, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 stall = stallOf(
            c.enroll, [&] { relay.silenceLinkAt(c.silentAt, c.passed, kRescueMs); }, false);
        EXPECT_LT(stall, control + kLeewayMs) << "ms, against " << control << " ms on a silent server";
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 7);
    EXPECT_EQ(Database::scalar("SELECT COUNT(DISTINCT enrollno) FROM RealSvr").toInt(), 7);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath("05032403.dat")).toStdString(),
              "0503090700000001\r\n0503090700000002\r\n0503090700000003\r\n0503090700000004\r\n"
              "0503090700000005\r\n0503090700000006\r\n0503090700000007\r\n");
    EXPECT_EQ(queue.fault().linesOwed, 0);
}

// A commit whose answer was lost while the server takes no new connection cannot be looked up at once; it is
// once the server answers again. A batch that was stored gets its line then, before the lines of later
// batches; one that never reached the server is stored then as new. Each punch's line is written once.
// Either way the batch that comes again reports its event as stored now, once, so the monitor lists it;
// a copy sent again beside it, and an event stored before, are reported as found stored (before, the
// event the lost commit stored was reported as found stored, and the monitor never listed it).
TEST_P(LiveStoreTest, ACommitLostWhileTheServerIsAwayIsFoundOutOnceItAnswers) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    const QByteArray commit("COMMIT", 7);
    const struct {
        const char* what;
        bool committed;
        const char* device;
    } cases[] = {
        {"a commit that ran", true, "3"},
        {"a commit that never reached the server", false, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CuttingRelay& relay = RelayProgramConnection();
        LiveEventStore store(folder(), "dat");
        store.StoreLiveEvent(fkEvent(1, t, c.device));
        site().refuseConnections();
        if (c.committed)
            relay.cutAfterAnswer(commit);
        else
            relay.cutBeforeSending(commit);
        EXPECT_THROW(store.Store({fkEvent(2, t, c.device)}), AppError);
        EXPECT_EQ(relay.cuts(), 1);
        EXPECT_THROW(store.Store({fkEvent(2, t, c.device)}), AppError)
            << "stored while the server took no connection";
        site().acceptConnections();
        // Tried again as the monitor does, until the server is known to answer.
        std::optional<LiveEventStore::Outcome> again;
        QElapsedTimer trying;
        trying.start();
        while (!again && trying.elapsed() < 15000) {
            try {
                again =
                    store.Store({fkEvent(2, t, c.device), fkEvent(2, t, c.device), fkEvent(1, t, c.device)});
            } catch (const AppError&) {
                QThread::msleep(100);
            }
        }
        ASSERT_TRUE(again);
        EXPECT_EQ(again->added, QList<bool>({true, false, false}));
        EXPECT_EQ(again->linesOwed, 0);
        store.StoreLiveEvent(fkEvent(3, t, c.device));
        EXPECT_EQ(fileBytes(QDir(folder()).filePath(
                                QString("050324%1.dat").arg(QString(c.device).rightJustified(2, '0'))))
                      .toStdString(),
                  "0503090700000001\r\n0503090700000002\r\n0503090700000003\r\n");
    }
}

namespace {

// The id that portavo.ini gives this program folder; empty: none yet, one is made at the next start.
void setProgramId(const QString& id) {
    QSettings ini(ProgramFolder::filePath("portavo.ini"), QSettings::IniFormat);
    if (id.isEmpty())
        ini.remove("program");
    else
        ini.setValue("program/id", id);
    ini.sync();
}

// A folder path that cannot be written while the file of that name is there.
struct Blocked {
    explicit Blocked(const QString& path) : file(path) {
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    void lift() { file.remove(); }
    QFile file;
};

} // namespace

// Two computers installed from one image have one host name and one program-folder path; each program
// writes the lines that it owes and no other's, known by its folder's own id. Lines owed by a program of
// the older key (host and folder) are taken over by its first start with an id, by that start alone.
TEST_P(LiveStoreTest, EachProgramWritesOnlyTheLinesItOwes) {
    const QString days = QDir(site().folder()).filePath("Days");
    const QString file = QDir(days).filePath("05032403.dat");
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    Blocked blocked(days);
    setProgramId("computer-a");
    {
        LiveEventStore a(days, "dat");
        EXPECT_EQ(a.Store({fkEvent(1, t), fkEvent(2, t)}).linesOwed, 2);
    }
    setProgramId("computer-b");
    {
        LiveEventStore b(days, "dat");
        EXPECT_EQ(b.Store({fkEvent(3, t)}).linesOwed, 1);
        blocked.lift();
        EXPECT_EQ(b.WriteOwed().linesOwed, 0);
        b.WriteOwed(); // forgets them
        EXPECT_EQ(fileBytes(file), "0503090700000003\r\n");
    }
    setProgramId("computer-a");
    {
        LiveEventStore a(days, "dat");
        EXPECT_EQ(a.WriteOwed().linesOwed, 0);
        EXPECT_EQ(fileBytes(file), "0503090700000003\r\n0503090700000001\r\n0503090700000002\r\n");
    }

    // Rows kept under the older key, by this program before it had an id.
    const QString formerKey = QSysInfo::machineHostName() + ':' + ProgramFolder::path();
    Database::exec("INSERT INTO DayLinesOwed (Workstation, Folder, FileName, Lines) VALUES (?, ?, ?, ?)",
                   {formerKey, days, "05032403.dat", "0503100000000004\r\n"});
    {
        LiveEventStore a(days, "dat"); // has an id already: not its first start with one
        a.WriteOwed();
        EXPECT_EQ(fileBytes(file).count("\r\n"), 3);
    }
    setProgramId({});
    for (int start = 0; start < 2; ++start) {
        LiveEventStore upgraded(days, "dat");
        EXPECT_EQ(upgraded.WriteOwed().linesOwed, 0);
        upgraded.WriteOwed();
        EXPECT_TRUE(fileBytes(file).endsWith("0503090700000002\r\n0503100000000004\r\n"));
        EXPECT_EQ(fileBytes(file).count("\r\n"), 4);
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt(), 0);
}

// A program writes what it owed as it starts, whichever window opens first: here the download window, the
// monitor never opened.
TEST_P(LiveStoreTest, LinesOwedAreWrittenAtTheStartWithoutTheMonitor) {
    const QString days = QDir(site().folder()).filePath("Days");
    Blocked blocked(days);
    {
        LiveEventStore stopped(days, "dat");
        EXPECT_EQ(stopped.Store({fkEvent(1, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 45)))}).linesOwed, 1);
    }
    blocked.lift();
    ASSERT_NE(site().openWindow("frmFetchData"), nullptr);
    QElapsedTimer waited;
    waited.start();
    while (fileBytes(QDir(days).filePath("05032403.dat")) != "0503090700000001\r\n" &&
           waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(fileBytes(QDir(days).filePath("05032403.dat")), "0503090700000001\r\n");
}

// A day folder that fills up in the middle of a write (here: the file-size limit of the process, which the
// system enforces as it does a full disk) keeps no part of the lines; once there is room they go in whole
// and once, by the same program or by the next one after a kill that left the part behind.
TEST_P(LiveStoreTest, AWriteThatFailsMidwayLeavesNoPartAndNoSecondCopy) {
    const QString file = QDir(folder()).filePath("05032403.dat");
    QList<LiveEvent> burst;
    QByteArray expected;
    for (int i = 1; i <= 10; ++i) {
        const QDateTime t = QDateTime(QDate(2024, 3, 5), QTime(9, 0)).addSecs(60 * i);
        burst << fkEvent(i, t);
        expected += t.toString("ddMMHHmm").toLatin1() + QByteArray::number(i).rightJustified(8, '0') + "\r\n";
    }
    // Older lines, more bytes than the database files take, so only the day file meets the limit.
    QByteArray before;
    for (int i = 0; i < 500000; ++i)
        before += "0503080000000099\r\n";
    const struct {
        const char* name;
        bool killed; // the program died before it could cut the part back
    } cases[] = {{"same program", false}, {"next program after a kill", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Database::exec("DELETE FROM data");
        Database::exec("DELETE FROM RealSvr");
        QDir().mkpath(folder());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(before), before.size());
        f.close();

        auto store = std::make_unique<LiveEventStore>(folder(), "dat");
        rlimit was{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = was;
        full.rlim_cur = rlim_t(before.size() + 46);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const LiveEventStore::Outcome out = store->Store(burst);
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(out.linesOwed, 10);
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 10);
        EXPECT_EQ(QFileInfo(file).size(), before.size()) << "no part of the lines";
        if (c.killed) {
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(expected.left(46));
            f.close();
            store.reset();
            store = std::make_unique<LiveEventStore>(folder(), "dat");
        }
        EXPECT_EQ(store->WriteOwed().linesOwed, 0);
        store->WriteOwed();
        EXPECT_EQ(fileBytes(file), before + expected);
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt(), 0);
    }
}

// The writer started with the program and the monitor's queue share what the program owes. A store of one
// that commits while the other's punch waits leaves that punch to its own store: each line is written
// once, a line owed while the folder cannot be written stays owed and shown until it is written, and no
// owed row outlives its line.
TEST_P(LiveStoreTest, TheStartWriterAndTheMonitorWriteEachOwedLineOnce) {
    const QString days = QDir(site().folder()).filePath("Days");
    const QString file = QDir(days).filePath("05032403.dat");
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable ? "folder usable" : "folder unusable");
        QDir(days).removeRecursively();
        for (const char* table : {"data", "RealSvr", "DayLinesOwed"})
            Database::exec(QStringLiteral("DELETE FROM %1").arg(table));
        Blocked blocked(days);
        {
            LiveEventStore stopped(days, "dat");
            ASSERT_EQ(stopped.Store({fkEvent(1, t), fkEvent(2, t)}).linesOwed, 2);
        }
        if (usable)
            blocked.lift();
        LiveEventQueue start;
        start.setStore(std::make_unique<LiveEventStore>(QString(), QString()));
        LiveEventQueue monitor;
        monitor.setStore(std::make_unique<LiveEventStore>(days, "dat"));
        int stored = 0;
        monitor.add(fkEvent(3, t.addSecs(60)), [&](bool ok) { stored += ok; });
        // Before the event loop turns: the punch waits while the start writer's store commits.
        EXPECT_TRUE(start.storeNow());
        ASSERT_TRUE(waitFor([&] { return stored == 1; }));
        EXPECT_TRUE(monitor.storeNow());
        EXPECT_EQ(monitor.fault().linesOwed, usable ? 0 : 3);
        blocked.lift();
        for (LiveEventQueue* q : {&monitor, &start, &monitor})
            EXPECT_TRUE(q->storeNow());
        EXPECT_EQ(monitor.fault().linesOwed, 0);
        EXPECT_EQ(fileBytes(file).toStdString(),
                  "0503090700000001\r\n0503090700000002\r\n0503090800000003\r\n");
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt(), 0);
    }
}

// Another program holds today's day file locked for 4 s while the monitor stores three punches: the store
// does not wait for it on the window's thread (its timer never stands still a second), the lines stay owed
// meanwhile, told with the file and that another program holds it, and each is written once it is free.
// Before, each store and each try of the owed lines waited for the lock on the window's thread (a 4 s gap).
TEST_P(LiveStoreTest, ADayFileAnotherProgramHoldsKeepsItsLinesOwedWhileTheWindowRuns) {
    const QDateTime t(QDate::currentDate(), QTime(9, 7, 45));
    const QString name =
        DayFileName(DayFileWriter::LiveEvent, DayFileFormat::Dat, PunchTime::fromDateTime(t), 3);
    const QString path = QDir(folder()).filePath(name);
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LiveEventQueue queue;
    queue.setStore(std::make_unique<LiveEventStore>(folder(), "dat"));
    int stored = 0;
    QElapsedTimer turn;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = qMax(longest, turn.restart()); });
    turn.start();
    tick.start(50);
    QElapsedTimer held;
    held.start();
    HeldFile holder(path, 4000);
    ASSERT_TRUE(holder.locked());
    for (qint32 enroll = 1; enroll <= 3; ++enroll) {
        queue.add(fkEvent(enroll, t.addSecs(60 * enroll)), [&](bool ok) { stored += ok; });
        ASSERT_TRUE(waitFor([&] { return stored == enroll; }, 3000)) << "punch " << enroll;
    }
    ASSERT_LT(held.elapsed(), 3000) << "the punches were not stored while the file was held";
    EXPECT_EQ(queue.fault().linesOwed, 3);
    const QString reason = queue.fault().lineReason;
    EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(path)) &&
                reason.contains("another program holds it"))
        << reason.toStdString();
    EXPECT_EQ(fileBytes(path), "");
    EXPECT_TRUE(waitFor([&] { return queue.fault().linesOwed == 0; }, 15000));
    longest = qMax(longest, turn.elapsed());
    tick.stop();
    EXPECT_LT(longest, 1000) << "the window's longest stall, ms";
    EXPECT_GE(held.elapsed(), 3500) << "written while the file was held";
    const QByteArray day = name.left(4).toLatin1();
    EXPECT_EQ(fileBytes(path).toStdString(),
              (day + "090800000001\r\n" + day + "090900000002\r\n" + day + "091000000003\r\n").toStdString());
    EXPECT_TRUE(queue.fault().lineReason.isEmpty());
    EXPECT_TRUE(waitFor([] { return Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt() == 0; }));
}

// A program folder copied after its first start, to another place or from another computer, gets an id of
// its own there and keeps it: the lines owed under the id it came with stay its origin's, written by the
// copy neither then nor at its next start, and by the origin once.
TEST_P(LiveStoreTest, ACopiedProgramFolderLeavesTheLinesOwedByItsOrigin) {
    const QString days = QDir(site().folder()).filePath("Days");
    const QString file = QDir(days).filePath("05032403.dat");
    const QString home = ProgramFolder::path();
    const auto idOf = [](const QString& folder) {
        return QSettings(QDir(folder).filePath("portavo.ini"), QSettings::IniFormat)
            .value("program/id")
            .toString()
            .toStdString();
    };
    Blocked blocked(days);
    setProgramId({});
    {
        LiveEventStore origin(days, "dat");
        const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
        ASSERT_EQ(origin.Store({fkEvent(1, t), fkEvent(2, t)}).linesOwed, 2);
    }
    const std::string originId = idOf(home);
    ASSERT_FALSE(originId.empty());
    const auto owedBy = [](const std::string& id) {
        return Database::scalar("SELECT COUNT(*) FROM DayLinesOwed WHERE Workstation = ?",
                                {QString::fromStdString(id)})
            .toInt();
    };
    const int originRows = owedBy(originId);
    ASSERT_GT(originRows, 0);
    blocked.lift();
    // The ini files are written through QSettings: it keeps a parsed copy of each file and reads it again
    // only when the file's size or time changed, which a rewrite within one clock tick may keep.
    const auto settingsIn = [](const QString& folder) {
        QSettings ini(QDir(folder).filePath("portavo.ini"), QSettings::IniFormat);
        QVariantMap values;
        for (const QString& key : ini.allKeys())
            values.insert(key, ini.value(key));
        return values;
    };
    const auto writeSettings = [](const QString& folder, const QVariantMap& values) {
        QSettings ini(QDir(folder).filePath("portavo.ini"), QSettings::IniFormat);
        ini.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
        return ini.status() == QSettings::NoError;
    };
    const QVariantMap originIni = settingsIn(home);

    const QString elsewhere = QDir(site().folder()).filePath("Copy");
    const struct {
        const char* copied;
        QString folder;
    } cases[] = {{"to another folder", elsewhere}, {"from another computer", home}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied);
        QDir().mkpath(c.folder);
        QVariantMap copied = originIni;
        if (c.folder == home)
            copied.insert("program/computer", "another computer");
        ASSERT_TRUE(writeSettings(c.folder, copied));
        qputenv("PORTAVO_HOME", c.folder.toUtf8());
        std::string copyId;
        for (int start = 0; start < 2; ++start) {
            LiveEventStore copied(days, "dat");
            EXPECT_EQ(copied.WriteOwed().linesOwed, 0);
            copied.WriteOwed();
            EXPECT_NE(idOf(c.folder), originId);
            if (start == 1) {
                EXPECT_EQ(idOf(c.folder), copyId) << "a copy keeps the id it got";
            }
            copyId = idOf(c.folder);
        }
        qputenv("PORTAVO_HOME", home.toUtf8());
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(owedBy(originId), originRows);
        ASSERT_TRUE(writeSettings(home, originIni));
    }
    LiveEventStore origin(days, "dat");
    EXPECT_EQ(origin.WriteOwed().linesOwed, 0);
    origin.WriteOwed();
    EXPECT_EQ(fileBytes(file), "0503090700000001\r\n0503090700000002\r\n");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM DayLinesOwed").toInt(), 0);
}

PORTAVO_ON_BOTH_ENGINES(LiveStoreTest);
