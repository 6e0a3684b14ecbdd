#include "CollectionFixtures.h"
#include "EmulatorFixture.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "FileSizeLimit.h"
#include "FreePort.h"
#include "FrmMachineSeting.h"
#include "HeldFile.h"
#include "MachinePanel.h"
#include "MachineTurn.h"
#include "PlatformInput.h"
#include "ProgramExit.h"
#include "ProgramSettings.h"
#include "SBXPC.h"
#include "StoppedProcesses.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmCategoryMast.h"
#include "frmCompMst.h"
#include "frmFetchData.h"
#include "frmMainMenu.h"
#include "frmRealLog.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>
#include <algorithm>
#include <iostream>
#include <optional>

using Protocol::Family;

namespace {

Protocol::LogRecord Wire(qint32 enroll, PunchTime t, qint32 verify, qint32 inOut = 0) {
    Protocol::LogRecord r;
    r.v[Protocol::LogRecord::Enroll] = enroll;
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

const QList<Protocol::LogRecord> kLog = {
    Wire(1234, {2024, 3, 5, 9, 7, 45}, 1, 2), Wire(77, {2024, 3, 4, 23, 59, 59}, 3, 1),
    Wire(42, {2024, 3, 6, 0, 0, 0}, 3, 0), Wire(1234, {2024, 3, 5, 9, 7, 45}, 1, 2)};

// A machine type of each family.
const struct FamilyCase {
    Family family;
    const char* type;
} kEachFamily[] = {
    {Family::FKAttend, "K27-K28-K29-K280"}, {Family::SBXPC, "Face Terminal"}, {Family::FP_CLOCK, "R5-MX"}};

class FetchDataWindowTest : public EngineTest {
protected:
    QString data() const { return site().filePath("DataFile"); }
    QString temp() const { return site().filePath("TempDataFile"); }

    void registerMachine(const QString& number, const QString& type, quint16 port, const QString& format) {
        Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ComPort, "
                       "DataLength, ConnectMode) VALUES (?,?,?,?,?,?,?,?)",
                       {number, type, "127.0.0.1", QString::number(port), "", 0, 8, "Lan"});
        Database::exec("UPDATE SetDataFormat SET FileFormat = ?", {format});
    }
    frmFetchData* openWindow() {
        auto* w = site().open<frmFetchData>("frmFetchData");
        w->DtFrom->setDate(QDate(2024, 3, 5));
        w->Dtpto->setDate(QDate(2024, 3, 6));
        return w;
    }
    // Data Download connected to terminal "t" of `emu` as machine 03, with the main window shown so that its
    // side panel can be clicked as the window system queues clicks.
    frmFetchData* openConnectedBesideTheMainWindow(const EmulatorFixture& emu) {
        registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
        frmFetchData* w = openWindow();
        site().mainWindow()->resize(1600, 1200);
        site().mainWindow()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(site().mainWindow()));
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("03"));
        w->panel->pick();
        w->panel->toggle();
        return w;
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    static int listRows(frmFetchData* w) { return w->lvX->model()->rowCount(); }
    static QString cell(frmFetchData* w, int row, int column) {
        return w->lvX->model()->index(row, column).data().toString();
    }
    TestSite& site() const { return const_cast<FetchDataWindowTest*>(this)->EngineTest::site(); }
};

TEST_P(FetchDataWindowTest, TransferThenDeleteForEachFamily) {
    const struct {
        Family family;
        const char* type;
        const char* format;
        const char* dataFile;
        const char* line;
        const char* deleted;
        const char* listedTime;
        QStringList rows;
    } cases[] = {
        {Family::FKAttend,
         "K27-K28-K29-K280",
         "ddd",
         "05032403.ddd",
         "050324030907 00001234",
         "Delete All Punch From Machine Successfully ",
         "09:07:45",
         {"00001234|2024-03-05|09:07:45|3|NULL|NULL", "00000042|2024-03-06|00:00:00|3|NULL|NULL"}},
        {Family::SBXPC,
         "Face Terminal",
         "txt",
         "05032403.txt",
         "00001234\t09:0745\t05/03/2024",
         "Delete All Punch From Machine Successfully ",
         "09:07:45",
         {"00001234|2024-03-05|09:07:45|3|NULL|NULL", "00000042|2024-03-06|00:00:00|3|NULL|NULL"}},
        {Family::FP_CLOCK,
         "R5-MX",
         "txt",
         "05032403.dat",
         "0503090700001234",
         "Data Delete Successfully from Device",
         "09:07",
         {"00001234|2024-03-05|09:07|3|3|Entry", "00000042|2024-03-06|00:00|3|1|Entry"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        WindowRegistry::closeAll();
        site().messages.clear();
        Database::exec("DELETE FROM Machines");
        Database::exec("DELETE FROM EmpAttendance");
        QDir(data()).removeRecursively();
        QDir(temp()).removeRecursively();
        EmulatorFixture emu({EmulatorFixture::terminal(c.family, "t", 3)});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_TRUE(emu.control().addPunches("t", kLog));
        registerMachine("03", c.type, emu.port("t"), c.format);
        frmFetchData* w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->panel->cbomachine->currentText(), "03");
        EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");

        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->Cmdtransfer);
        EXPECT_EQ(site().messages.texts(), QStringList({"Are You Want to Download Data for Selected Dates.",
                                                        "Data Download Successfully"}));
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        EXPECT_EQ(w->lblprocessname->text(), "Data Download Complete.");
        ASSERT_EQ(listRows(w), 3);
        EXPECT_EQ(cell(w, 2, 0), "3");
        EXPECT_EQ(cell(w, 0, 1), "00001234");
        EXPECT_EQ(cell(w, 0, 2), "05/03/2024");
        EXPECT_EQ(cell(w, 0, 3), c.listedTime);
        EXPECT_EQ(w->lvX->model()->headerData(3, Qt::Horizontal).toString(), "Punch Time");
        EXPECT_EQ(AttendanceRows(), c.rows);
        EXPECT_EQ(FileBytes(data(), c.dataFile), QByteArray(c.line) + "\r\n" + c.line + "\r\n");

        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->cmdDelete);
        EXPECT_EQ(w->lblmessage->text(), QString(c.deleted));
        EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 0);
        EXPECT_EQ(FilesIn(temp()).size(), 3) << "one backup file per day";
        EXPECT_TRUE(w->Label4->isHidden());

        // A machine that answers the load with "no data": only the FP_CLOCK family says anything.
        ASSERT_TRUE(emu.control().refuse("t", "ReadGeneralLogData", 1,
                                         Protocol::familyCode(c.family, Protocol::Fault::EndOfData)));
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->Cmdtransfer);
        QStringList said{"Are You Want to Download Data for Selected Dates."};
        if (c.family == Family::FP_CLOCK)
            said << "Data Download Successfully";
        EXPECT_EQ(site().messages.texts(), said);
        EXPECT_EQ(listRows(w), 0);
        EXPECT_EQ(w->prgBarEmp->value(), 0);
    }
}

// A terminal that a program left disabled (killed in the middle of an erase) is enabled by the next
// operation that takes it: here another program's download, which itself never disables it.
TEST_P(FetchDataWindowTest, ADownloadLeavesATerminalFoundDisabledEnabled) {
    for (const FamilyCase& c : kEachFamily) {
        SCOPED_TRACE(c.type);
        WindowRegistry::closeAll();
        Database::exec("DELETE FROM Machines");
        EmulatorFixture emu({EmulatorFixture::terminal(c.family, "t", 3)});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_TRUE(emu.control().addPunches("t", kLog));
        {
            // The program that died: its control disabled the terminal and never enabled it.
            const quint16 port = emu.port("t");
            if (c.family == Family::FKAttend) {
                FKAttend fk;
                ASSERT_EQ(fk.ConnectNet(3, emu.address(), port, 5000, 0, 0), 1);
                ASSERT_EQ(fk.EnableDevice(0), 1);
            } else if (c.family == Family::SBXPC) {
                SBXPC sb;
                ASSERT_TRUE(sb.ConnectTcpip(3, emu.address(), port, 0));
                ASSERT_TRUE(sb.EnableDevice(3, 0));
            } else {
                FP_CLOCK fp;
                fp.SetIPAddress(emu.address(), port, 0);
                ASSERT_TRUE(fp.OpenCommPort(3));
                ASSERT_TRUE(fp.EnableDevice(3, 0));
            }
        }
        ASSERT_FALSE(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool());
        registerMachine("03", c.type, emu.port("t"), "dat");
        frmFetchData* w = openWindow();
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->Cmdtransfer);
        EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
        EXPECT_TRUE(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool());
    }
}

