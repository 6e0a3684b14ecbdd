#include "AppError.h"
#include "Database.h"
#include "FileSizeLimit.h"
#include "ProgramSettings.h"
#include "SiteRole.h"
#include "TestSite.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <functional>
#include <sys/stat.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

} // namespace

// A value of a hand-written portavo.ini is the text after its "=", commas and semicolons included, up to a
// comment after a blank; quotes around it are optional, the escapes the toolkit writes stand for their
// characters, and a backslash that starts none stays.
TEST(ProgramSettingsFile, HandWrittenValuesLoadAsWritten) {
    TestSite site(TestEngine::SQLite, false);
    const struct {
        const char* group;
        const char* line;
        QString ProgramSettings::*field;
        QString expected;
    } cases[] = {
        {"database", "host=127.0.0.2,127.0.0.1", &ProgramSettings::host, "127.0.0.2,127.0.0.1"},
        {"database", "host = \"127.0.0.2,127.0.0.1\"", &ProgramSettings::host, "127.0.0.2,127.0.0.1"},
        {"database", "host=db1.example.org", &ProgramSettings::host, "db1.example.org"},
        {"database", "password=pa,ss", &ProgramSettings::password, "pa,ss"},
        {"database", "password=pa;ss  ", &ProgramSettings::password, "pa;ss"},
        {"database", R"(password=p=a\ss)", &ProgramSettings::password, R"(p=a\ss)"},
        {"database", R"(password="pa,\"s\\s")", &ProgramSettings::password, R"(pa,"s\s)"},
        {"database", R"(password=pa"ss")", &ProgramSettings::password, R"(pa"ss")"},
        {"database", R"(password=" pa ss ")", &ProgramSettings::password, " pa ss "},
        {"database", "password=", &ProgramSettings::password, ""},
        {"database", "name=site,main", &ProgramSettings::database, "site,main"},
        {"database", "user=op;1", &ProgramSettings::user, "op;1"},
        {"login", "initial_user=ad,min", &ProgramSettings::initialUser, "ad,min"},
        {"login", "initial_password=a;b,c", &ProgramSettings::initialPassword, "a;b,c"},
        {"mail", "key_file=keys/mail,1.key", &ProgramSettings::mailKeyFile, "keys/mail,1.key"},
        // A comment after a blank or a closing quote is left out; a ";" inside a word is the value's.
        {"database", "engine = postgres ; the site's server", &ProgramSettings::engine, "postgres"},
        {"database", "host=10.0.0.5 ; main", &ProgramSettings::host, "10.0.0.5"},
        {"database", "host=10.0.0.5,10.0.0.6\t; main first", &ProgramSettings::host, "10.0.0.5,10.0.0.6"},
        // A host list's items lose the blanks around them, as people and the former writer put them.
        {"database", "host=10.0.0.5, 10.0.0.6", &ProgramSettings::host, "10.0.0.5,10.0.0.6"},
        {"database", "host= 10.0.0.5 ,\t10.0.0.6 ; main first", &ProgramSettings::host, "10.0.0.5,10.0.0.6"},
        {"database", "host=\" 10.0.0.5, 10.0.0.6\"", &ProgramSettings::host, "10.0.0.5,10.0.0.6"},
        // A ";" right after the "=" starts a comment too, as in the former reader.
        {"database", "password=;none", &ProgramSettings::password, ""},
        {"database", "user=;", &ProgramSettings::user, ""},
        {"database", "password=pa;ss ; set by hand", &ProgramSettings::password, "pa;ss"},
        {"database", R"(password="a,b ;c" ; note)", &ProgramSettings::password, "a,b ;c"},
        {"database", R"(password="a,b"; note)", &ProgramSettings::password, "a,b"},
        {"database", R"(password=a\ ;b)", &ProgramSettings::password, R"(a\)"},
        {"database", "password= ; none", &ProgramSettings::password, ""},
        // A comment written in another code page (cp1254 "sunucu \xfcye") leaves the file readable.
        {"database",
         "host=10.0.0.5 ; sunucu \xfc"
         "ye",
         &ProgramSettings::host, "10.0.0.5"},
        // The escapes the former writer put unquoted; an unknown one stays as written.
        {"database", R"(password=pa\ss\"1)", &ProgramSettings::password, R"(pa\ss"1)"},
        {"database", R"(password=tab\tin\x1\x61)", &ProgramSettings::password,
         "tab\tin\x01"
         "a"},
        {"database", R"(password=a\s\)", &ProgramSettings::password, R"(a\s\)"},
        {"mail", R"(key_file=C:\\keys\\mail.key)", &ProgramSettings::mailKeyFile, R"(C:\keys\mail.key)"},
        {"mail", R"(key_file=D:\keys\mail.key)", &ProgramSettings::mailKeyFile, R"(D:\keys\mail.key)"},
        {"database", "user=@@admin", &ProgramSettings::user, "@admin"},
        {"database", R"(user="@@ad,min")", &ProgramSettings::user, "@ad,min"},
        {"database", "user=@admin", &ProgramSettings::user, "@admin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(site.filePath("portavo.ini"), QByteArray("; by hand\n[") + c.group + "]\n" + c.line + "\n");
        EXPECT_EQ((ProgramSettings::load().*c.field).toStdString(), c.expected.toStdString());
    }
    writeFile(
        site.filePath("portavo.ini"),
        "[reader]\nfolder=/srv/fingers, left\n[database]\nport = 5433 ; the relay in front of the server\n"
        "[devices]\nhost_port=25140 ; the terminals' port\nevent_ahead_minutes = 7 ;minutes\n"
        "[mail]\nsmtp_servers=mail.example.com, \"relay,1.example.com\" ; ours, then the relay\n");
    const ProgramSettings s = ProgramSettings::load();
    EXPECT_EQ(s.reader.folder, "/srv/fingers, left");
    EXPECT_EQ(s.port, 5433);
    EXPECT_EQ(s.hostPort, 25140);
    EXPECT_EQ(s.eventAheadMinutes, 7);
    EXPECT_EQ(s.mailServers, QStringList({"mail.example.com", "relay,1.example.com"}));

    // The first login's rewrite leaves the other lines as the site wrote them, a byte-order mark included.
    for (const QByteArray& mark : {QByteArray(), QByteArray("\xef\xbb\xbf")}) {
        SCOPED_TRACE(mark.size());
        const QByteArray written = mark +
                                   "[database]\nengine=sqlite\nhost=127.0.0.2,127.0.0.1 ; main first\n\n"
                                   "[login]\ninitial_user=admin\ninitial_password=admin\n";
        writeFile(site.filePath("portavo.ini"), written);
        ProgramSettings::forgetInitialPassword();
        EXPECT_EQ(fileBytes(site.filePath("portavo.ini")),
                  QByteArray(written).replace("initial_password=admin\n", ""));
    }
}

// A number that is none stops the start naming the setting and its text, rather than reading as 0 (a port
// the server does not listen on, a host port the monitor refuses).
TEST(ProgramSettingsFile, ANumberThatIsNoneIsRefusedByName) {
    TestSite site(TestEngine::SQLite, false);
    const struct {
        const char* lines;
        const char* said;
    } cases[] = {
        {"[database]\nport=59x1\n", R"([database] port in %1 must be a whole number: it reads "59x1")"},
        {"[database]\nport=\n", R"([database] port in %1 must be a whole number: it reads "")"},
        {"[devices]\nhost_port=25140;relay\n",
         R"([devices] host_port in %1 must be a whole number: it reads "25140;relay")"},
        {"[devices]\nevent_ahead_minutes=five ; minutes\n",
         R"([devices] event_ahead_minutes in %1 must be a whole number: it reads "five")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeFile(site.filePath("portavo.ini"), c.lines);
        try {
            ProgramSettings::load();
            ADD_FAILURE() << "read";
        } catch (const AppError& e) {
            const QString said = QString(c.said).arg(site.filePath("portavo.ini"));
            EXPECT_TRUE(e.description.contains(said)) << e.description.toStdString();
        }
    }
}

// What this version writes reads the same here and in the reader of the versions before (the toolkit's),
// which quotes what it would take apart; what those versions wrote reads the same here: they rewrote every
// value at their first start, escaping backslashes, quotes and tabs unquoted and doubling a leading "@".
TEST(ProgramSettingsFile, WhatItWritesReadsTheSameHereAndInTheFormerReader) {
    TestSite site(TestEngine::SQLite, false);
    const QString path = site.filePath("portavo.ini");
    const QString cases[] = {
        "plain",
        "a,b",
        "a;b",
        "a=b",
        " lead",
        "trail ",
        "a, b",
        "Ğüş",
        "",
        R"(a"b)",
        R"(a\b)",
        "tab\tin",
        "line\nbreak",
        "\x01"
        "a",
        R"("quoted")",
        R"(pa\ss"1)",
        R"(C:\keys\s)",
        "@admin",
        "@@two",
        "@Invalid()",
        "@a,b",
        "a ;b",
        "a ; b",
        R"(a\ ;b)",
        "x;",
        R"(a\;b)",
        "#hash",
        "\"a,b\" ; c",
    };
    for (const QString& value : cases) {
        SCOPED_TRACE(value.toStdString());
        const auto i = &value - cases;
        QFile::remove(path);
        ProgramSettings settings;
        settings.host = value;
        settings.password = value;
        settings.mailServers = {value, "smtp.example.net"};
        settings.save();
        const ProgramSettings read = ProgramSettings::load();
        // The host is a list: its items read without the blanks around them.
        QStringList hosts = value.split(',');
        for (QString& host : hosts)
            host = host.trimmed();
        const std::string hostList = hosts.join(',').toStdString();
        EXPECT_EQ(read.host.toStdString(), hostList);
        EXPECT_EQ(read.password.toStdString(), value.toStdString());
        EXPECT_EQ(read.mailServers, settings.mailServers);
        EXPECT_EQ(modeOf(path), 0600u);
        {
            // A path of its own each time: the toolkit keeps what it read of a path while its time and size
            // look unchanged, and two cases write files of one size within a second.
            const QString copy = site.filePath(QStringLiteral("former-%1.ini").arg(i));
            ASSERT_TRUE(QFile::copy(path, copy));
            QSettings former(copy, QSettings::IniFormat);
            EXPECT_EQ(former.value("database/password").toString().toStdString(), value.toStdString());
            EXPECT_EQ(former.value("mail/smtp_servers").toStringList(), settings.mailServers);
            EXPECT_EQ(former.value("database/engine").toString(), "sqlite");
            EXPECT_EQ(former.value("database/port").toInt(), 5432);
        }
        const QString written = site.filePath(QStringLiteral("written-%1.ini").arg(i));
        {
            QSettings former(written, QSettings::IniFormat);
            for (const char* key : {"database/host", "database/password", "database/user",
                                    "login/initial_user", "mail/key_file", "reader/folder"})
                former.setValue(key, value);
            former.setValue("database/port", 5433);
            former.setValue("mail/smtp_servers", settings.mailServers);
        }
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(written, path));
        const ProgramSettings formerFile = ProgramSettings::load();
        EXPECT_EQ(formerFile.host.toStdString(), hostList) << fileBytes(path).toStdString();
        for (const QString& read : {formerFile.password, formerFile.user, formerFile.initialUser,
                                    formerFile.mailKeyFile, formerFile.reader.folder})
            EXPECT_EQ(read.toStdString(), value.toStdString()) << fileBytes(path).toStdString();
        EXPECT_EQ(formerFile.port, 5433);
        EXPECT_EQ(formerFile.mailServers, settings.mailServers);
    }
}

