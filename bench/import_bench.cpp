// Imports a workbook of 10,000 employees (or the count given) into an empty employee master and prints
// rows per second and peak memory. SQLite always; PostgreSQL when PORTAVO_TEST_PGHOST/PGPORT/PGUSER/
// PGPASSWORD name a server (bench/import_bench.sh starts one).
//   build/bench/import_bench [rows]
#include "BenchSupport.h"
#include "Database.h"
#include "EmployeeImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using Bench::out;

// Times one import of the workbook on one engine and returns 0 when it stored exactly `rows`
// employees, 1 otherwise.
int runEngine(bool postgres, const QString& workbook, int rows) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    try {
        QElapsedTimer timer;
        timer.start();
        // The timer covers the import alone, not the site's setup or the count that follows.
        const EmployeeImport::Outcome outcome = EmployeeImport::run(workbook, QDate::currentDate());
        const double seconds = timer.nsecsElapsed() / 1e9;
        const int stored = Database::scalar(QStringLiteral("SELECT COUNT(*) FROM EmpMast")).toInt();
        // The rate is imported rows over elapsed seconds: 10,000 rows in 2.5 s print 4000 rows/s.
        out() << site.engine() << ": " << outcome.imported << " employees imported in "
              << QString::number(seconds, 'f', 2) << " s, " << qRound(outcome.imported / seconds)
              << " rows/s, peak memory " << Bench::peakMiB() << " MB" << Qt::endl;
        // The line is printed before this check, so a failed run still shows its figures.
        if (outcome.kind != EmployeeImport::Outcome::Kind::Done || stored != rows) {
            out() << "  unexpected: " << stored << " rows stored; " << outcome.reason << Qt::endl;
            return 1;
        }
    } catch (const AppError& e) {
        out() << "database: " << e.description << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A first argument that is not a number gives 0 rows.
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString workbook = QDir(dir.path()).filePath(QStringLiteral("employees.xls"));
    QProcess generator;
    // The generator's output and errors go straight to this program's console.
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PORTAVO_WORKBOOK_SCRIPT), workbook,
                                                         QStringLiteral("--rows"), QString::number(rows)});
    // The run fails if the script has not ended within 120 s or exits with a nonzero code.
    if (!generator.waitForFinished(120000) || generator.exitCode() != 0) {
        out() << "cannot write the workbook with " << PORTAVO_WORKBOOK_SCRIPT << Qt::endl;
        return 1;
    }
    out() << "workbook of " << rows << " employees: " << QFileInfo(workbook).size() / 1024 << " KB"
          << Qt::endl;
    // `dir` lives until main returns, so both engines read the same workbook file.
    return Bench::onEngines("bench/import_bench.sh",
                            [&](bool postgres) { return runEngine(postgres, workbook, rows); });
}
