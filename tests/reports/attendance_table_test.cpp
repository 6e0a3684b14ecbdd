#include "AttendanceTable.h"
#include "ReportFixtures.h"
#include "ReportSelection.h"

#include <QSqlQuery>

namespace {

class AttendanceTableTest : public EngineTest {};

struct Expected {
    QString card;
    QDate day;
    QString arr, dep;
    int punches, hrs, min, sec;
    QString wrk;
};

QList<Expected> TableRows() {
    QList<Expected> rows;
    Database::Query q =
        Database::exec("SELECT ecode, edate, ArrTime, DepTime, TotalPunch, Hrs, Min, Sec, WrkHrs, Month "
                       "FROM EmpAttendanceTran ORDER BY ecode, edate");
    while (q.next()) {
        rows << Expected{q.value(0).toString(), q.value(1).toDate(), q.value(2).toString(),
                         q.value(3).toString(), q.value(4).toInt(),  q.value(5).toInt(),
                         q.value(6).toInt(),    q.value(7).toInt(),  q.value(8).toString()};
        EXPECT_EQ(q.value(9).toString(),
                  q.value(1).toDate().isValid() ? AttendanceMonthName(q.value(1).toDate()) : QString());
    }
    return rows;
}

void AddFixture(bool unpaddedTimes = true) {
    const QDate jan15(2024, 1, 15), jan16(2024, 1, 16), dec31(2023, 12, 31);
    // Four punches, not in time order: the span runs from the first to the last, breaks included.
    for (const char* t : {"12:00:00", "08:00:00", "17:30:00", "13:00:00"})
        AddPunch("00000001", jan15, t);
    AddPunch("00000001", jan16, "09:15:00");          // one punch: a miss punch, no span
    for (const char* t : {"08:05", "16:50", "12:00"}) // the FP_CLOCK family's "HH:mm"
        AddPunch("00000002", dec31, t);
    AddPunch("00000003", jan15, QVariant()); // a row without a time does not count as a punch
    AddPunch("00000003", jan15, "10:00:00");
    AddPunch("00000004", jan15, "07:59:59");
    AddPunch("00000004", jan15, "23:00:01");
    AddPunch("00000004", QVariant(), "11:00:00"); // no day: a group of its own
    // Times without padding are compared as times: as texts "9:05:00" would sort after "17:00:00".
    if (unpaddedTimes)
        for (const char* t : {"10:00:00", "9:05:00", "17:00:00", "8:5"})
            AddPunch("00000005", jan16, t);
}

const QList<Expected> kFixtureRows = {
    {"00000001", QDate(2024, 1, 15), "08:00:00", "17:30:00", 4, 9, 30, 0, "09:30:00"},
    {"00000001", QDate(2024, 1, 16), "09:15:00", "09:15:00", 1, 0, 0, 0, "00:00:00"},
    {"00000002", QDate(2023, 12, 31), "08:05", "16:50", 3, 8, 45, 0, "08:45:00"},
    {"00000003", QDate(2024, 1, 15), "10:00:00", "10:00:00", 1, 0, 0, 0, "00:00:00"},
    {"00000004", QDate(), "11:00:00", "11:00:00", 1, 0, 0, 0, "00:00:00"},
    {"00000004", QDate(2024, 1, 15), "07:59:59", "23:00:01", 2, 15, 0, 2, "15:00:02"},
    {"00000005", QDate(2024, 1, 16), "8:5", "17:00:00", 4, 8, 55, 0, "08:55:00"},
};

void ExpectRows(const QList<Expected>& actual, const QList<Expected>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    // NULL days sort first on one engine and last on the other: compare by card and day.
    for (const Expected& e : expected) {
        auto it = std::find_if(actual.begin(), actual.end(),
                               [&](const Expected& a) { return a.card == e.card && a.day == e.day; });
        ASSERT_NE(it, actual.end()) << e.card.toStdString() << " " << e.day.toString().toStdString();
        EXPECT_EQ(it->arr, e.arr) << e.card.toStdString();
        EXPECT_EQ(it->dep, e.dep) << e.card.toStdString();
        EXPECT_EQ(it->punches, e.punches) << e.card.toStdString();
        EXPECT_EQ(QList<int>({it->hrs, it->min, it->sec}), QList<int>({e.hrs, e.min, e.sec}))
            << e.card.toStdString();
        EXPECT_EQ(it->wrk, e.wrk) << e.card.toStdString();
    }
}

// The rows' cards and days in the order they were stored.
std::string StoredOrder() {
    QStringList order;
    Database::Query q = Database::exec("SELECT ecode, edate FROM EmpAttendanceTran ORDER BY RowId");
    while (q.next())
        order << q.value(0).toString() + ' ' + q.value(1).toDate().toString(Qt::ISODate);
    return order.join(", ").toStdString();
}

TEST_P(AttendanceTableTest, OneRowPerCardAndDayByDayAndCard) {
    AddFixture();
    // A row left from before never survives a rebuild, nor do the rows of the rebuild before.
    Database::exec("INSERT INTO EmpAttendanceTran (ecode, edate, TotalPunch) VALUES (?, ?, ?)",
                   {QString("99999999"), QDate(2020, 1, 1), 7});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(AttendanceTable::rebuild(), 7);
        ExpectRows(TableRows(), kFixtureRows);
    }
    // Stored day by day and card by card, the rows without a day last.
    EXPECT_EQ(StoredOrder(), "00000002 2023-12-31, 00000001 2024-01-15, 00000003 2024-01-15, "
                             "00000004 2024-01-15, 00000001 2024-01-16, 00000005 2024-01-16, "
                             "00000004 ");
}

