#include "LiveEventStore.h"
#include "DataSettings.h"
#include "Database.h"
#include "DayFile.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"

#include "ProgramFolder.h"
#include "ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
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
        Database::setReopenHook(this, [this] { forgetStatements(); });
    }
    ~Impl() { Database::setReopenHook(this, {}); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    QSqlQuery& prepared(std::unique_ptr<QSqlQuery>& q, const QString& sql) {
        if (!q) {
            q = std::make_unique<QSqlQuery>(Database::connection());
            if (!q->prepare(sql))
                throw Database::errorOf(q->lastError(), QStringLiteral("Live events"));
        }
        return *q;
    }
    void run(QSqlQuery& q, const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            throw Database::errorOf(q.lastError(), QStringLiteral("Live events"));
    }
    // False when the event is stored already.
    bool insert(const LiveEvent& e);
    // Once: the newest row stored before the terminals' own event numbers were kept, if any.
    void findOldRows();
    // Whether such a row holds the event by the key it was stored under then.
    bool storedBefore(const LiveEvent& e, const QString& card, const QDateTime& stamp, const QString& address,
                      const QString& device);
    // After a failure the statements are prepared again: the connection may have been opened anew.
    void forgetStatements() {
        data.reset();
        realSvr.reset();
        owedInsert.reset();
        owedMark.reset();
        owedForget.reset();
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
    std::unique_ptr<QSqlQuery> data;
    std::unique_ptr<QSqlQuery> realSvr;
    std::unique_ptr<QSqlQuery> owedInsert;
    std::unique_ptr<QSqlQuery> owedMark;
    std::unique_ptr<QSqlQuery> owedForget;
    std::unique_ptr<QSqlQuery> old;
    bool oldRowsFound = false;
    QDateTime oldRowsUntil; // the newest such row's time stamp; null when there is none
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
    QSqlQuery& d =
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
        QSqlQuery& r =
            prepared(realSvr, QStringLiteral("INSERT INTO RealSvr (mode, vdatetime, machineip, port, "
                                             "machineid, serial, rootip, enrollno, EDate, ETime) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                             "ON CONFLICT DO NOTHING"));
        run(r, {text(e.verifyText), stamp, text(address), text(e.portText), text(device), text(e.serialText),
                text(e.rootIP), card, e.eventTime.date(), LiveEventTexts::TimeText(e.eventTime, e.fpClock)});
    }
    return true;
}

void LiveEventStore::Impl::findOldRows() {
    if (oldRowsFound)
        return;
    oldRowsUntil = Database::scalar(QStringLiteral("SELECT MAX(vdatetime) FROM data WHERE EventNo IS NULL"))
                       .toDateTime();
    oldRowsFound = true;
}

// Rows of an earlier version carry no verify code, in/out or event number, so the key never meets them; an
// event its terminal sends again after the upgrade is found by the key of that version instead. Only events
// not newer than the newest such row can be among them.
bool LiveEventStore::Impl::storedBefore(const LiveEvent& e, const QString& card, const QDateTime& stamp,
                                        const QString& address, const QString& device) {
    if (oldRowsUntil.isNull() || stamp > oldRowsUntil)
        return false;
    QSqlQuery& q =
        prepared(old, QStringLiteral("SELECT 1 FROM data WHERE vdatetime = ? AND ETime = ? AND "
                                     "machineid = ? AND machineip = ? AND enrollno = ? AND Mode = ? "
                                     "AND EventNo IS NULL"));
    run(q, {stamp, LiveEventTexts::TimeText(e.eventTime), device, address, card,
            e.verifyText.isNull() ? QStringLiteral("") : e.verifyText});
    const bool found = q.next();
    q.finish();
    return found;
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
    QSqlQuery q = Database::exec(QStringLiteral("SELECT RowId, Folder, FileName, Lines, FileOffset FROM "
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
    if (!written.isEmpty()) {
        QSqlQuery& f = prepared(
            owedForget, QStringLiteral("DELETE FROM DayLinesOwed WHERE Workstation = ? AND RowId = ?"));
        for (const qint64 id : std::as_const(written))
            run(f, {me, id});
    }
    // A folder that cannot be written is known before anything of it is marked: lines owed while it stays
    // so are not marked again and again.
    writable.clear();
    QSet<QString> tried;
    QList<Owed> plan = owed + fresh;
    QHash<QString, qint64> ends;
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
            QSqlQuery& i = prepared(
                owedInsert, QStringLiteral("INSERT INTO DayLinesOwed (Workstation, Folder, FileName, "
                                           "Lines, FileOffset) VALUES (?, ?, ?, ?, ?) RETURNING RowId"));
            run(i, {me, o.folder, o.fileName, QString::fromLatin1(o.lines),
                    o.offset >= 0 ? QVariant(o.offset) : QVariant(QMetaType(QMetaType::LongLong))});
            if (!i.next())
                throw AppError(QStringLiteral("An owed day-file line got no row number."),
                               AppError::StatementFailed, QStringLiteral("Live events"));
            o.id = i.value(0).toLongLong();
            i.finish();
        } else if (writable.contains(o.folder)) {
            QSqlQuery& m = prepared(
                owedMark,
                QStringLiteral("UPDATE DayLinesOwed SET FileOffset = ? WHERE Workstation = ? AND RowId = ?"));
            run(m, {o.offset, me, o.id});
        }
    }
    round.held = plan.first(owed.size());
    round.fresh = plan.sliced(owed.size());
    return round;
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
        Database::Transaction tx;
        for (const LiveEvent& e : events) {
            const bool added = m_impl->insert(e);
            out.added.append(added);
            if (!added || e.enrollNo <= 0)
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
        tx.commit();
        m_impl->settle(round);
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
