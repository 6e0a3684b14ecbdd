#include "WholeFile.h"

QString CutShortText(qint64 written, qint64 size) {
    return QStringLiteral("%1 of its %2 bytes written, the disk full or the file too large")
        .arg(written)
        .arg(size);
}

WholeFile::WholeFile(const QString& path) : m_file(path) {}

bool WholeFile::fail(const QString& why) {
    m_why = why;
    m_file.cancelWriting();
    return false;
}

bool WholeFile::open(QFileDevice::Permissions permissions) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(m_file.errorString());
    if (permissions && !m_file.setPermissions(permissions))
        return fail(m_file.errorString());
    return true;
}

bool WholeFile::write(const QByteArray& bytes) {
    if (!m_why.isEmpty())
        return false;
    const qint64 written = m_file.write(bytes);
    if (written < 0)
        return fail(m_file.errorString());
    if (written != bytes.size()) {
        m_cutShort = CutShort{written, bytes.size()};
        return fail(CutShortText(written, bytes.size()));
    }
    return true;
}

bool WholeFile::commit() {
    if (!m_why.isEmpty())
        return false;
    if (!m_file.commit())
        return fail(m_file.errorString());
    return true;
}