// Where every time is written as the terminals write them, the rows come by a shorter road: the same
// rows, in the same order.
TEST_P(AttendanceTableTest, UsualTimesOnlyGiveTheSameRowsInTheSameOrder) {
    AddFixture(false);
    QList<Expected> expected = kFixtureRows;
    expected.removeLast(); // card 5's unpadded times
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(AttendanceTable::rebuild(), 6);
        ExpectRows(TableRows(), expected);
    }
    EXPECT_EQ(StoredOrder(), "00000002 2023-12-31, 00000001 2024-01-15, 00000003 2024-01-15, "
                             "00000004 2024-01-15, 00000001 2024-01-16, 00000004 ");
}

TEST_P(AttendanceTableTest, ProgressCountsGroupsAgainstGroupsPlusOne) {
    QList<std::pair<int, int>> calls;
    auto record = [&](int done, int total) { calls << std::make_pair(done, total); };
    EXPECT_EQ(AttendanceTable::rebuild(record), 0);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(TableRows().isEmpty());

    AddPunch("00000001", QDate(2024, 1, 15), "08:00:00");
    AttendanceTable::rebuild(record);
    EXPECT_EQ(calls, (QList<std::pair<int, int>>{{1, 2}})); // 50% at most: the bar never shows 100
}

// One card's punches of a day, and the row they make: first and last punch, punches, span. Times are
// compared as times of day; a text that is no time counts as a punch but stands first or last only on a day
// without a time; of two texts of one time the smaller stands first and the larger last.
TEST_P(AttendanceTableTest, FirstAndLastPunchOfTimesWrittenAnyWay) {
    struct Case {
        const char* what;
        QVariantList times;
        const char* row; // first | last | punches | hours,minutes,seconds | span text
    };
    const QList<Case> cases = {
        {"a one-digit hour between padded times",
         {"08:00:00", "1:00:00", "20:00:00"},
         "1:00:00|20:00:00|3|19,0,0|19:00:00"},
        {"one-digit minutes and seconds",
         {"08:30:00", "08:5:00", "17:00:0"},
         "08:5:00|17:00:0|3|8,55,0|08:55:00"},
        {"blanks around times", {"\t07:00", "08:00:00 ", "17:00:00"}, "\t07:00|17:00:00|3|10,0,0|10:00:00"},
        {"texts that are no time beside times",
         {"xx", "", "08:00:00", "24:00:00", "25:00", "12:60", "8:05:", "17:00:00"},
         "08:00:00|17:00:00|8|9,0,0|09:00:00"},
        {"an hour past 23 written as usual", {"08:00:00", "25:00:00"}, "08:00:00|08:00:00|2|0,0,0|00:00:00"},
        {"only texts that are no time", {"xx", "ab", "24:00:00"}, "24:00:00|xx|3|0,0,0|00:00:00"},
        {"one time written three ways", {"08:00:00", "8:0", "08:00"}, "08:00|8:0|3|0,0,0|00:00:00"},
        {"HH:mm beside HH:mm:ss",
         {"08:05", "08:04:59", "17:00", "17:00:01"},
         "08:04:59|17:00:01|4|8,55,2|08:55:02"},
        {"midnight to the last second", {"23:59:59", "00:00:00"}, "00:00:00|23:59:59|2|23,59,59|23:59:59"},
        {"no time at all", {QVariant()}, "(null)|(null)|0|0,0,0|00:00:00"},
    };
    const QDate first(2024, 3, 1);
    for (int i = 0; i < cases.size(); ++i)
        for (const QVariant& time : cases[i].times)
            AddPunch("00000001", first.addDays(i), time);
    EXPECT_EQ(AttendanceTable::rebuild(), cases.size());
    const auto text = [](const QVariant& v) { return v.isNull() ? QString("(null)") : v.toString(); };
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        Database::Query q = Database::exec("SELECT ArrTime, DepTime, TotalPunch, Hrs, Min, Sec, WrkHrs FROM "
                                           "EmpAttendanceTran WHERE edate = ?",
                                           {first.addDays(i)});
        ASSERT_TRUE(q.next());
        const QString row =
            QStringList{text(q.value(0)), text(q.value(1)), text(q.value(2)),
                        QStringList{text(q.value(3)), text(q.value(4)), text(q.value(5))}.join(','),
                        text(q.value(6))}
                .join('|');
        EXPECT_EQ(row.toStdString(), cases[i].row);
    }
}

