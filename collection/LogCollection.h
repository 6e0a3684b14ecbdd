#pragma once

#include "DayFile.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

// Reading a machine's punch log into the database and the day files, and backing it up before erasing it.
// The device work goes through a LogReader, so the same road serves every family, the window and the tests.

enum class CollectFamily { FKAttend, SBXPC, FpClock };

struct LogRecord {
    qint32 enrollNumber = 0;
    qint32 verifyMode = 0;
    qint32 inOutMode = 0;
    PunchTime time;
};

// One family's log operations on a link that is open to the chosen machine.
class LogReader {
public:
    enum class Step { Record, End, Failed };
    virtual ~LogReader() = default;
    // Record: the log is loaded; End: the machine holds no punch; Failed: see failureText().
    virtual Step loadLog() = 0;
    // Record: one record delivered; End: the log was read to its real end; Failed: the read broke off.
    virtual Step nextRecord(LogRecord& record) = 0;
    virtual bool clearLog() = 0;
    // Disables the machine (its users cannot punch) or enables it again.
    virtual bool enableDevice(bool on) = 0;
    virtual QString failureText() const = 0;
};

// The chosen machine as the download window shows it.
struct CollectMachine {
    CollectFamily family = CollectFamily::FKAttend;
    qint32 number = 0;  // numeric value of the machine number text
    QString numberText; // the machine number text, trimmed
    QString address;    // as stored
    QString portText;   // as stored
    QString machineType;
    int cardWidth = 0; // DataLength; the FP_CLOCK family always pads to 8
};

// The texts that a record gives in the list, the tables and the day files.
struct PunchTexts {
    QString card;
    QString dateText; // DD/MM/YYYY
    QString timeText; // HH:MM:SS; HH:MM for the FP_CLOCK family
    QString modeText; // verify-mode text; "Card" for the FP_CLOCK family
};
PunchTexts PunchTextsOf(CollectFamily family, const LogRecord& record, int cardWidth);

class CollectObserver {
public:
    virtual ~CollectObserver() = default;
    virtual void logLoaded() {}
    // A record inside the date range; serial counts from 1.
    virtual void listed(qint64 serial, const LogRecord& record) {
        Q_UNUSED(serial);
        Q_UNUSED(record);
    }
};

struct CollectOutcome {
    enum class Result { Completed, LoadFailed, ReadFailed, ClearFailed, Failed };
    Result result = Result::Completed;
    qint64 read = 0;       // records read from the machine
    qint64 listed = 0;     // records inside the date range
    qint64 stored = 0;     // new punches committed to the database
    qint64 backedUp = 0;   // backup lines written
    qint64 impossible = 0; // records whose date or time no road takes (PunchTime::taken): not stored
    // The first kNamedImpossible of them, each as its card and clock as read.
    QStringList impossibleNamed;
    static constexpr int kNamedImpossible = 10;
    QString impossibleKept; // erase: the file that keeps them, apart from the backups; empty when none
    bool cleared = false;
    bool logEmpty = false; // the machine answered the load that it holds no punch
    QString reason;        // why it did not complete
    bool noRoom = false;   // a day file the disk stopped midway (DayFileError::noRoom)
    // Download: the day files that lines went to before it failed, or after the one that failed.
    QStringList dayFilesWritten;
};

struct DownloadRequest {
    CollectMachine machine;
    DayFileFormat format = DayFileFormat::Txt; // the FP_CLOCK family writes "dat" whatever it is
    QDate from;
    QDate to;
    QString dataFolder;
    QString tempFolder; // FP_CLOCK family: every record read is copied there
};

// Reads the whole log; stores the records of the range unless already stored and appends their day-file
// lines. A record whose date or time no road takes is counted and named, not stored nor copied to the temp
// folder. Commits in bounded steps: what was stored before a failure stays stored.
CollectOutcome DownloadLog(const DownloadRequest& request, LogReader& reader,
                           CollectObserver* observer = nullptr);

struct EraseRequest {
    CollectMachine machine;
    DayFileFormat format = DayFileFormat::Txt;
    QString tempFolder;
    // Asked just before the clear: whether the machine's turn stood unbroken, so that no other workstation
    // can have enabled it since the backup began. Unset: it did.
    std::function<bool()> turnUnbroken = {};
};

// Writes every record to the backup files of the temp folder and clears the log only when the log was read
// to its end and every line was written. A record whose date or time no road takes goes to no backup file,
// where it would read as a punch of another day, but to ImpossibleTimesFileName's file beside them, its
// numbers named as read. The machine is disabled from the reading to the clear, so no punch made in between
// is cleared without its backup.
CollectOutcome BackupAndEraseLog(const EraseRequest& request, LogReader& reader,
                                 CollectObserver* observer = nullptr);

// The file of the temp folder that keeps a machine's records of impossible times at its erases, appended to:
// ImpossibleTimes03.txt. No day-file reader takes it for a day's file.
QString ImpossibleTimesFileName(qint32 machine);
// Its line for a record: the card, a tab and each number named (year 10000 month 1 day 1 hour 8 minute 5
// second 0), never a date that could be read as another day's.
QByteArray ImpossibleTimesLine(const PunchTime& time, const QString& card);
