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
    QSqlQuery q =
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

void AddFixture() {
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

TEST_P(AttendanceTableTest, OneRowPerCardAndDayWhateverTheChunkSize) {
    AddFixture();
    // A row left from before never survives a rebuild.
    Database::exec("INSERT INTO EmpAttendanceTran (ecode, edate, TotalPunch) VALUES (?, ?, ?)",
                   {QString("99999999"), QDate(2020, 1, 1), 7});
    for (int chunk : {1, 2, 3, 2000}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(AttendanceTable::rebuild({}, chunk), 7);
        ExpectRows(TableRows(), kFixtureRows);
    }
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

TEST(AttendanceDayRow, SpanAndMonthFromTheTimes) {
    const auto row = AttendanceTable::dayRow("1", QDate(2024, 3, 1), "8:05:09", "17:00:00", 2);
    EXPECT_EQ(row.wrkHrs, "08:54:51");
    EXPECT_EQ(row.month, AttendanceMonthName(QDate(2024, 3, 1)));
    // A time that is no time of day gives no span rather than a wrong one.
    EXPECT_EQ(AttendanceTable::dayRow("1", QDate(2024, 3, 1), "xx", "17:00:00", 2).wrkHrs, "00:00:00");
}

// A chunk's punch times are read after its groups: punches stored between the two reads, on a day already
// counted or on a new one, shift no other day's times, and each row's count matches its times.
TEST(AttendanceDayRows, PunchesStoredBetweenTheReadsShiftNoOtherDay) {
    const QDate day(2024, 1, 15);
    const QList<QVariantList> groups = {{"A1", day, 2}, {"00000003", day, 1}, {QVariant(), day, 1}};
    const QList<QVariantList> times = {{"a1", day, "08:00:00"},       {"A1", day, "17:00:00"},
                                       {"A1", day, "18:00:00"},       // the last one new
                                       {"00000002", day, "09:00:00"}, // a new day
                                       {"00000003", day, "10:00:00"}, {QVariant(), day, "11:00:00"}};
    const QList<AttendanceTable::DayRow> rows = AttendanceTable::dayRows(groups, times);
    QStringList actual;
    for (const AttendanceTable::DayRow& row : rows)
        actual << QString("%1-%2 %3").arg(row.arrTime, row.depTime).arg(row.totalPunch);
    EXPECT_EQ(actual.join(", ").toStdString(),
              "08:00:00-18:00:00 3, 10:00:00-10:00:00 1, 11:00:00-11:00:00 1");
}

PORTAVO_ON_BOTH_ENGINES(AttendanceTableTest);

} // namespace