// portavo.ini is replaced whole or not at all: a write that the disk cuts short (here a file-size limit just
// above its size) fails with the file named, and leaves the file as it was; a write that fits goes on.
TEST(ProgramSettingsFile, AWriteCutShortLeavesTheFileAsItWas) {
    TestSite site(TestEngine::SQLite, false);
    const QString path = site.filePath("portavo.ini");
    const struct {
        const char* what;
        std::function<void()> change;
        bool fits;
    } cases[] = {
        {"a longer host",
         [] {
             ProgramSettings s = ProgramSettings::load();
             s.host = QString(200, 'h');
             s.save();
         },
         false},
        {"a new id", [] { EXPECT_TRUE(ProgramSettings::programId().isEmpty()); }, false},
        {"a user of the same length",
         [] {
             ProgramSettings s = ProgramSettings::load();
             s.user = "portava";
             s.save();
         },
         true},
        {"the first password removed", [] { ProgramSettings::forgetInitialPassword(); }, true},
    };
    const QByteArray first = fileBytes(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, first);
        QFile::setPermissions(path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QString failure;
        {
            FileSizeLimit limit(first.size() + 16);
            try {
                c.change();
            } catch (const AppError& e) {
                failure = e.description;
            }
        }
        if (c.fits) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_NE(fileBytes(path), first);
            EXPECT_EQ(modeOf(path), 0600u);
            continue;
        }
        EXPECT_EQ(fileBytes(path), first);
        if (QString(c.what) != "a new id") {
            EXPECT_TRUE(failure.contains(path) &&
                        failure.contains("the disk full or the file too large; it is as it was"))
                << failure.toStdString();
        }
    }

    // The first start makes the file whole or not at all, and says why: a folder of its own, whose file this
    // run has not read.
    const QString firstFolder = site.filePath("first");
    qputenv("PORTAVO_HOME", firstFolder.toUtf8());
    const QString firstPath = QDir(firstFolder).filePath("portavo.ini");
    for (const rlim_t bytes : {rlim_t(64), rlim_t(65536)}) {
        SCOPED_TRACE(bytes);
        QString failure;
        {
            FileSizeLimit limit(bytes);
            try {
                ProgramSettings::load();
            } catch (const AppError& e) {
                failure = e.description;
            }
        }
        if (bytes > 64) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_EQ(ProgramSettings::load().engine, "sqlite");
            EXPECT_TRUE(fileBytes(firstPath).contains("initial_password=admin"));
            continue;
        }
        EXPECT_FALSE(QFile::exists(firstPath));
        EXPECT_TRUE(failure.contains(firstPath) &&
                    failure.contains("the disk full or the file too large; it is as it was"))
            << failure.toStdString();
    }
}

