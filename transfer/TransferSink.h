#pragma once

#include "AppendFile.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace Pelloria {

// Where transferred lines go: the output file and, when asked, the day's backup file in `backup` under
// Pelloria's folder. Both are appended to, never emptied; every line ends with CR LF. Lines are gathered and
// go out together, and a write the disk stops is cut back to where it began (AppendFile): each file holds
// whole lines only.
class TransferSink {
public:
    TransferSink() = default;
    ~TransferSink();
    TransferSink(const TransferSink&) = delete;
    TransferSink& operator=(const TransferSink&) = delete;

    // Opens the backup file (when `backup`) and then the output file. False with errorText() when either
    // cannot be opened; nothing stays open then.
    bool open(const QString& outputPath, bool backup, const QString& programFolder, const QDate& today);
    // False once a write failed; later lines are not written.
    bool write(const QString& line);
    // Closes the output file, then the backup file, each synced to disk. False when a line could not be
    // written or a file not synced.
    bool close();

    bool isOpen() const { return m_output && m_output->isOpen(); }
    QString errorText() const { return m_error; }
    QString backupPath() const { return m_backup ? m_backup->fileName() : QString(); }

private:
    bool fail(const AppendFile& file);
    bool failWriting(const AppendFile& file);
    bool writeOut();
    bool closeFile(std::optional<AppendFile>& file);

    std::optional<AppendFile> m_output;
    std::optional<AppendFile> m_backup;
    QByteArray m_waiting; // whole lines not yet written to either file
    bool m_failed = false;
    QString m_error;
};

} // namespace Pelloria
