// The monitor's two heavy paths. Storage: live events as the monitor stores them (data, RealSvr, day-file
// line) into an empty database, 20,000 one per transaction, then 100,000 in the monitor's batches. Memory:
// the event list filled to its cap (7 pages of 30,000 rows, models over compact rows, shown in their views)
// and the peak memory of the whole process, against the goal of 150 MB.
//   build/bench/monitor_bench              (bench/monitor_bench.sh: both engines)

#include "BenchSupport.h"
#include "Database.h"
#include "LiveEventModel.h"
#include "LiveEventQueue.h"
#include "LiveEventRows.h"
#include "LiveEventStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

namespace {

using Bench::out;

LiveEvent eventNo(int i) {
    const QDateTime t = QDateTime(QDate(2024, 3, 5), QTime(6, 0)).addSecs(i);
    return {1000 + i,
            QStringLiteral("Fp"),
            t,
            QStringLiteral("127.0.0.1"),
            QStringLiteral("5005"),
            QString::number(1 + i % 10),
            QStringLiteral("SN-1"),
            QStringLiteral("127.0.0.1")};
}

int storage(bool postgres) {
    Bench::Site site(postgres);
    if (!site.ok())
        return 1;
    LiveEventStore store(site.filePath(QStringLiteral("DataFile")), QStringLiteral("dat"));
    constexpr int kSingle = 20000, kBatched = 100000, kBatch = LiveEventQueue::kBatch;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kSingle; ++i)
        store.StoreLiveEvent(eventNo(i));
    const double single = kSingle / (timer.nsecsElapsed() / 1e9);
    out() << site.engine() << ", one event per transaction: " << kSingle << " events, " << qRound(single)
          << " events/s\n";
    timer.restart();
    for (int i = 0; i < kBatched; i += kBatch) {
        QList<LiveEvent> batch;
        for (int j = i; j < i + kBatch; ++j)
            batch.append(eventNo(kSingle + j));
        store.Store(batch);
    }
    const double batched = kBatched / (timer.nsecsElapsed() / 1e9);
    out() << site.engine() << ", batches of " << kBatch << ": " << kBatched << " events, " << qRound(batched)
          << " events/s; rows in RealSvr: "
          << Database::scalar(QStringLiteral("SELECT COUNT(*) FROM RealSvr")).toLongLong() << Qt::endl;
    return 0;
}

int fullList() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QList<LiveEventModel*> pages;
    for (int p = 0; p < LiveEventRows::kPages; ++p) {
        auto* view = new QTableView(&window);
        auto* model = new LiveEventModel(view);
        view->setModel(model);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->hide();
        layout->addWidget(view);
        pages << model;
    }
    window.resize(800, 700);
    window.show();
    QElapsedTimer timer;
    timer.start();
    const QDateTime start(QDate(2024, 3, 5), QTime(6, 0));
    for (qint64 n = 1; n <= LiveEventRows::kCapacity; ++n) {
        LiveEventModel::Row r;
        r.n = n;
        r.fk = n % 2;
        r.enrollNo = int(1000 + n % 3000);
        r.verifyMode = 1;
        const QDateTime t = start.addSecs(n);
        r.date = t.date();
        r.clock = t.time();
        r.ip = QStringLiteral("192.168.1.%1").arg(n % 10);
        r.port = 5005;
        r.devId = int(1 + n % 10);
        r.serialNo = int(n);
        r.serialText = QStringLiteral("SN-%1").arg(n % 10);
        r.rootIP = r.ip;
        pages[int((n - 1) / LiveEventRows::kPageRows)]->append(std::move(r));
        if (n % 30000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const long peak = Bench::peakMiB();
    out() << "event list full: " << LiveEventRows::kCapacity << " rows in " << timer.elapsed()
          << " ms, peak memory of the process " << peak << " MiB (goal: under 150 MB) "
          << (peak >= 0 && peak < 143 ? "PASS" : "FAIL") << Qt::endl;
    return peak >= 0 && peak < 143 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int result = fullList();
    result |= storage(false);
    if (Bench::postgresRequested())
        result |= storage(true);
    else
        Bench::postgresNotMeasured("bench/monitor_bench.sh");
    return result;
}
