/*
 * Drives the FP_CLOCK client against one emulated terminal, machine 7 of model R3-MX with a serial
 * line, reached over the network in SetUp. Unlike FKAttend, its calls return true or false, and
 * the reason for a false is read through GetLastError, which lastError() wraps. The tests cover
 * link choice (network, USB, serial port, P2S) and log reading, where GetGeneralLogData,
 * GetUsbLogData and GetNextLogRecord share one cursor. They also check records whose stored form
 * is read back with emu.control().inspect. TearDown resets SerialPorts because some tests point
 * port slots at the emulator's serial line.
 */
#include "BellSchedule.h"
#include "EmulatorFixture.h"
#include "FP_CLOCK.h"
#include "SerialPorts.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

using Protocol::Family;

namespace {
class FPClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        fp.SetIPAddress(emu.address(), emu.port("r3"), 0);
        ASSERT_TRUE(fp.OpenCommPort(M));
    }
    void TearDown() override { SerialPorts::reset(); }
    int lastError() {
        // Starts at -1, so a call that leaves code untouched reads as -1 rather than a stale
        // value.
        int code = -1;
        fp.GetLastError(code);
        return code;
    }

    // Every call passes M, and the terminal answers only to this machine number, as the refused
    // OpenCommPort(M + 1) shows.
    static constexpr int M = 7;
    EmulatorFixture emu{{[] {
        auto s = EmulatorFixture::terminal(Family::FP_CLOCK, "r3", M);
        s.model = QStringLiteral("R3-MX");
        s.serialLine = true;
        return s;
    }()}};
    FP_CLOCK fp;
};
} // namespace

TEST_F(FPClockTest, LinkKindIsTheOneNamedLast) {
    QString text;
    ASSERT_TRUE(fp.GetSerialNumber(M, text));
    EXPECT_EQ(text, "SN-r3");
    ASSERT_TRUE(fp.GetProductCode(M, text));
    EXPECT_EQ(text, "PC-r3");
    fp.CloseCommPort();
    // With the port closed the call fails, and lastError reports 1.
    EXPECT_FALSE(fp.EnableDevice(M, 0));
    EXPECT_EQ(lastError(), 1);

    // Port slot 0 is pointed at the emulator's serial line, and with USB mode on the client
    // reaches the terminal through it.
    SerialPorts::setPortName(0, emu.serialLine("r3"));
    fp.setUsbMode(true);
    ASSERT_TRUE(fp.OpenCommPort(M));
    ASSERT_TRUE(fp.GetSerialNumber(M, text));
    EXPECT_EQ(text, "SN-r3");
    fp.CloseCommPort();

    // Slot 3 is set the same way, and setCommPort(3) with a baud rate opens a serial link even
    // though USB mode is still on.
    SerialPorts::setPortName(3, emu.serialLine("r3"));
    fp.setCommPort(3);
    fp.setBaudRate(38400);
    ASSERT_TRUE(fp.OpenCommPort(M));
    EXPECT_TRUE(fp.EnableDevice(M, 0));
    fp.CloseCommPort();

    // Port 7005 is kept as given, but opening fails because no terminal calls in.
    fp.SetP2SMode(7005, 1);
    EXPECT_EQ(fp.p2sHostPort(), 7005);
    EXPECT_FALSE(fp.OpenCommPort(M)) << "no machine has dialled in";

    // SetIPAddress, named last, brings the network link back while the USB flag stays set.
    fp.SetIPAddress(emu.address(), emu.port("r3"), 0);
    EXPECT_TRUE(fp.UsbMode()) << "nothing sets the property back";
    ASSERT_TRUE(fp.OpenCommPort(M));
    EXPECT_FALSE(fp.OpenCommPort(M + 1)) << "another machine number is refused at connect";
}

