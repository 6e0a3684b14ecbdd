#pragma once

#include "AppError.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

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
    // A day and time that every road takes (LiveEvents::takesTime), its second included: a file line or a
    // row of any other numbers would be read as another day or time, or as none.
    bool taken() const;
    // The numbers as the machine gave them, day first: 01/01/10000 08:05:00, 31/12/2024 23:59:60.
    QString asRead() const;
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
    bool noRoom = false; // the disk stopped a write midway (full, or past a file-size limit)
    bool held = false;   // another program held the file locked past the wait (AppendFile::held): not written
};

// Appends lines to the day files of one folder. Lines wait in memory and go out together, each file
// opened for appending, written and closed again: no file stays open while a run goes on, so payroll
// software that takes a day file away (imports it, then removes or renames it) between two writes loses
// no line; the next write makes the file again. Lines go out in one piece, so lines of two writers on the
// same file never mix within a line, and a write the disk stops midway is cut back to where it began, so a
// failure leaves whole lines only. Failures throw DayFileError naming the file.
class DayFileAppender {
public:
    explicit DayFileAppender(QString folder);
    ~DayFileAppender();
    DayFileAppender(const DayFileAppender&) = delete;
    DayFileAppender& operator=(const DayFileAppender&) = delete;

    // Appends line and CR LF to the file of that name, creating it when missing; a file that cannot be
    // written throws at its first line.
    void append(const QString& fileName, const QByteArray& line);
    // Writes out what waits.
    void flush();
    void close() { flush(); }
    // flush(), then syncs every file written since the last sync, and the folder, to disk: what must
    // survive a power cut (a backup before its source is erased).
    void closeAndSync();

    QString folder() const { return m_folder; }
    qint64 linesWritten() const { return m_lines; }
    // The files that lines went to, in the order of their first.
    QStringList filesWritten() const { return m_filesWritten; }

private:
    void writeOut(const QString& fileName, const QByteArray& bytes);

    QString m_folder;
    QHash<QString, QByteArray> m_waiting; // lines with their CR LF, by file
    QList<QString> m_order;               // files in the order of their first waiting line
    qint64 m_waitingBytes = 0;
    QSet<QString> m_written;
    QStringList m_filesWritten;
    qint64 m_lines = 0;
};
