// The operator's road against the routine: 100,000 punches downloaded from an emulated FKAttend terminal
// by the download routine alone, then through the "Data Download" window on a shown main window (its list
// filling as the download goes), in one run, into an empty database each time. Prints both speeds, their
// ratio (goal: the window at least 0.5 of the routine), how often the list was painted and the longest
// time the event loop waited. SQLite always; PostgreSQL when PORTAVO_TEST_PG* name a server
// (bench/fetch_window_bench.sh starts one). Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//   build/bench/fetch_window_bench [path to portavo-emulator]

#include "BenchSupport.h"
#include "Database.h"
#include "DeviceLogReaders.h"
#include "FKAttend.h"
#include "LogCollection.h"
#include "TestSite.h"
#include "frmFetchData.h"
#include "frmMainMenu.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace {
constexpr int kPunches = 100000;
constexpr double kGoal = 0.5;

using Bench::out;

// Counts paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void clearPunches() {
    Database::exec(QStringLiteral("DELETE FROM EmpAttendance"));
    Database::exec(QStringLiteral("DELETE FROM RealSvr"));
}

int runEngine(TestEngine engine, quint16 port) {
    TestSite site(engine);
    const char* name = engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
    frmMainMenu* main = site.mainWindow();
    main->resize(1366, 768);
    main->show();
    Database::exec(
        QStringLiteral("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, "
                       "ComPort, DataLength, ConnectMode) VALUES (?,?,?,?,?,?,?,?)"),
        {QStringLiteral("01"), QStringLiteral("K27-K28-K29-K280"), QStringLiteral("127.0.0.1"),
         QString::number(port), QString(), 0, 8, QStringLiteral("Lan")});
    Database::exec(QStringLiteral("UPDATE SetDataFormat SET FileFormat = 'txt'"));
    const QDate from(2024, 1, 1), to(2024, 1, 31);

    // The routine alone, on a link of its own.
    double routineMs = 0;
    {
        clearPunches();
        FKAttend fk;
        if (fk.ConnectNet(1, QStringLiteral("127.0.0.1"), port, 5000, 0, 0) != 1) {
            out() << "cannot connect to the emulated terminal" << Qt::endl;
            return 1;
        }
        FkAttendLogReader reader(fk);
        // The first read of a log only warms the emulator up; neither road pays for it.
        LogRecord record;
        if (reader.loadLog() == LogReader::Step::Record)
            while (reader.nextRecord(record) == LogReader::Step::Record) {
            }
        DownloadRequest request;
        request.machine = {CollectFamily::FKAttend,
                           1,
                           QStringLiteral("01"),
                           QStringLiteral("127.0.0.1"),
                           QString::number(port),
                           QStringLiteral("K27-K28-K29-K280"),
                           8};
        request.format = DayFileFormat::Txt;
        request.from = from;
        request.to = to;
        request.dataFolder = site.filePath(QStringLiteral("RoutineDataFile"));
        QDir().mkpath(request.dataFolder);
        QElapsedTimer timer;
        timer.start();
        const CollectOutcome outcome = DownloadLog(request, reader);
        routineMs = qMax(0.001, timer.nsecsElapsed() / 1e6);
        out() << name << ", routine alone: " << outcome.listed << " punches, " << outcome.stored
              << " stored, " << qRound64(routineMs) << " ms, " << qRound64(outcome.listed * 1000 / routineMs)
              << " punches/s" << Qt::endl;
        if (outcome.stored != kPunches)
            return 1;
        fk.Disconnect();
    }

    // The window, shown in the main window, started by its Transfer button.
    clearPunches();
    auto* w = site.open<frmFetchData>(QStringLiteral("frmFetchData"));
    if (!w)
        return 1;
    w->DtFrom->setDate(from);
    w->Dtpto->setDate(to);
    auto* list = w->findChild<QTreeView*>(QStringLiteral("lvX"));
    PaintCounter listPaints, barPaints;
    list->viewport()->installEventFilter(&listPaints);
    w->prgBarEmp->installEventFilter(&barPaints);
    QCoreApplication::processEvents();

    // The longest wait between two turns of the event loop while the download runs.
    QElapsedTimer turns;
    qint64 longestWait = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestWait = qMax(longestWait, turns.restart()); });
    site.messages.answers.enqueue(MsgAnswer::Yes);
    const int listPaintsBefore = listPaints.paints, barPaintsBefore = barPaints.paints;
    QElapsedTimer timer;
    timer.start();
    turns.start();
    tick.start();
    w->Cmdtransfer->click();
    tick.stop();
    const double windowMs = qMax(0.001, timer.nsecsElapsed() / 1e6);
    const qint64 rows = list->model()->rowCount();
    const qint64 stored = Database::scalar(QStringLiteral("SELECT COUNT(*) FROM EmpAttendance")).toLongLong();
    const double ratio = routineMs / windowMs;
    out() << name << ", through the window: " << rows << " rows listed, " << stored << " stored, "
          << qRound64(windowMs) << " ms, " << qRound64(rows * 1000 / windowMs) << " punches/s; list painted "
          << listPaints.paints - listPaintsBefore << " times, progress bar "
          << barPaints.paints - barPaintsBefore << " times; longest wait of the event loop " << longestWait
          << " ms" << Qt::endl;
    out() << name << ", window/routine " << QString::number(ratio, 'f', 2)
          << (ratio >= kGoal ? " PASS" : " FAIL") << " (goal " << kGoal
          << "); messages: " << site.messages.texts().join(QStringLiteral(" | ")) << "; peak memory "
          << Bench::peakMiB() << " MB" << Qt::endl;
    const bool ok = rows == kPunches && stored == kPunches &&
                    site.messages.lastText() == QStringLiteral("Data Download Successfully");
    return ok && ratio >= kGoal ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    Bench::EmulatorProcess emulator;
    if (!emulator.start(Bench::emulatorPath(argc, argv), Bench::kOneFKAttend))
        return 1;
    // 3,000 cards punching every 7 seconds from New Year's morning: about eight days.
    if (!emulator.control().addPunches(QStringLiteral("fk"), kPunches,
                                       QDateTime(QDate(2024, 1, 1), QTime(8, 0)), 7, 1, 3000, 1, 1)) {
        out() << emulator.control().errorText() << Qt::endl;
        return 1;
    }
    const int result = Bench::onEngines("bench/fetch_window_bench.sh", [&](bool postgres) {
        return runEngine(postgres ? TestEngine::PostgreSQL : TestEngine::SQLite,
                         emulator.port(QStringLiteral("fk")));
    });
    emulator.quit();
    return result;
}
