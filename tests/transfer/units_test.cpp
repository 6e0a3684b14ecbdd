#include "Cp1254.h"
#include "FileSizeLimit.h"
#include "PelloriaFolder.h"
#include "RefusedRecords.h"
#include "SettingsFiles.h"
#include "TerminalControls.h"
#include "TimeRecord.h"
#include "TransferSink.h"
#include "UsbLogFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Pelloria;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(Cp1254, TurkishLettersRoundTripAsSingleBytes) {
    const QString text = QStringLiteral("GİRİŞ ÇIKIŞ Yüz ğışĞ");
    const QByteArray bytes = Cp1254::encode(text);
    EXPECT_EQ(bytes, QByteArray("G\xDDR\xDD\xDE \xC7IKI\xDE Y\xFCz \xF0\xFD\xFE\xD0"));
    EXPECT_EQ(Cp1254::decode(bytes), text);
    EXPECT_EQ(Cp1254::encode(QStringLiteral("\u4E2D")), QByteArray("?"));
    // Every byte comes back as it was, the code page's unassigned ones included.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(Cp1254::encode(Cp1254::decode(all)), all);
    // What the settings editor refuses: the first character the code page cannot hold.
    const std::pair<QString, QString> unencodable[] = {
        {QStringLiteral("Ön Kapı €"), QString()},
        {QStringLiteral("Kapı \u4E2D x"), QStringLiteral("\u4E2D")},
        {QStringLiteral("\u0141ódź"), QStringLiteral("\u0141")},
        {QStringLiteral("a\U0001F600"), QStringLiteral("\U0001F600")},
    };
    for (const auto& [text, bad] : unencodable)
        EXPECT_EQ(Cp1254::firstUnencodable(text), bad) << text.toStdString();
}

