/*
 * Tests the SBXPC terminal client against an emulated face terminal of that family with machine
 * number M, reached over TCP and over an emulated serial line. SetUp connects to the emulator's
 * "face" port; each test then drives enrolment data, user flags and names, logs, the clock and
 * time-zone blocks, checking both return values and the code GetLastError reports. The emulator's
 * control channel lets a test inspect the terminal's state, add punches, set its clock and make it
 * refuse a call.
 */
#include "EmulatorFixture.h"
#include "SBXPC.h"
#include "SerialPorts.h"

#include <QCborArray>
#include <QDateTime>
#include <gtest/gtest.h>

using Protocol::Family;

namespace {
class SBXPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_TRUE(sb.ConnectTcpip(M, emu.address(), emu.port("face"), 0));
    }
    int lastError() {
        // Starts at -1 so a call that leaves the code untouched shows up as a mismatch.
        int code = -1;
        sb.GetLastError(code);
        return code;
    }
    // Word i is (i + 1) * seed, negated when i is a multiple of 3: seed 3 gives -3, 6, 9, -12, 15,
    // 18, ...
    static QVariant words(int n, int seed) {
        QList<qint32> w(n);
        for (int i = 0; i < n; ++i)
            w[i] = (i + 1) * seed * (i % 3 ? 1 : -1);
        return QVariant::fromValue(w);
    }

    static constexpr int M = 3;
    // A single SBXPC terminal named "face" with machine M, given a camera model and a serial line
    // so the serial test can reach the same terminal.
    EmulatorFixture emu{{[] {
        auto s = EmulatorFixture::terminal(Family::SBXPC, "face", M);
        s.model = QStringLiteral("K41-K45 (with Camera)");
        s.serialLine = true;
        return s;
    }()}};
    SBXPC sb;
};
} // namespace

TEST_F(SBXPCTest, ConnectsOverTcpAndSerialLine) {
    QString serial;
    ASSERT_TRUE(sb.GetSerialNumber(M, serial));
    EXPECT_EQ(serial, "SN-face");
    SBXPC wrong;
    // A nonzero last argument to ConnectTcpip is refused, and EnableDevice on the unconnected
    // client then fails with code 1.
    EXPECT_FALSE(wrong.ConnectTcpip(M, emu.address(), emu.port("face"), 77));
    EXPECT_FALSE(wrong.EnableDevice(M, 0));
    int code = -1;
    wrong.GetLastError(code);
    EXPECT_EQ(code, 1) << "no link: ERR_COMPORT_ERROR";

    // Port 0 is pointed at the emulator's line before ConnectSerial opens it; SerialPorts::reset
    // undoes the mapping at the end.
    SerialPorts::setPortName(0, emu.serialLine("face"));
    SBXPC overLine;
    ASSERT_TRUE(overLine.ConnectSerial(M, 0, 38400));
    ASSERT_TRUE(overLine.GetSerialNumber(M, serial));
    EXPECT_EQ(serial, "SN-face");
    overLine.Disconnect();
    ASSERT_TRUE(overLine.ConnectSerial(M, 0, 38400)) << "the line serves the next session";
    EXPECT_TRUE(overLine.EnableDevice(M, 0));
    EXPECT_TRUE(overLine.EnableDevice(M, -1));
    SerialPorts::reset();
}