// A read that no road takes (a year 10000, an hour 24, a second 60) is named by the download of every family
// and stored nowhere; the erase keeps it in a file of its own that it names, never in a backup file as a
// punch of another day. The day's last second, a near miss, is stored and backed up as ever.
TEST_P(FetchDataWindowTest, ReadsNoRoadTakesAreNamedAndKeptApartFromTheBackups) {
    const QList<Protocol::LogRecord> log = {
        Wire(1, {10000, 1, 1, 8, 5, 0}, 1), Wire(2, {2024, 3, 5, 24, 0, 0}, 1),
        Wire(3, {2024, 3, 5, 23, 59, 60}, 1), Wire(11, {2024, 3, 5, 23, 59, 59}, 1)};
    const QString named =
        "00000001 (01/01/10000 08:05:00), 00000002 (05/03/2024 24:00:00), 00000003 (05/03/2024 23:59:60)";
    const struct {
        Family family;
        const char* type;
        const char* day;
        const char* deleted;
    } cases[] = {
        {Family::FKAttend, "K27-K28-K29-K280", "05032403.txt", "Delete All Punch From Machine Successfully."},
        {Family::SBXPC, "Face Terminal", "05032403.txt", "Delete All Punch From Machine Successfully."},
        {Family::FP_CLOCK, "R5-MX", "05032403.dat", "Data Delete Successfully from Device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        WindowRegistry::closeAll();
        Database::exec("DELETE FROM Machines");
        Database::exec("DELETE FROM EmpAttendance");
        QDir(temp()).removeRecursively();
        EmulatorFixture emu({EmulatorFixture::terminal(c.family, "t", 3)});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_TRUE(emu.control().addPunches("t", log));
        registerMachine("03", c.type, emu.port("t"), "txt");
        frmFetchData* w = openWindow();
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->Cmdtransfer);
        EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
        EXPECT_EQ(w->lblmessage->text(),
                  "3 punches on the machine have an impossible date or time and were not stored: " + named +
                      ".");
        ASSERT_EQ(listRows(w), 1);
        EXPECT_EQ(cell(w, 0, 1), "00000011");
        EXPECT_EQ(AttendanceRows().size(), 1);
        // The FP_CLOCK family's copy of each read in the temp folder holds the near miss alone.
        EXPECT_EQ(FilesIn(temp()), c.family == Family::FP_CLOCK ? QStringList{c.day} : QStringList());

        // A full disk takes their file but none of its lines: the operator hears that they could not be kept,
        // and the log stays.
        const QString kept = QDir(temp()).filePath("ImpossibleTimes03.txt");
        QDir(temp()).removeRecursively();
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        {
            const FileSizeLimit full(0);
            click(w->cmdDelete);
        }
        EXPECT_EQ(
            w->lblmessage->text(),
            "Deletion Fail. Please Try Again. The day file " + QDir::toNativeSeparators(kept) +
                " cannot be written: File too large. 3 punches with an impossible date or time could not "
                "be kept apart from the backup files in " +
                QDir::toNativeSeparators(kept) + ": " + named + ". The punches stay on the machine.");
        EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 4);
        EXPECT_EQ(FileBytes(temp(), "ImpossibleTimes03.txt"), "");

        QDir(temp()).removeRecursively();
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->cmdDelete);
        EXPECT_EQ(w->lblmessage->text(),
                  QString(c.deleted) +
                      " 3 punches with an impossible date or time are kept apart from the backup "
                      "files in " +
                      QDir::toNativeSeparators(kept) + ": " + named + ".");
        EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 0);
        EXPECT_EQ(FilesIn(temp()), QStringList({c.day, "ImpossibleTimes03.txt"}));
        EXPECT_EQ(FileBytes(temp(), c.day).count("\r\n"), 1);
        EXPECT_EQ(FileBytes(temp(), "ImpossibleTimes03.txt"),
                  "00000001\tyear 10000 month 1 day 1 hour 8 minute 5 second 0\r\n"
                  "00000002\tyear 2024 month 3 day 5 hour 24 minute 0 second 0\r\n"
                  "00000003\tyear 2024 month 3 day 5 hour 23 minute 59 second 60\r\n");
    }
}

// A window opened before the machine's password was put right in the register connects with the
// register's password, not the one it read as it opened.
TEST_P(FetchDataWindowTest, AnOpenWindowConnectsWithThePasswordTheRegisterHoldsNow) {
    for (const FamilyCase& c : kEachFamily) {
        SCOPED_TRACE(c.type);
        WindowRegistry::closeAll();
        Database::exec("DELETE FROM Machines");
        EmulatorFixture::TerminalSetup terminal = EmulatorFixture::terminal(c.family, "t", 3);
        terminal.password = 77;
        EmulatorFixture emu({terminal});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_TRUE(emu.control().addPunches("t", kLog));
        registerMachine("03", c.type, emu.port("t"), "dat");
        Database::exec("UPDATE Machines SET password = ?", {"1234"});
        frmFetchData* w = openWindow();
        Database::exec("UPDATE Machines SET password = ?", {"77"});
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->Cmdtransfer);
        EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
    }
}

TEST_P(FetchDataWindowTest, RefusalMidLogIsAFailureAndTheLogStays) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok());
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();

    ASSERT_TRUE(emu.control().refuse("t", "GetGeneralLogData", 3, -4));
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    ASSERT_EQ(site().messages.boxes.size(), 2);
    EXPECT_EQ(site().messages.boxes[1].icon, MsgIcon::Critical);
    EXPECT_TRUE(site().messages.lastText().startsWith("Data Download Failed. "))
        << site().messages.lastText().toStdString();
    EXPECT_TRUE(site().messages.lastText().endsWith("1 punches were stored."));
    EXPECT_EQ(AttendanceRows().size(), 1);
    EXPECT_EQ(listRows(w), 1) << "what was listed before the break stays listed";
    EXPECT_EQ(w->lblprocessname->text(), "Data Download Failed.");

    // The next command tells its own outcome only.
    ASSERT_TRUE(emu.control().refuse("t", "GetGeneralLogData", 2, -4));
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    EXPECT_EQ(w->lblprocessname->text(), "") << "the download's failure stays after the erase";
    EXPECT_TRUE(w->lblmessage->text().startsWith("Deletion Fail. Please Try Again. "));
    EXPECT_TRUE(w->lblmessage->text().endsWith("The punches stay on the machine."));
    EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 4);

    // A download that finds the log empty says nothing of its own (bar the FP_CLOCK family's box).
    ASSERT_TRUE(emu.control().refuse("t", "ReadGeneralLogData", 1,
                                     Protocol::familyCode(Family::FKAttend, Protocol::Fault::EndOfData)));
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_EQ(w->lblmessage->text(), "") << "the erase's failure stays after the download";
    EXPECT_EQ(w->lblprocessname->text(), "");
}

