// Downloads a log of 100,000 punches from an emulated terminal of each family into an empty database
// (duplicate test, EmpAttendance and RealSvr rows, day-file lines), then the same log again (all
// duplicates), and prints punches per second and peak memory. SQLite always; PostgreSQL when
// PORTAVO_TEST_PGHOST/PGPORT/PGUSER/PGPASSWORD name a server (bench/collect_bench.sh starts one).
//
// On SQLite each download is set against the raw bound: the same punches stored with the sqlite3 C API
// directly into a database of the same schema (one duplicate lookup and two inserts a punch, the day-file
// line, one transaction); the goal is at least 0.5 of its speed. The history case downloads the 100,000
// punches into a database that already holds 1,000,000 (a year of a 3,000-card site); the goal is at least
// 0.7 of the speed into an empty one, on both engines.
//   build/bench/collect_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "Database.h"
#include "DeviceLogReaders.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "LogCollection.h"
#include "SBXPC.h"
#include "TextCase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {
// Each terminal's log size, which is also the exact read count every download and the stored count
// every fresh download must report.
constexpr int kPunches = 100000;
// Rows filled in before the history case; kCards sets how many distinct cards both the emulated
// log and the history cycle through.
constexpr int kHistory = 1000000;
constexpr int kCards = 3000;
// Goals are speed ratios tested with >=: 0.5 lets a download take at most twice the raw bound's
// time, and 0.7 lets the history run take about 1.43 times the empty run.
constexpr double kRawGoal = 0.5;
constexpr double kHistoryGoal = 0.7;

using Bench::out;
using Bench::peakMiB;

// The port stays 0 until main reads it from the emulator's output.
struct Terminal {
    QString name;
    CollectFamily family;
    QString model;
    quint16 port = 0;
};

// One family's control, connected, and its log reader.
struct Link {
    // Only the member of the terminal's family is made. The reader refers to it, and since reader
    // is declared last it is destroyed first.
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
            // FKAttend reports a connection by returning 1; the other families return a bool.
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
            // FP_CLOCK is given its address first and then opened by machine number 1.
            fpClock->SetIPAddress(host, t.port, 0);
            connected = fpClock->OpenCommPort(1);
            reader = std::make_unique<FpClockLogReader>(*fpClock, 1);
            break;
        }
    }
};

// Keeps what the machine delivered, so the raw bound stores exactly the punches of the download.
class RecordingReader : public LogReader {
public:
    // Forwards every call to the wrapped reader; the only addition is the records list.
    explicit RecordingReader(LogReader& inner) : m_inner(inner) {}
    Step loadLog() override {
        // Each load starts an empty list, so records holds only the latest read: the warm-up
        // reads, the new download and the repeat each replace it.
        records.clear();
        return m_inner.loadLog();
    }
    Step nextRecord(LogRecord& record) override {
        const Step step = m_inner.nextRecord(record);
        if (step == Step::Record)
            records.push_back(record);
        return step;
    }
    bool clearLog() override { return m_inner.clearLog(); }
    bool enableDevice(bool on) override { return m_inner.enableDevice(on); }
    QString failureText() const override { return m_inner.failureText(); }

    // Read by runEngine after each download and handed to the raw bound.
    std::vector<LogRecord> records;

private:
    LogReader& m_inner;
};

