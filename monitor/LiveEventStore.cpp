#include "LiveEventStore.h"
#include "ChangeOutcome.h"
#include "DataSettings.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "DayFile.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"

#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "WallClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <algorithm>
#include <functional>
#include <map>

namespace LiveEventTexts {
QString Card(qint32 enrollNo) {
    return ZeroPad(enrollNo, 8);
}
QDateTime TimeStamp(const QDateTime& eventTime) {
    const QTime t = eventTime.time();
    // Events come minute by minute: the stamp of the minute before is kept, since making a local time anew
    // consults the system's zone file.
    thread_local QDateTime last;
    if (last.date() != eventTime.date() || last.time().hour() != t.hour() ||
        last.time().minute() != t.minute())
        last = QDateTime(eventTime.date(), QTime(t.hour(), t.minute()));
    return last;
}
QString TimeText(const QDateTime& eventTime, bool fpClock) {
    return eventTime.time().toString(fpClock ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
}
} // namespace LiveEventTexts

namespace {
// Between the earliest and the latest zone.
constexpr qint64 kWidestZoneGapMs = 26 * 3600 * 1000LL;

// The moments at which this computer's clock reads the wall clock's date and time, found from the zone's
// offsets a day before and a day after: one, two in the hour a daylight-saving change repeats, none in the
// hour one skips. Only moments are turned into local times here, which has one answer: a local QDateTime's
// own conversion of a repeated hour picks one by what was converted before it.
QList<qint64> localMoments(const QDateTime& wall) {
    const auto offsetAt = [](qint64 msecs) {
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc() * 1000LL;
    };
    const qint64 asUtc = WallClock::msecs(wall);
    constexpr qint64 kDayMs = 24 * 3600 * 1000LL;
    QList<qint64> moments;
    for (const qint64 around : {asUtc - kDayMs, asUtc + kDayMs}) {
        const qint64 offset = offsetAt(around);
        const qint64 at = asUtc - offset;
        if (offsetAt(at) == offset && !moments.contains(at))
            moments.append(at);
    }
    std::sort(moments.begin(), moments.end());
    return moments;
}

// Lines of one day file owed by one batch, in their order, each with its CR LF.
struct Owed {
    qint64 id = 0;
    QString folder;
    QString fileName;
    QByteArray lines;
    qint64 offset = -1; // where in the file they go (the file's length before them); -1 not known
    int count() const { return int(lines.count("\r\n")); }
    QString path() const { return QDir(folder).filePath(fileName); }
};

// Whether the file holds exactly these lines at their offset: they were written before a stop.
bool writtenBefore(const Owed& o) {
    QFile f(o.path());
    return o.offset >= 0 && f.open(QIODevice::ReadOnly) && f.size() >= o.offset + o.lines.size() &&
           f.seek(o.offset) && f.read(o.lines.size()) == o.lines;
}

// A write that failed midway (a full disk) leaves the start of the lines at their offset: the file is cut
// back to it, so that they go in whole and once when they can. Anything else found there (lines of another
// writer after them) is left as it is.
void cutBack(const Owed& o) {
    QFile f(o.path());
    if (o.offset < 0 || !f.open(QIODevice::ReadWrite))
        return;
    const qint64 tail = f.size() - o.offset;
    if (tail > 0 && tail < o.lines.size() && f.seek(o.offset) && o.lines.startsWith(f.read(tail)))
        f.resize(o.offset);
}

// What this program's owed lines were kept under before each program folder had an id of its own: its
// computer and program folder, which two computers installed from one image share.
QString formerKey() {
    return QSysInfo::machineHostName() + QLatin1Char(':') + ProgramFolder::path();
}
} // namespace

// One per program (its program folder's id), shared by every store of the program: the one writer of the
// program's owed lines, which each store hands its lines to. Stores take turns; none runs inside another.
class LiveEventStore::Impl {
public:
    // Statements prepared on a session that was lost are gone with it: prepared again on the new one.
    Impl(QString id, QString takeOver) : me(std::move(id)), former(std::move(takeOver)) {
        Database::setSessionGoneHook(this, [this] { forgetStatements(); });
    }
    ~Impl() { Database::setSessionGoneHook(this, {}); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Database::Query& prepared(std::optional<Database::Query>& q, const QString& sql) {
        if (!q)
            q = Database::prepare(sql, QStringLiteral("Live events"));
        return *q;
    }
    void run(Database::Query& q, const QVariantList& values) {
        Database::bindAll(q, values);
        const Database::Watch watch;
        if (!q.exec())
            throw Database::errorOf(q.lastError(), QStringLiteral("Live events"));
    }
    // False when the event is stored already.
    bool insert(const LiveEvent& e);
    // PostgreSQL: the batch's rows of `data` and RealSvr in one statement, not a round trip for each row;
    // per event, whether it is new.
    QList<bool> insertAll(const QList<LiveEvent>& events);
    // Statements of `rows` rows each, for up to rowsPerStatement() rows at once.
    Database::Query& preparedFor(std::map<int, std::optional<Database::Query>>& kind, int rows,
                                 const std::function<QString(int)>& sql) {
        std::optional<Database::Query>& q = kind[rows];
        return q ? *q : prepared(q, sql(rows));
    }
    // A round trip saved on PostgreSQL; SQLite makes a table of its own for the rows a statement returns,
    // which costs more than a statement for each row there.
    static int rowsPerStatement() { return Database::engine() == Database::Engine::PostgreSQL ? 64 : 1; }
    // Forgets the rows of written lines, and records the new owed lines with their row numbers; a few
    // statements for all of them.
    void forget(const QList<qint64>& ids);
    void insertOwed(QList<Owed*> fresh);
    // Once: where the rows of earlier versions end (SQLite: the newest row stored before the terminals' own
    // event numbers were kept; PostgreSQL: the rows stored before times were bound as their wall clock).
    void findOldRows();
    // SQLite: whether a row stored before the event numbers holds the event by the key it was stored under
    // then.
    bool storedBefore(const LiveEvent& e, const QString& card, const QDateTime& stamp, const QString& address,
                      const QString& device);
    // PostgreSQL: the stamp as an earlier version sent it for this event (its moment in UTC, which the
    // server turned into its session's zone), while it is not newer than the rows of earlier versions could
    // hold; null otherwise. In the hour a daylight-saving change repeats, the second is the other of its
    // two moments (null otherwise): which one that version sent hung on what it had converted before. Kept
    // for the minute: making them consults the system's zone file.
    std::pair<QString, QString> earlierStamps(const QDateTime& stamp);
    // After a commit whose answer was lost: the batch and its owed lines may be stored, or not. What is owed
    // is read again from the table by the next store, which runs once the server answers; not taken from
    // before.
    void forgetOwed() {
        owed.clear();
        written.clear();
        recovered = false;
    }
    // After a failure the statements are prepared again: the connection may have been opened anew.
    void forgetStatements() {
        data.reset();
        realSvr.reset();
        batch.reset();
        owedInserts.clear();
        owedMark.reset();
        owedForgets.clear();
        old.reset();
    }

    // Once: the lines this program still owed when it last stopped; those found in their files are done.
    void recover();
    // What a store's transaction did to the owed lines, taken into account once it is committed.
    struct Round {
        QList<qint64> forgotten; // rows of written lines, deleted
        QList<Owed> held;        // lines owed before, with where they go now
        QList<Owed> fresh;       // the batch's lines, with their rows
    };
    // Inside the transaction: forgets what was written, and records where the lines to write now go. The
    // lines of a folder that cannot be written stay as they are recorded.
    Round mark(const QList<Owed>& fresh);
    // After the commit: the round is merged into what is owed and written now, not put in its place.
    void settle(const Round& round);
    // After the commit: writes the marked lines in their order; what cannot be written stays owed.
    void write();
    void fill(Outcome& out) const {
        for (const Owed& o : owed)
            out.linesOwed += o.count();
        if (out.linesOwed > 0 && out.lineError.isEmpty())
            out.lineError = error;
    }

    QString me;
    QString former; // rows of the former key still to be taken over
    std::optional<Database::Query> data;
    std::optional<Database::Query> realSvr;
    std::optional<Database::Query> batch;
    std::map<int, std::optional<Database::Query>> owedInserts;
    std::optional<Database::Query> owedMark;
    std::map<int, std::optional<Database::Query>> owedForgets;
    std::optional<Database::Query> old;
    bool oldRowsFound = false;
    QDateTime oldRowsUntil;     // the newest such row's time stamp; null when there is none
    qint64 earlierUntilRow = 0; // PostgreSQL: the newest row stored by an earlier version; 0 when none
    QDateTime earlierUntil;     // and the newest time stamp among those rows
    QDateTime earlierOf;        // earlierStamps' last stamp, and its texts
    std::pair<QString, QString> earlierTexts;
    bool recovered = false;
    QList<Owed> owed;       // not written yet, in their order
    QList<qint64> written;  // written, still in the table
    QSet<QString> writable; // folders found usable for this round
    // Kept from batch to batch, as each file's first line is tried by opening it: once a file, not once a
    // batch.
    std::map<QString, DayFileAppender> appenders;
    DayFileAppender& appenderOf(const QString& folder) {
        auto it = appenders.find(folder);
        if (it == appenders.end())
            it = appenders.try_emplace(folder, folder).first;
        return it->second;
    }
    QString error;        // why the owed lines were not written
    bool storing = false; // a store of the program is under way
    // Events that commits of unknown outcome stored as new, each with its commit's mark (0 once it is known
    // to have run), until a store of events commits: the batch that comes again reports them as stored now.
    struct Unreported {
        LiveEvent event;
        qint64 mark = 0;
    };
    QList<Unreported> unreported;
    // Those of commits that did not run are forgotten; throws AppError while the server cannot be asked.
    void askUnreported() {
        unreported.removeIf([](const Unreported& u) { return u.mark != 0 && !Database::commitRan(u.mark); });
        for (Unreported& u : unreported)
            u.mark = 0;
    }
    // Per event found stored: whether it is one of them, each taken once.
    QList<bool> takeUnreported(const QList<LiveEvent>& events, const QList<bool>& added) const {
        QList<bool> taken(events.size(), false);
        QList<bool> used(unreported.size(), false);
        for (qsizetype i = 0; i < events.size(); ++i)
            for (qsizetype u = 0; u < unreported.size() && !added[i] && !taken[i]; ++u)
                if (!used[u] && unreported[u].event == events[i])
                    taken[i] = used[u] = true;
        return taken;
    }
};

bool LiveEventStore::Impl::insert(const LiveEvent& e) {
    const QString card = LiveEventTexts::Card(e.enrollNo);
    const QDateTime stamp = LiveEventTexts::TimeStamp(e.eventTime);
    const QString address = e.ip.trimmed();
    const QString device = e.devIdText.trimmed();
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    // An event that `data` holds already (sent again, or replayed after a restart) is not new: it gets no
    // second row and no second day-file line.
    if (storedBefore(e, card, stamp, address, device))
        return false;
    Database::Query& d =
        prepared(data, QStringLiteral(
                           "INSERT INTO data (enrollno, vdatetime, Mode, machineip, Port, machineid, serial, "
                           "rootip, ETime, VerifyCode, InOutCode, EventNo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?) ON CONFLICT DO NOTHING"));
    run(d,
        {card, stamp, text(e.verifyText), text(address), text(e.portText), text(device), text(e.serialText),
         text(e.rootIP), LiveEventTexts::TimeText(e.eventTime), e.verifyCode, e.inOut, text(e.eventNo)});
    if (d.numRowsAffected() <= 0)
        return false;
    if (e.enrollNo > 0) {
        // The same card at the same time from another machine, or from a download, is one attendance row.
        Database::Query& r =
            prepared(realSvr, QStringLiteral("INSERT INTO RealSvr (mode, vdatetime, machineip, port, "
                                             "machineid, serial, rootip, enrollno, EDate, ETime) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                             "ON CONFLICT DO NOTHING"));
        run(r, {text(e.verifyText), stamp, text(address), text(e.portText), text(device), text(e.serialText),
                text(e.rootIP), card, e.eventTime.date(), LiveEventTexts::TimeText(e.eventTime, e.fpClock)});
    }
    return true;
}

namespace {
// A text as a JSON string; a null one as null.
void appendJson(QString& out, const QString& s) {
    if (s.isNull()) {
        out += QLatin1String("null");
        return;
    }
    out += QLatin1Char('"');
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}
} // namespace

QList<bool> LiveEventStore::Impl::insertAll(const QList<LiveEvent>& events) {
    QList<bool> added(events.size(), false);
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    QString rows;
    rows.reserve(events.size() * 200);
    rows += QLatin1Char('[');
    int count = 0;
    for (qsizetype n = 0; n < events.size(); ++n) {
        const LiveEvent& e = events[n];
        const QString card = LiveEventTexts::Card(e.enrollNo);
        const QDateTime stamp = LiveEventTexts::TimeStamp(e.eventTime);
        const QString address = e.ip.trimmed();
        const QString device = e.devIdText.trimmed();
        if (count++ > 0)
            rows += QLatin1Char(',');
        rows += QLatin1Char('[') + QString::number(n);
        for (const QString& value :
             {card, Database::wallClockText(stamp), text(e.verifyText), text(address), text(e.portText),
              text(device), text(e.serialText), text(e.rootIP), LiveEventTexts::TimeText(e.eventTime)}) {
            rows += QLatin1Char(',');
            appendJson(rows, value);
        }
        rows += QLatin1Char(',') + QString::number(e.verifyCode) + QLatin1Char(',') +
                QString::number(e.inOut) + QLatin1Char(',');
        appendJson(rows, text(e.eventNo));
        rows += e.enrollNo > 0 ? QLatin1String(",true,") : QLatin1String(",false,");
        appendJson(rows, e.eventTime.date().isValid() ? e.eventTime.date().toString(Qt::ISODate) : QString());
        rows += QLatin1Char(',');
        appendJson(rows, LiveEventTexts::TimeText(e.eventTime, e.fpClock));
        const auto [earlier, other] = earlierStamps(stamp);
        rows += QLatin1Char(',');
        appendJson(rows, earlier);
        rows += QLatin1Char(',');
        appendJson(rows, other);
        rows += QLatin1Char(']');
    }
    rows += QLatin1Char(']');
    if (count == 0)
        return added;
    // A row of `data` for each event it does not hold (the first of a batch's copies), and a row of RealSvr
    // for each new punch unless RealSvr holds its card, day and time; in the batch's order. The events
    // added are told by their rows' keys. An event that a row of an earlier version holds as that version
    // stored it (its stamp as the server took it then, compared exactly; the terminal's numbers, or the
    // verify text in rows before them) was stored then and is not new.
    Database::Query& q = prepared(
        batch,
        QStringLiteral(
            "WITH v AS (SELECT (r->>0)::integer AS n, r->>1 AS enrollno, "
            "(r->>2)::timestamp AS vdatetime, r->>3 AS mode, r->>4 AS machineip, r->>5 AS port, "
            "r->>6 AS machineid, r->>7 AS serial, r->>8 AS rootip, r->>9 AS etime, (r->>10)::integer AS "
            "verifycode, (r->>11)::integer AS inoutcode, r->>12 AS eventno, (r->>13)::boolean AS punch, "
            "(r->>14)::date AS edate, r->>15 AS punchtime, (r->>16)::timestamptz::timestamp AS earlier, "
            "(r->>17)::timestamptz::timestamp AS other FROM json_array_elements(?::json) AS r), "
            "d AS (INSERT INTO data (enrollno, vdatetime, Mode, machineip, Port, machineid, serial, rootip, "
            "ETime, VerifyCode, InOutCode, EventNo) SELECT enrollno, vdatetime, mode, machineip, port, "
            "machineid, serial, rootip, etime, verifycode, inoutcode, eventno FROM v WHERE v.earlier IS NULL "
            "OR least(v.earlier, v.other) > ? OR NOT EXISTS (SELECT 1 FROM data o WHERE o.vdatetime IN "
            "(v.earlier, v.other) AND "
            "o.ETime = v.etime AND o.machineid = v.machineid AND o.machineip = v.machineip AND "
            "o.enrollno = v.enrollno AND o.RowId <= ? AND (o.EventNo IS NULL AND o.Mode = v.mode OR "
            "o.VerifyCode = v.verifycode AND o.InOutCode = v.inoutcode AND o.EventNo = v.eventno)) "
            "ORDER BY n "
            "ON CONFLICT DO NOTHING RETURNING vdatetime, ETime, machineid, machineip, enrollno, VerifyCode, "
            "InOutCode, EventNo), "
            "a AS (SELECT min(v.n) AS n FROM d JOIN v ON coalesce(d.vdatetime, '-infinity') = "
            "coalesce(v.vdatetime, '-infinity') AND coalesce(d.etime, '') = coalesce(v.etime, '') AND "
            "d.machineid = v.machineid AND d.machineip = v.machineip AND d.enrollno = v.enrollno AND "
            "d.verifycode = v.verifycode AND d.inoutcode = v.inoutcode AND d.eventno = v.eventno "
            "GROUP BY d.vdatetime, d.etime, d.machineid, d.machineip, d.enrollno, d.verifycode, "
            "d.inoutcode, d.eventno), "
            "r AS (INSERT INTO RealSvr (mode, vdatetime, machineip, port, machineid, serial, rootip, "
            "enrollno, EDate, ETime) SELECT v.mode, v.vdatetime, v.machineip, v.port, v.machineid, v.serial, "
            "v.rootip, v.enrollno, v.edate, v.punchtime FROM a JOIN v ON v.n = a.n WHERE v.punch "
            "ORDER BY v.n ON CONFLICT DO NOTHING) "
            "SELECT n FROM a"));
    run(q, {rows, earlierUntil, earlierUntilRow});
    while (q.next()) {
        const qsizetype n = q.value(0).toLongLong();
        if (n >= 0 && n < added.size())
            added[n] = true;
    }
    q.finish();
    return added;
}

void LiveEventStore::Impl::findOldRows() {
    if (oldRowsFound)
        return;
    if (Database::engine() == Database::Engine::PostgreSQL) {
        Database::Query q =
            Database::exec(QStringLiteral("SELECT LastRowId, LastTime FROM ZoneShiftedRows WHERE "
                                          "TableName = 'data' AND LastTime IS NOT NULL"));
        if (q.next()) {
            earlierUntilRow = q.value(0).toLongLong();
            earlierUntil = q.value(1).toDateTime();
        }
    } else {
        oldRowsUntil =
            Database::scalar(QStringLiteral("SELECT MAX(vdatetime) FROM data WHERE EventNo IS NULL"))
                .toDateTime();
    }
    oldRowsFound = true;
}

// Rows of an earlier version carry no verify code, in/out or event number, so the key never meets them; an
// event its terminal sends again after the upgrade is found by the key of that version instead. Only events
// not newer than the newest such row can be among them.
bool LiveEventStore::Impl::storedBefore(const LiveEvent& e, const QString& card, const QDateTime& stamp,
                                        const QString& address, const QString& device) {
    if (oldRowsUntil.isNull() || stamp > oldRowsUntil)
        return false;
    Database::Query& q =
        prepared(old, QStringLiteral("SELECT 1 FROM data WHERE vdatetime = ? AND ETime = ? AND "
                                     "machineid = ? AND machineip = ? AND enrollno = ? AND Mode = ? "
                                     "AND EventNo IS NULL"));
    run(q, {stamp, LiveEventTexts::TimeText(e.eventTime), device, address, card,
            e.verifyText.isNull() ? QStringLiteral("") : e.verifyText});
    const bool found = q.next();
    q.finish();
    return found;
}

// Earlier versions sent a time to the server as a moment, which the server stored as its session's zone
// reads it: shifted by the difference of the zones on that date, where they differ. That is this
// workstation's local time as a moment; the server turns it as it did then. A stamp more than the widest
// gap between two zones past the newest such row cannot be among them and needs no look-up.
std::pair<QString, QString> LiveEventStore::Impl::earlierStamps(const QDateTime& stamp) {
    if (earlierUntilRow == 0 || !stamp.isValid() ||
        WallClock::msecs(stamp) > WallClock::msecs(earlierUntil) + kWidestZoneGapMs)
        return {};
    if (stamp.date() != earlierOf.date() || stamp.time() != earlierOf.time()) {
        earlierOf = stamp;
        const auto text = [](qint64 msecs) {
            return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)
                       .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                   QLatin1Char('Z');
        };
        const QList<qint64> moments = localMoments(stamp);
        if (moments.isEmpty()) // in the hour a change skips: as Qt turned it then
            earlierTexts = {text(stamp.toMSecsSinceEpoch()), QString()};
        else
            earlierTexts = {text(moments.first()), moments.size() > 1 ? text(moments.last()) : QString()};
    }
    return earlierTexts;
}

void LiveEventStore::Impl::recover() {
    if (recovered)
        return;
    if (!former.isEmpty()) {
        Database::exec(QStringLiteral("UPDATE DayLinesOwed SET Workstation = ? WHERE Workstation = ?"),
                       {me, former});
        ProgramSettings::formerKeyTakenOver();
        former.clear();
    }
    Database::Query q =
        Database::exec(QStringLiteral("SELECT RowId, Folder, FileName, Lines, FileOffset FROM "
                                      "DayLinesOwed WHERE Workstation = ? ORDER BY RowId"),
                       {me});
    while (q.next()) {
        Owed o{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
               q.value(3).toString().toLatin1(), q.value(4).isNull() ? -1 : q.value(4).toLongLong()};
        if (writtenBefore(o))
            written.append(o.id);
        else
            owed.append(o);
    }
    recovered = true;
}

LiveEventStore::Impl::Round LiveEventStore::Impl::mark(const QList<Owed>& fresh) {
    Round round{written, {}, {}};
    forget(written);
    // A folder that cannot be written is known before anything of it is marked: lines owed while it stays
    // so are not marked again and again.
    writable.clear();
    QSet<QString> tried;
    QList<Owed> plan = owed + fresh;
    QHash<QString, qint64> ends;
    QList<Owed*> added;
    for (Owed& o : plan) {
        if (!tried.contains(o.folder)) {
            tried.insert(o.folder);
            try {
                EnsureFolder(o.folder);
                if (QFileInfo(o.folder).isWritable())
                    writable.insert(o.folder);
                else
                    error = QStringLiteral("The folder %1 cannot be written.")
                                .arg(QDir::toNativeSeparators(o.folder));
            } catch (const AppError& e) {
                error = e.description;
            }
        }
        if (writable.contains(o.folder)) {
            if (o.id != 0)
                cutBack(o);
            auto end = ends.find(o.path());
            if (end == ends.end())
                end = ends.insert(o.path(), QFileInfo(o.path()).size());
            o.offset = *end;
            *end += o.lines.size();
        }
        if (o.id == 0) {
            added.append(&o);
        } else if (writable.contains(o.folder)) {
            Database::Query& m = prepared(
                owedMark,
                QStringLiteral("UPDATE DayLinesOwed SET FileOffset = ? WHERE Workstation = ? AND RowId = ?"));
            run(m, {o.offset, me, o.id});
        }
    }
    insertOwed(added);
    round.held = plan.first(owed.size());
    round.fresh = plan.sliced(owed.size());
    return round;
}

void LiveEventStore::Impl::forget(const QList<qint64>& ids) {
    for (qsizetype at = 0; at < ids.size(); at += rowsPerStatement()) {
        const int n = int(qMin<qsizetype>(rowsPerStatement(), ids.size() - at));
        Database::Query& f = preparedFor(owedForgets, n, [](int rows) {
            QString sql = QStringLiteral("DELETE FROM DayLinesOwed WHERE Workstation = ? AND RowId IN (?");
            sql += QStringLiteral(", ?").repeated(rows - 1) + QLatin1Char(')');
            return sql;
        });
        QVariantList values{me};
        for (int i = 0; i < n; ++i)
            values.append(ids[at + i]);
        run(f, values);
    }
}

void LiveEventStore::Impl::insertOwed(QList<Owed*> fresh) {
    while (!fresh.isEmpty()) {
        const QList<Owed*> part = fresh.first(qMin<qsizetype>(rowsPerStatement(), fresh.size()));
        fresh.remove(0, part.size());
        Database::Query& i = preparedFor(owedInserts, int(part.size()), [](int rows) {
            QString sql = QStringLiteral("INSERT INTO DayLinesOwed (Workstation, Folder, FileName, Lines, "
                                         "FileOffset) VALUES (?, ?, ?, ?, ?)");
            sql += QStringLiteral(", (?, ?, ?, ?, ?)").repeated(rows - 1);
            return sql + QStringLiteral(" RETURNING RowId, Folder, FileName");
        });
        QVariantList values;
        values.reserve(part.size() * 5);
        for (const Owed* o : part)
            values << me << o->folder << o->fileName << QString::fromLatin1(o->lines)
                   << (o->offset >= 0 ? QVariant(o->offset) : QVariant(QMetaType(QMetaType::LongLong)));
        run(i, values);
        // Each is one file's lines of the batch: its folder and file name tell its row.
        qsizetype numbered = 0;
        while (i.next())
            for (Owed* o : part)
                if (o->id == 0 && o->folder == i.value(1).toString() &&
                    o->fileName == i.value(2).toString()) {
                    o->id = i.value(0).toLongLong();
                    ++numbered;
                    break;
                }
        i.finish();
        if (numbered != part.size())
            throw AppError(QStringLiteral("An owed day-file line got no row number."),
                           AppError::StatementFailed, QStringLiteral("Live events"));
    }
}

void LiveEventStore::Impl::settle(const Round& round) {
    for (const qint64 id : round.forgotten)
        written.removeOne(id);
    QHash<qint64, const Owed*> held;
    for (const Owed& o : round.held)
        held.insert(o.id, &o);
    // Lines written since the round was marked are not owed again.
    for (Owed& o : owed)
        if (const Owed* now = held.value(o.id))
            o = *now;
    owed += round.fresh;
}

void LiveEventStore::Impl::write() {
    QSet<QString> failed; // files of lines not written this round: the lines after them wait too
    QList<Owed> still;
    for (const Owed& o : std::as_const(owed)) {
        if (!writable.contains(o.folder) || failed.contains(o.path())) {
            still.append(o);
            continue;
        }
        try {
            DayFileAppender& files = appenderOf(o.folder);
            for (const QByteArray& line : o.lines.split('\n'))
                if (!line.isEmpty())
                    files.append(o.fileName, line.chopped(1));
            files.flush();
            written.append(o.id);
        } catch (const AppError& e) {
            appenders.erase(o.folder);
            // A file another program holds was not touched: what that program appends meanwhile is its own.
            const auto* file = dynamic_cast<const DayFileError*>(&e);
            if (!file || !file->held)
                cutBack(o);
            failed.insert(o.path());
            still.append(o);
            error = e.description;
        }
    }
    owed = still;
    if (owed.isEmpty())
        error.clear();
}

LiveEventStore::LiveEventStore(QString folder, QString format)
    : m_folder(std::move(folder)), m_format(std::move(format)) {
    static QHash<QString, std::weak_ptr<Impl>> programs;
    bool takeOver = false;
    QString id = ProgramSettings::programId(&takeOver);
    if (id.isEmpty())
        id = formerKey();
    std::weak_ptr<Impl>& slot = programs[id];
    m_impl = slot.lock();
    if (!m_impl) {
        m_impl = std::make_shared<Impl>(id, takeOver ? formerKey() : QString());
        slot = m_impl;
    }
}

LiveEventStore::~LiveEventStore() = default;

LiveEventStore::Outcome LiveEventStore::Store(const QList<LiveEvent>& events) {
    Outcome out;
    out.added.reserve(events.size());
    const std::optional<DayFileFormat> format = DayFileFormatFromText(m_format);
    QList<Owed> fresh;
    QHash<QString, qsizetype> freshFile;
    // Stores of one program take turns: one inside another would take note of the owed lines out of turn.
    if (m_impl->storing)
        throw AppError(QStringLiteral("Another store of live events of this program is under way."),
                       AppError::StatementFailed, QStringLiteral("Live events"));
    m_impl->storing = true;
    const auto done = qScopeGuard([this] { m_impl->storing = false; });
    try {
        m_impl->recover();
        m_impl->findOldRows();
        m_impl->askUnreported();
        Database::Transaction tx;
        if (Database::engine() == Database::Engine::PostgreSQL) {
            out.added = m_impl->insertAll(events);
        } else {
            for (const LiveEvent& e : events)
                out.added.append(m_impl->insert(e));
        }
        for (qsizetype i = 0; i < events.size(); ++i) {
            const LiveEvent& e = events[i];
            if (!out.added[i] || e.enrollNo <= 0)
                continue;
            const QString card = LiveEventTexts::Card(e.enrollNo);
            if (!format) {
                if (out.linesMissing++ == 0)
                    out.lineError = QStringLiteral("The day-file format \"%1\" is not ddd, dat or txt: event "
                                                   "of card %2 stored without a day-file line")
                                        .arg(m_format, card);
                continue;
            }
            const qint32 nn = NumericValue(e.devIdText.trimmed()).value_or(0);
            const PunchTime time = PunchTime::fromDateTime(e.eventTime);
            const QString name = DayFileName(DayFileWriter::LiveEvent, *format, time, nn);
            auto at = freshFile.find(name);
            if (at == freshFile.end()) {
                at = freshFile.insert(name, fresh.size());
                fresh.append({0, m_folder, name, {}});
            }
            fresh[*at].lines += DayFileLine(DayFileWriter::LiveEvent, *format, time, nn, card) + "\r\n";
        }
        const Impl::Round round = m_impl->mark(fresh);
        const QList<bool> unreported = m_impl->takeUnreported(events, out.added);
        try {
            tx.commit();
        } catch (const AppError& e) {
            if (e.number == kOutcomeUnknown) {
                const qint64 mark = Database::lastCommitMark();
                for (qsizetype i = 0; i < events.size(); ++i)
                    if (out.added[i])
                        m_impl->unreported.append({events[i], mark});
            }
            throw;
        }
        m_impl->settle(round);
        if (!events.isEmpty())
            m_impl->unreported.clear();
        for (qsizetype i = 0; i < events.size(); ++i)
            out.added[i] = out.added[i] || unreported[i];
    } catch (const AppError& e) {
        m_impl->forgetStatements();
        if (e.number == kOutcomeUnknown)
            m_impl->forgetOwed();
        throw;
    } catch (...) {
        m_impl->forgetStatements();
        throw;
    }
    m_impl->write();
    m_impl->fill(out);
    return out;
}

LiveEventStore::Outcome LiveEventStore::WriteOwed() {
    return Store({});
}

bool LiveEventStore::owesWork() const {
    return !m_impl->recovered || !m_impl->owed.isEmpty() || !m_impl->written.isEmpty();
}

void LiveEventStore::StoreLiveEvent(const LiveEvent& event) {
    const Outcome out = Store({event});
    if (out.linesOwed > 0 || out.linesMissing > 0)
        throw DayFileError(out.lineError, 75, QStringLiteral("Day files"));
}
