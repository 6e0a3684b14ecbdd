#include "ProgramFolder.h"
#include "TestSite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <sys/resource.h>

// A second program started on a folder that a running program uses is refused with its message; a
// program that was killed does not keep the folder.
TEST(ProgramFolderTest, OneRunningProgramPerFolderAndAKilledOneLetsGo) {
    TestSite site(TestEngine::SQLite, false);
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PORTAVO_HOME", site.folder());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(PORTAVO_PROGRAM);
    ASSERT_TRUE(first.waitForStarted(10000));
    // Its claim is whole once the lock file names it: the file is made first and written after, and a
    // program killed in between (as a busy machine let happen here) leaves a claim nobody can judge.
    const auto claimed = [&] {
        QFile lock(site.filePath("portavo.lock"));
        return lock.open(QIODevice::ReadOnly) &&
               lock.readLine().trimmed() == QByteArray::number(first.processId());
    };
    QElapsedTimer timer;
    timer.start();
    while (!claimed() && timer.elapsed() < 60000)
        QThread::msleep(50);
    ASSERT_TRUE(claimed());

    EXPECT_EQ(ProgramFolder::claim(), nullptr);
    EXPECT_EQ(site.messages.texts(),
              QStringList{"Portavo already runs on this program folder (" + site.folder() +
                          "). Use that program, or end it before starting another."});

    first.kill(); // no chance to let go of its claim
    first.waitForFinished(10000);
    ASSERT_TRUE(QFile::exists(site.filePath("portavo.lock")));
    site.messages.clear();
    const auto claim = ProgramFolder::claim();
    EXPECT_NE(claim, nullptr);
    EXPECT_TRUE(site.messages.texts().isEmpty());
    // Held by this program now: a further start is refused.
    EXPECT_EQ(ProgramFolder::claim(), nullptr);
}

// Started in a session with a file-size limit, a program lives on past its first write beyond it, which fails
// as on a full disk and is told, instead of being ended by the signal that write raises by default. The
// programs start with the signal at its default, as a session leaves it: they ignore it themselves.
TEST(ProgramFolderTest, AProgramStartedUnderAFileSizeLimitOutlivesItsFirstWritePastIt) {
    constexpr rlim_t kLimit = 4096;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PORTAVO_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const auto start = [&env](QProcess& p, const QString& program, const QStringList& arguments) {
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(program, arguments);
        return p.waitForStarted(10000);
    };
    const auto ending = [](QProcess& p) {
        return QStringLiteral("ended %1 %2")
            .arg(p.exitStatus() == QProcess::CrashExit ? "by signal" : "with exit code")
            .arg(p.exitCode())
            .toStdString();
    };

    // Portavo: the database its login makes holds more than the limit; the box that tells it stays open.
    {
        QProcess portavo;
        ASSERT_TRUE(start(portavo, PORTAVO_PROGRAM, {}));
        const auto atLimit = [&home] {
            for (const QFileInfo& f : QDir(home).entryInfoList(QDir::Files))
                if (f.size() >= qint64(kLimit))
                    return true;
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (!atLimit() && portavo.state() == QProcess::Running && waited.elapsed() < 60000)
            portavo.waitForFinished(50);
        EXPECT_TRUE(atLimit()) << "its files did not reach the limit";
        // The write past it follows at once.
        portavo.waitForFinished(2000);
        EXPECT_EQ(portavo.state(), QProcess::Running) << ending(portavo);
        portavo.kill();
        portavo.waitForFinished(10000);
    }

    // The emulator: the state of its demo terminal, saved as it stops, holds more than the limit.
    {
        QFile site(dir.filePath("site.json"));
        ASSERT_TRUE(site.open(QIODevice::WriteOnly));
        site.write(R"({"terminals": [{"name": "t", "family": "FKAttend", "machineNumber": 1, "port": 0}]})");
        site.close();
        QProcess emulator;
        ASSERT_TRUE(start(emulator, PORTAVO_EMULATOR,
                          {"--state", dir.filePath("site.state"), "--demo", site.fileName()}));
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("ready") && emulator.state() == QProcess::Running && waited.elapsed() < 60000) {
            emulator.waitForReadyRead(100);
            out += emulator.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("ready")) << out.toStdString();
        emulator.terminate();
        ASSERT_TRUE(emulator.waitForFinished(30000));
        EXPECT_TRUE(emulator.exitStatus() == QProcess::NormalExit && emulator.exitCode() == 0)
            << ending(emulator);
        const QString said = QString::fromLocal8Bit(emulator.readAllStandardError());
        EXPECT_TRUE(said.contains("cannot write " + dir.filePath("site.state") +
                                  ": the disk full or the file too large; it is as it was"))
            << said.toStdString();
    }
}
