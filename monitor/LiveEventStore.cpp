#include "LiveEventStore.h"
#include "DataSettings.h"
#include "Database.h"
#include "DayFile.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"

#include <QSqlError>
#include <QSqlQuery>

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

class LiveEventStore::Impl {
public:
    explicit Impl(const QString& folder) : files(folder) {}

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
    // After a failure the statements are prepared again: the connection may have been opened anew.
    void forgetStatements() {
        data.reset();
        realSvr.reset();
    }

    std::unique_ptr<QSqlQuery> data;
    std::unique_ptr<QSqlQuery> realSvr;
    DayFileAppender files;
    bool folderChecked = false;
};

bool LiveEventStore::Impl::insert(const LiveEvent& e) {
    const QString card = LiveEventTexts::Card(e.enrollNo);
    const QDateTime stamp = LiveEventTexts::TimeStamp(e.eventTime);
    const QString address = e.ip.trimmed();
    const QString device = e.devIdText.trimmed();
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    // An event that `data` holds already (sent again, or replayed after a restart) is not new: it gets no
    // second row and no second day-file line.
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

LiveEventStore::LiveEventStore(QString folder, QString format)
    : m_folder(std::move(folder)), m_format(std::move(format)), m_impl(std::make_unique<Impl>(m_folder)) {}

LiveEventStore::~LiveEventStore() = default;

LiveEventStore::Outcome LiveEventStore::Store(const QList<LiveEvent>& events) {
    QList<bool> fresh;
    fresh.reserve(events.size());
    try {
        Database::Transaction tx;
        for (const LiveEvent& e : events)
            fresh.append(m_impl->insert(e));
        tx.commit();
    } catch (...) {
        m_impl->forgetStatements();
        throw;
    }
    Outcome out;
    out.added = fresh;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const LiveEvent& e = events[i];
        if (e.enrollNo <= 0 || !fresh[i])
            continue;
        try {
            appendLine(e);
        } catch (const AppError& error) {
            if (out.linesMissing++ == 0)
                out.lineError = error.description;
        }
    }
    try {
        m_impl->files.close();
    } catch (const AppError& error) {
        if (out.linesMissing++ == 0)
            out.lineError = error.description;
    }
    return out;
}

void LiveEventStore::StoreLiveEvent(const LiveEvent& event) {
    const Outcome out = Store({event});
    if (out.linesMissing > 0)
        throw DayFileError(out.lineError, 75, QStringLiteral("Day files"));
}

void LiveEventStore::appendLine(const LiveEvent& e) {
    const QString card = LiveEventTexts::Card(e.enrollNo);
    const std::optional<DayFileFormat> format = DayFileFormatFromText(m_format);
    if (!format)
        throw DayFileError(
            QStringLiteral("The day-file format \"%1\" is not ddd, dat or txt: event of card %2 "
                           "stored without a day-file line")
                .arg(m_format, card),
            75, QStringLiteral("Day files"));
    if (!m_impl->folderChecked) {
        EnsureFolder(m_folder);
        m_impl->folderChecked = true;
    }
    const qint32 nn = NumericValue(e.devIdText.trimmed()).value_or(0);
    const PunchTime time = PunchTime::fromDateTime(e.eventTime);
    const QString name = DayFileName(DayFileWriter::LiveEvent, *format, time, nn);
    const QByteArray line = DayFileLine(DayFileWriter::LiveEvent, *format, time, nn, card);
    try {
        m_impl->files.append(name, line);
    } catch (...) {
        m_impl->folderChecked = false;
        throw;
    }
}
