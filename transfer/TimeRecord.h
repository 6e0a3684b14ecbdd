#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace Pelloria {

// The output line that outside software reads from timerecords.txt, and the names around it.
namespace TimeRecord {

// The enrol number field: 1-4 characters padded to 5 with "0", 5 kept, 6-8 cut to their last 5, 9+ kept.
QString enrollField(qint64 enrollNumber);

// The first year a line carries: it writes the last two of the year's four digits.
constexpr int kFirstLineYear = 1000;

// enrol,HH:mm,ddMMyy,direction,machine (no line end). None when the clock read, its second included, is no
// day and time of the years kFirstLineYear to 9999 (a broken clock), which outside software would read as
// another punch or none.
std::optional<QString> line(qint64 enrollNumber, int year, int month, int day, int hour, int minute,
                            int second, bool exitTerminal, qint32 machineNumber);

// The enrol and machine numbers a line carries readably: a sign, or a tenth digit past the nine that the
// fields' rules keep whole, makes a line that outside software misreads (000-5 for enrol number -5).
constexpr qint64 kLastLineNumber = 999999999;
bool takesNumbers(qint64 enrollNumber, qint64 machineNumber);

// The first refused ones named for the operator, joined with ", ", and ", ..." when `count` were refused
// in all.
QString namedText(const QStringList& named, qint64 count);

// A clock read as the settings window shows it, each number as read: 2024/12/31 , 23:07.
QString clockText(int year, int month, int day, int hour, int minute);
// A refused record's clock as read: clockText, and the second where it is what makes the read no time
// (2024/12/31 , 23:59:60); the line carries minutes only.
QString readText(int year, int month, int day, int hour, int minute, int second);

// Forms the lines of one terminal's or file's records, and keeps count of those refused for their clock
// read, naming the first kNamed by enrol number and clock as read.
class Lines {
public:
    static constexpr int kNamed = 10;
    // The record's line; none when line() gives none, the record then counted and named.
    std::optional<QString> of(qint64 enrollNumber, int year, int month, int day, int hour, int minute,
                              int second, bool exitTerminal, qint32 machineNumber);
    qint64 refused() const { return m_refused; }
    // What the operator is told of the refused records; empty when there are none.
    QString refusedText() const;

private:
    qint64 m_refused = 0;
    QStringList m_named;
};

// "ÇIKIŞ" is an exit terminal; every other text an entry terminal.
bool isExit(const QString& directionCell);

// The day's backup file name: day&month&year.txt without leading zeros (5&3&2024.txt).
QString backupFileName(const QDate& date);

// The lines of a face terminal's text export: CR LF, LF or CR end a line.
QStringList faceExportLines(const QString& text);

// The output line of one face export record (a line after the header): TAB-separated columns, of which
// the 2nd and 5th give one digit each, characters 4 to 8 of the 3rd the enrol number, and the 10th a date
// and time (yyyy?MM?dd?HH?mm). None when the line has fewer than ten columns, a field is not all digits, or
// the date or time does not exist.
std::optional<QString> faceImportLine(const QString& record);

} // namespace TimeRecord

} // namespace Pelloria
