#include "AppendFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// The worker's one line of output, once it has ended.
QString resultOf(QProcess& p) {
    if (!p.waitForFinished(60000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A lock on the whole file as another appender holds it, through a description of its own.
bool lockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

// Two processes append to one file in tight loops: one writes numbered lines freely, the other long lines
// that a file-size limit stops midway each time. Every line of the free writer is there once and whole, and
// nothing of the stopped one's is left.
TEST(AppendFiles, AWriteTheDiskStopsTakesAndGluesNoOtherWritersLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("05032403.txt");
    const QString startAt = QString::number(QDateTime::currentMSecsSinceEpoch() + 300);
    const QString runMs = QStringLiteral("1500");
    QProcess free;
    QProcess stopped;
    free.start(APPEND_WORKER, {"free", path, startAt, runMs});
    stopped.start(APPEND_WORKER, {"stopped", path, startAt, runMs});
    const QStringList wrote = resultOf(free).split(' ');
    const QStringList cut = resultOf(stopped).split(' ');
    ASSERT_EQ(wrote.size(), 2) << wrote.join(' ').toStdString();
    ASSERT_EQ(cut.size(), 4) << cut.join(' ').toStdString();
    const qint64 freeLines = wrote[1].toLongLong();
    // Both ran side by side: the limit cut many writes midway while the free lines went on.
    ASSERT_GT(freeLines, 1000);
    ASSERT_GT(cut[1].toLongLong(), 100) << cut.join(' ').toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::set<qint64> seen;
    qint64 doubled = 0;
    qint64 notWhole = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        bool number = false;
        const qint64 n = line.mid(5, 8).toLongLong(&number);
        if (line.size() != 28 || !line.startsWith("free ") || !line.endsWith(" abcdefghijklmn") || !number)
            ++notWhole;
        else if (!seen.insert(n).second)
            ++doubled;
    }
    const qint64 lost = freeLines - qint64(seen.size());
    EXPECT_EQ(lost, 0) << "of " << freeLines
                       << " free lines; stopped writes: " << cut.join(' ').toStdString();
    EXPECT_EQ(notWhole, 0) << "lines not whole";
    EXPECT_EQ(doubled, 0);
    EXPECT_TRUE(lines.constLast().isEmpty()) << "the file ends inside a line";
}

// Another appender's lock is waited for while it is held, and at most 10 s: then the write fails, saying
// why, and writes nothing.
TEST(AppendFiles, AWriteWaitsForAnotherWritersLockAtMostTenSeconds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("05032403.txt");
    const int other = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(other, 0);

    ASSERT_TRUE(lockWhole(other, F_WRLCK));
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::write(other, "other\n", 6);
        lockWhole(other, F_UNLCK);
    });
    AppendFile file(path);
    ASSERT_TRUE(file.open());
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(file.write("mine\n")) << file.errorString().toStdString();
    EXPECT_GE(waited.elapsed(), 250);
    release.join();

    ASSERT_TRUE(lockWhole(other, F_WRLCK));
    waited.restart();
    EXPECT_FALSE(file.write("never\n"));
    EXPECT_GE(waited.elapsed(), 10000);
    EXPECT_LT(waited.elapsed(), 12000);
    EXPECT_EQ(file.errorString(), "another writer kept it locked for 10 s");
    ::close(other);

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "other\nmine\n");
}

// Under a FileLockWait a write asks the lock as it says. A bound of 0 asks once: a held file fails the write
// at once, says that another program holds it, and writes nothing. A pause runs between the asks, told the
// file and the time left, with no FileLockWait of its own (work it runs waits as its own), and once more
// with no file when the wait has ended; the write goes on once the lock is let go. Outside them a write
// waits as before.
TEST(AppendFiles, AFileLockWaitBoundsTheWaitAndRunsItsPause) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("05032403.txt");
    const int other = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(lockWhole(other, F_WRLCK));
    {
        const FileLockWait noWait(std::chrono::milliseconds(0));
        AppendFile file(path);
        ASSERT_TRUE(file.open());
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(file.write("never\n"));
        EXPECT_LT(waited.elapsed(), 1000);
        EXPECT_TRUE(file.held());
        EXPECT_FALSE(file.cutShort());
        EXPECT_EQ(file.errorString(), "another program holds it locked");
    }
    {
        int pauses = 0;
        QStringList ended;
        const FileLockWait paused(std::chrono::seconds(5), [&](const QString& file, qint64 msLeft) {
            if (file.isNull()) {
                ended << "ended";
                return;
            }
            EXPECT_EQ(file, path);
            EXPECT_GT(msLeft, 0);
            EXPECT_LE(msLeft, 5000);
            EXPECT_EQ(FileLockWait::current(), nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (++pauses == 3)
                lockWhole(other, F_UNLCK);
        });
        EXPECT_EQ(FileLockWait::current(), &paused);
        AppendFile file(path);
        ASSERT_TRUE(file.open());
        EXPECT_TRUE(file.write("mine\n")) << file.errorString().toStdString();
        EXPECT_FALSE(file.held());
        EXPECT_EQ(pauses, 3);
        EXPECT_EQ(ended, QStringList{"ended"});
    }
    EXPECT_EQ(FileLockWait::current(), nullptr);
    ::close(other);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "mine\n");
}
