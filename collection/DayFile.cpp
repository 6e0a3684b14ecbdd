#include "DayFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 FileAccessError = 75;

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

DayFileAppender::DayFileAppender(QString folder, int maxOpenFiles)
    : m_folder(std::move(folder)), m_maxOpen(qMax(1, maxOpenFiles)) {}

DayFileAppender::~DayFileAppender() {
    // Errors were reported by close(); here only what is left is released.
    for (const auto& file : std::as_const(m_files))
        file->close();
}

QFile& DayFileAppender::fileFor(const QString& fileName) {
    auto it = m_files.find(fileName);
    if (it != m_files.end()) {
        if (m_recent.last() != fileName) {
            m_recent.removeOne(fileName);
            m_recent.append(fileName);
        }
        return **it;
    }
    if (m_files.size() >= m_maxOpen) {
        const QString oldest = m_recent.takeFirst();
        std::shared_ptr<QFile> file = m_files.take(oldest);
        closeFile(*file);
    }
    auto file = std::make_shared<QFile>(QDir(m_folder).filePath(fileName));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw fileError(file->fileName(), file->errorString());
    m_files.insert(fileName, file);
    m_recent.append(fileName);
    m_written.insert(fileName);
    return *file;
}

void DayFileAppender::closeFile(QFile& file) {
    const bool flushed = file.flush();
    const QString reason = file.errorString();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError)
        throw fileError(file.fileName(), flushed ? file.errorString() : reason);
}

void DayFileAppender::append(const QString& fileName, const QByteArray& line) {
    QFile& file = fileFor(fileName);
    m_line.resize(0);
    m_line.append(line).append("\r\n");
    if (file.write(m_line) != m_line.size())
        throw fileError(file.fileName(), file.errorString());
    ++m_lines;
}

void DayFileAppender::flush() {
    for (const auto& file : std::as_const(m_files))
        if (!file->flush())
            throw fileError(file->fileName(), file->errorString());
}

void DayFileAppender::close() {
    const auto files = std::exchange(m_files, {});
    m_recent.clear();
    for (const auto& file : files)
        closeFile(*file);
}

namespace {
void syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd >= 0 && ::fsync(fd) == 0) {
        ::close(fd);
        return;
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    throw fileError(path, reason);
}
} // namespace

void DayFileAppender::closeAndSync() {
    close();
    // Files closed earlier to keep few open are opened again for their sync; then the folder, so the
    // names of new files are on disk too.
    const QDir folder(m_folder);
    for (const QString& name : std::exchange(m_written, {}))
        syncPath(folder.filePath(name), 0);
    syncPath(m_folder, O_DIRECTORY);
}
