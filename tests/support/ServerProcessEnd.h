#pragma once

#include <QSqlDatabase>
#include <QString>

// Ends a process of the test's PostgreSQL server (a session's backend) on `db` and waits, at most `ms`,
// until it has gone. The server's own wait (pg_terminate_backend with a timeout) fails when the system
// meanwhile hands the ended process's number to a process of another user; this one tells the server's
// process from a newcomer by its start time. The server runs on this computer. Error text on failure.
QString endServerProcess(const QSqlDatabase& db, qint64 pid, int ms = 5000);
