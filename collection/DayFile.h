#pragma once

#include "AppError.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class QFile;

// Day data files: one text file per machine and calendar day, read by payroll software outside the system,
// and the log backups in the same layouts. Their names and bytes are fixed; lines end with CR LF.

enum class DayFileFormat { Ddd, Dat, Txt };

// The format setting compared exactly ("ddd", "dat", "txt"); nothing for any other text.
std::optional<DayFileFormat> DayFileFormatFromText(const QString& setting);
QString DayFileExtension(DayFileFormat format);

// Who writes the line; each writer has its own layouts.
enum class DayFileWriter {
    FkAttendDownload,
    FkAttendBackup,
    SbxpcDownload,
    SbxpcBackup, // the FKAttend layouts, without seconds
    FpClock,     // the "dat" layout in a ".dat" file whatever the setting
    LiveEvent,
};

// A punch's date and time as the machine delivered the numbers; fields are written from these numbers.
struct PunchTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    static PunchTime fromDateTime(const QDateTime& dateTime);
    // Invalid when the numbers make no calendar day.
    QDate date() const { return QDate(year, month, day); }
};

// DD MM YY NN "." EXT; machine is the download window's machine number or a live event's device id.
QString DayFileName(DayFileWriter writer, DayFileFormat format, const PunchTime& time, qint32 machine);
// One line without its CR LF; card is the padded enrolment number.
QByteArray DayFileLine(DayFileWriter writer, DayFileFormat format, const PunchTime& time, qint32 machine,
                       const QString& card);

// A day file or backup file that could not be written.
class DayFileError : public AppError {
public:
    using AppError::AppError;
};

// Appends lines to the day files of one folder, keeping a bounded number of files open during a run.
// Each line goes out in one piece, so lines of two writers on the same file never mix within a line.
// Failures throw DayFileError naming the file.
class DayFileAppender {
public:
    explicit DayFileAppender(QString folder, int maxOpenFiles = 32);
    ~DayFileAppender();
    DayFileAppender(const DayFileAppender&) = delete;
    DayFileAppender& operator=(const DayFileAppender&) = delete;

    // Appends line and CR LF to the file of that name, creating it when missing.
    void append(const QString& fileName, const QByteArray& line);
    // Writes out what is buffered; the files stay open.
    void flush();
    // Writes out and closes every file.
    void close();
    // close(), then syncs every file written since the last sync, and the folder, to disk: what must
    // survive a power cut (a backup before its source is erased).
    void closeAndSync();

    QString folder() const { return m_folder; }
    qint64 linesWritten() const { return m_lines; }

private:
    QFile& fileFor(const QString& fileName);
    void closeFile(QFile& file);

    QString m_folder;
    int m_maxOpen;
    QHash<QString, std::shared_ptr<QFile>> m_files;
    QList<QString> m_recent; // least recently used first
    QSet<QString> m_written;
    QByteArray m_line; // the line with its CR LF, written in one piece
    qint64 m_lines = 0;
};
