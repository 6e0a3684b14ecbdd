#pragma once

#include <QList>
#include <chrono>
#include <future>
#include <signal.h>
#include <thread>
#include <utility>

// Stops the given processes (a server's, a session's backend) until resumed, and resumes them by itself
// after `rescueMs`, so that a statement that waits on them forever still ends and the server never stays
// stopped.
class StoppedProcesses {
public:
    StoppedProcesses(QList<qint64> pids, int rescueMs) : m_pids(std::move(pids)) {
        for (qint64 pid : m_pids)
            m_stopped = ::kill(pid_t(pid), SIGSTOP) == 0 && m_stopped;
        m_rescuer = std::thread([this, rescueMs, resumed = m_resumed.get_future()] {
            resumed.wait_for(std::chrono::milliseconds(rescueMs));
            for (qint64 pid : m_pids)
                ::kill(pid_t(pid), SIGCONT);
        });
    }
    ~StoppedProcesses() { resume(); }
    StoppedProcesses(const StoppedProcesses&) = delete;
    StoppedProcesses& operator=(const StoppedProcesses&) = delete;
    // Whether every one of them could be stopped (the server may run as another user).
    bool stopped() const { return m_stopped; }
    void resume() {
        if (!m_rescuer.joinable())
            return;
        m_resumed.set_value();
        m_rescuer.join();
    }

private:
    QList<qint64> m_pids;
    bool m_stopped = true;
    std::promise<void> m_resumed;
    std::thread m_rescuer;
};
