#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

// Copies a SQLite database's write-ahead log into the database file once a second from a thread and
// connection of its own, so that no commit of the program's thread waits for that copy and its disk sync.
class WalCheckpointer {
public:
    explicit WalCheckpointer(const QString& databaseFile);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    void run(const QString& databaseFile);

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
