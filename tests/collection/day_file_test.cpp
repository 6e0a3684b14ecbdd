/*
 * Tests how day-file names and lines are built for each writer and format, and that the format
 * setting is parsed exactly. They also cover how DayFileAppender appends, and how it fails when a
 * place cannot be written or the system stops a flush. Lines are checked against one worked punch
 * on 5 March 2024 at 09:07:45 on machine 3. The last test points PORTAVO_HOME at a temporary
 * folder, forces umask 022, and restores both before checking the permission bits of everything
 * the program made.
 */
#include "DataSettings.h"
#include "Database.h"
#include "DayFile.h"
#include "FileSizeLimit.h"
#include "ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Year, month, day, hour, minute, second. The 45 seconds shows up only in the SbxpcDownload lines.
const PunchTime kExample{2024, 3, 5, 9, 7, 45};

mode_t modeOf(const QString& path) {
    struct stat st {};
    // Only the permission bits are kept. A failed stat gives 0, which matches none of the expected
    // modes.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A missing file reads as "<missing>" so it cannot equal an expected empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The worked example: enrolment 1234 padded to 8, machine 3, 5 March 2024 09:07:45.
TEST(DayFile, WorkedExampleLines) {
    // The names follow day, month, two-digit year and machine: 05, 03, 24, 03 gives 05032403.
    // FpClock writes the .dat line and name whichever format is asked for.
    const struct {
        DayFileWriter writer;
        DayFileFormat format;
        const char* line;
        const char* name;
    } cases[] = {
        {DayFileWriter::FkAttendDownload, DayFileFormat::Ddd, "050324030907 00001234", "05032403.ddd"},
        {DayFileWriter::FkAttendDownload, DayFileFormat::Dat, "0503090700001234", "05032403.dat"},
        {DayFileWriter::FkAttendDownload, DayFileFormat::Txt, "00001234\t09:07\t05/03/2024", "05032403.txt"},
        {DayFileWriter::FkAttendBackup, DayFileFormat::Ddd, "050324030907 00001234", "05032403.ddd"},
        {DayFileWriter::FkAttendBackup, DayFileFormat::Dat, "0503090700001234", "05032403.dat"},
        {DayFileWriter::FkAttendBackup, DayFileFormat::Txt, "00001234\t09:07\t05/03/2024", "05032403.txt"},
        {DayFileWriter::SbxpcBackup, DayFileFormat::Ddd, "050324030907 00001234", "05032403.ddd"},
        {DayFileWriter::SbxpcBackup, DayFileFormat::Dat, "0503090700001234", "05032403.dat"},
        {DayFileWriter::SbxpcBackup, DayFileFormat::Txt, "00001234\t09:07\t05/03/2024", "05032403.txt"},
        {DayFileWriter::SbxpcDownload, DayFileFormat::Ddd, "05032403090745 00001234", "05032403.ddd"},
        {DayFileWriter::SbxpcDownload, DayFileFormat::Dat, "050309074500001234", "05032403.dat"},
        {DayFileWriter::SbxpcDownload, DayFileFormat::Txt, "00001234\t09:0745\t05/03/2024", "05032403.txt"},
        {DayFileWriter::FpClock, DayFileFormat::Ddd, "0503090700001234", "05032403.dat"},
        {DayFileWriter::FpClock, DayFileFormat::Dat, "0503090700001234", "05032403.dat"},
        {DayFileWriter::FpClock, DayFileFormat::Txt, "0503090700001234", "05032403.dat"},
        {DayFileWriter::LiveEvent, DayFileFormat::Ddd, "05032403\t0907\t00001234", "05032403.ddd"},
        {DayFileWriter::LiveEvent, DayFileFormat::Dat, "0503090700001234", "05032403.dat"},
        {DayFileWriter::LiveEvent, DayFileFormat::Txt, "00001234\t09:07\t05/03/2024", "05032403.txt"},
    };
    for (const auto& c : cases) {
        // The row's index within cases, printed with any failure so the failing row can be found.
        const int row = int(&c - cases);
        EXPECT_EQ(DayFileLine(c.writer, c.format, kExample, 3, "00001234"), QByteArray(c.line)) << row;
        EXPECT_EQ(DayFileName(c.writer, c.format, kExample, 3), QString(c.name)) << row;
    }
}

TEST(DayFile, NamesAndFields) {
    const PunchTime newYearsEve{2023, 12, 31, 0, 0, 0};
    // Machine 123 is neither cut nor padded: "050324" followed by "123".
    EXPECT_EQ(DayFileName(DayFileWriter::FkAttendDownload, DayFileFormat::Txt, kExample, 123),
              "050324123.txt");
    EXPECT_EQ(DayFileName(DayFileWriter::FkAttendDownload, DayFileFormat::Dat, kExample, 7), "05032407.dat");
    // A year of 2023 gives "23" in the name.
    EXPECT_EQ(DayFileName(DayFileWriter::LiveEvent, DayFileFormat::Ddd, newYearsEve, 3), "31122303.ddd");
    EXPECT_EQ(DayFileLine(DayFileWriter::LiveEvent, DayFileFormat::Ddd, kExample, 123, "00001234"),
              "050324123\t0907\t00001234");
    // Midnight, and a card longer than its width is written whole.
    EXPECT_EQ(DayFileLine(DayFileWriter::SbxpcDownload, DayFileFormat::Txt, newYearsEve, 3, "123456789"),
              "123456789\t00:0000\t31/12/2023");
    // The card "1" is written as given, with no padding to the card width.
    EXPECT_EQ(DayFileLine(DayFileWriter::FkAttendDownload, DayFileFormat::Ddd, newYearsEve, 3, "1"),
              "311223030000 1");
    // Year 987 is written with four digits, as 0987, in the Txt date.
    EXPECT_EQ(DayFileLine(DayFileWriter::FkAttendDownload, DayFileFormat::Txt, PunchTime{987, 1, 2, 3, 4, 5},
                          1, "1"),
              "1\t03:04\t02/01/0987");
}

TEST(DayFile, FormatSettingIsComparedExactly) {
    EXPECT_EQ(DayFileFormatFromText("ddd"), DayFileFormat::Ddd);
    EXPECT_EQ(DayFileFormatFromText("dat"), DayFileFormat::Dat);
    EXPECT_EQ(DayFileFormatFromText("txt"), DayFileFormat::Txt);
    // Case, surrounding spaces and unknown names all give an empty optional, so only the three
    // exact texts are accepted.
    for (const char* other : {"", "TXT", "txt ", " dat", "csv"})
        EXPECT_FALSE(DayFileFormatFromText(other).has_value()) << other;
}

// One appender serves several files at once, keeps what a file already holds, and ends each line
// with CRLF.
TEST(DayFileAppender, AppendsWithCrLfKeepingWhatIsThere) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("05032403.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    DayFileAppender files(dir.path());
    files.append("05032403.txt", "a");
    files.append("06032403.txt", "b");
    files.append("07032403.txt", "c");
    files.append("05032403.txt", "d");
    files.append("06032403.txt", "e");
    files.close();
    // All five appends are counted, across the three files.
    EXPECT_EQ(files.linesWritten(), 5);
    // Lines for one file keep their order, even when appends to other files come in between.
    EXPECT_EQ(readAll(path), "earlier\r\na\r\nd\r\n");
    EXPECT_EQ(readAll(QDir(dir.path()).filePath("06032403.txt")), "b\r\ne\r\n");
    EXPECT_EQ(readAll(QDir(dir.path()).filePath("07032403.txt")), "c\r\n");
}

// The target folder would sit under a plain file, so it cannot be made; append itself throws
// DayFileError.
TEST(DayFileAppender, UnwritablePlaceThrows) {
    QTemporaryDir dir;
    const QString blocker = QDir(dir.path()).filePath("plainfile");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    DayFileAppender files(QDir(blocker).filePath("sub"));
    EXPECT_THROW(files.append("05032403.txt", "x"), DayFileError);
}

// A write the system stops (here at the process's file-size limit, which the system enforces as it does a
// full disk) leaves the file as it was and says why: midway, that it is as it was, the lines' start taken
// back; with no room at all, the system's reason. Just enough room takes the line.
TEST(DayFileAppender, AWriteTheSystemStopsLeavesTheFileAsItWas) {
    // before is 9 bytes and "first line\r\n" is 12. A room of 12 fits exactly, 5 stops the write
    // partway, and 0 stops it before any byte.
    const QByteArray before = "earlier\r\n";
    const struct {
        const char* name;
        rlim_t room; // bytes past the file's size
        QString reason;
        QByteArray after;
    } cases[] = {
        {"no room", 0, QString::fromLocal8Bit(std::strerror(EFBIG)), before},
        {"midway", 5, "the disk full or the file too large; it is as it was", before},
        {"just room", 12, QString(), before + "first line\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("05032403.txt");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        DayFileAppender files(dir.path());
        files.append("05032403.txt", "first line");
        QString reason;
        {
            // The cap is the file's current size plus room. It is scoped so that it ends before
            // the next appender writes.
            const FileSizeLimit limit(before.size() + c.room);
            try {
                // The check happens here because the line reaches the file when the appender
                // flushes.
                files.flush();
            } catch (const DayFileError& e) {
                reason = e.description;
            }
        }
        // An empty reason means nothing was thrown. endsWith allows the description to carry text
        // ahead of the expected reason.
        EXPECT_EQ(reason.isEmpty(), c.reason.isEmpty()) << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(c.reason)) << reason.toStdString();
        EXPECT_EQ(readAll(path), c.after);

        // With room again, the next run's line follows whole lines.
        DayFileAppender next(dir.path());
        next.append("05032403.txt", "next");
        next.close();
        // The next line follows only whole lines, so a stopped write leaves no partial line
        // behind.
        EXPECT_EQ(readAll(path), c.after + "next\r\n");
    }
}

// Under the usual umask 022, a program folder made on first start, its database with its log files,
// settings, data and temp folders and the day files and backups written there: readable by the owner only.
TEST(ProgramFiles, AreCreatedOwnerOnly) {
    // Under umask 022 new files would be 0644 and folders 0755. Expecting 0600 and 0700 shows the
    // program narrows these modes itself.
    const mode_t usual = ::umask(022);
    const auto restore = qScopeGuard([usual] { ::umask(usual); });
    QTemporaryDir top;
    // The caller's value is kept so it can be put back after the test.
    const QByteArray home = qgetenv("PORTAVO_HOME");
    const QString folder = QDir(top.path()).filePath("home/Portavo");
    qputenv("PORTAVO_HOME", folder.toUtf8());
    // The checks below expect the folder, config.db and portavo.ini to exist once these steps have
    // run under the new home.
    Database::open(ProgramSettings::load());
    const QString data = getpath().folder;
    const QString temp = getTemppath().folder;
    EnsureFolder(data);
    EnsureFolder(temp);
    DayFileAppender day(data);
    day.append("05032403.txt", "00001234\t09:07\t05/03/2024");
    day.close();
    DayFileAppender backup(temp);
    backup.append("05032403.dat", "0503090700001234");
    // The day file is closed and the backup is closed and synced; both end up checked for 0600.
    backup.closeAndSync();
    // The WAL and shared-memory files are read before Database::close, since closing SQLite's last
    // connection may remove them.
    const mode_t wal = modeOf(QDir(folder).filePath("config.db-wal"));
    const mode_t shm = modeOf(QDir(folder).filePath("config.db-shm"));
    Database::close();
    qputenv("PORTAVO_HOME", home);

    const struct {
        QString path;
        int mode;
    } cases[] = {
        {folder, 0700},
        {QDir(folder).filePath("config.db"), 0600},
        {QDir(folder).filePath("portavo.ini"), 0600},
        {data, 0700},
        {temp, 0700},
        {QDir(data).filePath("05032403.txt"), 0600},
        {QDir(temp).filePath("05032403.dat"), 0600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(c.path), mode_t(c.mode)) << c.path.toStdString();
    EXPECT_EQ(wal, mode_t(0600));
    EXPECT_EQ(shm, mode_t(0600));
}

} // namespace
