// Imports a workbook of 10,000 employees (or the count given) into an empty employee master and prints
// rows per second and peak memory. SQLite always; PostgreSQL when PORTAVO_TEST_PGHOST/PGPORT/PGUSER/
// PGPASSWORD name a server (bench/import_bench.sh starts one).
//   build/bench/import_bench [rows]
#include "Database.h"
#include "EmployeeImport.h"
#include "ProgramSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

namespace {

QTextStream out(stdout);

long peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() / 1024 : -1;
}

int runEngine(bool postgres, const QString& workbook, int rows) {
    QTemporaryDir dir;
    qputenv("PORTAVO_HOME", dir.path().toUtf8());
    ProgramSettings settings;
    QString pgDatabase;
    if (postgres) {
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_admin"));
        admin.setHostName(qEnvironmentVariable("PORTAVO_TEST_PGHOST"));
        admin.setPort(qEnvironmentVariable("PORTAVO_TEST_PGPORT").toInt());
        admin.setUserName(qEnvironmentVariable("PORTAVO_TEST_PGUSER"));
        admin.setPassword(qEnvironmentVariable("PORTAVO_TEST_PGPASSWORD"));
        admin.setDatabaseName(QStringLiteral("postgres"));
        pgDatabase = QStringLiteral("portavo_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + pgDatabase)) {
            out << "PostgreSQL: " << admin.lastError().text() << Qt::endl;
            return 1;
        }
        settings.engine = QStringLiteral("postgres");
        settings.host = admin.hostName();
        settings.port = admin.port();
        settings.user = admin.userName();
        settings.password = admin.password();
        settings.database = pgDatabase;
    }
    settings.save();
    int failures = 0;
    try {
        Database::open(settings);
        QElapsedTimer timer;
        timer.start();
        const EmployeeImport::Outcome outcome = EmployeeImport::run(workbook, QDate::currentDate());
        const double seconds = timer.nsecsElapsed() / 1e9;
        const int stored = Database::scalar(QStringLiteral("SELECT COUNT(*) FROM EmpMast")).toInt();
        out << (postgres ? "PostgreSQL" : "SQLite") << ": " << outcome.imported << " employees imported in "
            << QString::number(seconds, 'f', 2) << " s, " << qRound(outcome.imported / seconds)
            << " rows/s, peak memory " << peakMiB() << " MB" << Qt::endl;
        if (outcome.kind != EmployeeImport::Outcome::Kind::Done || stored != rows) {
            out << "  unexpected: " << stored << " rows stored; " << outcome.reason << Qt::endl;
            failures = 1;
        }
    } catch (const AppError& e) {
        out << "database: " << e.description << Qt::endl;
        failures = 1;
    }
    Database::close();
    if (!pgDatabase.isEmpty())
        QSqlQuery(QSqlDatabase::database(QStringLiteral("bench_admin")))
            .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString workbook = QDir(dir.path()).filePath(QStringLiteral("employees.xls"));
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PORTAVO_WORKBOOK_SCRIPT), workbook,
                                                         QStringLiteral("--rows"), QString::number(rows)});
    if (!generator.waitForFinished(120000) || generator.exitCode() != 0) {
        out << "cannot write the workbook with " << PORTAVO_WORKBOOK_SCRIPT << Qt::endl;
        return 1;
    }
    out << "workbook of " << rows << " employees: " << QFileInfo(workbook).size() / 1024 << " KB" << Qt::endl;
    int failures = runEngine(false, workbook, rows);
    if (!qEnvironmentVariableIsEmpty("PORTAVO_TEST_PGHOST"))
        failures += runEngine(true, workbook, rows);
    else
        out << "PostgreSQL: not measured (PORTAVO_TEST_PGHOST is not set; bench/import_bench.sh starts a "
               "server)"
            << Qt::endl;
    return failures == 0 ? 0 : 1;
}