TEST(TimeRecordLine, FieldsFollowTheFixedLayout) {
    struct Case {
        qint64 enroll;
        int y, mo, d, h, mi;
        bool exit;
        int machine;
        const char* line;
    } cases[] = {
        {123, 2024, 1, 15, 8, 5, false, 1, "00123,08:05,150124,1,001"},
        {7, 2024, 3, 5, 7, 9, true, 12, "00007,07:09,050324,0,012"},
        {12345, 2024, 3, 5, 7, 9, false, 1234, "12345,07:09,050324,1,1234"},
        {1234567, 2024, 3, 5, 7, 9, false, 7, "34567,07:09,050324,1,007"},
        {123456789, 2024, 12, 31, 23, 59, false, 1, "123456789,23:59,311224,1,001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeRecord::line(c.enroll, c.y, c.mo, c.d, c.h, c.mi, 0, c.exit, c.machine),
                  QString::fromLatin1(c.line));
    // A read no line can carry gives none: past 9999 or before 1000 (the year's last two digits), or no
    // day or time at all, its second included (the live road's rule), though the line carries none.
    const std::array<int, 6> impossible[] = {
        {10000, 1, 1, 8, 0, 0}, {999, 3, 5, 8, 0, 0},       {0, 3, 5, 8, 0, 0},     {2024, 13, 5, 8, 0, 0},
        {2024, 2, 30, 8, 0, 0}, {2024, 3, 0, 8, 0, 0},      {2024, 3, 5, 24, 0, 0}, {2024, 3, 5, 8, 60, 0},
        {2024, 3, 5, -1, 0, 0}, {2024, 12, 31, 23, 59, 60}, {2024, 3, 5, 8, 0, -1}};
    for (const auto& [y, mo, d, h, mi, sec] : impossible)
        EXPECT_EQ(TimeRecord::line(1, y, mo, d, h, mi, sec, false, 1), std::nullopt)
            << y << "/" << mo << "/" << d << " " << h << ":" << mi << ":" << sec;
    // Near misses: the first and last years a line carries, a leap day, the day's last second.
    EXPECT_TRUE(TimeRecord::line(1, 1000, 1, 1, 0, 0, 0, false, 1).has_value());
    EXPECT_TRUE(TimeRecord::line(1, 9999, 12, 31, 23, 59, 0, false, 1).has_value());
    EXPECT_TRUE(TimeRecord::line(1, 2024, 2, 29, 8, 0, 0, false, 1).has_value());
    EXPECT_EQ(TimeRecord::line(1, 2024, 12, 31, 23, 59, 59, false, 1),
              QStringLiteral("00001,23:59,311224,1,001"));
    EXPECT_TRUE(TimeRecord::isExit(QStringLiteral("ÇIKIŞ")));
    EXPECT_FALSE(TimeRecord::isExit(QStringLiteral("GİRİŞ")));
    EXPECT_FALSE(TimeRecord::isExit(QString()));
    EXPECT_EQ(TimeRecord::backupFileName(QDate(2024, 3, 5)), QStringLiteral("5&3&2024.txt"));
    EXPECT_EQ(TimeRecord::backupFileName(QDate(2024, 12, 25)), QStringLiteral("25&12&2024.txt"));
}

// However many records a broken clock gives, all are counted and the first few named.
TEST(TimeRecordLine, RefusedRecordsAreCountedAndTheFirstNamed) {
    TimeRecord::Lines lines;
    EXPECT_EQ(lines.of(1234567, 2024, 3, 5, 7, 9, 0, false, 7), QStringLiteral("34567,07:09,050324,1,007"));
    EXPECT_TRUE(lines.refusedText().isEmpty());
    const int refused = TimeRecord::Lines::kNamed + 2;
    for (int enroll = 1; enroll <= refused; ++enroll)
        EXPECT_EQ(lines.of(enroll, 10000, 1, 1, 8, 5, 0, false, 7), std::nullopt);
    EXPECT_EQ(lines.refused(), refused);
    QStringList named;
    for (int enroll = 1; enroll <= TimeRecord::Lines::kNamed; ++enroll)
        named << QStringLiteral("%1 (10000/1/1 , 8:05)").arg(enroll);
    EXPECT_EQ(lines.refusedText(),
              QStringLiteral("Tarih/Saat Hatası! 12 Adet Kayıt Yazılmadı (1000-9999 Yıllarına Ait Bir Gün ve "
                             "Saat Değil): ") +
                  named.join(QStringLiteral(", ")) + QStringLiteral(", ..."));
}

// A record refused for its second alone (23:59:60) is named and kept with that second, not as the 23:59 that
// reads as a time; other refused reads are named to the minute, as the settings window shows a clock.
TEST(TimeRecordLine, ARecordRefusedForItsSecondIsNamedWithIt) {
    TimeRecord::Lines lines;
    EXPECT_EQ(lines.of(17, 2024, 12, 31, 23, 59, 60, false, 7), std::nullopt);
    EXPECT_EQ(lines.of(11, 10000, 1, 1, 8, 0, 0, false, 7), std::nullopt);
    EXPECT_TRUE(lines.of(7, 2024, 12, 31, 23, 59, 59, false, 7).has_value());
    EXPECT_EQ(lines.refusedText(),
              QStringLiteral("Tarih/Saat Hatası! 2 Adet Kayıt Yazılmadı (1000-9999 Yıllarına "
                             "Ait Bir Gün ve Saat Değil): 17 (2024/12/31 , 23:59:60), "
                             "11 (10000/1/1 , 8:00)"));
    PunchRecord record;
    record.enrollNumber = 17;
    record.year = 2024;
    record.month = 12;
    record.day = 31;
    record.hour = 23;
    record.minute = 59;
    record.second = 60;
    EXPECT_EQ(RefusedRecords::line(QDateTime(QDate(2026, 12, 14), QTime(19, 30)), 1, record),
              QStringLiteral(
                  "Aktarım: 14/12/2026 19:30; Makine No: 1; ID NO: 17; Cihaz Saati: 2024/12/31 , 23:59:60"));
}

TEST(FaceExport, RecordsAreLinesAndABadOneGivesNoLine) {
    const QString record = QStringLiteral("1\t1\t00000123\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00");
    EXPECT_EQ(TimeRecord::faceImportLine(record), QStringLiteral("00123,07:09,05032024,0,1"));
    const QString longEnroll = QStringLiteral("1\t1\t123456789\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00");
    EXPECT_EQ(TimeRecord::faceImportLine(longEnroll).value_or(QString()).left(6), QStringLiteral("45678,"));
    // A comma or a quote belongs to its line; only line ends part records.
    EXPECT_EQ(
        TimeRecord::faceExportLines(QStringLiteral("header\r\n") + record + QStringLiteral("\na,b\r\"q,x\"")),
        (QStringList{QStringLiteral("header"), record, QStringLiteral("a,b"), QStringLiteral("\"q,x\"")}));
    const struct {
        const char* line;
        bool valid;
    } cases[] = {
        {"a,b", false},
        {"1\t1\t00000123\tA\t0\tx\tx\tx\t2024/03/05 07:09:00", false},    // nine columns
        {"1\t1\t000,0123\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00", false}, // a comma in the number
        {"1\t1\t00000123\tA\t0\tx\tx\tx\tx\t2024/02/30 07:09:00", false}, // no such day
        {"1\t1\t00000123\tA\t0\tx\tx\tx\tx\t2024/03/05 24:09:00", false}, // no such time
        {"1\tY\t00000123\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00", false}, // no digit in column 2
        {"x\t1\t00000123\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00", true},  // column 1 is not read
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeRecord::faceImportLine(QString::fromLatin1(c.line)).has_value(), c.valid) << c.line;
}

TEST(SettingsFiles, TerminalListReadsAsTheFileSays) {
    const QByteArray def = SettingsFiles::terminalsBytes({SettingsFiles::defaultTerminal()});
    // The default terminal is never marked for a transfer.
    EXPECT_EQ(def,
              QByteArray("[SATIR1]\r\n\r\n 1\r\nCihaz1\r\n1\r\nEthernet\r\nCOM1\r\n38400\r\n192.168.1.224\r\n"
                         "5005\r\nG\xDDR\xDD\xDE\r\nP.izi\r\n"));
    EXPECT_EQ(SettingsFiles::parseTerminals(def), QList<TerminalRow>{SettingsFiles::defaultTerminal()});
    // A password rides on the section's header line; "0" is written as none.
    TerminalRow locked = SettingsFiles::defaultTerminal();
    locked[TerminalColumn::Sifre] = QStringLiteral("1234");
    EXPECT_EQ(SettingsFiles::terminalsBytes({locked}), "[SATIR1]SIFRE[1234]" + def.mid(8));
    EXPECT_EQ(SettingsFiles::parseTerminals(SettingsFiles::terminalsBytes({locked})),
              QList<TerminalRow>{locked});
    locked[TerminalColumn::Sifre] = QStringLiteral("0");
    EXPECT_EQ(SettingsFiles::terminalsBytes({locked}), def);
    EXPECT_EQ(SettingsFiles::parseTerminals(QByteArray()), QList<TerminalRow>{});
    // Blank lines before and between sections are skipped; any other stray line makes the file unreadable.
    EXPECT_EQ(SettingsFiles::parseTerminals("\r\n" + def + "\r\n \r\n" + def),
              (QList<TerminalRow>{SettingsFiles::defaultTerminal(), SettingsFiles::defaultTerminal()}));
    EXPECT_EQ(SettingsFiles::parseTerminals("x\r\n" + def), std::nullopt);
    EXPECT_EQ(SettingsFiles::parseTerminals(def + "x\r\n"), std::nullopt);

    // Three sections, the third missing its last two lines; odd names survive; numbers come from the file.
    TerminalRow a = SettingsFiles::defaultTerminal();
    a[TerminalColumn::CihazAdi] = QStringLiteral("Kapı, \"A\"");
    TerminalRow b = a;
    b[TerminalColumn::CihazAdi] = QStringLiteral("   blanks");
    QByteArray three = SettingsFiles::terminalsBytes({a, b, a});
    three.chop(QByteArray("G\xDDR\xDD\xDE\r\nP.izi\r\n").size());
    three.replace("[SATIR1]", "[SATIR7]");
    const QList<TerminalRow> rows = SettingsFiles::parseTerminals(three).value();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][TerminalColumn::CihazAdi], QStringLiteral("Kapı, \"A\""));
    EXPECT_EQ(rows[1][TerminalColumn::CihazAdi], QStringLiteral("blanks"));
    EXPECT_EQ(rows[1][TerminalColumn::CihazNo], QStringLiteral("2"));
    EXPECT_TRUE(rows[2][TerminalColumn::GirisCikis].isEmpty());
    EXPECT_TRUE(rows[2][TerminalColumn::CihazTipi].isEmpty());
}