TEST_F(FPClockTest, GeneralLogAndNextRecordShareOneCursor) {
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 9, 30));
    // Thirty punches a minute apart, all for enrol 1234567 with in/out mode 3, starting at
    // 07:09:30.
    ASSERT_TRUE(emu.control().addPunches("r3", 30, start, 60, 1234567, 1, 1, 3));
    ASSERT_TRUE(fp.ReadGeneralLogData(M));
    int v[12];
    int n = 0;
    // Only the first ten records are taken through GetGeneralLogData; the rest must come from
    // GetNextLogRecord on the same cursor.
    while (n < 10 && fp.GetGeneralLogData(M, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                          v[10], v[11])) {
        EXPECT_EQ(v[1], 1234567);
        EXPECT_EQ(v[4], 3) << "in/out mode";
        EXPECT_EQ(QDateTime(QDate(v[6], v[7], v[8]), QTime(v[9], v[10], v[11])), start.addSecs(60 * n));
        ++n;
    }
    int w[9];
    // GetNextLogRecord carries no seconds, so record n is expected at its whole minute: for n =
    // 10, 07:19:30 becomes 07:19:00.
    while (fp.GetNextLogRecord(M, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8])) {
        EXPECT_EQ(w[1], 1234567);
        EXPECT_EQ(w[2], M) << "the record's machine number";
        EXPECT_EQ(QDateTime(QDate(w[4], w[5], w[6]), QTime(w[7], w[8])), start.addSecs(60 * n).addSecs(-30));
        ++n;
    }
    // Ten plus twenty making 30 shows neither call skipped or repeated a record; lastError 6
    // follows the end of the log.
    EXPECT_EQ(n, 30);
    EXPECT_EQ(lastError(), 6);
    EXPECT_TRUE(fp.ClearGeneralLogData(M));
}

TEST_F(FPClockTest, UsbLogFileFromTheTerminal) {
    ASSERT_TRUE(emu.control().addPunches("r3", 4, QDateTime(QDate(2024, 3, 5), QTime(7, 9))));
    const QString path = emu.folder() + "/usb.dat";
    // exportUsbLog writes the terminal's punches to a file in the emulator's folder.
    ASSERT_TRUE(emu.control().exportUsbLog("r3", path));
    fp.CloseCommPort(); // no link is needed to read a file
    ASSERT_TRUE(fp.ReadUsbLogFile(path));
    int v[12], w[9];
    // GetUsbLogData yields the first record, whose machine number and year are checked, and
    // GetNextLogRecord then reads the other three from the same loaded file.
    ASSERT_TRUE(
        fp.GetUsbLogData(1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]));
    EXPECT_EQ(v[2], M);
    EXPECT_EQ(v[6], 2024);
    int n = 1;
    while (fp.GetNextLogRecord(1, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]))
        ++n;
    EXPECT_EQ(n, 4);

    QFile bad(emu.folder() + "/bad.dat");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a log\r\n");
    bad.close();
    // A file that does not parse fails the load and leaves nothing to read; a missing file fails
    // too.
    EXPECT_FALSE(fp.ReadUsbLogFile(bad.fileName()));
    EXPECT_FALSE(
        fp.GetUsbLogData(1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]));
    EXPECT_FALSE(fp.ReadUsbLogFile(emu.folder() + "/missing.dat"));
}

