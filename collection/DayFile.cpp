#include "DayFile.h"

#include "AppendFile.h"
#include "DiskSync.h"
#include "LiveEvents.h"
#include "OwnerOnly.h"

#include <QDir>

namespace {

constexpr qint64 FileAccessError = 75;
// Lines that wait in memory before they are written out without being asked.
constexpr qint64 kMaxWaitingBytes = 1 << 20;

// Date and time fields: at least two digits. Lines are built in place, without a text per field.
void appendTwo(QByteArray& out, int n) {
    if (n >= 0 && n < 100) {
        out += char('0' + n / 10);
        out += char('0' + n % 10);
    } else {
        out += QByteArray::number(n).rightJustified(2, '0');
    }
}

// The machine number or device id, like a card: leading zeros to two digits, a longer number whole.
void appendMachine(QByteArray& out, qint32 machine) {
    appendTwo(out, machine);
}

void appendDayMonth(QByteArray& out, const PunchTime& t) {
    appendTwo(out, t.day);
    appendTwo(out, t.month);
}

void appendYy(QByteArray& out, const PunchTime& t) {
    appendTwo(out, qAbs(t.year) % 100);
}

void appendYyyy(QByteArray& out, const PunchTime& t) {
    if (t.year >= 1000 && t.year < 10000)
        out += QByteArray::number(t.year);
    else
        out += QByteArray::number(t.year).rightJustified(4, '0');
}

// The card as Latin-1, a character outside it as '?'.
void appendCard(QByteArray& out, const QString& card) {
    for (const QChar c : card)
        out += c.unicode() < 0x100 ? char(c.unicode()) : '?';
}

enum class Layout { Minutes, Seconds, Live };

Layout layoutOf(DayFileWriter writer) {
    switch (writer) {
    case DayFileWriter::SbxpcDownload:
        return Layout::Seconds;
    case DayFileWriter::LiveEvent:
        return Layout::Live;
    default:
        return Layout::Minutes;
    }
}

DayFileFormat formatOf(DayFileWriter writer, DayFileFormat setting) {
    return writer == DayFileWriter::FpClock ? DayFileFormat::Dat : setting;
}

DayFileError fileError(const QString& path, const QString& reason) {
    return DayFileError(
        QStringLiteral("The day file %1 cannot be written: %2").arg(QDir::toNativeSeparators(path), reason),
        FileAccessError, QStringLiteral("Day files"));
}

// A write the disk stopped midway was taken back: the file is told, not how far the write got.
DayFileError noRoomError(const QString& path) {
    DayFileError e = fileError(path, QStringLiteral("the disk full or the file too large; it is as it was"));
    e.noRoom = true;
    return e;
}

} // namespace

std::optional<DayFileFormat> DayFileFormatFromText(const QString& setting) {
    if (setting == QLatin1String("ddd"))
        return DayFileFormat::Ddd;
    if (setting == QLatin1String("dat"))
        return DayFileFormat::Dat;
    if (setting == QLatin1String("txt"))
        return DayFileFormat::Txt;
    return std::nullopt;
}

QString DayFileExtension(DayFileFormat format) {
    switch (format) {
    case DayFileFormat::Ddd:
        return QStringLiteral("ddd");
    case DayFileFormat::Dat:
        return QStringLiteral("dat");
    case DayFileFormat::Txt:
        break;
    }
    return QStringLiteral("txt");
}

