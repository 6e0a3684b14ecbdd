#include "CollectionFixtures.h"
#include "CuttingRelay.h"
#include "DeviceTexts.h"
#include "FileSizeLimit.h"
#include "ServerZone.h"
#include "SyncWatch.h"
#include "TestSite.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace {

class LogCollectionTest : public EngineTest {
protected:
    QTemporaryDir dir;
    QString data() const { return QDir(dir.path()).filePath("DataFile"); }
    QString temp() const { return QDir(dir.path()).filePath("TempDataFile"); }

    DownloadRequest request(CollectFamily family, DayFileFormat format) {
        QDir().mkpath(data());
        QDir().mkpath(temp());
        DownloadRequest r;
        r.machine.family = family;
        r.machine.number = 3;
        r.machine.numberText = "03";
        r.machine.address = " 10.0.0.3";
        r.machine.portText = "5005";
        r.machine.machineType = family == CollectFamily::FpClock ? "R3-MX" : "K27-K28-K29-K280";
        r.machine.cardWidth = 8;
        r.format = format;
        r.from = QDate(2024, 3, 5);
        r.to = QDate(2024, 3, 6);
        r.dataFolder = data();
        r.tempFolder = temp();
        return r;
    }
};

// Before the range, on both ends of it, after it, and a repeat of the first punch.
QList<LogRecord> SampleLog() {
    return {
        Punch(1234, {2024, 3, 5, 9, 7, 45}, 1, 0),           Punch(77, {2024, 3, 4, 23, 59, 59}, 3, 1),
        Punch(123456789, {2024, 3, 6, 0, 0, 0}, 0x10003, 3), Punch(5, {2024, 3, 7, 8, 0, 0}, 33, 2),
        Punch(1234, {2024, 3, 5, 9, 7, 45}, 1, 0),
    };
}

TEST_P(LogCollectionTest, FkAttendDownloadRowsAndDayFilesInEachFormat) {
    const struct {
        DayFileFormat format;
        const char* day5;
        const char* day6;
    } cases[] = {
        {DayFileFormat::Txt, "00001234\t09:07\t05/03/2024\r\n", "123456789\t00:00\t06/03/2024\r\n"},
        {DayFileFormat::Dat, "0503090700001234\r\n", "06030000123456789\r\n"},
        {DayFileFormat::Ddd, "050324030907 00001234\r\n", "060324030000 123456789\r\n"},
    };
    for (const auto& c : cases) {
        const QString ext = DayFileExtension(c.format);
        ScriptedLog log;
        log.records = SampleLog();
        const CollectOutcome first = DownloadLog(request(CollectFamily::FKAttend, c.format), log);
        EXPECT_EQ(first.result, CollectOutcome::Result::Completed) << first.reason.toStdString();
        EXPECT_EQ(first.read, 5);
        EXPECT_EQ(first.listed, 3);
        EXPECT_EQ(first.stored, c.format == DayFileFormat::Txt ? 2 : 0) << ext.toStdString();
        EXPECT_TRUE(FilesIn(data()).contains("06032403." + ext));
        EXPECT_EQ(FileBytes(data(), "05032403." + ext), QByteArray(c.day5) + c.day5);
        EXPECT_EQ(FileBytes(data(), "06032403." + ext), QByteArray(c.day6));
        EXPECT_TRUE(FilesIn(temp()).isEmpty());
    }
    EXPECT_EQ(FilesIn(data()).size(), 6);
    // Three downloads of one log: each punch stored once, its lines appended every time.
    EXPECT_EQ(AttendanceRows(), QStringList({"00001234|2024-03-05|09:07:45|3|NULL|NULL",
                                             "123456789|2024-03-06|00:00:00|3|NULL|NULL"}));
    EXPECT_EQ(
        RealSvrRows(),
        QStringList(
            {"Fp|2024-03-05T00:00:00|10.0.0.3|5005|03|| 10.0.0.3|00001234|2024-03-05|09:07:45|NULL|NULL",
             "Card|2024-03-06T00:00:00|10.0.0.3|5005|03|| "
             "10.0.0.3|123456789|2024-03-06|00:00:00|NULL|NULL"}));
    PORTAVO_SKIP_UNLESS_ZONES_APART(QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
                                    QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
}

TEST_P(LogCollectionTest, SbxpcDownloadKeepsSecondsAndItsModeTexts) {
    ScriptedLog log;
    log.records = SampleLog();
    log.records.append(Punch(1234, {2024, 3, 5, 9, 7, 46}, 0x30001));
    DownloadRequest r = request(CollectFamily::SBXPC, DayFileFormat::Txt);
    r.machine.machineType = "Face Terminal";
    const CollectOutcome out = DownloadLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::Completed);
    EXPECT_EQ(out.stored, 3);
    EXPECT_EQ(FileBytes(data(), "05032403.txt"), "00001234\t09:0745\t05/03/2024\r\n00001234\t09:0745\t05/03/"
                                                 "2024\r\n00001234\t09:0746\t05/03/2024\r\n");
    EXPECT_EQ(TableRows("RealSvr", {"mode", "ETime"}),
              QStringList({"Fp|09:07:45", "Card_In|00:00:00", "Fp_Out|09:07:46"}));
}