// A store that fails (here its table is gone) tells the database's error, which ends with no full stop of
// its own, and the count of punches stored apart: a sentence, then the count on a line of its own.
TEST_P(FetchDataWindowTest, AFailedStoreTellsTheErrorApartFromTheCount) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok());
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    Database::exec("ALTER TABLE RealSvr RENAME TO RealSvrGone");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    ASSERT_EQ(site().messages.boxes.size(), 2);
    const QString box = site().messages.lastText();
    EXPECT_EQ(site().messages.boxes[1].icon, MsgIcon::Critical);
    EXPECT_TRUE(box.startsWith("Data Download Failed. ")) << box.toStdString();
    EXPECT_TRUE(box.contains("RealSvr", Qt::CaseInsensitive)) << box.toStdString();
    EXPECT_TRUE(box.endsWith(".\n0 punches were stored.")) << box.toStdString();

    // So does an erase whose backup cannot be written, the system's reason last.
    for (const char* day : {"04032403.dat", "05032403.dat", "06032403.dat"})
        ASSERT_TRUE(QDir().mkpath(QDir(temp()).filePath(day)));
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    const QString line = w->lblmessage->text();
    EXPECT_TRUE(line.startsWith("Deletion Fail. Please Try Again. The day file ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(". The punches stay on the machine.")) << line.toStdString();
}

// A download the disk stops (a file-size limit just above a day file's size) says that file is as it was,
// which other day files it wrote (a new download writes their lines again) and where the punches are, not
// how far the write got; with room again the next download completes.
TEST_P(FetchDataWindowTest, ADownloadTheDiskStopsSaysTheFileIsAsItWasAndWhereThePunchesAre) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok());
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    // More bytes than the database's files take, so only the day file meets the limit.
    const QByteArray before = QByteArray("0503060055500003\r\n").repeated(400000);
    const QString day = QDir(data()).filePath("05032403.dat");
    ASSERT_TRUE(QDir().mkpath(data()));
    {
        QFile f(day);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size());
    }
    site().messages.answers.enqueue(MsgAnswer::Yes);
    {
        const FileSizeLimit limit(rlim_t(before.size() + 10));
        click(w->Cmdtransfer);
    }
    ASSERT_EQ(site().messages.boxes.size(), 2);
    EXPECT_EQ(site().messages.lastText().toStdString(),
              ("Data Download Failed. The day file " + QDir::toNativeSeparators(day) +
               " cannot be written: the disk full or the file too large; it is as it was.\n"
               "This download wrote lines to 06032403.dat; a new download writes them again.\n" +
               QString::number(AttendanceRows().size()) +
               " punches were stored in the database, and all are still in the terminal: make room and "
               "download again.")
                  .toStdString());
    EXPECT_TRUE(FileBytes(data(), "05032403.dat") == before) << "the day file changed";
    EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 4);

    site().messages.clear();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
    EXPECT_EQ(FileBytes(data(), "05032403.dat").count("\r\n"), before.count("\r\n") + 2);
}

// A day file another program holds is waited for with the window painting and answering (its timer never
// stands still a second), the message line naming the file meanwhile and showing what it showed before once
// the wait ends. Let go within the bound, the download completes with each line written once; held past
// it, the download fails naming the file, and writes the other day's lines. Before, the window stood still
// for the whole wait.
TEST_P(FetchDataWindowTest, ADayFileAnotherProgramHoldsIsWaitedForWithTheWindowPainting) {
    const struct {
        const char* what;
        int holdMs;
        bool completes;
    } cases[] = {
        {"let go within the bound", 2500, true},
        {"held past the bound", 15000, false},
    };
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok());
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    const QString day = QDir(data()).filePath("05032403.dat");
    ASSERT_TRUE(QDir().mkpath(data()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(data()));
        {
            QFile f(day);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        site().messages.clear();
        QStringList told;
        QElapsedTimer turn;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = qMax(longest, turn.restart());
            const QString line = w->lblmessage->text();
            if (!line.isEmpty() && (told.isEmpty() || told.last() != line))
                told << line;
        });
        HeldFile holder(day, c.holdMs);
        ASSERT_TRUE(holder.locked());
        turn.start();
        tick.start(50);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->Cmdtransfer);
        longest = qMax(longest, turn.elapsed());
        tick.stop();
        holder.release();
        EXPECT_LT(longest, 1000) << "the window's longest stall, ms";
        const QString notice = "The file " + QDir::toNativeSeparators(day) +
                               " is locked by another program: waiting for it, at most ";
        const auto noticed = std::find_if(told.cbegin(), told.cend(),
                                          [&](const QString& line) { return line.startsWith(notice); });
        const qsizetype first = noticed == told.cend() ? -1 : noticed - told.cbegin();
        ASSERT_GE(first, 0) << told.join(" | ").toStdString();
        EXPECT_FALSE(w->lblmessage->text().startsWith(notice)) << "the notice outlived the wait";
        if (c.completes) {
            EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
            EXPECT_EQ(FileBytes(data(), "05032403.dat"), "0503090700001234\r\n0503090700001234\r\n");
        } else {
            EXPECT_EQ(site().messages.lastText().toStdString(),
                      ("Data Download Failed. The day file " + QDir::toNativeSeparators(day) +
                       " cannot be written: another writer kept it locked for 10 s.\n"
                       "This download wrote lines to 06032403.dat; a new download writes them again.\n" +
                       "0 punches were stored.")
                          .toStdString());
            EXPECT_EQ(FileBytes(data(), "05032403.dat"), "");
        }
        EXPECT_EQ(FileBytes(data(), "06032403.dat"), "0603000000000042\r\n");
    }
}

// A long log is listed in batches: the bar and the list are repainted a few times a second, not per punch.
TEST_P(FetchDataWindowTest, ALongLogIsListedWithoutARepaintPerPunch) {
    constexpr int kPunches = 3000;
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok());
    ASSERT_TRUE(
        emu.control().addPunches("t", kPunches, QDateTime(QDate(2024, 3, 5), QTime(6, 0)), 7, 1, 300));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "txt");
    frmFetchData* w = openWindow();
    site().mainWindow()->show();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return QObject::eventFilter(o, e);
        }
    } bar;
    w->prgBarEmp->installEventFilter(&bar);

    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
    ASSERT_EQ(listRows(w), kPunches);
    EXPECT_EQ(cell(w, kPunches - 1, 0), QString::number(kPunches));
    EXPECT_EQ(cell(w, kPunches - 1, 1), "00000300");
    EXPECT_LT(bar.paints, kPunches / 10);
}

TEST_P(FetchDataWindowTest, StopsBeforeDeviceWorkOnBadSettingsOrNoLink) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::SBXPC, "t", 3)});
    ASSERT_TRUE(emu.ok());
    registerMachine("03", "Face Terminal", emu.port("t"), "csv");
    frmFetchData* w = openWindow();
    emu.control().journal("t", true);

    click(w->Cmdtransfer);
    EXPECT_TRUE(site().messages.lastText().contains("\"csv\"")) << site().messages.lastText().toStdString();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    EXPECT_TRUE(site().messages.lastText().contains("\"csv\""));
    EXPECT_TRUE(emu.control().journal("t").isEmpty());

    // A date after today stops before the question.
    Database::exec("UPDATE SetDataFormat SET FileFormat = ?", {"txt"});
    WindowRegistry::closeAll();
    w = openWindow();
    w->Dtpto->setDate(QDate::currentDate().addDays(1));
    site().messages.clear();
    click(w->Cmdtransfer);
    EXPECT_EQ(site().messages.texts(), QStringList{"Process Date Can not Greater than Current Date"});

    // A machine that does not answer.
    Database::exec("UPDATE Machines SET PortNo = ?", {"1"});
    WindowRegistry::closeAll();
    w = openWindow();
    site().messages.clear();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_EQ(site().messages.lastText(),
              "Machine Not Connected Please Check M/C is on or Cable Plugged Properly");
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
}

// Workstations sharing a PostgreSQL database take turns on a terminal: while another workstation backs
// up and erases its log, this one does not work it (an enable then would let a punch be made that the
// clear loses unsaved); while another works it, this one's erase waits. One program per folder has a
// SQLite site's terminals to itself.
TEST_P(FetchDataWindowTest, AnEraseAndOtherWorkstationsTakeTurnsOnATerminal) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site has one program";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    const QString busy =
        "Another workstation is working with this machine. Please try again when it has finished.";
    const auto logs = [&emu] { return emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(); };
    {
        QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
        ASSERT_TRUE(other.isOpen());
        {
            MachineTurn erasing(" 03 ", MachineTurn::Kind::Alone, other);
            ASSERT_TRUE(erasing);
            emu.control().journal("t", true);
            site().messages.answers.enqueue(MsgAnswer::Yes);
            click(w->Cmdtransfer);
            EXPECT_EQ(site().messages.lastText(), busy);
            EXPECT_TRUE(emu.control().journal("t").isEmpty()) << "the terminal was worked during the erase";
            EXPECT_EQ(AttendanceRows().size(), 0);
        }
        {
            MachineTurn working("03", MachineTurn::Kind::Shared, other);
            ASSERT_TRUE(working);
            site().messages.answers.enqueue(MsgAnswer::Yes);
            click(w->cmdDelete);
            EXPECT_EQ(site().messages.lastText(), busy);
            EXPECT_EQ(logs(), 4);
        }
        other.close();
    }
    QSqlDatabase::removeDatabase("other_workstation");

    // Turns handed back: both go through.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
    site().messages.clear();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    EXPECT_EQ(w->lblmessage->text(), "Delete All Punch From Machine Successfully ");
    EXPECT_EQ(logs(), 0);
    ASSERT_FALSE(site().messages.boxes.isEmpty());
    EXPECT_EQ(site().messages.boxes.first().text, "Are You Want to Delete All Punch From Machine.");
    EXPECT_EQ(site().messages.boxes.first().defaultAnswer, MsgAnswer::No) << "Enter erases";
}

