/*
 * Drives the FKAttend client against an emulated terminal and checks each code it returns. The
 * fixture starts one terminal named "fk" as machine 1 and connects before every test, so each test
 * begins linked. emu.control() both seeds the terminal (punches, clock, refusals) and reads its
 * stored state back for comparison. Lists and logs are read load-then-iterate: first
 * ReadGeneralLogData or ReadAllUserID, then the matching Get call until it stops returning 1, with
 * -7 after the last entry.
 */
#include "BellSchedule.h"
#include "EmulatorFixture.h"
#include "FKAttend.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <array>
#include <gtest/gtest.h>

using Protocol::Family;

namespace {
// Success code of the client; every failure code these tests expect is negative.
constexpr int kOk = 1;

class FKAttendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT failure in SetUp skips the test body, so no test runs against an emulator that
        // did not start.
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        ASSERT_EQ(fk.ConnectNet(1, emu.address(), emu.port("fk"), 5000, 0, 0), kOk);
    }

    // Builds a repeatable template that differs by seed and alternates sign word by word: seed 1
    // gives 1, -7920, 15839 for the first three words.
    std::array<qint32, FKAttend::kTemplateWords> finger(int seed) {
        std::array<qint32, FKAttend::kTemplateWords> t{};
        for (int i = 0; i < FKAttend::kTemplateWords; ++i)
            t[size_t(i)] = (i * 7919 + seed) * (i % 2 ? -1 : 1);
        return t;
    }

    // Machine number 1 here is the first argument every ConnectNet to "fk" must pass.
    EmulatorFixture emu{{EmulatorFixture::terminal(Family::FKAttend, "fk", 1)}, true};
    FKAttend fk;
};
} // namespace

TEST_F(FKAttendTest, ConnectChecksMachinePasswordAndPeer) {
    EmulatorFixture guarded{{[] {
        auto s = EmulatorFixture::terminal(Family::FKAttend, "locked", 4);
        s.password = 1234;
        return s;
    }()}};
    ASSERT_TRUE(guarded.ok());
    FKAttend other;
    // Rejections in order: wrong password 1 for a terminal set to 1234, then the right password
    // with machine 5 instead of 4; both must fail before the correct pair succeeds.
    EXPECT_NE(other.ConnectNet(4, guarded.address(), guarded.port("locked"), 5000, 0, 1), kOk);
    EXPECT_NE(other.ConnectNet(5, guarded.address(), guarded.port("locked"), 5000, 0, 1234), kOk);
    // A client that never connected answers -2.
    EXPECT_EQ(other.EnableDevice(0), -2) << "no link, no work";
    EXPECT_EQ(other.ConnectNet(4, guarded.address(), guarded.port("locked"), 5000, 0, 1234), kOk);
    QString serial;
    EXPECT_EQ(other.GetProductData(1, serial), kOk);
    // The emulator reports a terminal's serial as "SN-" followed by its name.
    EXPECT_EQ(serial, "SN-locked");
    // Nobody listening: fails at once, no hang.
    FKAttend nowhere;
    EXPECT_EQ(nowhere.ConnectNet(1, "127.0.0.1", 1, 2000, 0, 0), -2);
    // refuse(name, request, n, code) makes the n-th following request of that kind fail with code;
    // here the very next ConnectNet gets -6 even with correct credentials.
    guarded.control().refuse("locked", "ConnectNet", 1, -6);
    EXPECT_EQ(other.ConnectNet(4, guarded.address(), guarded.port("locked"), 5000, 0, 1234), -6);
    int code = 0;
    // GetLastError reports the code of the call that just failed.
    other.GetLastError(code);
    EXPECT_EQ(code, -6);
}

