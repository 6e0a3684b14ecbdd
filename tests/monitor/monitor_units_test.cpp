/*
 * Unit tests of the monitor's pure helpers: row texts of live events, placement of events on pages
 * of 30,000 rows, twelve-hour clock digits, bell schedule rules with the bell count parse, and the
 * alert mail body and subject.
 */
#include "AlertMail.h"
#include "BellRules.h"
#include "ClockFace.h"
#include "LiveEventRows.h"

#include <gtest/gtest.h>

using namespace LiveEventRows;

TEST(LiveEventRows, TimeTextAndRowTexts) {
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 45));
    EXPECT_EQ(EventTimeText(t), "2024/03/05 09:07:45");
    // For an FKAttend row, verify code 1 reads "Fp" and in/out 0 reads "IN"; the ten fields keep
    // their argument order.
    EXPECT_EQ(FkRow(1, 1234, 1, 0, t, "10.0.0.5", 5005, 3, "ABC123", "10.0.0.1"),
              QStringList({"1", "1234", "Fp", "IN", "2024/03/05 09:07:45", "10.0.0.5", "5005", "3", "ABC123",
                           "10.0.0.1"}));
    struct Case {
        int verify, inOut;
        const char* verifyText;
        const char* inOutText;
    } cases[] = {{37, 0, "IN & Open Door", "IN"},
                 {64, 1, "Normal & Open Door as Threat", "OUT"},
                 {48, 2, "-- & Open Door as Threat", "--"},
                 {-3, -1, "--", "--"}};
    for (const Case& c : cases) {
        const QStringList row = FpRow(7, 42, c.verify, c.inOut, t, "ip", 1, 2, 99);
        EXPECT_EQ(row[2], c.verifyText) << c.verify;
        EXPECT_EQ(row[3], c.inOutText) << c.inOut;
        EXPECT_EQ(row[8], "99");
        EXPECT_EQ(row[9], "");
    }
}

TEST(LiveEventRows, PagesOfThirtyThousand) {
    struct Case {
        qint64 n;
        int current;
        bool listed;
        int page, row;
        bool newPage;
    } cases[] = {
        {1, 5, true, 1, 0, false},          {2, 1, true, 1, 1, false},
        {30000, 1, true, 1, 29999, false},  {30001, 1, true, 2, 0, true},
        {30002, 2, true, 2, 1, false},      {60001, 2, true, 3, 0, true},
        {210000, 7, true, 7, 29999, false}, {210001, 7, false, 7, 0, false},
        {250000, 7, false, 7, 0, false},
    };
    for (const Case& c : cases) {
        const Placement p = Place(c.n, c.current);
        EXPECT_EQ(p.listed, c.listed) << c.n;
        if (!c.listed)
            continue;
        EXPECT_EQ(p.page, c.page) << c.n;
        EXPECT_EQ(p.row, c.row) << c.n;
        EXPECT_EQ(p.newPage, c.newPage) << c.n;
    }
}

TEST(ClockFace, TwelveHourDigitsAndPictures) {
    struct Case {
        QTime t;
        std::array<int, 6> digits;
        const char* amPm;
    } cases[] = {{QTime(9, 5, 7), {0, 9, 0, 5, 0, 7}, "AM"},
                 {QTime(23, 5, 7), {1, 1, 0, 5, 0, 7}, "PM"},
                 {QTime(12, 0, 0), {1, 2, 0, 0, 0, 0}, "PM"},
                 {QTime(0, 30, 59), {1, 2, 3, 0, 5, 9}, "AM"}};
    for (const Case& c : cases) {
        const ClockReading r = ReadClock(c.t);
        EXPECT_EQ(r.digits, c.digits) << c.t.toString().toStdString();
        EXPECT_EQ(r.amPm, c.amPm);
    }
    // Digit 0 maps to picture 10, and other digits map to themselves.
    EXPECT_EQ(DigitPicture(0), 10);
    EXPECT_EQ(DigitPicture(7), 7);
}