// An erase asked after the program's session ended (an administrator, a server restart) opens the
// connection again and takes the machine there: another workstation is refused while it runs. With the
// server gone, the erase is refused with the database's message, and nothing reaches the terminal.
TEST_P(FetchDataWindowTest, AnEraseAfterTheSessionEndedAsksTheDatabaseAgain) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site has one program";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    const auto logs = [&emu] { return emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(); };
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
    ASSERT_TRUE(other.isOpen());

    site().endProgramSession();
    std::optional<bool> otherGranted;
    // The other workstation asks at the erase's first wait on the terminal.
    QTimer::singleShot(0, w,
                       [&] { otherGranted = bool(MachineTurn("3", MachineTurn::Kind::Shared, other)); });
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    EXPECT_EQ(w->lblmessage->text(), "Delete All Punch From Machine Successfully ");
    EXPECT_EQ(otherGranted, std::optional<bool>(false));
    EXPECT_EQ(logs(), 0);

    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    site().endProgramSession(true);
    emu.control().journal("t", true);
    site().messages.clear();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    EXPECT_EQ(site().messages.lastText(),
              "The database cannot be reached, so it cannot tell whether another workstation is working with "
              "this machine. Please try again when the database server is back.");
    EXPECT_TRUE(emu.control().journal("t").isEmpty()) << emu.control().journal("t").join(' ').toStdString();
    EXPECT_EQ(logs(), 4);
    site().acceptConnections();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// A workstation whose session ends during its erase (an administrator, a server restart) may find another
// erasing the machine in the gap: from the break on it sends the terminal nothing that would let punches in
// for the other's clear to lose unsaved, and clears nothing. When it took the machine again on its new
// session no other workstation can have it, and the erase ends by enabling the terminal, which takes
// punches again; else the operator hears that the terminal stays disabled and why.
TEST_P(FetchDataWindowTest, AnEraseWhoseTurnBrokeEnablesTheTerminalOnlyOnATurnHeldAgain) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    enum class Break { SessionEnded, OtherTookIt, ServerDown, Restart, RestartOtherTookIt };
    const struct {
        Break how;
        const char* name;
        bool enabled;
        const char* note;
    } breaks[] = {
        {Break::SessionEnded, "an administrator ended the session", true, "was enabled again"},
        {Break::OtherTookIt, "another workstation took the machine", false,
         "The machine stays disabled, taking no punches, as another workstation has the machine now"},
        {Break::ServerDown, "the server stays down", false,
         "The machine stays disabled, taking no punches, as the database cannot be reached"},
        // Stopped at the disable, answering again about 4 s later.
        {Break::Restart, "the server restarts", true, "was enabled again at"},
        {Break::RestartOtherTookIt, "the server restarts and another workstation takes the machine", false,
         "The machine stays disabled, taking no punches, as another workstation has the machine now"},
    };
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
    ASSERT_TRUE(other.isOpen());
    for (const FamilyCase& c : kEachFamily) {
        for (const auto& b : breaks) {
            SCOPED_TRACE(std::string(c.type) + ", " + b.name);
            WindowRegistry::closeAll();
            Database::exec("DELETE FROM Machines");
            EmulatorFixture emu({EmulatorFixture::terminal(c.family, "t", 3)});
            ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
            ASSERT_TRUE(emu.control().addPunches("t", kLog));
            registerMachine("03", c.type, emu.port("t"), "dat");
            frmFetchData* w = openWindow();
            w->panel->toggle();
            ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
            std::optional<MachineTurn> othersErase;
            const bool restart = b.how == Break::Restart || b.how == Break::RestartOtherTookIt;
            QString shownWhileDown;
            QTimer back;
            back.setSingleShot(true);
            QObject::connect(&back, &QTimer::timeout, [&] {
                shownWhileDown = w->lblmessage->text();
                site().acceptConnections();
            });
            // The session ends at the erase's first wait on the terminal, its disable.
            QTimer::singleShot(0, w, [&] {
                site().endProgramSession(b.how == Break::ServerDown || restart);
                if (b.how == Break::OtherTookIt || b.how == Break::RestartOtherTookIt)
                    othersErase.emplace("3", MachineTurn::Kind::Alone, other);
                if (restart)
                    back.start(4000);
            });
            emu.control().journal("t", true);
            site().messages.answers.enqueue(MsgAnswer::Yes);
            click(w->cmdDelete);
            if (b.how == Break::OtherTookIt || b.how == Break::RestartOtherTookIt) {
                ASSERT_TRUE(othersErase && *othersErase);
            }
            // The window said what it waited for, and how long at most.
            if (restart) {
                EXPECT_TRUE(shownWhileDown.contains("Portavo waits up to 10 seconds for the database server"))
                    << shownWhileDown.toStdString();
            }
            // The disable, then at most the enable.
            const QList<QString> sent =
                b.enabled ? QList<QString>{"EnableDevice", "EnableDevice"} : QList<QString>{"EnableDevice"};
            EXPECT_EQ(emu.control().journal("t"), sent);
            EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool(), b.enabled);
            EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 4);
            const QString line = w->lblmessage->text();
            EXPECT_TRUE(line.startsWith("Deletion Fail. Please Try Again. The machine "))
                << line.toStdString();
            EXPECT_TRUE(line.contains(". The connection to the database was lost")) << line.toStdString();
            EXPECT_TRUE(line.contains(QLatin1String(b.note))) << line.toStdString();
            EXPECT_TRUE(line.endsWith(" The punches stay on the machine.")) << line.toStdString();
            othersErase.reset();
            if (b.how == Break::ServerDown) {
                site().acceptConnections();
                ASSERT_TRUE(TestSite::databaseAnswersAgain());
            }
        }
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// While an erase's closing enable waits for the database server to answer again (a restart), only its
// window is busy: the monitor's Open Door (on another machine) reaches its terminal and a click on another
// window is handled as soon as the same clicks outside the wait are, and a click on the erase's greyed
// buttons is lost, never carried out as a question when the wait ends. The clicks are queued as the window
// system queues them.
TEST_P(FetchDataWindowTest, ClicksDuringTheWaitForTheServerAreHandledAtOnceOrLost) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    auto door = EmulatorFixture::terminal(Family::FP_CLOCK, "r3", 2);
    door.model = "R3-MX";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3), door});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {"2", "R3-MX", "127.0.0.1", QString::number(emu.port("r3")), "0", "Lan"});
    ProgramSettings settings = ProgramSettings::load();
    settings.hostPort = freeHostPort();
    settings.save();
    frmFetchData* w = openWindow();
    auto* monitor = site().open<frmRealLog>("frmRealLog");
    auto* categories = site().open<frmCategoryMast>("frmCategoryMast");
    auto* companies = site().open<frmCompMst>("frmCompMst");
    ASSERT_TRUE(monitor && categories && companies);
    const auto pick = [](MachinePanel* panel, const char* machine) {
        panel->cbomachine->setCurrentIndex(panel->cbomachine->findText(machine));
        panel->pick();
    };
    pick(w->panel, "03");
    pick(monitor->panel, "2");
    monitor->cmbdoor->setCurrentIndex(0);
    // Side by side, each button where a click lands on it.
    site().mainWindow()->resize(2400, 1600);
    site().mainWindow()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(site().mainWindow()));
    site().mainWindow()->mdiArea()->tileSubWindows();
    QTest::qWait(50);
    w->panel->toggle();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");

    // From a click queued to what it does (the click handled, the door command at the terminal), in ms.
    QElapsedTimer clock;
    clock.start();
    struct Click {
        qint64 queuedAt = -1;
        std::optional<qint64> after;
    } add, open;
    qint64 doorsBefore = 0;
    const auto doors = [&] { return qint64(emu.control().journal("r3").count("OpenDoor")); };
    for (QPushButton* b : {categories->CmdAdd, companies->CmdAdd})
        QObject::connect(b, &QPushButton::clicked, [&] {
            if (!add.after)
                add.after = clock.elapsed() - add.queuedAt;
        });
    QTimer back; // the server back
    back.setSingleShot(true);
    bool openedInWait = false;
    QTimer observe;
    QObject::connect(&observe, &QTimer::timeout, [&] {
        if (open.after || doors() == doorsBefore)
            return;
        open.after = clock.elapsed() - open.queuedAt;
        openedInWait = back.isActive();
    });
    observe.start(10);
    const auto queue = [&](QPushButton* addButton) {
        add = {clock.elapsed(), std::nullopt};
        open = {clock.elapsed(), std::nullopt};
        doorsBefore = doors();
        EXPECT_TRUE(PlatformInput::queueClick(addButton)) << "Add is covered";
        EXPECT_TRUE(PlatformInput::queueClick(monitor->cmdOpenDoor)) << "Open Door is covered";
    };
    const auto bothDone = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!(add.after && open.after) && waited.elapsed() < 15000)
            QTest::qWait(5);
        return add.after && open.after;
    };
    queue(categories->CmdAdd);
    ASSERT_TRUE(bothDone()) << "the clicks outside the wait did not go";
    const Click addControl = add, openControl = open;

    // The session ends at the erase's disable, and the server takes connections again 4 s later. Once the
    // window says it waits, the other windows and the greyed Delete and Transfer are clicked.
    QObject::connect(&back, &QTimer::timeout, [&] { site().acceptConnections(); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!w->lblmessage->text().contains("Portavo waits up to"))
            return;
        watch.stop();
        EXPECT_FALSE(w->cmdDelete->isEnabled());
        EXPECT_FALSE(w->Cmdtransfer->isEnabled());
        EXPECT_TRUE(PlatformInput::queueClick(w->cmdDelete));
        EXPECT_TRUE(PlatformInput::queueClick(w->Cmdtransfer));
        queue(companies->CmdAdd);
    });
    QTimer::singleShot(0, w, [&] {
        site().endProgramSession(true);
        back.start(4000);
        watch.start(20);
    });
    bool addedInWait = false;
    QObject::connect(companies->CmdAdd, &QPushButton::clicked, [&] { addedInWait = back.isActive(); });
    site().messages.clear();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    const bool done = bothDone();
    QTest::qWait(300);
    EXPECT_TRUE(w->lblmessage->text().contains("was enabled again at"))
        << w->lblmessage->text().toStdString();
    EXPECT_TRUE(addedInWait) << "the other window's click waited for the end of the wait";
    EXPECT_TRUE(openedInWait) << "the door command waited for the end of the wait";
    EXPECT_TRUE(done) << "the clicks during the wait did not go";
    if (done) {
        EXPECT_LT(*add.after, *addControl.after + 500) << "outside the wait: " << *addControl.after;
        EXPECT_LT(*open.after, *openControl.after + 500) << "outside the wait: " << *openControl.after;
    }
    EXPECT_EQ(site().messages.texts(), QStringList({"Are You Want to Delete All Punch From Machine."}))
        << "a greyed button's click came back after the wait";
    if (!TestSite::databaseAnswersAgain())
        ADD_FAILURE() << "the database did not answer again";
}

