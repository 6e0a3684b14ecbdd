#include "ServerProcessEnd.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <optional>

namespace {

// The process's start time and whether it has ended (a zombie waiting for its parent); nullopt once gone.
struct Seen {
    QByteArray started;
    bool ended = false;
};

std::optional<Seen> seen(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields after the command's name, which is in parentheses and may hold anything.
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    return Seen{fields[19], fields[0] == "Z" || fields[0] == "X"};
}

} // namespace

QString endServerProcess(const QSqlDatabase& db, qint64 pid, int ms) {
    const std::optional<Seen> before = seen(pid);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
    q.addBindValue(pid);
    if (!q.exec() || !q.next() || !q.value(0).toBool())
        return QStringLiteral("the session did not end ") + q.lastError().text();
    if (!before)
        return {}; // gone already
    const QDeadlineTimer deadline(ms);
    for (;;) {
        const std::optional<Seen> now = seen(pid);
        if (!now || now->ended || now->started != before->started)
            return {};
        if (deadline.hasExpired())
            return QStringLiteral("the session's process %1 still ran after %2 ms").arg(pid).arg(ms);
        QThread::msleep(5);
    }
}
