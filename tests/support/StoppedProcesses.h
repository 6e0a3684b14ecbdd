#pragma once

#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// Stops the given processes (a server's, a session's backend) until resumed, and resumes them by itself
// after `rescueMs`, so that a statement that waits on them forever still ends and the server never stays
// stopped. The resuming is a watchdog process's: a test that crashes while they are stopped takes a thread
// of its own down with it, and would leave the server stopped, every later drop of a database there
// waiting on it for ever.
class StoppedProcesses {
public:
    StoppedProcesses(const QList<qint64>& pids, int rescueMs) {
        const std::vector<pid_t> targets(pids.begin(), pids.end());
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            m_stopped = false;
            return;
        }
        m_watchdog = ::fork();
        if (m_watchdog == 0)
            watch(pipe[0], pipe[1], targets, rescueMs);
        ::close(pipe[0]);
        m_told = pipe[1];
        if (m_watchdog < 0) {
            ::close(m_told);
            m_stopped = false;
            return;
        }
        for (pid_t pid : targets)
            m_stopped = ::kill(pid, SIGSTOP) == 0 && m_stopped;
    }
    ~StoppedProcesses() { resume(); }
    StoppedProcesses(const StoppedProcesses&) = delete;
    StoppedProcesses& operator=(const StoppedProcesses&) = delete;
    // Whether every one of them could be stopped (the server may run as another user).
    bool stopped() const { return m_stopped; }
    void resume() {
        if (m_watchdog <= 0)
            return;
        // The pipe's end closed tells the watchdog, as this process's end would.
        ::close(m_told);
        while (::waitpid(m_watchdog, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_watchdog = -1;
    }

private:
    // The watchdog: waits until this process closes its end of the pipe (resume(), or its death) or the
    // rescue time has passed, resumes the processes and ends. Forked from a process with threads, it makes
    // only async-signal-safe calls, and keeps no descriptor of the test's open but its end of the pipe: a
    // socket of the test's kept open here would keep its connection up after the test closed it.
    [[noreturn]] static void watch(int in, int out, const std::vector<pid_t>& targets, int rescueMs) {
        ::close(out);
        if (in > 0)
            ::close_range(0, unsigned(in) - 1, 0);
        ::close_range(unsigned(in) + 1, ~0U, 0);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long until = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + rescueMs;
        pollfd told{in, POLLIN, 0};
        for (;;) {
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long long left = until - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
            if (left <= 0 || ::poll(&told, 1, int(left)) != -1 || errno != EINTR)
                break;
        }
        for (pid_t pid : targets)
            ::kill(pid, SIGCONT);
        ::_exit(0);
    }

    pid_t m_watchdog = -1;
    int m_told = -1;
    bool m_stopped = true;
};