// An erase's closing enable that waits for the database server (a restart) is not held by a box that another
// window opens meanwhile and leaves open: Machine Setup, clicked from the side panel while the server is
// away, fails to load and shows "Lost Server Connection."; the terminal is enabled as soon after the
// server's return as in the same erase without the box, with the box still open and the erase's window busy
// until it is closed.
TEST_P(FetchDataWindowTest, ABoxLeftOpenDuringTheWaitForTheServerHoldsNotTheEnable) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    frmFetchData* w = openConnectedBesideTheMainWindow(emu);
    auto* machineSetup = site().mainWindow()->findChild<QPushButton*>("OsenXPButton1");
    ASSERT_TRUE(machineSetup);
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    const auto terminalEnabled = [&] {
        return emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool();
    };

    QElapsedTimer clock;
    clock.start();
    struct Run {
        std::optional<qint64> enabledAfterBack; // ms from the server's return to the enable at the terminal
        bool boxOpenAtEnable = false;
        bool busyAtEnable = false;
        QString lineWithBoxOpen; // the erase's line as the box is closed
    };
    // One erase whose session ends at its disable, the server back 4 s later; with `box`, Machine Setup is
    // clicked (as the window system queues it) once the window says it waits, and its box kept open until
    // the terminal has been enabled, or kBoxHeldMs after the server's return.
    constexpr qint64 kBoxHeldMs = 15000;
    const auto erase = [&](bool box) {
        Run run;
        qint64 backAt = -1;
        bool boxOpen = false;
        bool clicked = false;
        site().messages.whileShown = [&](const ScriptedMessages::Box& shown) {
            if (shown.text != "Lost Server Connection.")
                return;
            boxOpen = true;
            QEventLoop held;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (run.enabledAfterBack || clock.elapsed() - backAt > kBoxHeldMs)
                    held.quit();
            });
            look.start(10);
            held.exec();
            QTest::qWait(200);
            run.lineWithBoxOpen = w->lblmessage->text();
            boxOpen = false;
        };
        QTimer back;
        back.setSingleShot(true);
        QObject::connect(&back, &QTimer::timeout, [&] {
            site().acceptConnections();
            backAt = clock.elapsed();
        });
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (backAt < 0) {
                if (box && !clicked && w->lblmessage->text().contains("Portavo waits up to")) {
                    clicked = true;
                    EXPECT_TRUE(PlatformInput::queueClick(machineSetup)) << "Machine Setup is covered";
                }
                return;
            }
            if (run.enabledAfterBack || !terminalEnabled())
                return;
            run.enabledAfterBack = clock.elapsed() - backAt;
            run.boxOpenAtEnable = boxOpen;
            run.busyAtEnable = !w->cmdDelete->isEnabled();
        });
        QTimer::singleShot(0, w, [&] {
            site().endProgramSession(true);
            back.start(4000);
            watch.start(10);
        });
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->cmdDelete);
        QTest::qWait(100);
        site().messages.whileShown = {};
        EXPECT_TRUE(w->cmdDelete->isEnabled()) << "the window stayed busy after the erase";
        EXPECT_TRUE(TestSite::databaseAnswersAgain());
        return run;
    };
    const Run control = erase(false);
    ASSERT_TRUE(control.enabledAfterBack) << "the terminal was not enabled without a box";
    const Run withBox = erase(true);
    ASSERT_TRUE(withBox.enabledAfterBack) << "the terminal was not enabled";
    // An enable held by the box comes once it is closed; a loaded machine delays it far less than that.
    EXPECT_LT(*withBox.enabledAfterBack, *control.enabledAfterBack + kBoxHeldMs / 2)
        << "without a box: " << *control.enabledAfterBack;
    EXPECT_TRUE(withBox.boxOpenAtEnable) << "the enable waited for the box to be closed";
    EXPECT_TRUE(withBox.busyAtEnable) << "the erase's window was not busy as it enabled the terminal";
    EXPECT_TRUE(withBox.lineWithBoxOpen.contains("was enabled again at"))
        << withBox.lineWithBoxOpen.toStdString();
    EXPECT_TRUE(site().messages.texts().contains("Lost Server Connection.")) << "Machine Setup loaded";
}

