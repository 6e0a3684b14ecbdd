#include "Database.h"
#include "DayFile.h"
#include "LiveEventStore.h"
#include "TestSite.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

LiveEvent fkEvent(qint32 enroll, const QDateTime& t, const QString& dev = "3") {
    return {enroll, "Fp", t, " 10.0.0.5 ", "5005", dev, "ABC123", "10.0.0.1"};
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

    QSqlQuery d =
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

    QSqlQuery r =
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

PORTAVO_ON_BOTH_ENGINES(LiveStoreTest);
