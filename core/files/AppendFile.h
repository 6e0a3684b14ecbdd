#pragma once

#include "WholeFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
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
    // for another appender's write to end, at most 10 s.
    bool write(const QByteArray& bytes);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    // Why the last step failed.
    QString errorString() const { return m_why; }

    // Of a write the disk stopped: how much of it went out before the file was cut back.
    std::optional<CutShort> cutShort() const { return m_cutShort; }

private:
    bool fail(const QString& why);

    QFile m_file;
    QString m_why;
    std::optional<CutShort> m_cutShort;
};
