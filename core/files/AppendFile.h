#pragma once

#include "WholeFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// A file that other programs read, appended to in whole lines: each write notes where it begins, and one
// the disk stops midway (full, or past the session's file-size limit) is cut back there, so the file ends
// with a whole line and the next run's first line is not glued to the start of a cut one. Each write holds
// a lock on the file from its start to its cut, so another appender's line never falls inside that span.
// Written unbuffered, so a short write is seen at that write; a writer of many lines gathers them and
// writes them together, a chunk ending at a line's end.
class AppendFile {
public:
    explicit AppendFile(const QString& path);
    // Opens for appending; a missing file is made, with `permissions` when given.
    bool open(QFileDevice::Permissions permissions = {});
    // All of `bytes`, or none where the disk stopped them: false then, and nothing more is written. Waits
    // for another appender's write to end as the thread's FileLockWait says: unset, at most 10 s.
    bool write(const QByteArray& bytes);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    // Why the last step failed.
    QString errorString() const { return m_why; }

    // Of a write the disk stopped: how much of it went out, and whether the file was cut back.
    std::optional<CutShort> cutShort() const { return m_cutShort; }
    // The last write found the file locked by another writer past its wait, and wrote nothing.
    bool held() const { return m_held; }

    // How long a write waits for another writer's lock unless a FileLockWait says otherwise.
    static constexpr std::chrono::seconds kLockWait{10};

private:
    bool fail(const QString& why);

    QFile m_file;
    QString m_why;
    std::optional<CutShort> m_cutShort;
    bool m_held = false;
};

// While it lives, AppendFile's writes on this thread that find their file locked by another writer wait
// for it at most `bound` each, with `pause` run between the asks in place of a short sleep: work on the
// window's thread keeps the windows painting there, and tells what it waits for. `pause` is given the file
// and the milliseconds left, and a null file once the wait has ended. A bound of 0 asks once: a held file
// fails the write at once. The innermost one holds; none holds inside a pause, where other work may run.
class FileLockWait {
public:
    using Pause = std::function<void(const QString& file, qint64 msLeft)>;
    explicit FileLockWait(std::chrono::milliseconds bound, Pause pause = {});
    ~FileLockWait();
    FileLockWait(const FileLockWait&) = delete;
    FileLockWait& operator=(const FileLockWait&) = delete;

    // The one that holds on this thread; null for the default.
    static const FileLockWait* current();
    std::chrono::milliseconds bound() const { return m_bound; }
    const Pause& pause() const { return m_pause; }

private:
    std::chrono::milliseconds m_bound;
    Pause m_pause;
    const FileLockWait* m_outer;
};