TEST(BellRules, RulesAndCount) {
    BellSchedule read;
    // A schedule with odd rows on, hour equal to the row, and minute 30 everywhere.
    for (int i = 0; i < 24; ++i) {
        read.BellOn[i] = i % 2;
        read.BellHour[i] = quint8(i);
        read.BellMinute[i] = 30;
    }
    const QVector<BellRules::TickedRow> ticked{{7, "7", "00"}, {16, "16", "00"}};

    BellSchedule s = read;
    BellRules::Apply(BellRules::Rule::TakeTickedBells, s, ticked, true);
    EXPECT_EQ(s.BellOn[7], 1);
    EXPECT_EQ(s.BellOn[16], 1);
    EXPECT_EQ(s.BellHour[16], 16);
    EXPECT_EQ(s.BellMinute[7], 0);
    EXPECT_EQ(s.BellMinute[8], 30) << "unticked rows keep what was read";
    // The same rule with the flag false turns the ticked rows off.
    BellRules::Apply(BellRules::Rule::TakeTickedBells, s, ticked, false);
    EXPECT_EQ(s.BellOn[7], 0);

    s = read;
    // All bells go off, yet only the ticked row 0 takes the row's minute.
    BellRules::Apply(BellRules::Rule::SetAllBellsOff, s, {{0, "0", "00"}}, true);
    EXPECT_EQ(std::count(s.BellOn.begin(), s.BellOn.end(), 0), 24);
    EXPECT_EQ(s.BellMinute[0], 0);
    EXPECT_EQ(s.BellMinute[1], 30);

    s = BellSchedule{};
    BellRules::Apply(BellRules::Rule::SetAllBellsOn, s, {}, false);
    EXPECT_EQ(std::count(s.BellOn.begin(), s.BellOn.end(), 1), 24);
    BellRules::Apply(BellRules::Rule::ClearAllBells, s, {}, false);
    // Clearing returns the words of a default schedule.
    EXPECT_EQ(s.toWords(), BellSchedule{}.toWords());

    const std::pair<const char*, std::optional<qint32>> counts[] = {
        {"3", 3}, {"", 0}, {"abc", 0}, {" 2.5", 2}, {"3.5x", 4}, {"99999999999", std::nullopt}};
    for (const auto& [text, count] : counts)
        EXPECT_EQ(BellRules::BellCountOf(text), count) << text;
    // Row n shows hour n - 1.
    EXPECT_EQ(BellRules::RowTimeText(1), "0 : 00");
    EXPECT_EQ(BellRules::RowTimeText(14), "13 : 00");
}

TEST(AlertMail, BodyLinesAndEscaping) {
    const AlertMail::Employee e{"00001234", "Ann <O'Neil>", "555", "01/01/2025", "15/06/2025", "a@x.test"};
    const AlertMail::Signature s{"Acme ", "123 ", "Main St ", "acme.test "};
    const QString body = AlertMail::AlertMailBody(e, s);
    // The body ends with CRLF, so splitting gives a last empty line.
    const QStringList lines = body.split("\r\n");
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines[0], "User Access Alert<br><br>");
    EXPECT_EQ(lines[1], "Code - \t00001234<br>");
    // Angle brackets in the name are HTML-escaped, and the apostrophe is kept.
    EXPECT_EQ(lines[2], "Name - \tAnn &lt;O'Neil&gt;<br>");
    EXPECT_EQ(lines[4], "Valid From - \t01/01/2025 To 15/06/2025<br>");
    EXPECT_EQ(lines[5], QString(58, '-') + "<br>");
    EXPECT_TRUE(lines[7].endsWith("Expire on Dated 15/06/2025<br>"));
    EXPECT_EQ(lines[8], "So, Please Contact Immediatly for renewal of your access  validity!!!<br><br>");
    EXPECT_EQ(lines[9], "Thanks<br><br>");
    EXPECT_EQ(lines[10], "Acme <br>");
    EXPECT_EQ(lines[13], "acme.test <br>");
    EXPECT_EQ(lines[14], "");
    // The subject is the card code followed by "_Access Alert".
    EXPECT_EQ(AlertMail::Subject("00001234"), "00001234_Access Alert");
}
