/*
 * Writes transfer lines, encoded as CP1254, to an output file and, when asked, a dated backup file
 * through AppendFile. Whole lines wait in a buffer before they go out. The first failure is kept
 * in m_error, and every write after it returns false. open comes first; close flushes, then syncs
 * each file and its folder to disk, and it also runs from the destructor and at the start of each
 * open.
 */
#include "TransferSink.h"
#include "Cp1254.h"
#include "DiskSync.h"
#include "OwnerOnly.h"
#include "PelloriaFolder.h"
#include "TimeRecord.h"

#include <QDir>
#include <QFileInfo>

namespace Pelloria {

namespace {
// Lines gathered before they go out: one write each per file, not one per line.
constexpr qsizetype kWaitingBytes = 64 * 1024;
} // namespace

TransferSink::~TransferSink() {
    close();
}

bool TransferSink::fail(const AppendFile& file) {
    if (!m_failed) {
        m_failed = true;
        // Only the first failure is kept; later ones do not overwrite its text.
        m_error = file.fileName() + QStringLiteral(": ") + file.errorString();
    }
    return false;
}

bool TransferSink::failWriting(const AppendFile& file) {
    if (!m_failed) {
        m_failed = true;
        // As a settings file that cannot be written is told, in the operator's language.
        const std::optional<CutShort> cut = file.cutShort();
        m_error = file.fileName() + QStringLiteral(" yazılamadı: ") +
                  (cut ? WriteCutShortText(*cut) : file.errorString());
    }
    return false;
}

bool TransferSink::open(const QString& outputPath, bool backup, const QString& programFolder,
                        const QDate& today) {
    // Closing first clears any previous state; its result is dropped, and its error is cleared
    // just below.
    close();
    m_failed = false;
    m_error.clear();
    if (backup) {
        const QDir folder(programFolder);
        OwnerOnly::makeFolder(folder.filePath(QStringLiteral("backup")));
        m_backup.emplace(
            QDir(folder.filePath(QStringLiteral("backup"))).filePath(TimeRecord::backupFileName(today)));
        if (!m_backup->open(OwnerOnly::filePermissions())) {
            fail(*m_backup);
            m_backup.reset();
            return false;
        }
    }
    m_output.emplace(outputPath);
    // An empty path also fails here. The backup already opened is dropped with it, and m_failed
    // stays true, so later writes return false.
    if (outputPath.isEmpty() || !m_output->open(OwnerOnly::filePermissions())) {
        fail(*m_output);
        if (outputPath.isEmpty())
            m_error = QStringLiteral("(boş dosya yolu)");
        m_output.reset();
        m_backup.reset();
        return false;
    }
    return true;
}

bool TransferSink::write(const QString& line) {
    if (m_failed)
        return false;
    m_waiting += Cp1254::encode(line) + "\r\n";
    // The buffer is flushed only after a whole line is added, so each file write covers whole
    // lines.
    return m_waiting.size() < kWaitingBytes || writeOut();
}

bool TransferSink::writeOut() {
    // The bytes are taken before the failure check, so a failed sink drops them.
    const QByteArray bytes = std::exchange(m_waiting, {});
    if (m_failed)
        return false;
    // The output is written first, then the backup: when the output write fails, that block never
    // reaches the backup.
    if (m_output && !m_output->write(bytes))
        return failWriting(*m_output);
    if (m_backup && !m_backup->write(bytes))
        return failWriting(*m_backup);
    return true;
}

bool TransferSink::closeFile(std::optional<AppendFile>& file) {
    if (!file)
        return true;
    const QString path = file->fileName();
    file.reset();
    // On disk, with its name, before the terminal may erase what the file holds.
    QString reason;
    // Syncs the file, then its folder: "C:/x/out.txt" is synced first, then "C:/x".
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
    bool ok = m_waiting.isEmpty() || writeOut();
    ok = !m_failed && ok;
    // closeFile is called before `&& ok`, so both files are closed and synced even after a
    // failure.
    ok = closeFile(m_output) && ok;
    ok = closeFile(m_backup) && ok;
    return ok;
}

} // namespace Pelloria