PunchTime PunchTime::fromDateTime(const QDateTime& dateTime) {
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

bool PunchTime::taken() const {
    return LiveEvents::takesTime(date(), QTime(hour, minute, second));
}

QString PunchTime::asRead() const {
    const auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    return two(day) + QLatin1Char('/') + two(month) + QLatin1Char('/') + QString::number(year) +
           QLatin1Char(' ') + two(hour) + QLatin1Char(':') + two(minute) + QLatin1Char(':') + two(second);
}

QString DayFileName(DayFileWriter writer, DayFileFormat format, const PunchTime& time, qint32 machine) {
    QByteArray name;
    name.reserve(12);
    appendDayMonth(name, time);
    appendYy(name, time);
    appendMachine(name, machine);
    name += '.';
    return QString::fromLatin1(name) + DayFileExtension(formatOf(writer, format));
}

QByteArray DayFileLine(DayFileWriter writer, DayFileFormat format, const PunchTime& time, qint32 machine,
                       const QString& card) {
    QByteArray line;
    line.reserve(card.size() + 24);
    const Layout layout = layoutOf(writer);
    const auto hhmm = [&] {
        appendTwo(line, time.hour);
        appendTwo(line, time.minute);
    };
    const auto ss = [&] {
        if (layout == Layout::Seconds)
            appendTwo(line, time.second);
    };
    switch (formatOf(writer, format)) {
    case DayFileFormat::Ddd:
        appendDayMonth(line, time);
        appendYy(line, time);
        appendMachine(line, machine);
        if (layout == Layout::Live) {
            line += '\t';
            hhmm();
            line += '\t';
        } else {
            hhmm();
            ss();
            line += ' ';
        }
        appendCard(line, card);
        return line;
    case DayFileFormat::Dat:
        appendDayMonth(line, time);
        hhmm();
        ss();
        appendCard(line, card);
        return line;
    case DayFileFormat::Txt:
        break;
    }
    // The seconds follow the minutes directly ("09:0745"): payroll software reads it that way.
    appendCard(line, card);
    line += '\t';
    appendTwo(line, time.hour);
    line += ':';
    appendTwo(line, time.minute);
    ss();
    line += '\t';
    appendTwo(line, time.day);
    line += '/';
    appendTwo(line, time.month);
    line += '/';
    appendYyyy(line, time);
    return line;
}

DayFileAppender::DayFileAppender(QString folder) : m_folder(std::move(folder)) {}

DayFileAppender::~DayFileAppender() {
    // Errors were reported by flush(); here what waits is written as far as it can be.
    try {
        flush();
    } catch (const DayFileError&) {
    }
}

void DayFileAppender::writeOut(const QString& fileName, const QByteArray& bytes) {
    // Whole lines or none: a write the disk stops is cut back, so the next run's first line is not glued to
    // the start of a cut one.
    AppendFile file(QDir(m_folder).filePath(fileName));
    if (!file.open(OwnerOnly::filePermissions()) || !file.write(bytes)) {
        if (file.cutShort())
            throw noRoomError(file.fileName());
        DayFileError e = fileError(file.fileName(), file.errorString());
        e.held = file.held();
        throw e;
    }
    file.close();
    m_written.insert(fileName);
    if (!bytes.isEmpty() && !m_filesWritten.contains(fileName))
        m_filesWritten.append(fileName);
}

void DayFileAppender::append(const QString& fileName, const QByteArray& line) {
    auto it = m_waiting.find(fileName);
    if (it == m_waiting.end()) {
        // A file that cannot be written is known at its first line, before anything else is done for it.
        if (!m_written.contains(fileName))
            writeOut(fileName, {});
        m_order.append(fileName);
        it = m_waiting.insert(fileName, {});
    }
    it->append(line).append("\r\n");
    m_waitingBytes += line.size() + 2;
    ++m_lines;
    if (m_waitingBytes >= kMaxWaitingBytes)
        flush();
}

void DayFileAppender::flush() {
    while (!m_order.isEmpty()) {
        const QString name = m_order.takeFirst();
        const QByteArray bytes = m_waiting.take(name);
        m_waitingBytes -= bytes.size();
        writeOut(name, bytes);
    }
}

void DayFileAppender::closeAndSync() {
    flush();
    // Each file written is opened again for its sync; then the folder, so the names of new files are on
    // disk too.
    const QDir folder(m_folder);
    QString reason;
    for (const QString& name : std::exchange(m_written, {}))
        if (!SyncToDisk(folder.filePath(name), &reason))
            throw fileError(folder.filePath(name), reason);
    if (!SyncToDisk(m_folder, &reason))
        throw fileError(m_folder, reason);
}