TEST_F(SBXPCTest, CredentialsOfEveryBackupNumber) {
    // Backup numbers used: 0 with a 354-word template, 10 and 11 with a number, 14 with nothing,
    // 50 with a face template, and 2 through the fixed-size array call; a finger backup written
    // without a template is refused with code 4.
    ASSERT_TRUE(sb.EnableDevice(M, 0));
    ASSERT_TRUE(sb.SetEnrollData(M, 5, M, 0, 0, words(354, 3), 0));
    ASSERT_TRUE(sb.SetEnrollData(M, 5, M, 10, 0, QVariant(), 2468));
    ASSERT_TRUE(sb.SetEnrollData(M, 5, M, 11, 0, QVariant(), 55667788));
    ASSERT_TRUE(sb.SetEnrollData(M, 6, M, 14, 0, QVariant(), 0)) << "a user written without credentials";
    ASSERT_TRUE(sb.SetEnrollData(M, 6, M, 50, 0, words(354, 9), 0)) << "a face entry";
    std::array<qint32, SBXPC::kArrayTemplateWords> array{};
    array.fill(-42);
    ASSERT_TRUE(sb.SetEnrollDataArray(M, 8, 2, 1, array, 0));
    EXPECT_FALSE(sb.SetEnrollData(M, 9, M, 0, 0, QVariant(), 0)) << "a finger needs its template";
    EXPECT_EQ(lastError(), 4);
    EXPECT_FALSE(sb.SetEnrollData(M, 9, M, 12, 0, QVariant(), 0));

    ASSERT_TRUE(sb.ReadAllUserID(M));
    QList<std::array<int, 5>> listed;
    int e, em, b, p, en;
    // After ReadAllUserID each call yields one entry of enrolment, machine, backup, privilege and
    // enable flag, and the listing ends with code 6, the SBXPC end-of-data code.
    while (sb.GetAllUserID(M, e, em, b, p, en))
        listed.append({e, em, b, p, en});
    EXPECT_EQ(lastError(), 6);
    const QList<std::array<int, 5>> expected{{5, M, 0, 0, 1},  {5, M, 10, 0, 1}, {5, M, 11, 0, 1},
                                             {6, M, 14, 0, 1}, {6, M, 50, 0, 1}, {8, M, 2, 1, 1}};
    EXPECT_EQ(listed, expected);

    QVariant tpl;
    int pw = 0;
    ASSERT_TRUE(sb.GetEnrollData(M, 5, M, 0, p, tpl, pw));
    EXPECT_EQ(tpl.value<QList<qint32>>(), words(354, 3).value<QList<qint32>>());
    // The number written under backup 10 reads back when asked for as backup 15, with no template.
    ASSERT_TRUE(sb.GetEnrollData(M, 5, M, 15, p, tpl, pw)) << "the password entry read as 15";
    EXPECT_EQ(pw, 2468);
    EXPECT_FALSE(tpl.isValid());
    ASSERT_TRUE(sb.GetEnrollData(M, 5, M, 11, p, tpl, pw));
    EXPECT_EQ(pw, 55667788);
    ASSERT_TRUE(sb.GetEnrollData(M, 8, M, 2, p, tpl, pw));
    // The array entry reads back as 355 words with its privilege of 1.
    EXPECT_EQ(tpl.value<QList<qint32>>().size(), 355);
    EXPECT_EQ(p, 1);
    EXPECT_FALSE(sb.GetEnrollData(M, 77, M, 0, p, tpl, pw));
    EXPECT_EQ(lastError(), 6) << "no data of a user the terminal does not hold, not a refusal";

    // Deleting the same entry a second time fails.
    EXPECT_TRUE(sb.DeleteEnrollData(M, 5, M, 11));
    EXPECT_FALSE(sb.DeleteEnrollData(M, 5, M, 11));
    EXPECT_TRUE(sb.EnableDevice(M, -1));
}

TEST_F(SBXPCTest, BlockingNamesAndAdministrators) {
    // User 22 is written with privilege 2 and user 21 with 0; only 22 is later reported as a
    // manager.
    ASSERT_TRUE(sb.SetEnrollData(M, 21, M, 11, 0, QVariant(), 1000021));
    ASSERT_TRUE(sb.SetEnrollData(M, 22, M, 11, 2, QVariant(), 1000022));
    // Blocking user 21 succeeds while an unknown user 99 is refused; 21 is unblocked again after
    // the listing.
    ASSERT_TRUE(sb.EnableUser(M, 21, M, 0, false));
    EXPECT_FALSE(sb.EnableUser(M, 99, M, 0, false));
    ASSERT_TRUE(sb.ReadAllUserID(M));
    int e, em, b, p, en;
    ASSERT_TRUE(sb.GetAllUserID(M, e, em, b, p, en));
    EXPECT_EQ(e, 21);
    EXPECT_EQ(en, 2) << "a blocked user of a face terminal";
    ASSERT_TRUE(sb.EnableUser(M, 21, M, 0, true));

    // Names are checked in the emulator's names map; SetUserName with an empty QVariant removes
    // the name.
    ASSERT_TRUE(sb.SetUserName(0, M, 21, M, QVariant(QStringLiteral("Zeynep"))));
    ASSERT_TRUE(sb.SetUserNameText(M, 22, QStringLiteral("Ali \"Veli\"")));
    QCborMap names = emu.control().inspect("face").value(QStringLiteral("names")).toMap();
    EXPECT_EQ(names.value(QStringLiteral("21")).toString(), "Zeynep");
    EXPECT_EQ(names.value(QStringLiteral("22")).toString(), "Ali \"Veli\"");
    ASSERT_TRUE(sb.SetUserName(0, M, 21, M, QVariant()));
    names = emu.control().inspect("face").value(QStringLiteral("names")).toMap();
    EXPECT_FALSE(names.contains(QStringLiteral("21")));

    // The erase sweep: managers enrolled show in the operation log with kind 4.
    ASSERT_TRUE(sb.ClearAllData(M));
    ASSERT_TRUE(sb.ReadOperationLogData(M));
    int v[13];
    QList<int> managers;
    // Each operation log record has 13 values; index 5 holds the kind and index 3 the user.
    while (sb.GetOperationLogData(M, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                  v[12]))
        if (v[5] == 4)
            managers.append(v[3]);
    EXPECT_EQ(managers, QList<int>{22});
    EXPECT_FALSE(sb.SetPrivilege(M, 22, 0, 0, 0)) << "the user is gone";
}