TEST_F(FPClockTest, DoorsBellsAndClock) {
    EXPECT_TRUE(fp.OpenDoor(M, 2));
    EXPECT_FALSE(fp.OpenDoor(M, 3)) << "an R3-MX has two doors";
    // An out-of-range door is reported as 4.
    EXPECT_EQ(lastError(), 4);
    QCborArray doors = emu.control().inspect("r3").value(QStringLiteral("doors")).toArray();
    // Door 2 opened shows as 1 in the second slot, while door 1 stays 0.
    EXPECT_EQ(doors, (QCborArray{0, 1}));
    // Command 3 sets both doors to 1, as the next inspect shows; command 9 is refused.
    EXPECT_TRUE(fp.SendDoorCommand(M, 3));
    doors = emu.control().inspect("r3").value(QStringLiteral("doors")).toArray();
    EXPECT_EQ(doors, (QCborArray{1, 1}));
    EXPECT_TRUE(fp.SendDoorCommand(M, 2));
    EXPECT_FALSE(fp.SendDoorCommand(M, 9));

    BellTable table;
    // Only bell 0 is used, at 12:30; toWords gives the six words compared after the round trip and
    // against the stored bells array.
    table.use[0] = 1;
    table.hour[0] = 12;
    table.minute[0] = 30;
    const auto words = table.toWords();
    ASSERT_TRUE(fp.SetBellTime(M, 5, words));
    std::array<qint32, 6> back{};
    int count = 0;
    ASSERT_TRUE(fp.GetBellTime(M, count, back));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(back, words);
    const QCborMap held = emu.control().inspect("r3");
    EXPECT_EQ(held.value(QStringLiteral("bellCount")).toInteger(), 5);
    QCborArray bellWords;
    for (qint32 w : words)
        bellWords.append(w);
    EXPECT_EQ(held.value(QStringLiteral("bells")).toArray(), bellWords);

    ASSERT_TRUE(emu.control().setClock("r3", QDateTime(QDate(2024, 3, 5), QTime(14, 5, 9)))); // a Tuesday
    int y, mo, d, h, mi, dow;
    // GetDeviceTime reports no seconds, and its day of week counts Sunday as 0, so Tuesday is 2.
    ASSERT_TRUE(fp.GetDeviceTime(M, y, mo, d, h, mi, dow));
    EXPECT_EQ(h, 14);
    EXPECT_EQ(mi, 5);
    EXPECT_EQ(dow, 2);
    ASSERT_TRUE(emu.control().setClock("r3", QDateTime(QDate(2024, 3, 10), QTime(1, 0, 0)))); // a Sunday
    ASSERT_TRUE(fp.GetDeviceTime(M, y, mo, d, h, mi, dow));
    EXPECT_EQ(dow, 0);
    ASSERT_TRUE(fp.SetDeviceTime(M));

    // Door command 5 succeeds but leaves the link closed, so OpenCommPort is needed again.
    EXPECT_TRUE(fp.SendDoorCommand(M, 5));
    EXPECT_FALSE(fp.isOpen()) << "a restart drops the link";
    EXPECT_TRUE(fp.OpenCommPort(M));
}

TEST_F(FPClockTest, UserControlPassTimesAndLockGroups) {
    // After the user come week pass 3, group 1, then the start and end dates.
    ASSERT_TRUE(fp.SetUserCtrl(M, 42, 3, 1, 2024, 1, 1, 2025, 12, 31));
    int wp, g, sy, sm, sd, ey, em, ed;
    ASSERT_TRUE(fp.GetUserCtrl(M, 42, wp, g, sy, sm, sd, ey, em, ed));
    EXPECT_EQ(std::vector<int>({wp, g, sy, sm, sd, ey, em, ed}),
              std::vector<int>({3, 1, 2024, 1, 1, 2025, 12, 31}));
    // The Ex form takes four week passes, one per door, before the group and dates.
    ASSERT_TRUE(fp.SetUserCtrlEx(M, 43, 1, 2, 0, 0, 2, 2024, 6, 1, 2024, 6, 30));
    int w1, w2, w3, w4;
    ASSERT_TRUE(fp.GetUserCtrlEx(M, 43, w1, w2, w3, w4, g, sy, sm, sd, ey, em, ed));
    EXPECT_EQ(std::vector<int>({w1, w2, w3, w4, g}), std::vector<int>({1, 2, 0, 0, 2}));
    const QCborMap held = emu.control().inspect("r3").value(QStringLiteral("userCtrl")).toMap();
    EXPECT_EQ(held.value(QStringLiteral("42")).toMap().value(QStringLiteral("wp")).toArray(),
              (QCborArray{3, 3, 3, 3}))
        << "the one-door record gives every door the same week pass";
    const QCborMap u43 = held.value(QStringLiteral("43")).toMap();
    EXPECT_EQ(u43.value(QStringLiteral("wp")).toArray(), (QCborArray{1, 2, 0, 0}));
    EXPECT_EQ(u43.value(QStringLiteral("group")).toInteger(), 2);
    EXPECT_EQ(u43.value(QStringLiteral("dates")).toArray(), (QCborArray{2024, 6, 1, 2024, 6, 30}));
    EXPECT_FALSE(fp.SetUserCtrl(M, 44, 9, 1, 2024, 1, 1, 2025, 1, 1)) << "week passes are 1 to 8";
    EXPECT_TRUE(fp.DeleteUserCtrl(M, 42));
    // Deleting twice fails the second time, and reading the deleted user fails with lastError 5.
    EXPECT_FALSE(fp.DeleteUserCtrl(M, 42));
    EXPECT_FALSE(fp.GetUserCtrl(M, 42, wp, g, sy, sm, sd, ey, em, ed));
    EXPECT_EQ(lastError(), 5);
    EXPECT_TRUE(fp.ClearUserCtrl(M));
    // ClearUserCtrl removed user 43 as well, leaving the userCtrl map empty.
    EXPECT_FALSE(fp.GetUserCtrl(M, 43, wp, g, sy, sm, sd, ey, em, ed));

    std::array<qint32, 5> record{0x01020304, 5, 6, 7, -8};
    // Week pass slot 8 is accepted and 9 refused; each five-word record comes back exactly,
    // negative word included.
    ASSERT_TRUE(fp.SetWeekPassTime(M, 8, record));
    std::array<qint32, 5> back{};
    ASSERT_TRUE(fp.GetWeekPassTime(M, 8, back));
    EXPECT_EQ(back, record);
    EXPECT_FALSE(fp.SetWeekPassTime(M, 9, record));
    ASSERT_TRUE(fp.SetPassTime(M, 12, record));
    ASSERT_TRUE(fp.GetPassTime(M, 12, back));
    EXPECT_EQ(back, record);

    // Lock group slots count from 1: slot 5 lands in the fifth array entry, and slot 6 is refused
    // with lastError 4.
    ASSERT_TRUE(fp.SetLockGroup(M, 5, 1234));
    int group = 0;
    ASSERT_TRUE(fp.GetLockGroup(M, 5, group));
    EXPECT_EQ(group, 1234);
    EXPECT_FALSE(fp.SetLockGroup(M, 6, 1));
    EXPECT_EQ(lastError(), 4);

    const QCborMap state = emu.control().inspect("r3");
    const QCborArray recordWords{0x01020304, 5, 6, 7, -8};
    EXPECT_TRUE(state.value(QStringLiteral("userCtrl")).toMap().isEmpty());
    EXPECT_EQ(state.value(QStringLiteral("weekPassTimes")).toMap(),
              (QCborMap{{QStringLiteral("8"), recordWords}}));
    EXPECT_EQ(state.value(QStringLiteral("passTimes")).toMap(),
              (QCborMap{{QStringLiteral("12"), recordWords}}));
    EXPECT_EQ(state.value(QStringLiteral("lockGroups")).toArray(), (QCborArray{0, 0, 0, 0, 1234}));
}

