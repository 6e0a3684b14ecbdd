/*
 * Writes a file through QSaveFile, so the former file stays in place until the commit, and turns a
 * failed or short write into a stored reason and a CutShort record. The first failure sticks:
 * fail() keeps the reason and cancels the save, and each later write or commit then returns false
 * without touching the file.
 */
#include "WholeFile.h"

QString CutShortText(const CutShort& cut) {
    const QString why = QStringLiteral("the disk full or the file too large; ");
    switch (cut.left) {
    case CutShort::Left::AsItWas:
        break;
    case CutShort::Left::AsBeforeTheWrite:
        return why + QStringLiteral("it is as it was before this write");
    case CutShort::Left::PartOfTheWrite:
        return why + QStringLiteral("%1 of this write's %2 bytes stay in it").arg(cut.written).arg(cut.size);
    }
    return why + QStringLiteral("it is as it was");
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
    // The result is -1 on an error and less than bytes.size() when the disk stopped midway: 10 of
    // 54 bytes records CutShort{10, 54, AsItWas} and the text "10 of this write's 54 bytes…" is
    // not used, since AsItWas falls through to "it is as it was".
    const qint64 written = m_file.write(bytes);
    if (written < 0)
        return fail(m_file.errorString());
    if (written != bytes.size()) {
        m_cutShort = CutShort{written, bytes.size(), CutShort::Left::AsItWas};
        return fail(CutShortText(*m_cutShort));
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