TEST_F(FKAttendTest, ClockRunsFromTheSetTime) {
    EXPECT_EQ(fk.EnableDevice(0), kOk);
    // Weekday 3 is Tuesday in this client's numbering, which counts Sunday as 1, as the Sunday set
    // further down shows.
    ASSERT_EQ(fk.SetDeviceTime(2024, 3, 5, 9, 7, 3, 3), kOk);
    QDateTime t;
    ASSERT_EQ(fk.GetDeviceTime(t), kOk);
    // Two seconds of slack, because the terminal clock keeps running between the set and the read.
    EXPECT_LE(qAbs(t.secsTo(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)))), 2);
    // No such day, or a weekday other than the date's (5 March 2024 is a Tuesday, 3): refused, clock kept.
    const std::array<std::array<int, 4>, 5> refused{
        {{2024, 2, 30, 1}, {2024, 3, 5, 2}, {2024, 3, 5, 4}, {2024, 3, 5, 0}, {2024, 3, 10, 8}}};
    for (const auto& [y, m, d, weekday] : refused)
        EXPECT_EQ(fk.SetDeviceTime(y, m, d, 0, 0, 0, weekday), -5)
            << y << "-" << m << "-" << d << " " << weekday;
    // Every refused set must leave the clock where the last accepted set put it, so this read
    // still lands within two seconds of 09:07:03.
    ASSERT_EQ(fk.GetDeviceTime(t), kOk);
    EXPECT_LE(qAbs(t.secsTo(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)))), 2);
    ASSERT_EQ(fk.SetDeviceTime(2024, 3, 10, 0, 0, 0, 1), kOk); // a Sunday
    // setClock changes the emulated clock without going through the client, so the read shows
    // GetDeviceTime reports the terminal's own clock and not the last value sent.
    ASSERT_TRUE(emu.control().setClock("fk", QDateTime(QDate(2023, 12, 31), QTime(0, 0, 0))));
    ASSERT_EQ(fk.GetDeviceTime(t), kOk);
    EXPECT_EQ(t.date(), QDate(2023, 12, 31));
    EXPECT_EQ(fk.EnableDevice(1), kOk);
}

TEST_F(FKAttendTest, LogReadsLocallyAndEndsWithEndOfData) {
    const QDateTime start(QDate(2024, 1, 15), QTime(8, 5, 9));
    // Seeds 250 punches a minute apart whose enrol numbers cycle through 100, 101 and 102, as the
    // loop below checks.
    ASSERT_TRUE(emu.control().addPunches("fk", 250, start, 60, 100, 3, 1, 0));
    ASSERT_EQ(fk.ReadGeneralLogData(0), kOk);
    int e = 0, v = 0, io = 0, n = 0;
    QDateTime t;
    while (fk.GetGeneralLogData(e, v, io, t) == kOk) {
        EXPECT_EQ(e, 100 + n % 3);
        // Record n must carry start plus 60·n seconds, e.g. record 2 at 08:07:09.
        EXPECT_EQ(t, start.addSecs(60 * n));
        ++n;
    }
    EXPECT_EQ(n, 250);
    // Reading past the end keeps returning -7 instead of wrapping to the first record.
    EXPECT_EQ(fk.GetGeneralLogData(e, v, io, t), -7);
    // One request loaded the whole log.
    const QList<QString> journal = emu.control().journal("fk");
    // The journal lists the requests the terminal received by name; a single ReadGeneralLogData
    // entry shows that walking 250 records needed no further load.
    EXPECT_EQ(journal.count("ReadGeneralLogData"), 1);

    ASSERT_EQ(fk.ClearGeneralLogData(), kOk);
    ASSERT_EQ(fk.ReadGeneralLogData(0), kOk);
    // After ClearGeneralLogData a fresh load holds no records, so the first Get already returns
    // -7.
    EXPECT_EQ(fk.GetGeneralLogData(e, v, io, t), -7);
}

