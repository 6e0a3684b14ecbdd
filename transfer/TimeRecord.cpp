/*
 * Builds the text lines written for punches, and the operator's message about records left out.
 * Lines::of wraps line(), which refuses a clock read that LiveEvents::takesTime rejects or whose
 * year is before kFirstLineYear. Lines keeps a count of refusals and names the first kNamed;
 * refusedText turns them into one message through namedText and readText. faceImportLine turns one
 * record of a face terminal's export, split off by faceExportLines, into a line of its own layout.
 */
#include "TimeRecord.h"
#include "DeviceTexts.h"
#include "LiveEvents.h"

namespace Pelloria {

namespace TimeRecord {

namespace {

// Pads a single character to two: 7 gives "07", while 12 and -5 stay as they are.
QString twoDigits(int value) {
    const QString text = QString::number(value);
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}

} // namespace

QString enrollField(qint64 enrollNumber) {
    const QString text = QString::number(enrollNumber);
    if (text.size() < 5)
        return QString(5 - text.size(), QLatin1Char('0')) + text;
    if (text.size() <= 8)
        return text.right(5);
    return text;
}

std::optional<QString> line(qint64 enrollNumber, int year, int month, int day, int hour, int minute,
                            int second, bool exitTerminal, qint32 machineNumber) {
    if (!LiveEvents::takesTime(QDate(year, month, day), QTime(hour, minute, second)) || year < kFirstLineYear)
        return std::nullopt;
    QString out = enrollField(enrollNumber);
    // Example: enrol 42 on 2024-03-05 at 07:09 on an entry terminal gives "00042,07:09,050324,1,"
    // followed by the machine number through ZeroPad to width 3.
    out += QLatin1Char(',') + twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
    // mid(2) drops the first two of the four year digits: 2024 gives "24".
    out += QLatin1Char(',') + twoDigits(day) + twoDigits(month) + QString::number(year).mid(2);
    out += exitTerminal ? QLatin1String(",0,") : QLatin1String(",1,");
    out += ZeroPad(machineNumber, 3);
    return out;
}

bool takesNumbers(qint64 enrollNumber, qint64 machineNumber) {
    return enrollNumber >= 0 && enrollNumber <= kLastLineNumber && machineNumber >= 0 &&
           machineNumber <= kLastLineNumber;
}

QString namedText(const QStringList& named, qint64 count) {
    // ", ..." is added only when more were refused than named: 10 named out of 12 refused gives
    // the ten joined, then ", ...".
    return named.join(QStringLiteral(", ")) + (count > named.size() ? QStringLiteral(", ...") : QString());
}

QString clockText(int year, int month, int day, int hour, int minute) {
    // Only the minute is padded: 2024, 3, 5, 7, 9 gives "2024/3/5 , 7:09".
    return QStringLiteral("%1/%2/%3 , %4:%5")
        .arg(year)
        .arg(month)
        .arg(day)
        .arg(hour)
        .arg(minute, 2, 10, QLatin1Char('0'));
}

QString readText(int year, int month, int day, int hour, int minute, int second) {
    const QString clock = clockText(year, month, day, hour, minute);
    // A second within 0..59 is dropped even when another field made the read no time; 60 gives
    // "... 23:59:60".
    return second < 0 || second > 59 ? clock + QLatin1Char(':') + QString::number(second) : clock;
}

std::optional<QString> Lines::of(qint64 enrollNumber, int year, int month, int day, int hour, int minute,
                                 int second, bool exitTerminal, qint32 machineNumber) {
    std::optional<QString> out =
        line(enrollNumber, year, month, day, hour, minute, second, exitTerminal, machineNumber);
    if (!out) {
        // Every refusal is counted, but only the first kNamed are named.
        if (m_named.size() < kNamed)
            m_named << QStringLiteral("%1 (%2)")
                           .arg(enrollNumber)
                           .arg(readText(year, month, day, hour, minute, second));
        ++m_refused;
    }
    return out;
}

QString Lines::refusedText() const {
    if (m_refused == 0)
        return {};
    // The year range in the message runs from kFirstLineYear to LiveEvents::kLastYear.
    return QStringLiteral("Tarih/Saat Hatası! %1 Adet Kayıt Yazılmadı (%2-%3 Yıllarına Ait Bir Gün ve Saat "
                          "Değil): ")
               .arg(m_refused)
               .arg(kFirstLineYear)
               .arg(LiveEvents::kLastYear) +
           namedText(m_named, m_refused);
}

bool isExit(const QString& directionCell) {
    return directionCell == QStringLiteral("ÇIKIŞ");
}

QString backupFileName(const QDate& date) {
    return QStringLiteral("%1&%2&%3.txt").arg(date.day()).arg(date.month()).arg(date.year());
}

QStringList faceExportLines(const QString& text) {
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            current.append(c);
            continue;
        }
        // CR LF counts as one line end, while CR CR or LF LF leave an empty line between. Example:
        // "a\r\n\nb" gives "a", "", "b".
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lines.append(current);
        current.clear();
    }
    // A last line without an end is kept; a text that ends in a line end adds no empty line.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

std::optional<QString> faceImportLine(const QString& record) {
    const QStringList columns = record.split(QLatin1Char('\t'));
    // With fewer than ten columns, the 10th (index 9) would be missing.
    if (columns.size() < 10)
        return std::nullopt;
    const auto digits = [](const QString& text, qsizetype count) {
        if (text.size() != count)
            return false;
        for (const QChar c : text)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    // Columns count from 1 as the export's do.
    const QString col2 = columns.at(1).left(1);
    const QString enroll = columns.at(2).mid(3, 5);
    const QString col5 = columns.at(4).left(1);
    const QString stamp = columns.at(9);
    // Fields are read at fixed positions and the characters between them are not checked, so
    // "2024-03-05 07:09" and "2024/03/05T07:09" read alike.
    const QString year = stamp.mid(0, 4), month = stamp.mid(5, 2), day = stamp.mid(8, 2);
    const QString hour = stamp.mid(11, 2), minute = stamp.mid(14, 2);
    if (!digits(col2, 1) || !digits(enroll, 5) || !digits(col5, 1) || !digits(year, 4) || !digits(month, 2) ||
        !digits(day, 2) || !digits(hour, 2) || !digits(minute, 2))
        return std::nullopt;
    // Seconds are not read; the time is checked at second 0.
    if (!LiveEvents::takesTime(QDate(year.toInt(), month.toInt(), day.toInt()),
                               QTime(hour.toInt(), minute.toInt())))
        return std::nullopt;
    // The year stays four digits here, unlike in line(). Example: column 2 "1", column 3
    // "ABC00042X", column 5 "0" and stamp "2024-03-05 07:09" give "00042,07:09,05032024,0,1".
    return enroll + QLatin1Char(',') + hour + QLatin1Char(':') + minute + QLatin1Char(',') + day + month +
           year + QLatin1Char(',') + col5 + QLatin1Char(',') + col2;
}

} // namespace TimeRecord

} // namespace Pelloria
