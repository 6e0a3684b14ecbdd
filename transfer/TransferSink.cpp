#include "TransferSink.h"
#include "Cp1254.h"
#include "DiskSync.h"
#include "OwnerOnly.h"
#include "PelloriaFolder.h"
#include "TimeRecord.h"

#include <QDir>
#include <QFileInfo>

namespace Pelloria {

TransferSink::~TransferSink() {
    close();
}

bool TransferSink::fail(const QFile& file) {
    if (!m_failed) {
        m_failed = true;
        m_error = file.fileName() + QStringLiteral(": ") + file.errorString();
    }
    return false;
}

bool TransferSink::open(const QString& outputPath, bool backup, const QString& programFolder,
                        const QDate& today) {
    close();
    m_failed = false;
    m_error.clear();
    if (backup) {
        const QDir folder(programFolder);
        OwnerOnly::makeFolder(folder.filePath(QStringLiteral("backup")));
        m_backup.setFileName(
            QDir(folder.filePath(QStringLiteral("backup"))).filePath(TimeRecord::backupFileName(today)));
        if (!m_backup.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnly::filePermissions())) {
            fail(m_backup);
            return false;
        }
    }
    m_output.setFileName(outputPath);
    if (outputPath.isEmpty() ||
        !m_output.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnly::filePermissions())) {
        fail(m_output);
        if (outputPath.isEmpty())
            m_error = QStringLiteral("(boş dosya yolu)");
        m_backup.close();
        return false;
    }
    return true;
}

bool TransferSink::write(const QString& line) {
    if (m_failed)
        return false;
    const QByteArray bytes = Cp1254::encode(line) + "\r\n";
    if (m_output.write(bytes) != bytes.size())
        return fail(m_output);
    if (m_backup.isOpen() && m_backup.write(bytes) != bytes.size())
        return fail(m_backup);
    return true;
}

bool TransferSink::closeFile(QFile& file) {
    if (!file.isOpen())
        return true;
    const bool flushed = file.flush();
    if (!flushed)
        fail(file);
    file.close();
    if (!flushed)
        return false;
    // On disk, with its name, before the terminal may erase what the file holds.
    QString reason;
    const QString path = file.fileName();
    for (const QString& target : {path, QFileInfo(path).path()}) {
        if (!SyncToDisk(target, &reason)) {
            if (!m_failed) {
                m_failed = true;
                m_error = target + QStringLiteral(": ") + reason;
            }
            return false;
        }
    }
    return true;
}

bool TransferSink::close() {
    bool ok = !m_failed;
    ok = closeFile(m_output) && ok;
    ok = closeFile(m_backup) && ok;
    return ok;
}

} // namespace Pelloria
