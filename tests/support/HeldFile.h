#pragma once

#include <QFile>
#include <QString>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Another program's lock on a whole file, as a tool that locks what it reads takes it: a POSIX write lock
// held by a child process for `ms`, or until release(). Made once the lock is held (locked() says whether
// it could be taken); the file must exist.
class HeldFile {
public:
    HeldFile(const QString& path, int ms) {
        const QByteArray native = QFile::encodeName(path);
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only what is safe after a fork of a threaded process.
            const int fd = ::open(native.constData(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const char locked = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? '1' : '0';
            (void)!::write(ready[1], &locked, 1);
            // Held until the time is up or the parent asks; a parent gone lets go too.
            struct timeval until {
                ms / 1000, (ms % 1000) * 1000
            };
            fd_set set;
            FD_ZERO(&set);
            FD_SET(stop[0], &set);
            ::select(stop[0] + 1, &set, nullptr, nullptr, &until);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        m_stop = stop[1];
        char locked = '0';
        if (m_pid > 0 && ::read(ready[0], &locked, 1) == 1)
            m_locked = locked == '1';
        ::close(ready[0]);
    }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool locked() const { return m_locked; }
    // Lets go now; back once the holder has ended.
    void release() {
        if (m_stop >= 0) {
            ::close(m_stop);
            m_stop = -1;
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_stop = -1;
    bool m_locked = false;
};