// The same work as a download, written straight against the sqlite3 C API: the least it can cost.
class RawBound {
public:
    // A copy of the site's fresh database, so the schema, its keys and their collation are the same.
    bool open(const QString& path, const QString& folder) {
        m_folder = folder;
        QDir().mkpath(folder);
        // A connection of its own, named kName, so the raw bound never shares the program's
        // database connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        TextCase::installOnSqlite(db);
        // From here on the raw bound works through the bare sqlite3 handle; the Qt connection only
        // keeps it open.
        m_db = Database::sqliteHandle(db);
        // The page cache that the download writes with, so the two differ only in the work per punch.
        sqlite3_exec(m_db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
        // The && chain stops at the first statement that fails to prepare, leaving the later ones
        // null, and returns false.
        return prepare(m_lookup, "SELECT 1 FROM EmpAttendance WHERE ECode = ? AND EDate = ? AND ETime = ?") &&
               prepare(m_attendance,
                       "INSERT INTO EmpAttendance (ECode, EDate, ETime, McNo, Doorid, Enty_exit) "
                       "VALUES (?, ?, ?, ?, ?, ?)") &&
               prepare(m_realSvr, "INSERT INTO RealSvr (mode, vdatetime, machineip, port, machineid, serial, "
                                  "rootip, enrollno, EDate, ETime, Doorid, Enty_exit) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    // Statements are finalized before the connection is removed; for a statement that was never
    // prepared, sqlite3_finalize on null does nothing.
    ~RawBound() {
        for (sqlite3_stmt* s : {m_lookup, m_attendance, m_realSvr})
            sqlite3_finalize(s);
        m_db = nullptr;
        QSqlDatabase::removeDatabase(kName);
    }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
    // Empties both tables between terminals so each family's raw store starts empty, as the
    // download's tables do.
    void clear() {
        sqlite3_exec(m_db, "DELETE FROM EmpAttendance; DELETE FROM RealSvr", nullptr, nullptr, nullptr);
    }

    // Stores the records in one transaction; returns the time taken in ms, or -1 on failure.
    double store(CollectFamily family, const std::vector<LogRecord>& records, qint64& stored) {
        // FP_CLOCK stores minutes only and fills the door fields; SBXPC day-file lines carry
        // seconds.
        const bool fp = family == CollectFamily::FpClock;
        const bool seconds = family == CollectFamily::SBXPC;
        // Day files opened in this call, keyed by date and kept open until the loop ends, so each
        // day's file is opened once.
        std::map<int, FILE*> files;
        stored = 0;
        QElapsedTimer timer;
        timer.start();
        // IMMEDIATE takes the write lock at once, since a single transaction covers every punch of
        // the call.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return -1;
        // Fixed buffers reused for every record. They are bound with SQLITE_STATIC and stay valid
        // because each statement is stepped before the next record overwrites them.
        char card[16], date[16], time[16], stamp[32], line[64];
        for (const LogRecord& r : records) {
            const PunchTime& t = r.time;
            // Enroll number 42 becomes the card text '00000042', the form both the lookup and the
            // inserts use.
            const int cardLen = std::snprintf(card, sizeof card, "%08d", r.enrollNumber);
            const int dateLen = std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
            const int timeLen =
                fp ? std::snprintf(time, sizeof time, "%02d:%02d", t.hour, t.minute)
                   : std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.hour, t.minute, t.second);
            sqlite3_bind_text(m_lookup, 1, card, cardLen, SQLITE_STATIC);
            sqlite3_bind_text(m_lookup, 2, date, dateLen, SQLITE_STATIC);
            sqlite3_bind_text(m_lookup, 3, time, timeLen, SQLITE_STATIC);
            // SQLITE_DONE without a row means the punch is new and gets both inserts. SQLITE_ROW
            // means a duplicate, which is skipped but still gets its day-file line below. The
            // reset lets the lookup run again for the next record.
            const int found = sqlite3_step(m_lookup);
            sqlite3_reset(m_lookup);
            if (found == SQLITE_DONE) {
                sqlite3_bind_text(m_attendance, 1, card, cardLen, SQLITE_STATIC);
                sqlite3_bind_text(m_attendance, 2, date, dateLen, SQLITE_STATIC);
                sqlite3_bind_text(m_attendance, 3, time, timeLen, SQLITE_STATIC);
                sqlite3_bind_int(m_attendance, 4, 1);
                bindDoor(m_attendance, 5, fp);
                if (sqlite3_step(m_attendance) != SQLITE_DONE)
                    return -1;
                sqlite3_reset(m_attendance);
                // The stamp is the date at midnight: '2024-01-03' gives '2024-01-03T00:00:00.000'.
                const int stampLen = std::snprintf(stamp, sizeof stamp, "%sT00:00:00.000", date);
                // The machine fields are constants, since every punch here comes from machine 1 at
                // the loopback address.
                sqlite3_bind_text(m_realSvr, 1, fp ? "Card" : "Fp", -1, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 2, stamp, stampLen, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 3, "127.0.0.1", -1, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 4, "5005", -1, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 5, "1", -1, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 6, "", -1, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 7, "127.0.0.1", -1, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 8, card, cardLen, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 9, date, dateLen, SQLITE_STATIC);
                sqlite3_bind_text(m_realSvr, 10, time, timeLen, SQLITE_STATIC);
                bindDoor(m_realSvr, 11, fp);
                if (sqlite3_step(m_realSvr) != SQLITE_DONE)
                    return -1;
                sqlite3_reset(m_realSvr);
                // Counts new punches only, so it can be compared with the download's stored count.
                ++stored;
            }
            // The day-file line: "txt" for FKAttend and SBXPC, "dat" for FP_CLOCK.
            const int dayKey = (t.year % 100) * 10000 + t.month * 100 + t.day;
            // Taking the reference creates a null entry for a new day, which the lines below fill.
            FILE*& file = files[dayKey];
            if (!file) {
                char name[32];
                // Day, month, two-digit year and 01: 3 January 2024 gives 03012401.txt, or
                // 03012401.dat for FP_CLOCK.
                std::snprintf(name, sizeof name, "%02d%02d%02d01.%s", t.day, t.month, t.year % 100,
                              fp ? "dat" : "txt");
                // Opened for appending, so the repeat download adds to the files the new one made.
                file = std::fopen(QDir(m_folder).filePath(QString::fromLatin1(name)).toLocal8Bit(), "ab");
                if (!file)
                    return -1;
            }
            // For card 00000042 at 08:05:07 on 3 January 2024, FP_CLOCK writes '0301080500000042'.
            // SBXPC writes the card, a tab, '08:0507', a tab and '03/01/2024', with the seconds
            // right after the minutes. The third format drops the seconds.
            const int lineLen =
                fp        ? std::snprintf(line, sizeof line, "%02d%02d%02d%02d%s\r\n", t.day, t.month, t.hour,
                                          t.minute, card)
                : seconds ? std::snprintf(line, sizeof line, "%s\t%02d:%02d%02d\t%02d/%02d/%04d\r\n", card,
                                          t.hour, t.minute, t.second, t.day, t.month, t.year)
                          : std::snprintf(line, sizeof line, "%s\t%02d:%02d\t%02d/%02d/%04d\r\n", card,
                                          t.hour, t.minute, t.day, t.month, t.year);
            // Every record gets a line, duplicates included.
            std::fwrite(line, 1, size_t(lineLen), file);
        }
        // The files are closed before the commit, so their writes fall inside the measured time.
        for (auto& [key, file] : files)
            std::fclose(file);
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return -1;
        // Nanoseconds over 1e6 give milliseconds with a fraction.
        return timer.nsecsElapsed() / 1e6;
    }

private:
    // The connection name, used again by the destructor to remove it.
    static constexpr const char* kName = "raw_bound";

    bool prepare(sqlite3_stmt*& statement, const char* sql) {
        // PERSISTENT tells SQLite each statement will be reused for every punch.
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    }
    // Fills the door number and entry text at 'at' and 'at + 1': 1 and 'Entry' for FP_CLOCK, two
    // NULLs otherwise, the Doorid and Enty_exit columns of both inserts.
    static void bindDoor(sqlite3_stmt* s, int at, bool fp) {
        if (fp) {
            sqlite3_bind_int(s, at, 1);
            sqlite3_bind_text(s, at + 1, "Entry", -1, SQLITE_STATIC);
        } else {
            sqlite3_bind_null(s, at);
            sqlite3_bind_null(s, at + 1);
        }
    }

    QString m_folder;
    // Owned by the Qt connection named kName, not by this class; only the statements are finalized
    // here.
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lookup = nullptr;
    sqlite3_stmt* m_attendance = nullptr;
    sqlite3_stmt* m_realSvr = nullptr;
};

// A year of history before the log: kHistory punches of 2023, one every 31 seconds over kCards cards,
// in both tables.
void fillHistory() {
    // One statement per table builds every row inside the database instead of a million separate
    // inserts.
    const bool sqlite = Database::engine() == Database::Engine::SQLite;
    // Both forms make rows for i from 0 to kHistory - 1. The card is 1 + i % kCards padded to
    // eight digits, so i = 3000 comes back to card 00000001. Time steps 31 seconds a row:
    // 1,000,000 × 31 s = 31,000,000 s, about 359 days.
    const QString numbers =
        sqlite
            ? QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
                             "p AS (SELECT printf('%08d', 1 + i % %2) AS card, "
                             "strftime('%Y-%m-%d', 1672531200 + i * 31, 'unixepoch') AS day, "
                             "strftime('%H:%M:%S', 1672531200 + i * 31, 'unixepoch') AS clock FROM n) ")
            : QStringLiteral("WITH p AS (SELECT lpad((1 + i % %2)::text, 8, '0') AS card, "
                             "(timestamp '2023-01-01' + i * interval '31 seconds')::date AS day, "
                             "to_char(timestamp '2023-01-01' + i * interval '31 seconds', 'HH24:MI:SS') "
                             "AS clock FROM generate_series(0, %1) AS i) ");
    // The first arg puts the last i, 999,999, into %1; the second puts the card count into %2.
    const QString with = numbers.arg(kHistory - 1).arg(kCards);
    Database::Transaction tx;
    // McNo is 1 and the door columns are left out, like the rows the raw bound writes for the
    // non-FP_CLOCK families.
    Database::exec(with + QStringLiteral("INSERT INTO EmpAttendance (ECode, EDate, ETime, McNo) "
                                         "SELECT card, day, clock, 1 FROM p"));
    // The engines differ in vdatetime: SQLite gets the day as text with the midnight suffix,
    // PostgreSQL the day itself.
    Database::exec(with + (sqlite
                               ? QStringLiteral("INSERT INTO RealSvr (mode, vdatetime, machineip, port, "
                                                "machineid, serial, rootip, enrollno, EDate, ETime) "
                                                "SELECT 'Fp', day || 'T00:00:00.000', '127.0.0.1', '5005', "
                                                "'1', '', '127.0.0.1', card, day, clock FROM p")
                               : QStringLiteral("INSERT INTO RealSvr (mode, vdatetime, machineip, port, "
                                                "machineid, serial, rootip, enrollno, EDate, ETime) "
                                                "SELECT 'Fp', day, '127.0.0.1', '5005', '1', '', "
                                                "'127.0.0.1', card, day, clock FROM p")));
    tx.commit();
    // As a site's history stands: written long ago, its pages in the database file, not in the log.
    Database::exec(sqlite ? QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)") : QStringLiteral("ANALYZE"));
}

// 0.53 against a goal of 0.5 gives '0.53 PASS'; a ratio equal to the goal passes too.
QString ratioText(double ratio, double goal) {
    return QString::number(ratio, 'f', 2) +
           (ratio >= goal ? QStringLiteral(" PASS") : QStringLiteral(" FAIL"));
}

struct Run {
    CollectOutcome outcome;
    double ms = 0;
};

// The time has a floor of 0.001 ms, so the punches-per-second divisions never divide by zero.
Run download(const DownloadRequest& request, LogReader& reader) {
    QElapsedTimer timer;
    timer.start();
    Run run;
    run.outcome = DownloadLog(request, reader);
    run.ms = qMax(0.001, timer.nsecsElapsed() / 1e6);
    return run;
}

// Returns the number of failures on this engine, not 0 or 1.
int runEngine(bool postgres, const QList<Terminal>& terminals) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    const char* engine = site.engine();
    std::unique_ptr<RawBound> raw;
    // The raw bound exists only on SQLite; on PostgreSQL only the download results and the history
    // ratio are checked.
    if (!postgres) {
        const QString rawPath = site.filePath(QStringLiteral("raw.db"));
        // VACUUM INTO copies the just-opened, still empty database into a new file, schema
        // included.
        Database::exec(QStringLiteral("VACUUM INTO '%1'").arg(rawPath));
        raw = std::make_unique<RawBound>();
        // The raw bound's day files go to a folder of their own, apart from the download's
        // DataFile.
        if (!raw->open(rawPath, site.filePath(QStringLiteral("RawDataFile")))) {
            out() << "raw bound: cannot open " << rawPath << Qt::endl;
            return 1;
        }
    }
    int failures = 0;
    double fkEmptyMs = 0;
    for (const Terminal& t : terminals) {
        // Each terminal starts from empty tables on both sides, so its new download stores all its
        // punches.
        Database::exec(QStringLiteral("DELETE FROM EmpAttendance"));
        Database::exec(QStringLiteral("DELETE FROM RealSvr"));
        if (raw)
            raw->clear();
        Link link(t);
        if (!link.connected) {
            out() << t.name << ": cannot connect" << Qt::endl;
            // A terminal that cannot connect ends this engine's run at once with one failure, and
            // later terminals are not measured.
            return 1;
        }
        // Downloads read through this wrapper, so afterwards its records are exactly the punches
        // handed to DownloadLog.
        RecordingReader reader(*link.reader);
        // What the machine's side costs: the log read alone, nothing stored; the first read only warms the
        // emulator up, the second is shown.
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer timer;
            timer.start();
            LogRecord record;
            qint64 read = 0;
            // Records are fetched only when loadLog yields Step::Record; otherwise the count stays
            // 0.
            if (reader.loadLog() == LogReader::Step::Record)
                while (reader.nextRecord(record) == LogReader::Step::Record)
                    ++read;
            if (pass == 1)
                out() << engine << " " << t.model << ": reading the log alone " << read << " punches, "
                      << timer.elapsed() << " ms" << Qt::endl;
        }
        DownloadRequest request;
        request.machine = {
            t.family, 1, QStringLiteral("1"), QStringLiteral("127.0.0.1"), QString::number(t.port),
            t.model,  8};
        request.format = DayFileFormat::Txt;
        // The wide date range keeps every punch of the log inside the download.
        request.from = QDate(2000, 1, 1);
        request.to = QDate(2100, 1, 1);
        request.dataFolder = site.filePath(QStringLiteral("DataFile"));
        request.tempFolder = site.filePath(QStringLiteral("TempDataFile"));
        QDir().mkpath(request.dataFolder);
        QDir().mkpath(request.tempFolder);
        // The new pass stores every punch; the repeat reads the same log and finds each one a
        // duplicate, so its stored count must be 0.
        for (const char* name : {"new", "repeat"}) {
            const bool fresh = qstrcmp(name, "new") == 0;
            const Run run = download(request, reader);
            const CollectOutcome& outcome = run.outcome;
            // Punches per second is read * 1000 / ms: 100,000 punches in 800 ms print 125000.
            out() << engine << " " << t.model << " " << name << ": " << outcome.read << " punches, "
                  << outcome.stored << " stored, " << qRound64(run.ms) << " ms, "
                  << qRound64(outcome.read * 1000 / run.ms) << " punches/s, peak memory " << peakMiB()
                  << " MB" << Qt::endl;
            // The FKAttend new time becomes the empty-database reference for the history case
            // below.
            if (fresh && t.family == CollectFamily::FKAttend)
                fkEmptyMs = run.ms;
            const bool expected = outcome.result == CollectOutcome::Result::Completed &&
                                  outcome.read == kPunches && outcome.stored == (fresh ? kPunches : 0);
            if (!expected) {
                out() << "  unexpected outcome: " << outcome.reason << Qt::endl;
                ++failures;
            }
            if (!raw)
                continue;
            qint64 stored = 0;
            // The raw database has kept the new pass's rows, so on the repeat it stores 0 as well.
            // A stored count differing from the download's is a failure.
            const double rawMs = raw->store(t.family, reader.records, stored);
            if (rawMs < 0 || stored != outcome.stored) {
                out() << "  raw bound failed: " << raw->error() << Qt::endl;
                ++failures;
                continue;
            }
            // rawMs / run.ms is the download's speed as a share of the raw speed: raw 400 ms
            // against a 700 ms download gives 0.57, a pass.
            const double ratio = rawMs / run.ms;
            out() << "  raw bound (sqlite3 C API, one transaction): " << qRound64(rawMs) << " ms, "
                  << qRound64(reader.records.size() * 1000 / rawMs) << " punches/s; download/raw "
                  << ratioText(ratio, kRawGoal) << Qt::endl;
            if (ratio < kRawGoal)
                ++failures;
        }
        if (t.family != CollectFamily::FKAttend)
            continue;

