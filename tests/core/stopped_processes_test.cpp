#include "StoppedProcesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Whether the process is stopped, by the state /proc gives after its command's closing parenthesis.
bool isStopped(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
}

bool becomesWithin(pid_t pid, bool stopped, int ms) {
    const QDeadlineTimer deadline(ms);
    while (isStopped(pid) != stopped) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

// Processes a test stopped (a server's backend) run again when it resumes them, when their rescue time has
// passed, and also when the test dies holding them (a crash, an abort): then at once, not after the rescue
// time, which nothing was left to count.
TEST(StoppedProcesses, RunAgainAlsoWhenTheTestThatStoppedThemDies) {
    constexpr int kRescueMs = 60000;
    constexpr int kPromptMs = 5000;
    // Stands in for a server's backend.
    const pid_t target = ::fork();
    if (target == 0)
        for (;;)
            ::pause();
    ASSERT_GT(target, 0);
    const auto ended = qScopeGuard([target] {
        ::kill(target, SIGKILL);
        ::waitpid(target, nullptr, 0);
    });

    const struct {
        const char* what;
        int rescueMs;
        bool dies; // the test ends holding them, killed
    } cases[] = {
        {"the test resumes them", kRescueMs, false},
        {"their rescue time passes while the test holds them", 300, false},
        {"the test dies holding them", kRescueMs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.dies) {
            StoppedProcesses stopped({target}, c.rescueMs);
            ASSERT_TRUE(stopped.stopped());
            if (c.rescueMs == kRescueMs) {
                EXPECT_TRUE(becomesWithin(target, true, kPromptMs));
                stopped.resume();
            }
            EXPECT_TRUE(becomesWithin(target, false, kPromptMs));
            continue;
        }
        // The test, a process of its own here, killed once it holds the target stopped.
        const pid_t test = ::fork();
        if (test == 0) {
            StoppedProcesses stopped({target}, c.rescueMs);
            if (!stopped.stopped())
                ::_exit(1);
            ::kill(::getpid(), SIGKILL);
        }
        ASSERT_GT(test, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(test, &status, 0), test);
        ASSERT_TRUE(WIFSIGNALED(status)) << "it did not stop the target";
        EXPECT_TRUE(becomesWithin(target, false, kPromptMs));
    }
}
