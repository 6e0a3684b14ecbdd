#pragma once

#include "Database.h"
#include "ProgramSettings.h"
#include "TestSite.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <gtest/gtest.h>

// A login role of the site's PostgreSQL database that may use its tables, as a site gives its
// workstations, made on an administrator's connection of its own; when the test ends the program's
// connection is closed and the role dropped with what it owns.
class SiteRole {
public:
    const QString name = "clerk_" + QUuid::createUuid().toString(QUuid::Id128).left(12);

    SiteRole() : m_admin(TestSite::otherWorkstation(kAdmin)) {
        run("CREATE ROLE " + name + " LOGIN PASSWORD 'clerk-password'");
        run("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + name);
        run("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + name);
    }
    ~SiteRole() {
        Database::close();
        run("DROP OWNED BY " + name);
        run("DROP ROLE " + name);
        m_admin.close();
        m_admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(kAdmin);
    }
    SiteRole(const SiteRole&) = delete;
    SiteRole& operator=(const SiteRole&) = delete;

    // A hardened server: no role of the database may end a session (pg_terminate_backend revoked).
    void mayNotEndSessions() const { run("REVOKE EXECUTE ON FUNCTION pg_terminate_backend FROM PUBLIC"); }
    // Named in portavo.ini, so the program's next open is under this role.
    void useForProgram() const {
        ProgramSettings settings = ProgramSettings::load();
        settings.user = name;
        settings.password = "clerk-password";
        settings.save();
    }
    void openProgram() const {
        useForProgram();
        Database::open(ProgramSettings::load());
    }
    // A statement on the administrator's connection, expected to succeed.
    QSqlQuery run(const QString& statement) const {
        QSqlQuery q(m_admin);
        EXPECT_TRUE(q.exec(statement))
            << statement.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }
    QSqlDatabase& admin() { return m_admin; }

private:
    static constexpr const char* kAdmin = "site_admin";
    QSqlDatabase m_admin;
};
