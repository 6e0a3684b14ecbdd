#include "ProgramFolder.h"
#include "TestSite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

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