// An Exit asked while an erase's closing enable waits for the database server (the side panel's Exit,
// clicked as the window system queues it) ends the program only once the terminal is enabled again, the
// window's line saying so meanwhile. A server not back within the wait's bound leaves the terminal disabled:
// then the program stays open and a box names the machine.
TEST_P(FetchDataWindowTest, AnExitDuringTheWaitForTheServerEndsTheProgramOnlyOnceTheTerminalIsEnabled) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    frmFetchData* w = openConnectedBesideTheMainWindow(emu);
    auto* exitButton = site().mainWindow()->findChild<QPushButton*>("OsenXPButton13");
    ASSERT_TRUE(exitButton);
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    const auto terminalEnabled = [&] {
        return emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool();
    };
    const struct {
        const char* name;
        int backAfterMs; // the server takes connections again this long after the session ended
        int exitCode;    // what the program's loop ends with: 0 closed, 1 still open after the erase
        bool enabled;
    } cases[] = {{"server back within the wait", 4000, 0, true}, {"server back too late", 14000, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site().messages.clear();
        QTimer back;
        back.setSingleShot(true);
        QObject::connect(&back, &QTimer::timeout, [&] { site().acceptConnections(); });
        QStringList told; // the erase's line once the exit was asked, as it changed
        bool queued = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!queued && w->lblmessage->text().contains("Portavo waits up to")) {
                queued = PlatformInput::queueClick(exitButton);
                EXPECT_TRUE(queued) << "Exit is covered";
            } else if (queued && w->lblmessage->text().startsWith("Portavo closes") &&
                       (told.isEmpty() || told.last() != w->lblmessage->text())) {
                told << w->lblmessage->text();
            }
        });
        QTimer::singleShot(0, w, [&] {
            QTimer::singleShot(0, w, [&] {
                site().endProgramSession(true);
                back.start(c.backAfterMs);
                watch.start(10);
            });
            site().messages.answers.enqueue(MsgAnswer::Yes);
            click(w->cmdDelete);
            if (!ProgramExit::requested())
                QTimer::singleShot(300, [] { QCoreApplication::exit(1); });
        });
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        stuck.start(40000);
        EXPECT_EQ(QCoreApplication::exec(), c.exitCode);
        EXPECT_EQ(terminalEnabled(), c.enabled) << "as the program's loop ended";
        watch.stop();
        // Its seconds count down, one line each.
        ASSERT_GE(told.size(), 3) << told.join(" | ").toStdString();
        for (qsizetype i = 0; i < told.size(); ++i) {
            static const QRegularExpression line(
                QStringLiteral("^Portavo closes once machine 03 is enabled again, at most (\\d+) s\\.$"));
            const QRegularExpressionMatch m = line.match(told[i]);
            EXPECT_TRUE(m.hasMatch()) << told[i].toStdString();
            if (i > 0)
                EXPECT_LT(m.captured(1).toInt(), line.match(told[i - 1]).captured(1).toInt())
                    << told.join(" | ").toStdString();
        }
        const QStringList boxes = site().messages.texts();
        const bool leftDisabledBox = !boxes.isEmpty() && boxes.last().contains("Portavo did not close") &&
                                     boxes.last().contains("machine 03 disabled");
        EXPECT_EQ(leftDisabledBox, !c.enabled) << boxes.join(" | ").toStdString();
        if (back.isActive()) {
            back.stop();
            site().acceptConnections();
        }
        ASSERT_TRUE(TestSite::databaseAnswersAgain());
        ProgramExit::reset();
    }
}

// An erase cut in its work on the terminal because the program's session stopped answering (its server
// process stopped) and whose former session the server is slow to end: that session still has the machine,
// so the enable that ends the erase waits for it, and goes once the session has ended, never before. The log
// is not cleared.
TEST_P(FetchDataWindowTest, AnEraseCutWhileItsFormerSessionLivesOnEnablesTheTerminalOnceThatSessionHasEnded) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    w->panel->toggle();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    const auto terminalEnabled = [&] {
        return emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool();
    };
    const qint64 backend = Database::scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    std::optional<StoppedProcesses> stopped;
    // At the erase's first wait on the terminal, its disable, the session's server process stops; the wait
    // outlasts the second after which the erase asks the server again before its next request.
    QTimer::singleShot(0, w, [&] {
        stopped.emplace(QList<qint64>{backend}, 60000);
        QTest::qWait(1500);
    });
    // A second after the program went on without that session, the process goes on, and its session ends.
    std::optional<bool> enabledWhileHeld;
    QElapsedTimer sinceLeft;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!stopped || Database::formerSessionNote().isEmpty())
            return;
        if (!sinceLeft.isValid())
            sinceLeft.start();
        if (sinceLeft.elapsed() < 1000)
            return;
        watch.stop();
        enabledWhileHeld = terminalEnabled();
        stopped->resume();
    });
    watch.start(20);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    ASSERT_TRUE(stopped);
    if (!stopped->stopped())
        GTEST_SKIP() << "the test may not stop the server's processes";
    // Where the erase did not wait, the session ends only now: nothing enables the terminal then.
    QElapsedTimer after;
    after.start();
    while (!terminalEnabled() && after.elapsed() < 5000)
        QTest::qWait(20);
    watch.stop();
    stopped->resume();
    ASSERT_TRUE(enabledWhileHeld.has_value()) << "the program never went on without its former session";
    EXPECT_FALSE(*enabledWhileHeld) << "enabled while the former session still had the machine";
    EXPECT_TRUE(terminalEnabled());
    EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 4);
    EXPECT_TRUE(w->lblmessage->text().contains("The machine was enabled again at"))
        << w->lblmessage->text().toStdString();
    ASSERT_TRUE(TestSite::databaseAnswersAgain());
}

