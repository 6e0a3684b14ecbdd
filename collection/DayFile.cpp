#include "DayFile.h"
#include "DeviceTexts.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 FileAccessError = 75;

// Date and time fields: at least two digits.
QByteArray two(int n) {
    return QByteArray::number(n).rightJustified(2, '0');
}

// The machine number or device id, like a card: leading zeros to two digits, a longer number whole.
QByteArray nn(qint32 machine) {
    return ZeroPad(machine, 2).toLatin1();
}

QByteArray dd(const PunchTime& t) {
    return two(t.day);
}
QByteArray mm(const PunchTime& t) {
    return two(t.month);
}
QByteArray yy(const PunchTime& t) {
    return two(qAbs(t.year) % 100);
}
QByteArray yyyy(const PunchTime& t) {
    return QByteArray::number(t.year).rightJustified(4, '0');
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
    const QByteArray name = dd(time) + mm(time) + yy(time) + nn(machine) + '.';
    return QString::fromLatin1(name) + DayFileExtension(formatOf(writer, format));
}

QByteArray DayFileLine(DayFileWriter writer, DayFileFormat format, const PunchTime& time, qint32 machine,
                       const QString& card) {
    const QByteArray c = card.toLatin1();
    const QByteArray hh = two(time.hour), mi = two(time.minute);
    const Layout layout = layoutOf(writer);
    const QByteArray ss = layout == Layout::Seconds ? two(time.second) : QByteArray();
    switch (formatOf(writer, format)) {
    case DayFileFormat::Ddd:
        if (layout == Layout::Live)
            return dd(time) + mm(time) + yy(time) + nn(machine) + '\t' + hh + mi + '\t' + c;
        return dd(time) + mm(time) + yy(time) + nn(machine) + hh + mi + ss + ' ' + c;
    case DayFileFormat::Dat:
        return dd(time) + mm(time) + hh + mi + ss + c;
    case DayFileFormat::Txt:
        break;
    }
    // The seconds follow the minutes directly ("09:0745"): payroll software reads it that way.
    return c + '\t' + hh + ':' + mi + ss + '\t' + dd(time) + '/' + mm(time) + '/' + yyyy(time);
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
    const QByteArray whole = line + "\r\n";
    if (file.write(whole) != whole.size())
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
