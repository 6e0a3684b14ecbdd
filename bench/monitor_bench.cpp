// Stores live events as the monitor does (data, RealSvr, day-file line) into an empty SQLite database:
// 20,000 events one by one (one transaction and one file append each, as they arrive), then 100,000 in
// batches of 1,000. Prints events per second and peak memory.
//   build/bench/monitor_bench

#include "BenchSupport.h"
#include "Database.h"
#include "LiveEventStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

using Bench::out;

LiveEvent eventNo(int i) {
    const QDateTime t = QDateTime(QDate(2024, 3, 5), QTime(6, 0)).addSecs(i);
    return {1000 + i % 3000,
            QStringLiteral("Fp"),
            t,
            QStringLiteral("127.0.0.1"),
            QStringLiteral("5005"),
            QString::number(1 + i % 10),
            QStringLiteral("SN-1"),
            QStringLiteral("127.0.0.1")};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench::Site site(false);
    if (!site.ok())
        return 1;
    const QString folder = site.filePath(QStringLiteral("DataFile"));

    LiveEventStore store(folder, QStringLiteral("dat"));
    constexpr int kSingle = 20000, kBatched = 100000, kBatch = 1000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kSingle; ++i)
        store.StoreLiveEvent(eventNo(i));
    const double single = kSingle / (timer.nsecsElapsed() / 1e9);
    out() << "SQLite, one event at a time: " << kSingle << " events, " << qRound(single) << " events/s\n";

    timer.restart();
    for (int i = 0; i < kBatched; i += kBatch) {
        QList<LiveEvent> batch;
        for (int j = i; j < i + kBatch; ++j)
            batch.append(eventNo(kSingle + j));
        store.Store(batch);
    }
    const double batched = kBatched / (timer.nsecsElapsed() / 1e9);
    out() << "SQLite, batches of " << kBatch << ": " << kBatched << " events, " << qRound(batched)
          << " events/s\n";
    out() << "rows in RealSvr: "
          << Database::scalar(QStringLiteral("SELECT COUNT(*) FROM RealSvr")).toLongLong() << ", peak memory "
          << Bench::peakMiB() << " MiB\n";
    out().flush();
    return 0;
}