TEST(SettingsFiles, OptionsFileGroupsOfFourLines) {
    struct Case {
        QByteArray file;
        QString path;
        bool sil, yed, tum;
    } cases[] = {
        {"[YOL]D:\\out\\t.txt\r\nSIL[1]\r\nYED[0]\r\nTUM[1]\r\n", QStringLiteral("D:\\out\\t.txt"), true,
         false, true},
        {"[YOL]x.txt\r\n", QStringLiteral("x.txt"), false, false, false},
        {"YOL]x\r\nSIL[\r\nYED[1]\r\n", QStringLiteral("/def"), false, true, false},
        // Missing values take their defaults: the output file in Pelloria's folder.
        {"", QStringLiteral("/def"), false, false, false},
        {"[YOL]\r\nSIL[1]\r\n", QStringLiteral("/def"), true, false, false},
    };
    for (const Case& c : cases) {
        TransferOptions o;
        SettingsFiles::parseOptions(c.file, QStringLiteral("/def"), o);
        EXPECT_EQ(o.outputPath, c.path);
        EXPECT_EQ(o.deleteAfter, c.sil);
        EXPECT_EQ(o.backup, c.yed);
        EXPECT_EQ(o.transferAll, c.tum);
    }
    TransferOptions o;
    o.outputPath = QStringLiteral("/x/y.txt");
    o.backup = true;
    EXPECT_EQ(SettingsFiles::optionsBytes(o), QByteArray("[YOL]/x/y.txt\r\nSIL[0]\r\nYED[1]\r\nTUM[0]\r\n"));
}