TEST_F(FKAttendTest, RefusedRecordCutsTheLogWithItsCode) {
    ASSERT_TRUE(emu.control().addPunches("fk", 10, QDateTime::currentDateTime()));
    // The fourth record is refused with -4, so three records come back and r keeps the refusal
    // code instead of -7.
    ASSERT_TRUE(emu.control().refuse("fk", "GetGeneralLogData", 4, -4));
    ASSERT_EQ(fk.ReadGeneralLogData(0), kOk);
    int e, v, io, n = 0;
    QDateTime t;
    int r;
    while ((r = fk.GetGeneralLogData(e, v, io, t)) == kOk)
        ++n;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(r, -4);
    ASSERT_TRUE(emu.control().refuse("fk", "ReadGeneralLogData", 1, -6));
    EXPECT_EQ(fk.ReadGeneralLogData(0), -6);
    EXPECT_EQ(fk.GetGeneralLogData(e, v, io, t), -7) << "a failed load leaves nothing to read";
}

TEST_F(FKAttendTest, EnrolmentsListReadAndDelete) {
    ASSERT_EQ(fk.EnableDevice(0), kOk);
    const auto t1 = finger(1), t2 = finger(2);
    std::array<qint32, FKAttend::kTemplateWords> none{};
    // Backups 0 and 3 carry fingerprint templates; 10 and 11 carry only a password (4321 and
    // 99887766) with an all-zero template, and enrol 7 gets privilege 1.
    ASSERT_EQ(fk.SetEnrollData(12, 0, 0, t1, 0), kOk);
    ASSERT_EQ(fk.SetEnrollData(12, 3, 0, t2, 0), kOk);
    ASSERT_EQ(fk.SetEnrollData(12, 10, 0, none, 4321), kOk);
    ASSERT_EQ(fk.SetEnrollData(7, 11, 1, none, 99887766), kOk);
    EXPECT_EQ(fk.CommitEnrollData(), kOk);
    EXPECT_EQ(fk.SetEnrollData(7, 12, 0, none, 1), -5) << "backup 12 is not a credential of this family";
    // A 100-word span is shorter than kTemplateWords and is refused with -5.
    EXPECT_EQ(fk.SetEnrollData(7, 0, 0, std::span<const qint32>(t1).first(100), 1), -5);
    // Quotes in the name are stored as given, as the inspect check below confirms.
    EXPECT_EQ(fk.SetUserName(12, "O'Neil \"Jo\""), kOk);

    ASSERT_EQ(fk.ReadAllUserID(), kOk);
    QList<std::array<int, 4>> listed;
    int e, b, p, en;
    while (fk.GetAllUserID(e, b, p, en) == kOk)
        listed.append({e, b, p, en});
    // The list comes back ordered by enrol then backup number, so enrol 7 leads although it was
    // stored last; the fourth field is 1 for each entry.
    const QList<std::array<int, 4>> expected{{7, 11, 1, 1}, {12, 0, 0, 1}, {12, 3, 0, 1}, {12, 10, 0, 1}};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(fk.GetAllUserID(e, b, p, en), -7);

    std::array<qint32, FKAttend::kTemplateWords> buffer{};
    int privilege = -1, password = -1;
    ASSERT_EQ(fk.GetEnrollData(12, 3, privilege, buffer, password), kOk);
    EXPECT_EQ(buffer, t2);
    ASSERT_EQ(fk.GetEnrollData(7, 11, privilege, buffer, password), kOk);
    EXPECT_EQ(password, 99887766);
    EXPECT_EQ(privilege, 1);
    ASSERT_EQ(fk.GetEnrollData(12, 10, privilege, buffer, password), kOk);
    EXPECT_EQ(password, 4321);
    // Enrol 99 was never stored, so -8.
    EXPECT_EQ(fk.GetEnrollData(99, 0, privilege, buffer, password), -8);

    EXPECT_EQ(fk.SetPrivilege(7, 11, 0), kOk);
    EXPECT_EQ(fk.DeleteEnrollData(12, 3), kOk);
    // Deleting the same credential again finds nothing and returns -8.
    EXPECT_EQ(fk.DeleteEnrollData(12, 3), -8);
    const QCborMap state = emu.control().inspect("fk");
    // Four credentials stored minus the one deleted leaves 3; SetPrivilege changed no count.
    EXPECT_EQ(state.value(QStringLiteral("credentials")).toInteger(), 3);
    EXPECT_EQ(state.value(QStringLiteral("names")).toMap().value(QStringLiteral("12")).toString(),
              "O'Neil \"Jo\"");
    // An empty name removes the entry instead of storing an empty string, leaving the names map
    // empty.
    EXPECT_EQ(fk.SetUserName(12, ""), kOk);
    EXPECT_TRUE(emu.control().inspect("fk").value(QStringLiteral("names")).toMap().isEmpty());
    EXPECT_EQ(fk.ClearAllData(), kOk);
    ASSERT_EQ(fk.ReadAllUserID(), kOk);
    EXPECT_EQ(fk.GetAllUserID(e, b, p, en), -7) << "an empty terminal ends the list at once";
    EXPECT_EQ(fk.EnableDevice(1), kOk);
}

