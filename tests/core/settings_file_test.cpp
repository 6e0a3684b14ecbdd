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

// A value of a hand-written portavo.ini is the text after its "=", commas, semicolons and backslashes
// included; quotes around it are optional, and inside them the escapes the toolkit writes stand for their
// characters.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(site.filePath("portavo.ini"), QByteArray("; by hand\n[") + c.group + "]\n" + c.line + "\n");
        EXPECT_EQ((ProgramSettings::load().*c.field).toStdString(), c.expected.toStdString());
    }
    writeFile(site.filePath("portavo.ini"),
              "[reader]\nfolder=/srv/fingers, left\n[database]\nport = 5433\n"
              "[mail]\nsmtp_servers=mail.example.com, \"relay,1.example.com\"\n");
    const ProgramSettings s = ProgramSettings::load();
    EXPECT_EQ(s.reader.folder, "/srv/fingers, left");
    EXPECT_EQ(s.port, 5433);
    EXPECT_EQ(s.mailServers, QStringList({"mail.example.com", "relay,1.example.com"}));

    // The first login's rewrite leaves the other lines as the site wrote them.
    const QByteArray written = "[database]\nengine=sqlite\nhost=127.0.0.2,127.0.0.1 ; main first\n\n"
                               "[login]\ninitial_user=admin\ninitial_password=admin\n";
    writeFile(site.filePath("portavo.ini"), written);
    ProgramSettings::forgetInitialPassword();
    EXPECT_EQ(fileBytes(site.filePath("portavo.ini")),
              QByteArray(written).replace("initial_password=admin\n", ""));
}

// What this version writes reads the same here and in the reader of the version before (the toolkit's),
// which quotes what it would take apart; what that version wrote reads the same here.
TEST(ProgramSettingsFile, WhatItWritesReadsTheSameHereAndInTheFormerReader) {
    TestSite site(TestEngine::SQLite, false);
    const QString path = site.filePath("portavo.ini");
    const struct {
        QString value;
        bool formerWritesItPlain; // the former writer escapes it unquoted otherwise, which reads as written
                                  // here
    } cases[] = {
        {"plain", true},
        {"a,b", true},
        {"a;b", true},
        {"a=b", true},
        {" lead", true},
        {"trail ", true},
        {"a, b", true},
        {"Ğüş", true},
        {"", true},
        {R"(a"b)", false},
        {R"(a\b)", false},
        {"tab\tin", false},
        {"line\nbreak", false},
        {"\x01"
         "a",
         false},
        {R"("quoted")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        QFile::remove(path);
        ProgramSettings settings;
        settings.host = c.value;
        settings.password = c.value;
        settings.mailServers = {c.value, "smtp.example.net"};
        settings.save();
        const ProgramSettings read = ProgramSettings::load();
        EXPECT_EQ(read.host, c.value);
        EXPECT_EQ(read.password, c.value);
        EXPECT_EQ(read.mailServers, settings.mailServers);
        EXPECT_EQ(modeOf(path), 0600u);
        {
            // A path of its own each time: the toolkit keeps what it read of a path while its time and size
            // look unchanged, and two cases write files of one size within a second.
            const QString copy = site.filePath(QStringLiteral("former-%1.ini").arg(&c - cases));
            ASSERT_TRUE(QFile::copy(path, copy));
            QSettings former(copy, QSettings::IniFormat);
            EXPECT_EQ(former.value("database/password").toString(), c.value);
            EXPECT_EQ(former.value("mail/smtp_servers").toStringList(), settings.mailServers);
            EXPECT_EQ(former.value("database/engine").toString(), "sqlite");
            EXPECT_EQ(former.value("database/port").toInt(), 5432);
        }
        if (!c.formerWritesItPlain)
            continue;
        const QString written = site.filePath(QStringLiteral("written-%1.ini").arg(&c - cases));
        {
            QSettings former(written, QSettings::IniFormat);
            former.setValue("database/password", c.value);
            former.setValue("mail/smtp_servers", settings.mailServers);
        }
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(written, path));
        EXPECT_EQ(ProgramSettings::load().password, c.value);
        EXPECT_EQ(ProgramSettings::load().mailServers, settings.mailServers);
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
            EXPECT_TRUE(failure.contains(path) && failure.contains("bytes written")) << failure.toStdString();
        }
    }

    // The first start makes the file whole or not at all, and says why.
    for (const rlim_t bytes : {rlim_t(64), rlim_t(65536)}) {
        SCOPED_TRACE(bytes);
        QFile::remove(path);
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
            continue;
        }
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(failure.contains(path) && failure.contains("bytes written")) << failure.toStdString();
    }
}

// A portavo.ini that is there and cannot be read stops the start with its name, rather than giving the
// defaults, which would open a fresh local database in place of the site's.
TEST(ProgramSettingsFile, OneThatCannotBeReadIsNotTakenForTheDefaults) {
    TestSite site(TestEngine::SQLite, false);
    const QString path = site.filePath("portavo.ini");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    try {
        ProgramSettings::load();
        ADD_FAILURE() << "read";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description.contains(path)) << e.description.toStdString();
    }
}

class SettingsAsWritten : public EngineTest {};

// A site's host list and a password that holds a comma and a semicolon, written by hand without quotes,
// open its PostgreSQL database: the first address takes no connection, the second does.
TEST_P(SettingsAsWritten, AHostListAndAPasswordWithACommaOpenTheSite) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "only a PostgreSQL site names a server";
    SiteRole role;
    role.run("ALTER ROLE " + role.name + " PASSWORD 'pa,s;s'");
    const ProgramSettings was = ProgramSettings::load();
    Database::close();
    writeFile(site().filePath("portavo.ini"),
              QStringLiteral("[database]\nengine=postgres\nhost=127.0.0.2,%1\nport=%2\nname=%3\nuser=%4\n"
                             "password=pa,s;s\n")
                  .arg(was.host)
                  .arg(was.port)
                  .arg(was.database, role.name)
                  .toUtf8());
    try {
        Database::open(ProgramSettings::load());
    } catch (const AppError& e) {
        FAIL() << e.description.toStdString();
    }
    EXPECT_EQ(Database::scalar("SELECT current_user").toString(), role.name);
}
PORTAVO_ON_BOTH_ENGINES(SettingsAsWritten);