TEST_F(FPClockTest, EnrolmentsManagersAndClearing) {
    // A 355-word template with values from -100 to 254, passed as a QVariant holding
    // QList<qint32>.
    QList<qint32> words(355);
    for (int i = 0; i < 355; ++i)
        words[i] = i - 100;
    ASSERT_TRUE(fp.SetEnrollData(M, 12, M, 0, 1, QVariant::fromValue(words), 0));
    // Backup 11 carries the password 123456 and no template, so an empty QVariant is passed.
    ASSERT_TRUE(fp.SetEnrollData(M, 13, M, 11, 0, QVariant(), 123456));
    ASSERT_TRUE(fp.SetPrivilege(M, 13, M, 11, 2));
    ASSERT_TRUE(fp.SetUserName(0, M, 12, M, QVariant(QStringLiteral("Şule"))));
    QVariant tpl;
    int p = 0, pw = 0;
    ASSERT_TRUE(fp.GetEnrollData(M, 12, M, 0, p, tpl, pw));
    EXPECT_EQ(tpl.value<QList<qint32>>(), words);
    EXPECT_EQ(p, 1);
    // ClearManagers brings every privilege back to 0, including the 1 on enrol 12 and the 2 on
    // enrol 13.
    ASSERT_TRUE(fp.ClearManagers(M));
    ASSERT_TRUE(fp.ReadAllUserID(M));
    int e, em, b, en;
    while (fp.GetAllUserID(M, e, em, b, p, en))
        EXPECT_EQ(p, 0);
    // ClearEnrollData empties the user list, so the first GetAllUserID after a new load fails.
    ASSERT_TRUE(fp.ClearEnrollData(M));
    ASSERT_TRUE(fp.ReadAllUserID(M));
    EXPECT_FALSE(fp.GetAllUserID(M, e, em, b, p, en));
    EXPECT_TRUE(fp.ClearAllData(M));
}