// A portavo.ini that is there and cannot be read, or whose bytes are not text, stops the start with its name
// and why, rather than giving the defaults, which would open a fresh local database in place of the site's.
TEST(ProgramSettingsFile, OneThatCannotBeReadIsNotTakenForTheDefaults) {
    const QByteArray settings = "[database]\nengine=postgres\nhost=10.0.0.5\n";
    QByteArray utf16 = "\xff\xfe";
    for (const char c : settings)
        utf16 += QByteArray(1, c) + '\0';
    const struct {
        const char* what;
        QByteArray bytes; // a folder in its place when empty
        const char* why;
    } cases[] = {
        {"a folder", {}, "is a directory"},
        {"written as UTF-16", utf16, "it is not text"},
        {"zeros after a crash", QByteArray(4096, '\0'), "it is not text"},
        {"settings with a NUL byte", QByteArray(settings).insert(12, '\0'), "it is not text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSite site(TestEngine::SQLite, false);
        const QString path = site.filePath("portavo.ini");
        if (c.bytes.isEmpty()) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            writeFile(path, c.bytes);
        }
        try {
            ProgramSettings::load();
            ADD_FAILURE() << "read";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.description.contains(path) && e.description.contains(c.why))
                << e.description.toStdString();
        }
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(fileBytes(path), c.bytes);
        }
    }
}