TEST(SettingsFiles, MissingFilesGiveDefaultsAndAnEmptyOutputFile) {
    QTemporaryDir dir;
    EXPECT_EQ(SettingsFiles::loadTerminals(dir.path()), QList<TerminalRow>{SettingsFiles::defaultTerminal()});
    const TransferOptions o = SettingsFiles::loadOptions(dir.path());
    EXPECT_EQ(o.outputPath, dir.filePath("timerecords.txt"));
    EXPECT_TRUE(QFile::exists(dir.filePath("timerecords.txt")));
    ASSERT_TRUE(SettingsFiles::saveOptions(dir.path(), o));
    EXPECT_EQ(readFile(dir.filePath("system2.ini")).left(5), QByteArray("[YOL]"));
    writeFile(dir.filePath("system.ini"), QByteArray());
    bool setAside = true;
    EXPECT_TRUE(SettingsFiles::loadTerminals(dir.path(), &setAside).isEmpty());
    EXPECT_FALSE(setAside);
    writeFile(dir.filePath("system2.ini"), QByteArray());
    EXPECT_EQ(SettingsFiles::loadOptions(dir.path()).outputPath, dir.filePath("timerecords.txt"));

    // A register that does not parse is kept aside, byte for byte, and gives the unmarked default.
    const QByteArray damaged = "[SATIR1]\r\nOK\r\n 1\r\nKap\xFD\r\n7\r\nstray\r\n";
    writeFile(dir.filePath("system.ini"), "#" + damaged);
    EXPECT_EQ(SettingsFiles::loadTerminals(dir.path(), &setAside),
              QList<TerminalRow>{SettingsFiles::defaultTerminal()});
    EXPECT_TRUE(setAside);
    EXPECT_FALSE(QFile::exists(dir.filePath("system.ini")));
    EXPECT_EQ(readFile(dir.filePath("system.ini.bad")), "#" + damaged);
}

