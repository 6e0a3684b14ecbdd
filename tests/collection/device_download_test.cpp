/*
 * Runs DownloadLog and BackupAndEraseLog against an emulated terminal for each of the three device
 * families, on both database engines. Each test loads the same five punches into the emulator and
 * connects that family's control through Link. It then checks the stored rows, the day-file and
 * backup lines, and how many logs stay on the terminal. Downloads keep 5 and 6 March and store a
 * punch once across repeats and runs. Erase clears the machine only after a whole log has been
 * read with the terminal disabled.
 */
#include "CollectionFixtures.h"
#include "DeviceLogReaders.h"
#include "EmulatorFixture.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "SBXPC.h"
#include "TestSite.h"

#include <QTemporaryDir>
#include <memory>

using Protocol::Family;

namespace {

Protocol::LogRecord Wire(qint32 enroll, PunchTime t, qint32 verify, qint32 inOut = 0) {
    Protocol::LogRecord r;
    // Both machine slots are 3, matching the terminal the emulator is built with, number 3.
    r.v[Protocol::LogRecord::TMachine] = 3;
    r.v[Protocol::LogRecord::Enroll] = enroll;
    r.v[Protocol::LogRecord::EMachine] = 3;
    r.v[Protocol::LogRecord::Verify] = verify;
    r.v[Protocol::LogRecord::InOut] = inOut;
    r.v[Protocol::LogRecord::Year] = t.year;
    r.v[Protocol::LogRecord::Month] = t.month;
    r.v[Protocol::LogRecord::Day] = t.day;
    r.v[Protocol::LogRecord::Hour] = t.hour;
    r.v[Protocol::LogRecord::Minute] = t.minute;
    r.v[Protocol::LogRecord::Second] = t.second;
    return r;
}

// The worked example punch, one before the range, one on its last day, one after, and a repeat.
QList<Protocol::LogRecord> Log(Family family) {
    // SBXPC takes a different verify value from the other two families.
    const qint32 verify = family == Family::SBXPC ? 0x10003 : 1;
    // In-out values are 0, 1, 1, 2, 0, so the records also differ in that field.
    return {Wire(1234, {2024, 3, 5, 9, 7, 45}, verify, 0), Wire(77, {2024, 3, 4, 23, 59, 59}, verify, 1),
            Wire(42, {2024, 3, 6, 0, 0, 0}, verify, 1), Wire(5, {2024, 3, 7, 8, 0, 0}, verify, 2),
            Wire(1234, {2024, 3, 5, 9, 7, 45}, verify, 0)};
}

// One connected control of a family with its log reader.
struct Link {
    // The reader is declared after the controls. Members are destroyed in reverse order, so the
    // reader goes before the control it was built on.
    std::unique_ptr<FKAttend> fk;
    std::unique_ptr<SBXPC> sbxpc;
    std::unique_ptr<FP_CLOCK> fpClock;
    std::unique_ptr<LogReader> reader;
    bool connected = false;

    Link(Family family, EmulatorFixture& emu) {
        const quint16 port = emu.port("t");
        switch (family) {
        case Family::FKAttend:
            fk = std::make_unique<FKAttend>();
            // ConnectNet answers 1 on success; any other value leaves connected false.
            connected = fk->ConnectNet(3, emu.address(), port, 5000, 0, 0) == 1;
            reader = std::make_unique<FkAttendLogReader>(*fk);
            break;
        case Family::SBXPC:
            sbxpc = std::make_unique<SBXPC>();
            connected = sbxpc->ConnectTcpip(3, emu.address(), port, 0);
            reader = std::make_unique<SbxpcLogReader>(*sbxpc, 3);
            break;
        case Family::FP_CLOCK:
            fpClock = std::make_unique<FP_CLOCK>();
            fpClock->SetIPAddress(emu.address(), port, 0);
            connected = fpClock->OpenCommPort(3);
            reader = std::make_unique<FpClockLogReader>(*fpClock, 3);
            break;
        }
    }
};

CollectFamily CollectFamilyOf(Family f) {
    return f == Family::FKAttend ? CollectFamily::FKAttend
           : f == Family::SBXPC  ? CollectFamily::SBXPC
                                 : CollectFamily::FpClock;
}

class DeviceDownloadTest : public EngineTest {
protected:
    QTemporaryDir dir;
    QString data() const { return QDir(dir.path()).filePath("DataFile"); }
    QString temp() const { return QDir(dir.path()).filePath("TempDataFile"); }

