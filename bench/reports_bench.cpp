// Rebuilds the attendance table from 1,000,000 stored punches (2,000 cards, 125 days, 4 punches a day) and
// renders an attendance report of 10,000 rows to PDF; prints rows per second and peak memory of each step.
// The rebuild is set beside its bound, one grouped INSERT ... SELECT of the same rows into a plain table:
// "rebuild/bound" prints the share of the bound's speed that the rebuild reaches (1 is the bound itself).
// SQLite always; PostgreSQL when PORTAVO_TEST_PGHOST/PGPORT/PGUSER/PGPASSWORD name a server
// (bench/reports_bench.sh starts one).
//   build/bench/reports_bench

#include "AttendanceTable.h"
#include "BenchSupport.h"
#include "Database.h"
#include "ReportLayout.h"
#include "ReportRenderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr int kCards = 2000;
constexpr int kDays = 125;
constexpr int kPunchesPerDay = 4;
const QDate kFirstDay(2024, 1, 1);

using Bench::out;
using Bench::peakMiB;
using Bench::resetPeak;

// The punches, written 500 rows a statement; not measured.
void fillPunches() {
    constexpr int kRowsPerStatement = 500;
    const QString one = QStringLiteral("(?,?,?,?)");
    QSqlQuery q(Database::connection());
    q.prepare(QStringLiteral("INSERT INTO RealSvr (enrollno, EDate, ETime, machineid) VALUES ") +
              QStringList(kRowsPerStatement, one).join(','));
    const char* times[kPunchesPerDay] = {"08:01:10", "12:00:00", "13:02:00", "17:35:45"};
    Database::Transaction tx;
    int bind = 0;
    for (int card = 1; card <= kCards; ++card)
        for (int day = 0; day < kDays; ++day)
            for (const char* t : times) {
                q.bindValue(bind++, QStringLiteral("%1").arg(card, 8, 10, QLatin1Char('0')));
                q.bindValue(bind++, kFirstDay.addDays(day));
                q.bindValue(bind++, QString::fromLatin1(t));
                q.bindValue(bind++, QStringLiteral("1"));
                if (bind == kRowsPerStatement * 4) {
                    if (!q.exec())
                        throw Database::errorOf(q.lastError());
                    bind = 0;
                }
            }
    tx.commit();
    // Statistics as a site's database has them after its routine maintenance.
    Database::exec(QStringLiteral("ANALYZE RealSvr"));
}

// The bound: the rows grouped and written by the engine alone, the times taken as they are, in one
// statement.
void boundInsert() {
    Database::exec(QStringLiteral(
        "INSERT INTO AttendanceBound (ecode, edate, ArrTime, DepTime, TotalPunch, Hrs, Min, Sec, WrkHrs, "
        "Month) "
        "SELECT enrollno, EDate, MIN(ETime), MAX(ETime), COUNT(ETime), 0, 0, 0, '00:00:00', 'Jan' "
        "FROM RealSvr GROUP BY EDate, enrollno"));
}

int runEngine(bool postgres) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    const char* engine = site.engine();
    int failures = 0;
    try {
        fillPunches();

        const int punches = Database::scalar(QStringLiteral("SELECT COUNT(*) FROM RealSvr")).toInt();

        Database::exec(
            QStringLiteral("CREATE TABLE AttendanceBound AS SELECT ecode, edate, ArrTime, DepTime, "
                           "TotalPunch, Hrs, Min, Sec, WrkHrs, Month FROM EmpAttendanceTran WHERE 1 = 0"));
        // The best of three runs of each, taken in turn: the machine's other work only ever adds to a run.
        resetPeak();
        int rows = 0;
        double seconds = 0, bound = 0;
        QElapsedTimer timer;
        for (int run = 0; run < 3; ++run) {
            timer.start();
            rows = AttendanceTable::rebuild();
            const double rebuilt = timer.nsecsElapsed() / 1e9;
            Database::exec(QStringLiteral("DELETE FROM AttendanceBound"));
            timer.start();
            boundInsert();
            const double bounded = timer.nsecsElapsed() / 1e9;
            seconds = run == 0 ? rebuilt : qMin(seconds, rebuilt);
            bound = run == 0 ? bounded : qMin(bound, bounded);
        }
        out() << engine << ": attendance rebuild of " << punches << " punches into " << rows << " rows in "
              << QString::number(seconds, 'f', 2) << " s: " << qRound(punches / seconds) << " punches/s, "
              << qRound(rows / seconds) << " rows/s, peak memory " << peakMiB() << " MB" << Qt::endl;
        out() << engine << ": rebuild/bound " << QString::number(seconds, 'f', 2) << " s / "
              << QString::number(bound, 'f', 2) << " s (" << qRound(punches / bound)
              << " punches/s): " << QString::number(bound / seconds, 'f', 2) << Qt::endl;

        ReportLayouts::deliverMissing();
        ReportJob job({QStringLiteral("Performance.rpt"),
                       {ReportSelection::dateRange(QStringLiteral("EmpAttendanceTran.edate"), kFirstDay,
                                                   kFirstDay.addDays(4))},
                       {{QStringLiteral("AttendanceDate"), QStringLiteral("01/01/2024 To 05/01/2024")}}});
        resetPeak();
        timer.start();
        job.open();
        const int pages = job.exportPdf(site.filePath(QStringLiteral("report.pdf")));
        seconds = timer.nsecsElapsed() / 1e9;
        out() << engine << ": report of " << job.rowCount() << " rows, " << pages << " pages to PDF ("
              << QFile(site.filePath(QStringLiteral("report.pdf"))).size() / 1024 << " KB) in "
              << QString::number(seconds, 'f', 2) << " s: " << qRound(job.rowCount() / seconds)
              << " rows/s, peak memory " << peakMiB() << " MB" << Qt::endl;
    } catch (const AppError& e) {
        out() << engine << ": " << e.description << Qt::endl;
        ++failures;
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QGuiApplication app(argc, argv);
    return Bench::onEngines("bench/reports_bench.sh", [](bool postgres) { return runEngine(postgres); });
}