        // The history case, on the FKAttend terminal: the same log into a database holding a year.
        Database::exec(QStringLiteral("DELETE FROM EmpAttendance"));
        // Emptied again so the history alone is in the tables before the log.
        Database::exec(QStringLiteral("DELETE FROM RealSvr"));
        QElapsedTimer fill;
        fill.start();
        fillHistory();
        out() << engine << " history: " << kHistory << " punches of 2023 stored in " << fill.elapsed()
              << " ms" << Qt::endl;
        // The log is of 2024 and the history of 2023, so no punch is a duplicate and all kPunches
        // must be stored.
        const Run run = download(request, reader);
        // An empty-database time of 800 ms against 1,000 ms here gives 0.80, a pass.
        const double ratio = fkEmptyMs / run.ms;
        out() << engine << " " << t.model << " new, over the history: " << run.outcome.read << " punches, "
              << run.outcome.stored << " stored, " << qRound64(run.ms) << " ms, "
              << qRound64(run.outcome.read * 1000 / run.ms) << " punches/s; against an empty database "
              << ratioText(ratio, kHistoryGoal) << Qt::endl;
        if (run.outcome.stored != kPunches || ratio < kHistoryGoal)
            ++failures;
    }
    return failures;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // One emulator serves both engines; each download reads its logs again.
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), R"({"terminals": [
        {"name": "fk", "family": "FKAttend", "model": "K27-K28-K29-K280", "machineNumber": 1},
        {"name": "sb", "family": "SBXPC", "model": "Face Terminal", "machineNumber": 1},
        {"name": "fp", "family": "FP_CLOCK", "model": "R3-MX", "machineNumber": 1}]})"))
        return 1;
    // The names must match the site file above, since ports are looked up by name, and an unknown
    // name would get port 0.
    QList<Terminal> terminals = {
        {QStringLiteral("fk"), CollectFamily::FKAttend, QStringLiteral("K27-K28-K29-K280")},
        {QStringLiteral("sb"), CollectFamily::SBXPC, QStringLiteral("Face Terminal")},
        {QStringLiteral("fp"), CollectFamily::FpClock, QStringLiteral("R3-MX")}};
    for (Terminal& terminal : terminals)
        terminal.port = emulator.port(terminal.name);
    EmulatorControl& control = emulator.control();
    // 3,000 cards punching every 7 seconds: about eight days of day files.
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    // Every terminal gets the same arguments, so each family's log holds kPunches punches from
    // 08:00 on 1 January 2024 over kCards cards. Any failure ends the benchmark before measuring.
    for (const Terminal& t : terminals)
        if (!control.addPunches(t.name, kPunches, start, 7, 1, kCards, 1, 1)) {
            out() << control.errorText() << Qt::endl;
            return 1;
        }
    out() << "emulator ready; peak memory before downloading " << peakMiB() << " MB" << Qt::endl;

    // COLLECT_BENCH_PG_ONLY, set to any value, skips SQLite. The failure counts of both engines
    // are summed, and any failure makes the exit code 1.
    int failures = qEnvironmentVariableIsSet("COLLECT_BENCH_PG_ONLY") ? 0 : runEngine(false, terminals);
    if (Bench::postgresRequested())
        failures += runEngine(true, terminals);
    else
        Bench::postgresNotMeasured("bench/collect_bench.sh");
    emulator.quit();
    return failures == 0 ? 0 : 1;
}
