#include "AppendFile.h"
#include "WholeFile.h"

#include <sys/stat.h>

namespace {
// The file's length now, as another writer may have left it: Qt keeps the length it last saw.
qint64 lengthOf(const QFile& file) {
    struct stat st {};
    return ::fstat(file.handle(), &st) == 0 ? qint64(st.st_size) : -1;
}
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
    const qint64 start = lengthOf(m_file);
    // The system writes on until it stops: a count short of the whole is where the disk stopped it.
    const qint64 written = m_file.write(bytes);
    if (written < 0)
        return fail(m_file.errorString());
    if (written == bytes.size())
        return true;
    // Only the cut write's own start is taken back: lines another writer put after it stay.
    if (start >= 0 && lengthOf(m_file) == start + written)
        m_file.resize(start);
    m_cutShort = CutShort{written, bytes.size()};
    return fail(CutShortText(written, bytes.size()));
}
