// One workstation of a shared site, as a process of its own: opens the database of the program folder
// named by PORTAVO_HOME and, when asked, downloads a generated punch log into it. Tests start several at
// one moment against one database.
//   site_worker open START_MS
//   site_worker download START_MS PUNCHES DATA_FOLDER
//   site_worker rebuild START_MS TIMES       (the attendance table, TIMES times over)
//   site_worker replace START_MS WHAT FIRST TIMES   (WHAT: templates, zones or authority; rows numbered from
//                                                  FIRST replace the table's, TIMES times over)
//   site_worker register START_MS NUMBER      (saves a new machine of that number in the machine register;
//                                              the database is opened before START_MS, the save made then)
// Prints one line: "opened", "stored N read N", "rebuilt N", "replaced", "registered", "refused: what the
// operator is told" or "failed: reason"; exit code 0 on success. A notice the start shows while the worker
// waits for another workstation goes to stderr as it comes, as "notice: the text".

#include "AttendanceTable.h"
#include "AuthorityStore.h"
#include "Database.h"
#include "EnrollDataTable.h"
#include "LogCollection.h"
#include "MachineRegister.h"
#include "ProgramSettings.h"
#include "ZoneTables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QThread>

namespace {

// PUNCHES distinct punches of 5,000 cards, seven seconds apart, in the order a terminal keeps them.
class GeneratedLog : public LogReader {
public:
    explicit GeneratedLog(qint64 punches) : m_punches(punches) {}
    Step loadLog() override {
        m_next = 0;
        return m_punches > 0 ? Step::Record : Step::End;
    }
    Step nextRecord(LogRecord& record) override {
        if (m_next >= m_punches)
            return Step::End;
        const QDateTime at = QDateTime(QDate(2024, 1, 1), QTime(6, 0)).addSecs(7 * m_next);
        record = LogRecord{qint32(1 + m_next % 5000), 1, 0, PunchTime::fromDateTime(at)};
        ++m_next;
        return Step::Record;
    }
    bool clearLog() override { return false; }
    bool enableDevice(bool) override { return true; }
    QString failureText() const override { return QStringLiteral("no failure"); }

private:
    qint64 m_punches;
    qint64 m_next = 0;
};

// What a workstation writes over: the templates of a terminal's 300 users, the 50 zones read from a
// terminal (seven periods each), or one door access authority.
void replaceRows(const QString& what, int first) {
    if (what == QLatin1String("templates")) {
        QList<EnrollRow> rows;
        for (int i = 0; i < 300; ++i)
            rows << EnrollRow{first + i, 0, 0, {}, QByteArray(400, 'T'), 1};
        EnrollDataTable::replace(rows);
    } else if (what == QLatin1String("zones")) {
        QMap<int, QList<PeriodRow>> zones;
        for (int z = 0; z < 50; ++z)
            zones[first + z] = QList<PeriodRow>(7, PeriodRow{"08", "00", "17", "00"});
        ReplaceAllZones(TempTimeZoneTable(), zones);
    } else {
        AuthorityStore::Save(QStringLiteral("Night shift"), {{QStringLiteral("1"), {first}}});
    }
}

void waitUntil(qint64 startMs) {
    const qint64 wait = startMs - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        QThread::msleep(quint64(qMin<qint64>(wait, 10000)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        out << "failed: usage" << Qt::endl;
        return 2;
    }
    // A save is short: the workstations meet only when each has its database open at the moment.
    const bool openFirst = args[1] == QLatin1String("register");
    if (!openFirst)
        waitUntil(args[2].toLongLong());
    try {
        QTextStream err(stderr);
        QString shown;
        Database::open(ProgramSettings::load(), [&](const QString& notice) {
            if (!notice.isEmpty() && notice != shown)
                err << "notice: " << notice << Qt::endl;
            shown = notice;
        });
        if (openFirst && args.size() >= 4) {
            waitUntil(args[2].toLongLong());
            const QVariantList values = {args[3],
                                         QStringLiteral("R5-MX"),
                                         QStringLiteral("10.0.0.1"),
                                         QStringLiteral("5005"),
                                         QString(),
                                         0,
                                         QStringLiteral("txt"),
                                         8,
                                         QStringLiteral("Gate"),
                                         QStringLiteral("Lan")};
            if (MachineRegister::save(0, values) == MachineRegister::Saved::NumberTaken) {
                out << "refused: " << MachineRegister::takenText(args[3]) << Qt::endl;
                return 0;
            }
            out << "registered" << Qt::endl;
            return 0;
        }
        if (args[1] == QLatin1String("open")) {
            out << "opened" << Qt::endl;
            return 0;
        }
        if (args[1] == QLatin1String("rebuild") && args.size() >= 4) {
            int rows = 0;
            for (int i = 0; i < args[3].toInt(); ++i)
                rows = AttendanceTable::rebuild();
            out << "rebuilt " << rows << Qt::endl;
            return 0;
        }
        if (args[1] == QLatin1String("replace") && args.size() >= 6) {
            for (int i = 0; i < args[5].toInt(); ++i)
                replaceRows(args[3], args[4].toInt());
            out << "replaced" << Qt::endl;
            return 0;
        }
        if (args[1] != QLatin1String("download") || args.size() < 5) {
            out << "failed: usage" << Qt::endl;
            return 2;
        }
        GeneratedLog log(args[3].toLongLong());
        DownloadRequest request;
        request.machine = {CollectFamily::FKAttend,
                           1,
                           QStringLiteral("1"),
                           QStringLiteral("127.0.0.1"),
                           QStringLiteral("5005"),
                           QStringLiteral("K27-K28-K29-K280"),
                           8};
        request.from = QDate(2000, 1, 1);
        request.to = QDate(2100, 1, 1);
        request.dataFolder = args[4];
        QDir().mkpath(request.dataFolder);
        const CollectOutcome outcome = DownloadLog(request, log);
        if (outcome.result != CollectOutcome::Result::Completed) {
            out << "failed: " << outcome.reason << " (" << outcome.stored << " stored)" << Qt::endl;
            return 1;
        }
        out << "stored " << outcome.stored << " read " << outcome.read << Qt::endl;
        return 0;
    } catch (const AppError& e) {
        out << "failed: " << e.description << Qt::endl;
        return 1;
    }
}