TEST_F(FKAttendTest, FifthTemplateReadFailsAsRefused) {
    // Eight users, each with one template made from its own enrol number, so each read can be
    // checked against finger(e).
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(fk.SetEnrollData(i, 0, 0, finger(i), 0), kOk);
    // Refusing the fifth GetEnrollData with -4 lets exactly four templates through, and the loop
    // ends on the refusal, not on the end of the list.
    ASSERT_TRUE(emu.control().refuse("fk", "GetEnrollData", 5, -4));
    ASSERT_EQ(fk.ReadAllUserID(), kOk);
    int e, b, p, en, reads = 0, result = kOk;
    std::array<qint32, FKAttend::kTemplateWords> buffer{};
    while (fk.GetAllUserID(e, b, p, en) == kOk) {
        int pw = 0;
        result = fk.GetEnrollData(e, b, p, buffer, pw);
        if (result != kOk)
            break;
        EXPECT_EQ(buffer, finger(e));
        ++reads;
    }
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(result, -4);
}

TEST_F(FKAttendTest, BellsAndPassTimesKeepTheirBytes) {
    BellSchedule s;
    // Only bell slot 2 is on, at 13:45; toWords packs the schedule into the 18 words compared
    // after the round trip.
    s.BellOn[2] = 1;
    s.BellHour[2] = 13;
    s.BellMinute[2] = 45;
    auto words = s.toWords();
    // The count 3 travels beside the words and must come back unchanged.
    ASSERT_EQ(fk.SetBellTime(3, words), kOk);
    std::array<qint32, 18> read{};
    int count = 0;
    ASSERT_EQ(fk.GetBellTime(count, read), kOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read, words);

    std::array<qint32, FKAttend::kPassTimeWords> zone{};
    // A word with four distinct bytes and an all-ones word show that no byte is reordered or
    // sign-trimmed on the way.
    zone[0] = 0x01020304;
    zone[6] = -1;
    ASSERT_EQ(fk.SetPassTime(50, zone, 28), kOk);
    std::array<qint32, FKAttend::kPassTimeWords> back{};
    ASSERT_EQ(fk.GetPassTime(50, back, 28), kOk);
    EXPECT_EQ(back, zone);
    // Zone 50 is accepted, but 51 is refused with -5.
    EXPECT_EQ(fk.SetPassTime(51, zone, 28), -5);
    EXPECT_EQ(fk.GetPassTime(1, std::span<qint32>(back).first(10), 28), -5)
        << "buffer shorter than its bound";

    std::array<qint32, FKAttend::kPassTimeWords> user{};
    user[0] = 0x00030201; // zones 1, 2, 3
    ASSERT_EQ(fk.SetUserPassTime(55, 4, user, 28), kOk);
    int group = 0;
    ASSERT_EQ(fk.GetUserPassTime(55, group, back, 28), kOk);
    EXPECT_EQ(group, 4);
    // Only the low three bytes are compared, the ones holding the zone numbers.
    EXPECT_EQ(back[0] & 0xFFFFFF, 0x030201);
    // User 56 has no pass-time record, so -8.
    EXPECT_EQ(fk.GetUserPassTime(56, group, back, 28), -8);
    ASSERT_EQ(fk.SetGroupPassTime(2, user, 28), kOk);
    ASSERT_EQ(fk.GetGroupPassTime(2, back, 28), kOk);
    EXPECT_EQ(back[0], user[0]);
    // Group 6 is refused with -5 and leaves no entry, which is why the groups map below holds only
    // key "2".
    EXPECT_EQ(fk.SetGroupPassTime(6, user, 28), -5);

    const QCborMap state = emu.control().inspect("fk");
    EXPECT_EQ(state.value(QStringLiteral("bellCount")).toInteger(), 3);
    EXPECT_EQ(state.value(QStringLiteral("bells")).toArray().size(), 18);
    EXPECT_EQ(state.value(QStringLiteral("passTimes")).toMap().value(QStringLiteral("50")).toArray().at(6),
              -1);
    const QCborMap held =
        state.value(QStringLiteral("userPassTimes")).toMap().value(QStringLiteral("55")).toMap();
    EXPECT_EQ(held.value(QStringLiteral("group")).toInteger(), 4);
    EXPECT_EQ(held.value(QStringLiteral("words")).toArray().at(0), 0x00030201);
    const QCborMap groups = state.value(QStringLiteral("groupPassTimes")).toMap();
    EXPECT_EQ(groups.keys(), (QList<QCborValue>{QStringLiteral("2")}));
    EXPECT_EQ(groups.value(QStringLiteral("2")).toArray().size(), FKAttend::kPassTimeWords);
}

