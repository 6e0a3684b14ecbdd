#include "AppendFile.h"
#include "WholeFile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {
// The file's length now, as another writer may have left it: Qt keeps the length it last saw.
qint64 lengthOf(const QFile& file) {
    struct stat st {};
    return ::fstat(file.handle(), &st) == 0 ? qint64(st.st_size) : -1;
}

thread_local const FileLockWait* t_lockWait = nullptr;

bool setLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // start 0, length 0: the whole file, however long it grows
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The whole file locked against the program's other appenders, in this process or another, while it lives.
// An open-file-description lock: a POSIX record lock would be dropped when any other descriptor of the file
// in this process closes, and one file's lock could not keep two of this process's writers apart. Asked
// without blocking and again after short pauses up to the bound: a blocking ask cannot be bounded, and the
// window's thread must not stand still on a lock that another program may hold for as long as it likes.
class WriteLock {
public:
    WriteLock(int fd, const QString& path) : m_fd(fd) {
        const FileLockWait* wait = FileLockWait::current();
        const std::chrono::milliseconds bound = wait ? wait->bound() : AppendFile::kLockWait;
        const FileLockWait::Pause pause = wait ? wait->pause() : FileLockWait::Pause();
        const auto until = std::chrono::steady_clock::now() + bound;
        auto sleep = std::chrono::microseconds(200);
        bool paused = false;
        while (!setLock(fd, F_WRLCK)) {
            if (errno == EINTR)
                continue;
            // A file system that keeps no locks is written as before, unlocked, rather than not at all.
            if (errno != EAGAIN && errno != EACCES) {
                m_state = State::Unlocked;
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                m_state = State::TimedOut;
                break;
            }
            if (pause) {
                // Work the pause runs (another window's, a store) waits as its own, not as this one.
                const FileLockWait* const outer = std::exchange(t_lockWait, nullptr);
                paused = true;
                pause(path, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
                t_lockWait = outer;
                continue;
            }
            std::this_thread::sleep_for(sleep);
            sleep = std::min<std::chrono::microseconds>(sleep * 2, std::chrono::milliseconds(20));
        }
        if (m_state == State::Unset)
            m_state = State::Held;
        if (paused) {
            const FileLockWait* const outer = std::exchange(t_lockWait, nullptr);
            pause(QString(), 0);
            t_lockWait = outer;
        }
    }
    ~WriteLock() {
        if (m_state == State::Held)
            setLock(m_fd, F_UNLCK);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool timedOut() const { return m_state == State::TimedOut; }

private:
    enum class State { Unset, Held, Unlocked, TimedOut };
    int m_fd;
    State m_state = State::Unset;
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
    const WriteLock lock(m_file.handle(), m_file.fileName());
    if (lock.timedOut()) {
        m_held = true;
        const FileLockWait* wait = FileLockWait::current();
        const auto bound = std::chrono::duration_cast<std::chrono::seconds>(wait ? wait->bound() : kLockWait);
        if (bound.count() == 0)
            return fail(QStringLiteral("another program holds it locked"));
        return fail(QStringLiteral("another writer kept it locked for %1 s").arg(bound.count()));
    }
    const qint64 start = lengthOf(m_file);
    // The system writes on until it stops: a count short of the whole is where the disk stopped it.
    const qint64 written = m_file.write(bytes);
    if (written < 0)
        return fail(m_file.errorString());
    if (written == bytes.size())
        return true;
    // Only the cut write's own start is taken back: lines a writer that takes no lock put after it stay.
    const bool cutBack = start >= 0 && lengthOf(m_file) == start + written && m_file.resize(start);
    m_cutShort = CutShort{written, bytes.size(),
                          cutBack ? CutShort::Left::AsBeforeTheWrite : CutShort::Left::PartOfTheWrite};
    return fail(CutShortText(*m_cutShort));
}

FileLockWait::FileLockWait(std::chrono::milliseconds bound, Pause pause)
    : m_bound(bound), m_pause(std::move(pause)), m_outer(std::exchange(t_lockWait, this)) {}

FileLockWait::~FileLockWait() {
    t_lockWait = m_outer;
}

const FileLockWait* FileLockWait::current() {
    return t_lockWait;
}