TEST_P(LogCollectionTest, FpClockDownloadCopiesEveryRecordToTempAndStoresDoors) {
    ScriptedLog log;
    log.records = SampleLog();
    log.records.append(Punch(1234, {2024, 3, 5, 9, 7, 59}, 1, 9)); // same minute: not stored again
    const CollectOutcome out = DownloadLog(request(CollectFamily::FpClock, DayFileFormat::Txt), log);
    EXPECT_EQ(out.result, CollectOutcome::Result::Completed);
    EXPECT_EQ(out.stored, 2);
    EXPECT_EQ(FilesIn(data()), QStringList({"05032403.dat", "06032403.dat"}));
    EXPECT_EQ(FilesIn(temp()), QStringList({"04032403.dat", "05032403.dat", "06032403.dat", "07032403.dat"}));
    EXPECT_EQ(FileBytes(data(), "05032403.dat"),
              "0503090700001234\r\n0503090700001234\r\n0503090700001234\r\n");
    EXPECT_EQ(FileBytes(temp(), "04032403.dat"), "0403235900000077\r\n");
    EXPECT_EQ(FileBytes(temp(), "05032403.dat"), FileBytes(data(), "05032403.dat"));
    EXPECT_EQ(AttendanceRows(),
              QStringList({"00001234|2024-03-05|09:07|3|1|Entry", "123456789|2024-03-06|00:00|3|2|Exit"}));
    EXPECT_EQ(
        RealSvrRows(),
        QStringList({"Card|2024-03-05T00:00:00|1|Entry|03|| 10.0.0.3|00001234|2024-03-05|09:07|1|Entry",
                     "Card|2024-03-06T00:00:00|2|Exit|03|| 10.0.0.3|123456789|2024-03-06|00:00|2|Exit"}));
    PORTAVO_SKIP_UNLESS_ZONES_APART(QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
                                    QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
}

TEST_P(LogCollectionTest, ReadBreakingOffIsAFailureAndKeepsWhatWasStored) {
    ScriptedLog log;
    log.records = SampleLog();
    log.failAt = 3;
    const CollectOutcome out = DownloadLog(request(CollectFamily::FKAttend, DayFileFormat::Dat), log);
    EXPECT_EQ(out.result, CollectOutcome::Result::ReadFailed);
    EXPECT_EQ(out.read, 3);
    EXPECT_EQ(out.stored, 2);
    EXPECT_TRUE(out.reason.contains("after 3 records")) << out.reason.toStdString();
    EXPECT_EQ(AttendanceRows().size(), 2);
    EXPECT_EQ(FileBytes(data(), "05032403.dat"), "0503090700001234\r\n");

    log.loadAnswer = LogReader::Step::Failed;
    const CollectOutcome refused = DownloadLog(request(CollectFamily::FKAttend, DayFileFormat::Dat), log);
    EXPECT_EQ(refused.result, CollectOutcome::Result::LoadFailed);
    EXPECT_EQ(refused.read, 0);
}

// Payroll software that imports a day file and then removes or renames it while a download runs: every line
// is still in a day file on disk, in the one it took or in the one made again after it.
TEST_P(LogCollectionTest, ADayFileTakenAwayDuringTheDownloadLosesNoLine) {
    class Payroll : public CollectObserver {
    public:
        std::function<void()> take;
        void listed(qint64 serial, const LogRecord&) override {
            if (serial == 2)
                take();
        }
    };
    const QString day5 = QDir(data()).filePath("05032403.dat");
    const QString taken = QDir(dir.path()).filePath("imported.dat");
    const struct {
        const char* how;
        std::function<void()> take;
    } cases[] = {{"removed", [&] { QFile::remove(day5); }}, {"renamed", [&] { QFile::rename(day5, taken); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QDir(data()).removeRecursively();
        QFile::remove(taken);
        ScriptedLog log;
        log.records = SampleLog();
        Payroll payroll;
        payroll.take = c.take;
        const CollectOutcome out =
            DownloadLog(request(CollectFamily::FKAttend, DayFileFormat::Dat), log, &payroll);
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        QFile imported(taken);
        const QByteArray importedBytes = imported.open(QIODevice::ReadOnly) ? imported.readAll() : "";
        EXPECT_EQ(importedBytes + FileBytes(data(), "05032403.dat"),
                  "0503090700001234\r\n0503090700001234\r\n");
    }
}

// A record whose numbers make no calendar moment (a damaged log) is neither stored nor written to the data
// folder's day files, and is counted; the FP_CLOCK family keeps minutes, yet its second 60 is no time either.
TEST_P(LogCollectionTest, RecordsWithAnImpossibleDateOrTimeAreCountedNotStored) {
    const QList<LogRecord> damaged = {Punch(1, {2024, 13, 5, 9, 7, 0}), Punch(2, {2024, 3, 5, 25, 7, 0}),
                                      Punch(3, {2024, 3, 5, 9, 60, 0}), Punch(4, {0, 3, 5, 9, 7, 0}),
                                      Punch(5, {2024, 2, 30, 9, 7, 0}), Punch(6, {2024, 3, 5, 24, 0, 0})};
    const struct {
        CollectFamily family;
        qint64 impossible;
        qint64 stored;
    } cases[] = {
        {CollectFamily::FKAttend, 7, 1}, {CollectFamily::SBXPC, 7, 1}, {CollectFamily::FpClock, 7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.family));
        Database::exec("DELETE FROM EmpAttendance");
        QDir(data()).removeRecursively();
        ScriptedLog log;
        log.records = damaged;
        log.records << Punch(7, {2024, 3, 5, 9, 7, 0}) << Punch(8, {2024, 3, 5, 9, 7, 60});
        const CollectOutcome out = DownloadLog(request(c.family, DayFileFormat::Dat), log);
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_EQ(out.read, 8);
        EXPECT_EQ(out.impossible, c.impossible);
        EXPECT_EQ(out.stored, c.stored);
        EXPECT_EQ(AttendanceRows().size(), c.stored);
        EXPECT_EQ(FilesIn(data()), QStringList({"05032403.dat"}));
        EXPECT_EQ(FileBytes(data(), "05032403.dat").count("\r\n"), c.stored);
    }
}

// Reads that no road takes (the live road's rule: a day and time of the years 1 to 9999, to the second)
// and their near misses, which stay.
const struct ClockRead {
    qint32 card;
    PunchTime time;
    bool taken;
    const char* asRead;
} kClockReads[] = {
    {1, {10000, 1, 1, 8, 5, 0}, false, "01/01/10000 08:05:00"},
    {2, {2024, 3, 5, 24, 0, 0}, false, "05/03/2024 24:00:00"},
    {3, {2024, 12, 31, 23, 59, 60}, false, "31/12/2024 23:59:60"},
    {4, {2023, 2, 29, 9, 7, 0}, false, "29/02/2023 09:07:00"},
    {5, {2024, 2, 30, 9, 7, 0}, false, "30/02/2024 09:07:00"},
    {6, {0, 3, 5, 9, 7, 0}, false, "05/03/0 09:07:00"},
    {11, {2024, 12, 31, 23, 59, 59}, true, nullptr},
    {12, {2024, 2, 29, 9, 7, 0}, true, nullptr},
    {13, {1000, 1, 1, 8, 0, 0}, true, nullptr},
    {14, {9999, 12, 31, 23, 59, 0}, true, nullptr},
};

QList<LogRecord> ClockReadLog() {
    QList<LogRecord> log;
    for (const ClockRead& r : kClockReads)
        log << Punch(r.card, r.time);
    return log;
}

// A read that no road takes is counted and named by the download of every family, and written to no day
// file: not to the data folder, not to the FP_CLOCK family's copy in the temp folder, where a year 10000
// would read as a punch of 2000. Its near misses are stored and written as ever.
TEST_P(LogCollectionTest, EveryFamilysDownloadCountsAndNamesTheReadsNoRoadTakes) {
    QStringList named;
    for (const ClockRead& r : kClockReads)
        if (!r.taken)
            named << QStringLiteral("%1 (%2)").arg(ZeroPad(r.card, 8), r.asRead);
    const QStringList days = {"01010003.dat", "29022403.dat", "31122403.dat", "31129903.dat"};
    for (const CollectFamily family :
         {CollectFamily::FKAttend, CollectFamily::SBXPC, CollectFamily::FpClock}) {
        SCOPED_TRACE(int(family));
        Database::exec("DELETE FROM EmpAttendance");
        Database::exec("DELETE FROM RealSvr");
        QDir(data()).removeRecursively();
        QDir(temp()).removeRecursively();
        ScriptedLog log;
        log.records = ClockReadLog();
        DownloadRequest r = request(family, DayFileFormat::Dat);
        r.from = QDate(1, 1, 1);
        r.to = QDate(9999, 12, 31);
        const CollectOutcome out = DownloadLog(r, log);
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_EQ(out.read, 10);
        EXPECT_EQ(out.impossible, 6);
        EXPECT_EQ(out.impossibleNamed, named);
        EXPECT_EQ(out.listed, 4);
        EXPECT_EQ(out.stored, 4);
        EXPECT_EQ(FilesIn(data()), days);
        EXPECT_EQ(FilesIn(temp()), family == CollectFamily::FpClock ? days : QStringList());
        QByteArray lines;
        for (const QString& name : days)
            lines += FileBytes(data(), name);
        EXPECT_EQ(lines.count("\r\n"), 4);
        EXPECT_TRUE(FileBytes(data(), "31122403.dat").startsWith("31122359")); // the day's last second
    }
}

// The erase's backup writes no read that no road takes as a day's line (a year 10000 read as 2000, a 23:59:60
// as 23:59): each is kept, its numbers named, in a file of its own beside the backups, on disk before the
// clear, so the clear loses none. Its near misses go to the backups as ever.
TEST_P(LogCollectionTest, TheEraseKeepsTheReadsNoRoadTakesApartFromTheBackups) {
    QByteArray keptLines;
    for (const ClockRead& r : kClockReads)
        if (!r.taken)
            keptLines += ZeroPad(r.card, 8).toLatin1() +
                         QStringLiteral("\tyear %1 month %2 day %3 hour %4 minute %5 second %6\r\n")
                             .arg(r.time.year)
                             .arg(r.time.month)
                             .arg(r.time.day)
                             .arg(r.time.hour)
                             .arg(r.time.minute)
                             .arg(r.time.second)
                             .toLatin1();
    const struct {
        CollectFamily family;
        DayFileFormat format;
        QStringList files;
    } cases[] = {
        {CollectFamily::FKAttend,
         DayFileFormat::Txt,
         {"01010003.txt", "29022403.txt", "31122403.txt", "31129903.txt"}},
        {CollectFamily::SBXPC,
         DayFileFormat::Ddd,
         {"01010003.ddd", "29022403.ddd", "31122403.ddd", "31129903.ddd"}},
        {CollectFamily::FpClock,
         DayFileFormat::Txt,
         {"01010003.dat", "29022403.dat", "31122403.dat", "31129903.dat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.family));
        QDir(temp()).removeRecursively();
        QDir().mkpath(temp());
        ScriptedLog log;
        log.records = ClockReadLog();
        SyncWatch::clear();
        QStringList syncedAtClear;
        log.onClear = [&] { syncedAtClear = SyncWatch::paths(); };
        EraseRequest r{request(c.family, c.format).machine, c.format, temp()};
        const CollectOutcome out = BackupAndEraseLog(r, log);
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_TRUE(out.cleared);
        EXPECT_EQ(out.read, 10);
        EXPECT_EQ(out.backedUp, 4);
        EXPECT_EQ(out.impossible, 6);
        EXPECT_EQ(out.impossibleNamed.size(), 6);
        const QString kept = QDir(temp()).filePath("ImpossibleTimes03.txt");
        EXPECT_EQ(out.impossibleKept, kept);
        EXPECT_EQ(FilesIn(temp()), QStringList(c.files) << "ImpossibleTimes03.txt");
        EXPECT_EQ(FileBytes(temp(), "ImpossibleTimes03.txt"), keptLines);
        EXPECT_TRUE(syncedAtClear.contains(QFileInfo(kept).canonicalFilePath()));
        QByteArray backups;
        for (const QString& name : c.files)
            backups += FileBytes(temp(), name);
        EXPECT_EQ(backups.count("\r\n"), 4);
    }
    // A log of good reads only makes no such file.
    QDir(temp()).removeRecursively();
    QDir().mkpath(temp());
    ScriptedLog good;
    good.records = SampleLog();
    const CollectOutcome out = BackupAndEraseLog(
        {request(CollectFamily::FKAttend, DayFileFormat::Dat).machine, DayFileFormat::Dat, temp()}, good);
    EXPECT_TRUE(out.cleared);
    EXPECT_TRUE(out.impossibleKept.isEmpty());
    EXPECT_FALSE(FilesIn(temp()).contains("ImpossibleTimes03.txt"));

    // A full disk takes the file but none of its lines: the reads are not kept there, and the log stays. A
    // backup that fails after they were kept leaves them named in their file.
    const struct {
        const char* name;
        qint64 backupBefore; // bytes a day file holds before, also the limit
        QByteArray keptBytes;
    } noRoom[] = {{"full disk", 0, ""}, {"a backup file past the limit", 1000, keptLines}};
    for (const auto& c : noRoom) {
        SCOPED_TRACE(c.name);
        QDir(temp()).removeRecursively();
        QDir().mkpath(temp());
        if (c.backupBefore > 0) {
            QFile before(QDir(temp()).filePath("29022403.txt"));
            ASSERT_TRUE(before.open(QIODevice::WriteOnly));
            before.write(QByteArray(c.backupBefore, 'x'));
        }
        ScriptedLog log;
        log.records = ClockReadLog();
        CollectOutcome full;
        {
            const FileSizeLimit limit(rlim_t(c.backupBefore));
            full = BackupAndEraseLog(
                {request(CollectFamily::FKAttend, DayFileFormat::Txt).machine, DayFileFormat::Txt, temp()},
                log);
        }
        EXPECT_EQ(full.result, CollectOutcome::Result::Failed);
        EXPECT_FALSE(full.cleared);
        EXPECT_EQ(log.clears, 0);
        EXPECT_EQ(full.impossible, 6);
        EXPECT_EQ(full.impossibleKept,
                  c.keptBytes.isEmpty() ? QString() : QDir(temp()).filePath("ImpossibleTimes03.txt"));
        EXPECT_EQ(FileBytes(temp(), "ImpossibleTimes03.txt"), c.keptBytes);
    }
}

// A download or a backup before an erase that the disk stops (a file-size limit just above the day file's
// size) leaves the day file as it was, not with the start of a line that the next run's first line would be
// glued to, and says so; the terminal keeps its log. With room again, the next run appends whole lines.
TEST_P(LogCollectionTest, AWriteTheDiskStopsLeavesWholeLines) {
    QDir().mkpath(data());
    QDir().mkpath(temp());
    // Older lines, more bytes than the database files take, so only the day file meets the limit.
    const QByteArray before = QByteArray("55500003\t06:00\t15/12/2026\r\n").repeated(300000);
    const QByteArray added = QByteArray("00001234\t09:07\t05/03/2024\r\n").repeated(2);
    constexpr int kRoom = 10;
    const struct {
        const char* name;
        QString folder;
        std::function<CollectOutcome(ScriptedLog&)> run;
    } cases[] = {
        {"download", data(),
         [&](ScriptedLog& log) {
             return DownloadLog(request(CollectFamily::FKAttend, DayFileFormat::Txt), log);
         }},
        {"backup before an erase", temp(),
         [&](ScriptedLog& log) {
             return BackupAndEraseLog(
                 {request(CollectFamily::FKAttend, DayFileFormat::Txt).machine, DayFileFormat::Txt, temp()},
                 log);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(QDir(c.folder).filePath("05032403.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(before), before.size());
        }
        ScriptedLog log;
        log.records = SampleLog();
        CollectOutcome stopped;
        {
            const FileSizeLimit limit(rlim_t(before.size() + kRoom));
            stopped = c.run(log);
        }
        EXPECT_EQ(stopped.result, CollectOutcome::Result::Failed);
        EXPECT_TRUE(stopped.reason.endsWith(
            "05032403.txt cannot be written: the disk full or the file too large; it is as it was"))
            << stopped.reason.toStdString();
        EXPECT_TRUE(stopped.noRoom);
        EXPECT_EQ(log.clears, 0);
        EXPECT_TRUE(FileBytes(c.folder, "05032403.txt") == before) << "the day file changed";

        ScriptedLog again;
        again.records = SampleLog();
        const CollectOutcome next = c.run(again);
        EXPECT_EQ(next.result, CollectOutcome::Result::Completed) << next.reason.toStdString();
        EXPECT_TRUE(FileBytes(c.folder, "05032403.txt") == before + added)
            << FileBytes(c.folder, "05032403.txt").mid(before.size() - 30).toStdString();
    }
}

TEST_P(LogCollectionTest, UnwritableDataFolderStopsWithTheStoredCount) {
    ScriptedLog log;
    log.records = SampleLog();
    DownloadRequest r = request(CollectFamily::FKAttend, DayFileFormat::Txt);
    r.dataFolder = QDir(dir.path()).filePath("missing/DataFile");
    const CollectOutcome out = DownloadLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::Failed);
    EXPECT_TRUE(out.reason.contains("05032403.txt")) << out.reason.toStdString();
    EXPECT_EQ(out.stored, AttendanceRows().size());
}

TEST_P(LogCollectionTest, BackupWritesEveryRecordThenClears) {
    QDir().mkpath(temp());
    const struct {
        CollectFamily family;
        DayFileFormat format;
        const char* day5;
        const char* name5;
    } cases[] = {
        {CollectFamily::FKAttend, DayFileFormat::Txt, "00001234\t09:07\t05/03/2024\r\n", "05032403.txt"},
        {CollectFamily::SBXPC, DayFileFormat::Ddd, "050324030907 00001234\r\n", "05032403.ddd"},
        {CollectFamily::SBXPC, DayFileFormat::Dat, "0503090700001234\r\n", "05032403.dat"},
        {CollectFamily::FpClock, DayFileFormat::Txt, "0503090700001234\r\n", "05032403.dat"},
    };
    for (const auto& c : cases) {
        QDir(temp()).removeRecursively();
        QDir().mkpath(temp());
        ScriptedLog log;
        log.records = SampleLog();
        // Every backup file and the folder are on disk before the machine is told to clear.
        SyncWatch::clear();
        QStringList syncedAtClear;
        log.onClear = [&] { syncedAtClear = SyncWatch::paths(); };
        EraseRequest r{request(c.family, c.format).machine, c.format, temp()};
        r.machine.family = c.family;
        const CollectOutcome out = BackupAndEraseLog(r, log);
        for (const QString& name : FilesIn(temp()))
            EXPECT_TRUE(syncedAtClear.contains(QFileInfo(QDir(temp()).filePath(name)).canonicalFilePath()))
                << name.toStdString();
        EXPECT_TRUE(syncedAtClear.contains(QFileInfo(temp()).canonicalFilePath()));
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_TRUE(out.cleared);
        EXPECT_EQ(out.backedUp, 5);
        EXPECT_EQ(log.clears, 1);
        EXPECT_EQ(FilesIn(temp()).size(), 4);
        EXPECT_EQ(FileBytes(temp(), c.name5), QByteArray(c.day5) + c.day5);
    }
    EXPECT_TRUE(AttendanceRows().isEmpty());
}

TEST_P(LogCollectionTest, LogStaysOnTheMachineUnlessFullyBackedUp) {
    ScriptedLog log;
    log.records = SampleLog();
    EraseRequest r{request(CollectFamily::FKAttend, DayFileFormat::Dat).machine, DayFileFormat::Dat, temp()};

    log.failAt = 2;
    CollectOutcome out = BackupAndEraseLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::ReadFailed);
    EXPECT_FALSE(out.cleared);
    EXPECT_EQ(out.backedUp, 2);
    EXPECT_EQ(log.clears, 0);

    log.failAt = -1;
    log.loadAnswer = LogReader::Step::Failed;
    out = BackupAndEraseLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::LoadFailed);
    EXPECT_EQ(log.clears, 0);

    // A machine that cannot be disabled is not erased; one that was is enabled again, whatever happened.
    log.loadAnswer = LogReader::Step::Record;
    log.enableAnswer = false;
    out = BackupAndEraseLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::Failed);
    EXPECT_EQ(log.clears, 0);
    log.enableAnswer = true;
    EXPECT_TRUE(log.enabled);

    r.tempFolder = QDir(dir.path()).filePath("missing/TempDataFile");
    out = BackupAndEraseLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::Failed);
    EXPECT_EQ(log.clears, 0);

    r.tempFolder = temp();
    log.clearAnswer = false;
    out = BackupAndEraseLog(r, log);
    EXPECT_EQ(out.result, CollectOutcome::Result::ClearFailed);
    EXPECT_EQ(log.clears, 1);
    // The earlier partial backup and this full one: no line already written is lost.
    EXPECT_EQ(FileBytes(temp(), "05032403.dat"),
              "0503090700001234\r\n0503090700001234\r\n0503090700001234\r\n");
    EXPECT_TRUE(log.enabled);

    // An empty log is cleared without a backup file.
    QDir(temp()).removeRecursively();
    QDir().mkpath(temp());
    ScriptedLog empty;
    empty.loadAnswer = LogReader::Step::End;
    out = BackupAndEraseLog(r, empty);
    EXPECT_EQ(out.result, CollectOutcome::Result::Completed);
    EXPECT_TRUE(out.cleared);
    EXPECT_TRUE(FilesIn(temp()).isEmpty());
}

// A commit that ran on the server but whose answer was lost is found out on the next session: the download
// counts its punches and writes each of their lines.
TEST_P(LogCollectionTest, ACommitWhoseAnswerWasLostCountsItsPunchesAndWritesTheirLines) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    CuttingRelay& relay = RelayProgramConnection();
    relay.cutAfterAnswer(QByteArray("COMMIT", 7));
    ScriptedLog log;
    log.records = SampleLog();
    const CollectOutcome out = DownloadLog(request(CollectFamily::FKAttend, DayFileFormat::Dat), log);
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
    EXPECT_EQ(out.stored, 2);
    EXPECT_EQ(AttendanceRows().size(), 2);
    EXPECT_EQ(FileBytes(data(), "05032403.dat"), "0503090700001234\r\n0503090700001234\r\n");
    EXPECT_EQ(FileBytes(data(), "06032403.dat"), "06030000123456789\r\n");
}

PORTAVO_ON_BOTH_ENGINES(LogCollectionTest);

} // namespace
