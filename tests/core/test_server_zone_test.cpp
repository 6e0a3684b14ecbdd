// The zone the test server's sessions keep against this computer's: far enough apart that a time shifted
// between the two cannot pass unseen, and said out loud where it is not.

#include "Database.h"
#include "LocalZone.h"
#include "ServerZone.h"
#include "TestSite.h"

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>

namespace {

struct Picked {
    QString zone;
    QString told; // on stderr
};

Picked pickZone(const QString& computerZone, const QString& named = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", computerZone);
    if (named.isEmpty())
        env.remove("PORTAVO_PG_TIMEZONE");
    else
        env.insert("PORTAVO_PG_TIMEZONE", named);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(PORTAVO_SCRIPTS "/test-server-zone", {});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QString(), "failed: " + QString::fromUtf8(p.readAllStandardError())};
    return {QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

} // namespace

// On every date the tests use, in winter and in summer, the server's clock reads a time of day 10 hours or
// more from this computer's, whatever this computer's zone: also at UTC+14 and UTC-11, where one zone on the
// other side of the date line reads the same time of day, a day apart, and with half hours and
// daylight-saving time.
TEST(TestServerZoneTest, TheServersZoneIsTenHoursOrMoreFromTheComputersOnEveryTestDate) {
    for (const char* computer : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago", "Asia/Kolkata",
                                 "America/St_Johns", "Europe/Berlin", "Pacific/Honolulu"}) {
        const Picked picked = pickZone(computer);
        EXPECT_TRUE(picked.told.isEmpty()) << computer << ": " << picked.told.toStdString();
        const QTimeZone server(picked.zone.toUtf8()), here(computer);
        ASSERT_TRUE(server.isValid()) << computer << ": " << picked.zone.toStdString();
        for (int year : {2000, 2013, 2017, 2020, 2024, 2026, 2030})
            for (int month : {1, 4, 7, 10}) {
                const QDateTime t(QDate(year, month, 15), QTime(12, 0), Qt::UTC);
                const int apart = qAbs(server.offsetFromUtc(t) - here.offsetFromUtc(t)) % 86400;
                EXPECT_GE(qMin(apart, 86400 - apart), 10 * 3600)
                    << computer << " against " << picked.zone.toStdString() << " on "
                    << t.date().toString(Qt::ISODate).toStdString();
            }
    }
}

// A zone named for the server is kept, and where it keeps this computer's offset, or its time of day a day
// apart, a line on stderr says so.
TEST(TestServerZoneTest, ANamedZoneCloseToTheComputersIsKeptAndSaidOutLoud) {
    const struct {
        const char* computer;
        const char* named;
        const char* told; // empty: nothing said
    } cases[] = {{"Europe/Berlin", "Europe/Berlin", "keeps this computer's offset"},
                 {"Europe/Berlin", "Africa/Lagos", "keeps this computer's offset"}, // in winter
                 {"Pacific/Kiritimati", "Pacific/Honolulu", "the same time of day"},
                 {"Europe/Berlin", "Europe/Istanbul", "only 1:00 h"},
                 {"Europe/Berlin", "Pacific/Honolulu", ""}};
    for (const auto& c : cases) {
        const Picked picked = pickZone(c.computer, c.named);
        EXPECT_EQ(picked.zone, c.named);
        if (*c.told) {
            EXPECT_TRUE(picked.told.startsWith("***") && picked.told.contains(c.told))
                << c.named << ": " << picked.told.toStdString();
        } else {
            EXPECT_TRUE(picked.told.isEmpty()) << c.named << ": " << picked.told.toStdString();
        }
    }
}

class ServerZoneTest : public EngineTest {};

// A test that needs the zones apart skips only where the server's session keeps this computer's very offset
// on the date: a day apart (the same time of day) or another offset in summer is apart. SQLite stores a time
// as its text, so nothing there keeps the tests from trying it. The answer is the test's to give: nothing
// goes to stderr, where a run's own warnings are read.
TEST_P(ServerZoneTest, KeepsTheLocalOffsetOnlyWhereTheOffsetsAreEqual) {
    const QDateTime winter(QDate(2026, 12, 14), QTime(9, 7, 45)), summer(QDate(2026, 6, 30), QTime(23, 30));
    testing::internal::CaptureStderr();
    if (Database::engine() != Database::Engine::PostgreSQL) {
        EXPECT_EQ(ServerZone::keepsLocalOffset(winter), "");
        EXPECT_EQ(ServerZone::keepsLocalOffset({winter, summer}), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return;
    }
    // The test server, as the script picked its zone; one named by PORTAVO_PG_TIMEZONE may keep this
    // computer's (the run says so at its start).
    if (!qEnvironmentVariableIsSet("PORTAVO_PG_TIMEZONE")) {
        EXPECT_EQ(ServerZone::keepsLocalOffset(winter), "");
        EXPECT_EQ(ServerZone::keepsLocalOffset(summer), "");
    }
    const struct {
        const char* session;
        const char* computer;
        QDateTime at;
        bool keeps;
    } cases[] = {{"Pacific/Honolulu", "Pacific/Kiritimati", winter, false},
                 {"Pacific/Honolulu", "Pacific/Honolulu", winter, true},
                 {"Europe/London", "Africa/Lagos", winter, false},
                 {"Europe/London", "Africa/Lagos", summer, true},
                 {"Asia/Kolkata", "Asia/Kathmandu", summer, false}};
    for (const auto& c : cases) {
        Database::exec(QStringLiteral("SET TIME ZONE '%1'").arg(c.session));
        const LocalZone here(c.computer);
        const QString reason = ServerZone::keepsLocalOffset(c.at);
        EXPECT_EQ(!reason.isEmpty(), c.keeps)
            << c.session << " " << c.computer << ": " << reason.toStdString();
        if (c.keeps) {
            EXPECT_TRUE(reason.contains(c.session) && reason.contains(c.computer)) << reason.toStdString();
        }
    }
    // Among several times, one that keeps the offset gives the reason.
    {
        Database::exec("SET TIME ZONE 'Europe/London'");
        const LocalZone here("Africa/Lagos");
        EXPECT_EQ(ServerZone::keepsLocalOffset({winter}), "");
        EXPECT_TRUE(ServerZone::keepsLocalOffset({winter, summer}).contains("2026-06-30 23:30:00"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

PORTAVO_ON_BOTH_ENGINES(ServerZoneTest);
