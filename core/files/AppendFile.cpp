#include "AppendFile.h"
#include "WholeFile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {
// The file's length now, as another writer may have left it: Qt keeps the length it last saw.
qint64 lengthOf(const QFile& file) {
    struct stat st {};
    return ::fstat(file.handle(), &st) == 0 ? qint64(st.st_size) : -1;
}

// How long a write waits for another writer's lock. Our own writers hold it for one write, well under this
// even on a slow share; a holder stopped midway, or another program that locks the file while it reads it,
// would otherwise freeze the window with no word.
constexpr auto kLockWait = std::chrono::seconds(10);

bool setLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // start 0, length 0: the whole file, however long it grows
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The whole file locked against the program's other appenders, in this process or another, while it lives.
// An open-file-description lock: a POSIX record lock would be dropped when any other descriptor of the file
// in this process closes, and one file's lock could not keep two of this process's writers apart. Asked
// without blocking and again after short sleeps up to kLockWait: a blocking ask cannot be bounded.
class WriteLock {
public:
    explicit WriteLock(int fd) : m_fd(fd) {
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        auto pause = std::chrono::microseconds(200);
        while (!setLock(fd, F_WRLCK)) {
            if (errno == EINTR)
                continue;
            // A file system that keeps no locks is written as before, unlocked, rather than not at all.
            if (errno != EAGAIN && errno != EACCES) {
                m_state = State::Unlocked;
                return;
            }
            if (std::chrono::steady_clock::now() >= until) {
                m_state = State::TimedOut;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
        }
        m_state = State::Held;
    }
    ~WriteLock() {
        if (m_state == State::Held)
            setLock(m_fd, F_UNLCK);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool timedOut() const { return m_state == State::TimedOut; }

private:
    enum class State { Held, Unlocked, TimedOut };
    int m_fd;
    State m_state = State::Unlocked;
};
} // namespace

AppendFile::AppendFile(const QString& path) : m_file(path) {}

bool AppendFile::fail(const QString& why) {
    m_why = why;
    return false;
}

bool AppendFile::open(QFileDevice::Permissions permissions) {
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!(permissions ? m_file.open(mode, permissions) : m_file.open(mode)))
        return fail(m_file.errorString());
    return true;
}

bool AppendFile::write(const QByteArray& bytes) {
    if (!m_why.isEmpty())
        return false;
    if (bytes.isEmpty())
        return true;
    // Length, write, check and cut in one hold of the lock: unheld, another writer's line appended between
    // them would be cut away with the short write, or left with the cut bytes glued before it.
    const WriteLock lock(m_file.handle());
    if (lock.timedOut())
        return fail(QStringLiteral("another writer kept it locked for %1 s")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(kLockWait).count()));
    const qint64 start = lengthOf(m_file);
    // The system writes on until it stops: a count short of the whole is where the disk stopped it.
    const qint64 written = m_file.write(bytes);
    if (written < 0)
        return fail(m_file.errorString());
    if (written == bytes.size())
        return true;
    // Only the cut write's own start is taken back: lines a writer that takes no lock put after it stay.
    if (start >= 0 && lengthOf(m_file) == start + written)
        m_file.resize(start);
    m_cutShort = CutShort{written, bytes.size()};
    return fail(CutShortText(written, bytes.size()));
}
