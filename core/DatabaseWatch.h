#pragma once

#include "AppError.h"
#include "ServerWatch.h"

#include <QString>

class QSqlError;

namespace Database {

// As errorOf(error, source); a wait for data that another workstation holds, which ran out, names the
// tables of `sql`: the data that is busy.
AppError errorOf(const QSqlError& error, const QString& source, const QString& sql);

// Watches a step run straight on the program's connection (a prepared bulk insert, a report's read) as
// exec() watches its own: a step waiting on a PostgreSQL server that stopped answering is cut off, and the
// connection is left lost, for the next statement to open again once the server answers. `client` says
// whether the program only waits for the server meanwhile, or also works on what it read. While it lives,
// errorOf() gives a cut step's failure the reason of the cut.
class Watch {
public:
    explicit Watch(ServerWatch::Client client = ServerWatch::Client::Waits);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    friend AppError errorOf(const QSqlError& error, const QString& source, const QString& sql);
    ServerWatch::Statement m_statement;
    // The watch this one runs inside, if any.
    const Watch* m_outer;
};

} // namespace Database