TEST_F(SBXPCTest, LogClockAndTimeZones) {
    const QDateTime start(QDate(2024, 3, 5), QTime(9, 5, 7));
    // Three punches one second apart from start for user 40; each must come back with machine M,
    // user 40, the same verify value and start plus its index in seconds.
    ASSERT_TRUE(emu.control().addPunches("face", 3, start, 1, 40, 1, 3 + (1 << 16), 0));
    ASSERT_TRUE(sb.ReadGeneralLogData(M));
    int t, e, em, v, y, mo, d, h, mi, s, n = 0;
    while (sb.GetGeneralLogData(M, t, e, em, v, y, mo, d, h, mi, s)) {
        EXPECT_EQ(t, M);
        EXPECT_EQ(e, 40);
        EXPECT_EQ(v, 3 + (1 << 16));
        EXPECT_EQ(QDateTime(QDate(y, mo, d), QTime(h, mi, s)), start.addSecs(n));
        ++n;
    }
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(sb.ClearGeneralLogData(M));

    ASSERT_TRUE(emu.control().setClock("face", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)))); // a Tuesday
    int dow;
    ASSERT_TRUE(sb.GetDeviceTime(M, y, mo, d, h, mi, s, dow));
    // The weekday counts from Sunday as 1: a Tuesday reads 3 and a Saturday 7.
    EXPECT_EQ(dow, 3);
    ASSERT_TRUE(emu.control().setClock("face", QDateTime(QDate(2024, 3, 9), QTime(0, 0, 0)))); // a Saturday
    ASSERT_TRUE(sb.GetDeviceTime(M, y, mo, d, h, mi, s, dow));
    EXPECT_EQ(dow, 7);
    // SetDeviceTime sets the terminal to this computer's clock, which must read back within 2
    // seconds.
    ASSERT_TRUE(sb.SetDeviceTime(M));
    ASSERT_TRUE(sb.GetDeviceTime(M, y, mo, d, h, mi, s, dow));
    EXPECT_LE(qAbs(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).secsTo(QDateTime::currentDateTime())), 2);

    std::array<qint32, SBXPC::kTimeZoneWords> block{};
    for (int i = 0; i < SBXPC::kTimeZoneWords; ++i)
        block[size_t(i)] = i * 3 - 7;
    // A block of kTimeZoneWords words, each i * 3 - 7, round trips through slot 3; a 100-word span
    // to read into is refused with code 4.
    ASSERT_TRUE(sb.SetTimeZoneBlock(M, 3, block));
    std::array<qint32, SBXPC::kTimeZoneWords> back{};
    ASSERT_TRUE(sb.GetTimeZoneBlock(M, 3, back));
    EXPECT_EQ(back, block);
    EXPECT_FALSE(sb.GetTimeZoneBlock(M, 3, std::span<qint32>(back).first(100)));
    EXPECT_EQ(lastError(), 4);

    // The emulator is made to refuse SetTimeZoneBlock with code 5, and the client passes that code
    // on through GetLastError.
    ASSERT_TRUE(emu.control().refuse("face", "SetTimeZoneBlock", 1, 5));
    EXPECT_FALSE(sb.SetTimeZoneBlock(M, 3, block));
    EXPECT_EQ(lastError(), 5);
}