// The former session that holds the machine may end between the refusal of the lock and the question who
// holds it: the machine is free then, no other workstation's, and is taken again. Let go at that moment (a
// hook) during the wait of an erase's closing enable, the terminal is enabled and nothing names another
// workstation.
TEST_P(FetchDataWindowTest, AFormerSessionEndingBetweenTheTwoAsksLeavesTheMachineFreeNotAnotherWorkstations) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    const auto terminalEnabled = [&] {
        return emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool();
    };
    QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
    ASSERT_TRUE(other.isOpen());
    frmFetchData* w = openWindow();
    w->panel->toggle();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    const qint64 backend = Database::scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    std::optional<StoppedProcesses> stopped;
    // At the erase's first wait on the terminal, its disable, the session's server process stops.
    QTimer::singleShot(0, w, [&] {
        stopped.emplace(QList<qint64>{backend}, 60000);
        QTest::qWait(1500);
    });
    // Armed once the erase waits for that session, the next refusal lets it go and waits, the program's
    // thread held, until it has ended.
    bool armed = false;
    std::optional<bool> endedInTime;
    MachineTurn::setRefusedHook([&] {
        if (!armed || endedInTime)
            return;
        stopped->resume();
        QElapsedTimer waited;
        waited.start();
        QSqlQuery running(other);
        for (;;) {
            running.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(backend));
            if (!running.next() || running.value(0).toInt() == 0 || waited.elapsed() > 10000)
                break;
            QThread::msleep(20);
        }
        endedInTime = waited.elapsed() <= 10000;
    });
    QString owedLine;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!w->lblmessage->text().startsWith(
                "The machine is disabled, taking no punches: this workstation's "
                "own former session still has it"))
            return;
        watch.stop();
        owedLine = w->lblmessage->text();
        armed = true;
    });
    watch.start(20);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    watch.stop();
    MachineTurn::setRefusedHook({});
    ASSERT_TRUE(stopped);
    if (!stopped->stopped())
        GTEST_SKIP() << "the test may not stop the server's processes";
    stopped->resume();
    ASSERT_FALSE(owedLine.isEmpty()) << "the erase never waited for its former session";
    ASSERT_EQ(endedInTime, std::optional<bool>(true)) << "the session was not let go between the asks";
    const QString told = w->lblmessage->text();
    EXPECT_TRUE(told.contains("The machine was enabled again at")) << told.toStdString();
    EXPECT_TRUE(terminalEnabled());
    const QString all = told + " | " + site().messages.texts().join(" | ");
    EXPECT_FALSE(all.contains("another workstation has the machine now")) << all.toStdString();
    EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 4);
    ASSERT_TRUE(TestSite::databaseAnswersAgain());
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// An erase cut while its former session outlives the server's peer timeout (its server process stopped past
// it; a short peer timeout): the program still asks who holds the machine, and while that session does, the
// line says so and for how long at most it waits, counting down, never naming another workstation. Let go
// within the wait's bound (twice the peer timeout), the terminal is enabled then, and a close of the window
// asked during the wait closes it once enabled. Held past the bound, the wait ends with the terminal
// disabled, saying that session still has it; the window stays open, new work on the machine is refused
// naming that session, and the next work once it has ended enables the terminal. The log is not cleared.
TEST_P(FetchDataWindowTest, AnEraseWhoseFormerSessionOutlivesItsPeerTimeoutWaitsForItNamingIt) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    constexpr int kPeerSeconds = 6;
    ProgramSettings shortPeerTimeout = ProgramSettings::load();
    shortPeerTimeout.peerTimeoutSeconds = kPeerSeconds;
    Database::open(shortPeerTimeout);
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    const auto terminalEnabled = [&] {
        return emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool();
    };
    const auto namesAnotherWorkstation = [](const QString& text) {
        return text.contains("as another workstation has the machine now") ||
               text.contains("Another workstation is working") ||
               text.contains("busy on another workstation");
    };
    auto* machineSetting = site().open<FrmMachineSeting>("FrmMachineSeting");
    ASSERT_TRUE(machineSetting);
    machineSetting->panel->cbomachine->setCurrentIndex(machineSetting->panel->cbomachine->findText("03"));
    machineSetting->panel->pick();
    machineSetting->panel->toggle();
    ASSERT_EQ(machineSetting->panel->cmdConnect->text(), "DisConnect");
    // Past the wait's bound: nothing more is done on the machine, or Exit is asked the moment it has ended.
    enum class Then { Nothing, Exit };
    const struct {
        const char* name;
        int letGoMs; // after the program went on without the session
        bool enabledByTheErase;
        Then then;
    } cases[] = {{"let go past its peer timeout, within the wait's bound", 9000, true, Then::Nothing},
                 {"held past the wait's bound", 16000, false, Then::Nothing},
                 {"held past the wait's bound, then Exit", 16000, false, Then::Exit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site().messages.clear();
        ASSERT_TRUE(emu.control().addPunches("t", kLog));
        const qint64 logs = emu.control().inspect("t").value(QStringLiteral("logs")).toInteger();
        QPointer<frmFetchData> w = openWindow();
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("03"));
        w->panel->pick();
        w->panel->toggle();
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        const qint64 backend = Database::scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
        std::optional<StoppedProcesses> stopped;
        // At the erase's first wait on the terminal, its disable, the session's server process stops.
        QTimer::singleShot(0, w, [&] {
            stopped.emplace(QList<qint64>{backend}, 60000);
            QTest::qWait(1500);
        });
        QStringList lines; // the erase's line as it changed
        QString lineBeforeClose;
        std::optional<bool> enabledWhileHeld;
        QElapsedTimer sinceLeft;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (w && (lines.isEmpty() || lines.last() != w->lblmessage->text()))
                lines << w->lblmessage->text();
            // The program went on without the session: a fresh wait for it.
            if (!sinceLeft.isValid()) {
                if (!stopped || Database::formerSessionWaitEnds().remainingTime() < kPeerSeconds * 1000)
                    return;
                sinceLeft.start();
            }
            if (lineBeforeClose.isEmpty() && w && sinceLeft.elapsed() > kPeerSeconds * 1000 + 1000) {
                lineBeforeClose = w->lblmessage->text();
                WindowRegistry::frameOf(w)->close();
            }
            if (enabledWhileHeld || sinceLeft.elapsed() < c.letGoMs)
                return;
            enabledWhileHeld = terminalEnabled();
            stopped->resume();
        });
        watch.start(20);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        click(w->cmdDelete);
        const QString told = w ? w->lblmessage->text() : QString(); // as the erase ended
        ASSERT_TRUE(stopped);
        if (!stopped->stopped())
            GTEST_SKIP() << "the test may not stop the server's processes";
        ASSERT_TRUE(sinceLeft.isValid()) << "the program never went on without its former session";
        EXPECT_TRUE(lineBeforeClose.startsWith(
            "The machine is disabled, taking no punches: this workstation's own former session still has it, "
            "not another workstation, and Portavo enables it once that session has ended, at most "))
            << lineBeforeClose.toStdString();
        EXPECT_TRUE(lineBeforeClose.contains("seconds after Portavo went on without it, past the 6 seconds"))
            << lineBeforeClose.toStdString();
        // Only its own former session had the machine since: no other workstation can have worked with it.
        EXPECT_FALSE(lineBeforeClose.contains("another workstation may have worked"))
            << lineBeforeClose.toStdString();
        // The wait's bound counts down.
        QList<int> bounds;
        static const QRegularExpression bound(QStringLiteral("at most (\\d+) s\\."));
        for (const QString& line : std::as_const(lines))
            if (const QRegularExpressionMatch m = bound.match(line); m.hasMatch())
                bounds << m.captured(1).toInt();
        EXPECT_GE(QSet<int>(bounds.cbegin(), bounds.cend()).size(), 4) << lines.join(" | ").toStdString();
        EXPECT_TRUE(std::is_sorted(bounds.crbegin(), bounds.crend())) << lines.join(" | ").toStdString();
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.startsWith("This window closes once machine 03 is enabled again, at most ");
        })) << lines.join(" | ").toStdString();
        if (c.enabledByTheErase) {
            QElapsedTimer after;
            after.start();
            while (w && after.elapsed() < 5000)
                QTest::qWait(20);
            ASSERT_TRUE(enabledWhileHeld.has_value());
            EXPECT_FALSE(*enabledWhileHeld) << "enabled while the former session still had the machine";
            EXPECT_TRUE(terminalEnabled());
            EXPECT_TRUE(told.contains("The machine was enabled again at")) << told.toStdString();
            EXPECT_FALSE(w) << "the window stayed open once the terminal was enabled";
        } else {
            // The wait gave up with that session still holding the machine.
            EXPECT_FALSE(enabledWhileHeld.has_value());
            EXPECT_FALSE(terminalEnabled());
            ASSERT_TRUE(w) << "the window closed with its terminal disabled";
            EXPECT_TRUE(
                told.contains("The machine stays disabled, taking no punches, as this workstation's own "
                              "former session still has it, not another workstation; Portavo enables it "
                              "once that session has ended, while this window stays connected to it. The "
                              "connection to the database was lost: nothing more was sent to it."))
                << told.toStdString();
            EXPECT_TRUE(told.contains("The window did not close, so that this is known."))
                << told.toStdString();
            // New work on the machine meanwhile: the window's download, and Get Time in Machine Setting. The
            // refused download leaves the window's line as it was.
            site().messages.answers.enqueue(MsgAnswer::Yes);
            click(w->Cmdtransfer);
            const QString refused = site().messages.lastText();
            EXPECT_EQ(w->lblmessage->text(), told);
            machineSetting->cmdgettime_Click();
            const QString refusedThere = machineSetting->lblmessage->text();
            for (const QString& refusal : {refused, refusedThere})
                EXPECT_TRUE(refusal.startsWith("This workstation's own former session on the database server "
                                               "still has this machine, not another workstation. Please try "
                                               "again once that session has ended."))
                    << refusal.toStdString();
            EXPECT_FALSE(namesAnotherWorkstation(refused + refusedThere));
            // An Exit meanwhile keeps the program open, naming the machine; the next one closes it.
            site().messages.clear();
            ProgramExit::exitProgram();
            EXPECT_FALSE(ProgramExit::requested()) << "the program ended with its terminal disabled";
            const QString exitBox = site().messages.lastText();
            EXPECT_TRUE(
                exitBox.startsWith("Machine 03 stays disabled, taking no punches, as this workstation's "
                                   "own former session still has it, not another workstation"))
                << exitBox.toStdString();
            EXPECT_TRUE(exitBox.endsWith("Portavo did not close, so that this is known: Exit closes it with "
                                         "machine 03 disabled."))
                << exitBox.toStdString();
            EXPECT_FALSE(terminalEnabled());
            // Let go; once the session has ended the terminal is enabled, without further work, or by the
            // Exit asked at that moment (the session's end waited for with the program's thread held).
            QElapsedTimer after;
            after.start();
            while (!enabledWhileHeld && after.elapsed() < c.letGoMs)
                QTest::qWait(20);
            ASSERT_TRUE(enabledWhileHeld.has_value());
            EXPECT_FALSE(*enabledWhileHeld);
            QSqlDatabase other = TestSite::otherWorkstation("other_workstation");
            ASSERT_TRUE(other.isOpen());
            after.restart();
            for (QSqlQuery running(other);; QThread::msleep(20)) {
                running.exec(
                    QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(backend));
                if (!running.next() || running.value(0).toInt() == 0 || after.elapsed() > 10000)
                    break;
            }
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase("other_workstation");
            after.restart();
            if (c.then == Then::Exit) {
                ProgramExit::exitProgram();
                EXPECT_TRUE(ProgramExit::requested()) << site().messages.lastText().toStdString();
                EXPECT_TRUE(terminalEnabled()) << "as the program ended";
                ProgramExit::reset();
            }
            while (!terminalEnabled() && after.elapsed() < 10000)
                QTest::qWait(20);
            EXPECT_TRUE(terminalEnabled()) << w->lblmessage->text().toStdString();
            if (c.then == Then::Nothing) {
                EXPECT_LT(after.elapsed(), 3000);
                std::cout << "[ figure ] enabled " << after.elapsed() << " ms after the session ended\n";
                EXPECT_TRUE(w->lblmessage->text().startsWith("The machine was enabled again at"))
                    << w->lblmessage->text().toStdString();
            }
        }
        watch.stop();
        stopped->resume();
        EXPECT_FALSE(namesAnotherWorkstation(lines.join(" | "))) << lines.join(" | ").toStdString();
        EXPECT_GE(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), logs);
        if (w)
            WindowRegistry::frameOf(w)->close();
        // Gone before the next case opens the window anew.
        QElapsedTimer closing;
        closing.start();
        while (w && closing.elapsed() < 5000)
            QTest::qWait(20);
        ASSERT_FALSE(w) << "the window did not close";
        ASSERT_TRUE(TestSite::databaseAnswersAgain());
    }
}