    DownloadRequest request(Family family, DayFileFormat format) {
        // The folders are made on every call because the tests remove them between cases.
        QDir().mkpath(data());
        QDir().mkpath(temp());
        DownloadRequest r;
        r.machine.family = CollectFamilyOf(family);
        r.machine.number = 3;
        r.machine.numberText = "3";
        r.machine.address = "127.0.0.1";
        r.machine.portText = "5005";
        // machineType is set only for FP_CLOCK.
        r.machine.machineType = family == Family::FP_CLOCK ? "R3-MX" : "";
        r.machine.cardWidth = 8;
        r.format = format;
        r.from = QDate(2024, 3, 5);
        // The range takes both days, so 42 at midnight on 6 March is stored, while 77 on the 4th
        // and 5 on the 7th are left out.
        r.to = QDate(2024, 3, 6);
        r.dataFolder = data();
        r.tempFolder = temp();
        return r;
    }
    static qint64 LogsOnTerminal(EmulatorFixture& emu) {
        return emu.control().inspect("t").value(QStringLiteral("logs")).toInteger();
    }
};

TEST_P(DeviceDownloadTest, EachFamilyDownloadsItsRowsAndLines) {
    const struct {
        Family family;
        DayFileFormat format;
        const char* file;
        const char* day5;
        QStringList rows;
    } cases[] = {
        {Family::FKAttend,
         DayFileFormat::Ddd,
         "05032403.ddd",
         "050324030907 00001234\r\n",
         {"Fp|00001234|2024-03-05|09:07:45|NULL", "Fp|00000042|2024-03-06|00:00:00|NULL"}},
        {Family::SBXPC,
         DayFileFormat::Txt,
         "05032403.txt",
         "00001234\t09:0745\t05/03/2024\r\n",
         {"Card_In|00001234|2024-03-05|09:07:45|NULL", "Card_In|00000042|2024-03-06|00:00:00|NULL"}},
        {Family::FP_CLOCK,
         DayFileFormat::Ddd,
         "05032403.dat",
         "0503090700001234\r\n",
         {"Card|00001234|2024-03-05|09:07|1", "Card|00000042|2024-03-06|00:00|1"}},
    };
    for (const auto& c : cases) {
        Database::exec("DELETE FROM EmpAttendance");
        Database::exec("DELETE FROM RealSvr");
        QDir(data()).removeRecursively();
        QDir(temp()).removeRecursively();
        EmulatorFixture emu({EmulatorFixture::terminal(c.family, "t", 3)});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_TRUE(emu.control().addPunches("t", Log(c.family)));
        Link link(c.family, emu);
        ASSERT_TRUE(link.connected);
        // Each run reads all 5 records. The first stores 1234 and 42, with the repeat of 1234 not
        // stored again; the second stores nothing new.
        for (int run = 1; run <= 2; ++run) {
            const CollectOutcome out = DownloadLog(request(c.family, c.format), *link.reader);
            EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
            EXPECT_EQ(out.read, 5);
            EXPECT_EQ(out.stored, run == 1 ? 2 : 0);
        }
        EXPECT_EQ(TableRows("RealSvr", {"mode", "enrollno", "EDate", "ETime", "Doorid"}), c.rows);
        EXPECT_EQ(AttendanceRows().size(), 2);
        QByteArray twice;
        // Only 1234 falls on 5 March, and it is read twice per run over two runs, giving four
        // lines. The day file takes every in-range punch read, stored or not.
        for (int i = 0; i < 4; ++i)
            twice += c.day5;
        EXPECT_EQ(FileBytes(data(), c.file), twice);
        // Only FP_CLOCK leaves files in the temp folder, four of them.
        EXPECT_EQ(FilesIn(temp()).size(), c.family == Family::FP_CLOCK ? 4 : 0);
        EXPECT_EQ(LogsOnTerminal(emu), 5) << "a download never clears the machine";
    }
}

TEST_P(DeviceDownloadTest, RefusalMidLogIsReportedAndKeepsTheStoredPunches) {
    for (Family family : {Family::FKAttend, Family::SBXPC, Family::FP_CLOCK}) {
        Database::exec("DELETE FROM EmpAttendance");
        EmulatorFixture emu({EmulatorFixture::terminal(family, "t", 3)});
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(emu.control().addPunches("t", Log(family)));
        Link link(family, emu);
        ASSERT_TRUE(link.connected);
        // FKAttend refuses with its own code. The other two share code 3.
        const int code = family == Family::FKAttend ? -4 : 3;
        // With the fourth read refused, three records are read: 1234, 77 and 42. The two among
        // them in range stay stored.
        ASSERT_TRUE(emu.control().refuse("t", "GetGeneralLogData", 4, code));
        const CollectOutcome out = DownloadLog(request(family, DayFileFormat::Txt), *link.reader);
        EXPECT_EQ(out.result, CollectOutcome::Result::ReadFailed);
        EXPECT_EQ(out.read, 3);
        EXPECT_EQ(out.stored, 2);
        EXPECT_EQ(AttendanceRows().size(), 2);
    }
}

TEST_P(DeviceDownloadTest, EraseBacksUpThenClearsOnlyAfterTheWholeLog) {
    for (Family family : {Family::FKAttend, Family::SBXPC, Family::FP_CLOCK}) {
        QDir(temp()).removeRecursively();
        QDir().mkpath(temp());
        EmulatorFixture emu({EmulatorFixture::terminal(family, "t", 3)});
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(emu.control().addPunches("t", Log(family)));
        Link link(family, emu);
        ASSERT_TRUE(link.connected);
        EraseRequest r{request(family, DayFileFormat::Dat).machine, DayFileFormat::Dat, temp()};

        // The second read is refused, so only 1234 is backed up. The log is not cleared, and all 5
        // stay on the terminal.
        ASSERT_TRUE(emu.control().refuse("t", "GetGeneralLogData", 2, family == Family::FKAttend ? -4 : 3));
        CollectOutcome out = BackupAndEraseLog(r, *link.reader);
        EXPECT_EQ(out.result, CollectOutcome::Result::ReadFailed);
        EXPECT_FALSE(out.cleared);
        EXPECT_EQ(LogsOnTerminal(emu), 5);

        // No one can punch between the backup's reading and the clear: the terminal is disabled for both.
        struct Watch : CollectObserver {
            EmulatorFixture* emu = nullptr;
            bool enabledWhileRead = true;
            void logLoaded() override {
                // Records whether the terminal was enabled at the moment the log was loaded for
                // backup.
                enabledWhileRead = emu->control().inspect("t").value("deviceEnabled").toBool();
            }
        } watch;
        watch.emu = &emu;
        out = BackupAndEraseLog(r, *link.reader, &watch);
        EXPECT_FALSE(watch.enabledWhileRead);
        // The terminal is enabled again once the erase is done.
        EXPECT_TRUE(emu.control().inspect("t").value("deviceEnabled").toBool());
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_TRUE(out.cleared);
        EXPECT_EQ(out.backedUp, 5);
        EXPECT_EQ(LogsOnTerminal(emu), 0);
        // The partial backup's first line and the full backup: nothing written is lost.
        EXPECT_EQ(FileBytes(temp(), "05032403.dat"),
                  "0503090700001234\r\n0503090700001234\r\n0503090700001234\r\n");
        EXPECT_EQ(FileBytes(temp(), "04032403.dat"), "0403235900000077\r\n");

        // An empty log clears without a backup file.
        out = BackupAndEraseLog(r, *link.reader);
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_EQ(out.backedUp, 0);
    }
}

// Instantiates each test above on both database engines.
PORTAVO_ON_BOTH_ENGINES(DeviceDownloadTest);

} // namespace