TEST_F(FKAttendTest, StateSurvivesARestart) {
    ASSERT_EQ(fk.SetEnrollData(31, 1, 0, finger(31), 0), kOk);
    // A non-ASCII name checks that text survives storage as well as the restart.
    ASSERT_EQ(fk.SetUserName(31, "Ayşe"), kOk);
    ASSERT_TRUE(emu.control().addPunches("fk", 5, QDateTime(QDate(2024, 5, 1), QTime(7, 0))));
    // Weekday 4 matches 2 January 2030, a Wednesday, when Sunday counts as 1.
    ASSERT_EQ(fk.SetDeviceTime(2030, 1, 2, 3, 4, 5, 4), kOk);
    // The client drops its link before the restart and reconnects after it with the same arguments
    // as SetUp.
    fk.Disconnect();
    ASSERT_TRUE(emu.restart()) << emu.errorText().toStdString();

    ASSERT_EQ(fk.ConnectNet(1, emu.address(), emu.port("fk"), 5000, 0, 0), kOk);
    std::array<qint32, FKAttend::kTemplateWords> buffer{};
    int p, pw;
    ASSERT_EQ(fk.GetEnrollData(31, 1, p, buffer, pw), kOk);
    EXPECT_EQ(buffer, finger(31));
    EXPECT_EQ(emu.control()
                  .inspect("fk")
                  .value(QStringLiteral("names"))
                  .toMap()
                  .value(QStringLiteral("31"))
                  .toString(),
              "Ayşe");
    QDateTime t;
    ASSERT_EQ(fk.GetDeviceTime(t), kOk);
    // Only the date is compared, since the clock kept running through the restart.
    EXPECT_EQ(t.date(), QDate(2030, 1, 2));
    ASSERT_EQ(fk.ReadGeneralLogData(0), kOk);
    int e, v, io, n = 0;
    while (fk.GetGeneralLogData(e, v, io, t) == kOk)
        ++n;
    EXPECT_EQ(n, 5);
}

TEST_F(FKAttendTest, DisconnectEndsWorkAndIsHarmlessTwice) {
    EXPECT_EQ(fk.Disconnect(), kOk);
    // A second Disconnect on a closed link still returns 1.
    EXPECT_EQ(fk.Disconnect(), kOk);
    EXPECT_EQ(fk.EnableDevice(0), -2);
    int code = 0;
    fk.GetLastError(code);
    // The -2 of the failed call is also what GetLastError reports.
    EXPECT_EQ(code, -2);
    QDateTime t;
    EXPECT_EQ(fk.GetDeviceTime(t), -2);
    EXPECT_EQ(fk.ReadAllUserID(), -2);
}
