// Downloads a log of 100,000 punches from an emulated terminal of each family into an empty database
// (duplicate test, EmpAttendance and RealSvr rows, day-file lines), then the same log again (all
// duplicates), and prints punches per second and peak memory. SQLite always; PostgreSQL when
// PORTAVO_TEST_PGHOST/PGPORT/PGUSER/PGPASSWORD name a server (bench/collect_bench.sh starts one).
//   build/bench/collect_bench [path to portavo-emulator]

#include "Database.h"
#include "DeviceLogReaders.h"
#include "EmulatorControl.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "LogCollection.h"
#include "ProgramSettings.h"
#include "SBXPC.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>
#include <memory>

namespace {
constexpr int kPunches = 100000;

QTextStream out(stdout);

long peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() / 1024 : -1;
}

struct Terminal {
    QString name;
    CollectFamily family;
    QString model;
    quint16 port = 0;
};

// One family's control, connected, and its log reader.
struct Link {
    std::unique_ptr<FKAttend> fk;
    std::unique_ptr<SBXPC> sbxpc;
    std::unique_ptr<FP_CLOCK> fpClock;
    std::unique_ptr<LogReader> reader;
    bool connected = false;

    explicit Link(const Terminal& t) {
        const QString host = QStringLiteral("127.0.0.1");
        switch (t.family) {
        case CollectFamily::FKAttend:
            fk = std::make_unique<FKAttend>();
            connected = fk->ConnectNet(1, host, t.port, 5000, 0, 0) == 1;
            reader = std::make_unique<FkAttendLogReader>(*fk);
            break;
        case CollectFamily::SBXPC:
            sbxpc = std::make_unique<SBXPC>();
            connected = sbxpc->ConnectTcpip(1, host, t.port, 0);
            reader = std::make_unique<SbxpcLogReader>(*sbxpc, 1);
            break;
        case CollectFamily::FpClock:
            fpClock = std::make_unique<FP_CLOCK>();
            fpClock->SetIPAddress(host, t.port, 0);
            connected = fpClock->OpenCommPort(1);
            reader = std::make_unique<FpClockLogReader>(*fpClock, 1);
            break;
        }
    }
};

bool openDatabase(bool postgres, const QString& folder, QString& pgDatabase) {
    qputenv("PORTAVO_HOME", folder.toUtf8());
    ProgramSettings settings;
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
            return false;
        }
        settings.engine = QStringLiteral("postgres");
        settings.host = admin.hostName();
        settings.port = admin.port();
        settings.user = admin.userName();
        settings.password = admin.password();
        settings.database = pgDatabase;
    }
    settings.save();
    try {
        Database::open(settings);
    } catch (const AppError& e) {
        out << "database: " << e.description << Qt::endl;
        return false;
    }
    return true;
}

void dropDatabase(const QString& pgDatabase) {
    Database::close();
    if (pgDatabase.isEmpty())
        return;
    QSqlQuery(QSqlDatabase::database(QStringLiteral("bench_admin")))
        .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
}