// A box opened inside a device call names the machines whose terminals that call holds disabled, and only
// those: an erase run inside Machine Setting's Get Time on another machine (its wait on the terminal) has its
// session ended at its disable, the server away for good; an Exit asked during its wait for the server leaves
// the program open with a box once that wait is over. The box holds Get Time's terminal, not the erase's,
// whose enable was given up: closing the box does not enable it.
TEST_P(FetchDataWindowTest, ABoxInsideADeviceCallNamesNoMachineWhoseEnableWasGivenUp) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3),
                         EmulatorFixture::terminal(Family::FKAttend, "u", 4)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    registerMachine("04", "K27-K28-K29-K280", emu.port("u"), "dat");
    frmFetchData* w = openWindow();
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("04"));
    w->panel->pick();
    w->panel->toggle();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    auto* settings = site().open<FrmMachineSeting>("FrmMachineSeting");
    ASSERT_TRUE(settings);
    settings->panel->cbomachine->setCurrentIndex(settings->panel->cbomachine->findText("03"));
    settings->panel->pick();
    settings->panel->toggle();
    ASSERT_EQ(settings->panel->cmdConnect->text(), "DisConnect");
    bool ended = false, exitAsked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!ended && emu.control().journal("u").contains("EnableDevice")) {
            ended = true;
            site().endProgramSession(true);
        } else if (ended && !exitAsked && w->lblmessage->text().contains("Portavo waits up to")) {
            exitAsked = true;
            ProgramExit::exitProgram();
        }
    });
    QString exitBox;
    site().messages.whileShown = [&](const ScriptedMessages::Box& box) {
        if (!box.text.contains("Portavo did not close"))
            return;
        exitBox = box.text;
        site().acceptConnections();
    };
    emu.control().journal("u", true);
    // The erase runs at Get Time's first wait on its terminal, its disable.
    QTimer::singleShot(0, w, [&] {
        watch.start(0);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdDelete_Click();
    });
    settings->cmdgettime_Click();
    watch.stop();
    site().messages.whileShown = nullptr;
    if (!exitBox.isEmpty() || ended)
        site().acceptConnections();
    ProgramExit::reset();
    ASSERT_TRUE(exitAsked) << site().messages.texts().join(" | ").toStdString();
    EXPECT_TRUE(exitBox.contains("Machine 03 stays disabled until this box is closed."))
        << exitBox.toStdString();
    EXPECT_FALSE(exitBox.contains("Machine 04 stays disabled")) << exitBox.toStdString();
    EXPECT_FALSE(emu.control().inspect("u").value(QStringLiteral("deviceEnabled")).toBool());
    EXPECT_TRUE(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool());
    ASSERT_TRUE(TestSite::databaseAnswersAgain());
}

// Within one program the erase has the terminal to itself as well: another window's work that comes in
// meanwhile (the settings window's Get Time, which enables the terminal after it) is refused and sends
// nothing.
TEST_P(FetchDataWindowTest, AnEraseHasTheTerminalToItselfAmongTheProgramsWindows) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    auto* settings = site().open<FrmMachineSeting>("FrmMachineSeting");
    ASSERT_NE(settings, nullptr);
    settings->panel->cbomachine->setCurrentIndex(settings->panel->cbomachine->findText("03"));
    settings->panel->pick();
    QStringList sentDuringErase;
    // Get Time is clicked at the erase's first wait on the terminal.
    QTimer::singleShot(0, settings, [&] {
        emu.control().journal("t", true);
        settings->cmdgettime_Click();
        sentDuringErase = emu.control().journal("t");
    });
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    EXPECT_EQ(w->lblmessage->text(), "Delete All Punch From Machine Successfully ");
    EXPECT_EQ(settings->lblmessage->text(), "Device is busy in another window");
    for (const char* op : {"GetDeviceTime", "EnableDevice"})
        EXPECT_FALSE(sentDuringErase.contains(op)) << sentDuringErase.join(' ').toStdString();
    EXPECT_EQ(emu.control().inspect("t").value(QStringLiteral("logs")).toInteger(), 0);

    // The erase over, Get Time goes through.
    settings->cmdgettime_Click();
    EXPECT_NE(settings->lblmessage->text(), "Device is busy in another window");
}

// The turn goes back when the work ends, before the box that tells its outcome: while that box stays
// open, another window or workstation may back up and erase the terminal.
TEST_P(FetchDataWindowTest, TheTurnGoesBackBeforeTheOutcomeBox) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    QSqlDatabase other = postgres ? TestSite::otherWorkstation("other_workstation") : QSqlDatabase();
    // Another window of this program, then (on PostgreSQL) another workstation.
    const QList<QSqlDatabase> erasers = postgres ? QList<QSqlDatabase>{Database::connection(), other}
                                                 : QList<QSqlDatabase>{Database::connection()};
    QStringList heldDuring;
    site().messages.whileShown = [&](const ScriptedMessages::Box& box) {
        if (box.buttons != MsgButtons::Ok)
            return; // the question before the work
        for (const QSqlDatabase& db : erasers)
            if (!MachineTurn("3", MachineTurn::Kind::Alone, db))
                heldDuring << box.text + " (" + db.connectionName() + ")";
    };
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
    ASSERT_TRUE(emu.control().refuse("t", "GetGeneralLogData", 1, -4));
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->Cmdtransfer);
    EXPECT_TRUE(site().messages.lastText().startsWith("Data Download Failed. "));
    site().messages.whileShown = nullptr;
    EXPECT_TRUE(heldDuring.isEmpty()) << heldDuring.join("; ").toStdString();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

// A box that another window opens inside a device call of an erase holds the erase, its terminal disabled,
// until it is closed: the box says so, naming the machine. The same box with no device call running does not.
TEST_P(FetchDataWindowTest, ABoxOpenedInsideADeviceCallNamesTheMachineItHoldsDisabled) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "t", 3)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().addPunches("t", kLog));
    registerMachine("03", "K27-K28-K29-K280", emu.port("t"), "dat");
    frmFetchData* w = openWindow();
    auto* categories = site().open<frmCategoryMast>("frmCategoryMast");
    ASSERT_TRUE(categories);
    const auto terminalEnabled = [&] {
        return emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool();
    };
    // The category window's Save with nothing typed: its validation box.
    const auto validate = [&] {
        categories->CmdAdd_Click();
        categories->cmdSave_Click();
    };
    const QString asked = QStringLiteral("Please Enter Category Code");
    const QString held = QStringLiteral("Machine 03 stays disabled until this box is closed.");

    // Inside the erase: at the first of its waits that finds the terminal disabled.
    std::optional<bool> enabledWhileShown;
    site().messages.whileShown = [&](const ScriptedMessages::Box& shown) {
        if (shown.text.startsWith(asked))
            enabledWhileShown = terminalEnabled();
    };
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (terminalEnabled())
            return;
        look.stop();
        validate();
    });
    look.start(0);
    site().messages.clear();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    click(w->cmdDelete);
    look.stop();
    site().messages.whileShown = {};
    EXPECT_EQ(w->lblmessage->text(), "Delete All Punch From Machine Successfully ");
    EXPECT_EQ(enabledWhileShown, std::optional<bool>(false)) << "the box was not shown inside the erase";
    EXPECT_EQ(site().messages.texts(),
              QStringList({"Are You Want to Delete All Punch From Machine.", asked + "\n\n" + held}));

    // No device call running: the box as it always was.
    site().messages.clear();
    validate();
    EXPECT_EQ(site().messages.texts(), QStringList({asked}));
}

PORTAVO_ON_BOTH_ENGINES(FetchDataWindowTest);

} // namespace