// Each day is a row of its own, with the month of its date, across the ends of months and years and on a
// leap day; a card written in other letter case is the same card.
TEST_P(AttendanceTableTest, DaysAtMonthAndYearEndsAndCardsInEitherCase) {
    const QList<QDate> days = {QDate(2023, 12, 31), QDate(2024, 1, 1),  QDate(2024, 1, 31),
                               QDate(2024, 2, 1),   QDate(2024, 2, 29), QDate(2024, 3, 1)};
    for (const QDate& day : days) {
        AddPunch("00000001", day, "23:59:59");
        AddPunch("00000001", day, "00:00:01");
    }
    AddPunch("A1", QDate(2024, 2, 29), "08:00:00");
    AddPunch("a1", QDate(2024, 2, 29), "17:00:00");
    EXPECT_EQ(AttendanceTable::rebuild(), days.size() + 1);
    QList<Expected> expected;
    for (const QDate& day : days)
        expected << Expected{"00000001", day, "00:00:01", "23:59:59", 2, 23, 59, 58, "23:59:58"};
    const QList<Expected> rows = TableRows(); // checks each row's month name
    ASSERT_EQ(rows.size(), days.size() + 1);
    EXPECT_EQ(rows.last().card.toUpper(), "A1");
    EXPECT_EQ(rows.last().punches, 2);
    EXPECT_EQ(rows.last().wrk, "09:00:00");
    ExpectRows(rows.first(days.size()), expected);
}

// Days that SQLite holds as other texts than "yyyy-MM-dd": a date followed by more counts as that date, a
// text that is no date as no day.
TEST_P(AttendanceTableTest, DaysStoredAsOtherTexts) {
    if (GetParam() != TestEngine::SQLite)
        GTEST_SKIP() << "PostgreSQL stores only dates";
    for (const char* day : {"2024-05-05T10:00:00", "2024-02-30", "15/01/2024"}) {
        AddPunch("00000001", QString(day), "08:00:00");
        AddPunch("00000001", QString(day), "09:30:00");
    }
    EXPECT_EQ(AttendanceTable::rebuild(), 3);
    QStringList rows;
    Database::Query q = Database::exec("SELECT edate, Month, WrkHrs FROM EmpAttendanceTran ORDER BY RowId");
    while (q.next())
        rows << QStringList{q.value(0).isNull() ? "(null)" : q.value(0).toDate().toString(Qt::ISODate),
                            q.value(1).isNull() ? "(null)" : q.value(1).toString(), q.value(2).toString()}
                    .join(' ');
    // Stored days sort as texts: "15/01/2024" before "2024-...".
    EXPECT_EQ(rows.join(", ").toStdString(),
              QString("(null) (null) 01:30:00, (null) (null) 01:30:00, 2024-05-05 %1 01:30:00")
                  .arg(AttendanceMonthName(QDate(2024, 5, 5)))
                  .toStdString());
}

PORTAVO_ON_BOTH_ENGINES(AttendanceTableTest);

} // namespace