// A save that the disk cuts short (full, or past a file-size limit) fails, says so, and leaves the former
// file whole: the terminal list and a USB log, each larger than the room left, but below the write buffer's
// size, where a cut is seen only at the commit.
TEST(WholeFiles, ASaveCutShortFailsAndKeepsTheFormerFile) {
    QTemporaryDir dir;
    Protocol::LogRecord r;
    r.v = {1, 1234567, 7, 1, 0, 0, 2024, 3, 5, 7, 9, 0};
    const struct {
        const char* name;
        QString path;
        const char* told; // Pelloria's own files in Turkish; the emulator's in English
        std::function<bool(bool large, QString* error)> save;
    } cases[] = {
        {"terminal list", dir.filePath("system.ini"),
         "disk dolu ya da dosya çok büyük; dosya olduğu gibi bırakıldı",
         [&](bool large, QString* error) {
             return SettingsFiles::saveTerminals(
                 dir.path(), QList<TerminalRow>(large ? 100 : 1, SettingsFiles::defaultTerminal()), error);
         }},
        {"USB log", dir.filePath("log.dat"), "the disk full or the file too large; it is as it was",
         [&](bool large, QString* error) {
             return UsbLogFile::write(dir.filePath("log.dat"), QList<Protocol::LogRecord>(large ? 300 : 2, r),
                                      error);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.save(false, nullptr));
        const QByteArray former = readFile(c.path);
        QString error;
        {
            const FileSizeLimit limit(2048);
            EXPECT_FALSE(c.save(true, &error));
        }
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.told))) << error.toStdString();
        EXPECT_EQ(readFile(c.path), former);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(&c - cases + 1))
            << "a file left over";
    }
}

// Under the usual umask 022, Pelloria's folder made on first start, its backup folder, its settings files,
// its output and backup files are their owner's only; settings files written over a file of looser mode
// too.
TEST(PelloriaFiles, AreOwnerOnly) {
    const mode_t usual = ::umask(022);
    const QByteArray home = qgetenv("PELLORIA_HOME");
    const auto restore = qScopeGuard([&] {
        ::umask(usual);
        qputenv("PELLORIA_HOME", home);
    });
    QTemporaryDir top;
    qputenv("PELLORIA_HOME", QDir(top.path()).filePath("home/Pelloria").toUtf8());
    const QString folder = PelloriaFolder::path();
    writeFile(QDir(folder).filePath("system.ini"), "[SATIR1]\r\n");
    ASSERT_TRUE(SettingsFiles::saveTerminals(folder, {SettingsFiles::defaultTerminal()}));
    ASSERT_TRUE(SettingsFiles::saveOptions(folder, SettingsFiles::loadOptions(folder)));
    TransferSink sink;
    ASSERT_TRUE(sink.open(QDir(folder).filePath("timerecords.txt"), true, folder, QDate(2024, 3, 5)));
    ASSERT_TRUE(sink.close());

    const QString backup = QDir(folder).filePath("backup");
    const struct {
        QString path;
        mode_t mode;
    } cases[] = {
        {folder, 0700},
        {QDir(folder).filePath("system.ini"), 0600},
        {QDir(folder).filePath("system2.ini"), 0600},
        {QDir(folder).filePath("timerecords.txt"), 0600},
        {backup, 0700},
        {QDir(backup).filePath(TimeRecord::backupFileName(QDate(2024, 3, 5))), 0600},
    };
    for (const auto& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &st), 0) << c.path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path.toStdString();
    }
}