// Once the start has read portavo.ini, a file gone is one that cannot be read: no read or write of the
// settings puts a file of the defaults (another database, the first login's password, host port 7005) in
// its place, nor one of a few lines.
TEST(ProgramSettingsFile, AFileGoneAfterTheStartIsNotWrittenAgain) {
    TestSite site(TestEngine::SQLite, false);
    const QString path = site.filePath("portavo.ini");
    ProgramSettings settings = ProgramSettings::load();
    settings.engine = "postgres";
    settings.save();
    ASSERT_EQ(ProgramSettings::load().engine, "postgres");
    ASSERT_FALSE(ProgramSettings::programId().isEmpty());
    ASSERT_TRUE(QFile::remove(path));
    try {
        ProgramSettings::load();
        ADD_FAILURE() << "read";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description.contains(path)) << e.description.toStdString();
    }
    EXPECT_TRUE(ProgramSettings::programId().isEmpty());
    ProgramSettings::formerKeyTakenOver();
    ProgramSettings::forgetInitialPassword();
    EXPECT_EQ(ProgramSettings::current().engine, "postgres");
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(site.messages.boxes.size(), 1);
    EXPECT_TRUE(site.messages.lastText().contains(path)) << site.messages.lastText().toStdString();
}

class SettingsAsWritten : public EngineTest {};

// A site's PostgreSQL database opens with its settings as they stand in portavo.ini: a host list and a
// password that holds a comma and a semicolon, written by hand without quotes (the first address takes no
// connection, the second does), and a password with a backslash and a quote as the former versions' writer
// left it, escaped and unquoted.
TEST_P(SettingsAsWritten, TheSiteOpensWithTheSettingsAsWritten) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "only a PostgreSQL site names a server";
    const ProgramSettings was = ProgramSettings::load();
    const QString path = site().filePath("portavo.ini");
    const QByteArray first = fileBytes(path);
    const struct {
        const char* what;
        QString password;
        bool byFormerWriter;
    } cases[] = {
        {"by hand", "pa,s;s", false},
        {"by the former writer", R"(pa\ss"1)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, first); // the administrator's connection is the site's own
        SiteRole role;
        role.run("ALTER ROLE " + role.name + " PASSWORD '" + c.password + "'");
        Database::close();
        if (c.byFormerWriter) {
            QFile::remove(path);
            QSettings former(path, QSettings::IniFormat);
            former.setValue("database/engine", "postgres");
            former.setValue("database/host", was.host);
            former.setValue("database/port", was.port);
            former.setValue("database/name", was.database);
            former.setValue("database/user", role.name);
            former.setValue("database/password", c.password);
        } else {
            writeFile(path,
                      QStringLiteral("[database]\nengine=postgres\nhost=127.0.0.2,%1\nport=%2\nname=%3\n"
                                     "user=%4\npassword=%5\n")
                          .arg(was.host)
                          .arg(was.port)
                          .arg(was.database, role.name, c.password)
                          .toUtf8());
        }
        try {
            Database::open(ProgramSettings::load());
        } catch (const AppError& e) {
            ADD_FAILURE() << e.description.toStdString() << "\n" << fileBytes(path).toStdString();
            continue;
        }
        EXPECT_EQ(Database::scalar("SELECT current_user").toString(), role.name);
    }
}
PORTAVO_ON_BOTH_ENGINES(SettingsAsWritten);