int runEngine(bool postgres, const QList<Terminal>& terminals) {
    QTemporaryDir dir;
    QString pgDatabase;
    if (!openDatabase(postgres, dir.path(), pgDatabase))
        return 1;
    const char* engine = postgres ? "PostgreSQL" : "SQLite";
    int failures = 0;
    for (const Terminal& t : terminals) {
        Database::exec(QStringLiteral("DELETE FROM EmpAttendance"));
        Database::exec(QStringLiteral("DELETE FROM RealSvr"));
        Link link(t);
        if (!link.connected) {
            out << t.name << ": cannot connect" << Qt::endl;
            return 1;
        }
        DownloadRequest request;
        request.machine = {
            t.family, 1, QStringLiteral("1"), QStringLiteral("127.0.0.1"), QString::number(t.port),
            t.model,  8};
        request.format = DayFileFormat::Txt;
        request.from = QDate(2000, 1, 1);
        request.to = QDate(2100, 1, 1);
        request.dataFolder = QDir(dir.path()).filePath(QStringLiteral("DataFile"));
        request.tempFolder = QDir(dir.path()).filePath(QStringLiteral("TempDataFile"));
        QDir().mkpath(request.dataFolder);
        QDir().mkpath(request.tempFolder);
        for (const char* run : {"new", "repeat"}) {
            QElapsedTimer timer;
            timer.start();
            const CollectOutcome outcome = DownloadLog(request, *link.reader);
            const qint64 ms = qMax<qint64>(1, timer.elapsed());
            out << engine << " " << t.model << " " << run << ": " << outcome.read << " punches, "
                << outcome.stored << " stored, " << ms << " ms, " << outcome.read * 1000 / ms
                << " punches/s, peak memory " << peakMiB() << " MB" << Qt::endl;
            const bool expected = outcome.result == CollectOutcome::Result::Completed &&
                                  outcome.read == kPunches &&
                                  outcome.stored == (qstrcmp(run, "new") == 0 ? kPunches : 0);
            if (!expected) {
                out << "  unexpected outcome: " << outcome.reason << Qt::endl;
                ++failures;
            }
        }
    }
    dropDatabase(pgDatabase);
    return failures;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString emulatorPath =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(PORTAVO_EMULATOR_PATH);
    QTemporaryDir dir;
    QFile site(QDir(dir.path()).filePath(QStringLiteral("site.json")));
    if (!site.open(QIODevice::WriteOnly))
        return 1;
    site.write(R"({"terminals": [
        {"name": "fk", "family": "FKAttend", "model": "K27-K28-K29-K280", "machineNumber": 1},
        {"name": "sb", "family": "SBXPC", "model": "Face Terminal", "machineNumber": 1},
        {"name": "fp", "family": "FP_CLOCK", "model": "R3-MX", "machineNumber": 1}]})");
    site.close();

    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emulator.start(emulatorPath, {site.fileName()});
    QString lines;
    QElapsedTimer wait;
    wait.start();
    while (!lines.contains(QLatin1String("ready\n")) && wait.elapsed() < 10000) {
        emulator.waitForReadyRead(100);
        lines += QString::fromLocal8Bit(emulator.readAllStandardOutput());
    }
    QList<Terminal> terminals = {
        {QStringLiteral("fk"), CollectFamily::FKAttend, QStringLiteral("K27-K28-K29-K280")},
        {QStringLiteral("sb"), CollectFamily::SBXPC, QStringLiteral("Face Terminal")},
        {QStringLiteral("fp"), CollectFamily::FpClock, QStringLiteral("R3-MX")}};
    int controlPort = 0;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const auto t = QRegularExpression(QStringLiteral("^terminal (\\S+) .* port=(\\d+)")).match(line);
        for (Terminal& terminal : terminals)
            if (t.hasMatch() && t.captured(1) == terminal.name)
                terminal.port = quint16(t.captured(2).toInt());
        const auto c = QRegularExpression(QStringLiteral("^control \\S+ (\\d+)")).match(line);
        if (c.hasMatch())
            controlPort = c.captured(1).toInt();
    }
    EmulatorControl control;
    if (!control.connectTo(QStringLiteral("127.0.0.1"), quint16(controlPort))) {
        out << "cannot start " << emulatorPath << Qt::endl;
        return 1;
    }
    // 3,000 cards punching every 7 seconds: about eight days of day files.
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (const Terminal& t : terminals)
        if (!control.addPunches(t.name, kPunches, start, 7, 1, 3000, 1, 1)) {
            out << control.errorText() << Qt::endl;
            return 1;
        }
    out << "emulator ready; peak memory before downloading " << peakMiB() << " MB" << Qt::endl;

    int failures = qEnvironmentVariableIsSet("COLLECT_BENCH_PG_ONLY") ? 0 : runEngine(false, terminals);
    if (!qEnvironmentVariableIsEmpty("PORTAVO_TEST_PGHOST"))
        failures += runEngine(true, terminals);
    else
        out << "PostgreSQL: not measured (PORTAVO_TEST_PGHOST is not set; bench/collect_bench.sh starts a "
               "server)"
            << Qt::endl;
    control.request(QStringLiteral("Quit"), {});
    emulator.waitForFinished(5000);
    return failures == 0 ? 0 : 1;
}
