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
    return QDateTime(eventTime.date(), QTime(t.hour(), t.minute()));
}
QString TimeText(const QDateTime& eventTime) {
    return eventTime.time().toString(QStringLiteral("HH:mm:ss"));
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

    std::unique_ptr<QSqlQuery> data;
    std::unique_ptr<QSqlQuery> realSvr;
    std::optional<Database::Transaction> batch;
    DayFileAppender files;
    bool folderChecked = false;
};

LiveEventStore::LiveEventStore(QString folder, QString format)
    : m_folder(std::move(folder)), m_format(std::move(format)), m_impl(std::make_unique<Impl>(m_folder)) {}

LiveEventStore::~LiveEventStore() {
    // Queries go before an open batch rolls back.
    m_impl->data.reset();
    m_impl->realSvr.reset();
    m_impl->batch.reset();
}

void LiveEventStore::beginBatch() {
    if (!m_impl->batch)
        m_impl->batch.emplace();
}

void LiveEventStore::commitBatch() {
    if (m_impl->batch) {
        m_impl->batch->commit();
        m_impl->batch.reset();
    }
    m_impl->files.close();
}

void LiveEventStore::StoreLiveEvent(const LiveEvent& e) {
    const QString card = LiveEventTexts::Card(e.enrollNo);
    const QDateTime stamp = LiveEventTexts::TimeStamp(e.eventTime);
    const QString address = e.ip.trimmed();
    const QString device = e.devIdText.trimmed();
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };

    {
        std::optional<Database::Transaction> own;
        if (!m_impl->batch)
            own.emplace();
        QSqlQuery& d = m_impl->prepared(
            m_impl->data, QStringLiteral("INSERT INTO data (enrollno, vdatetime, Mode, machineip, Port, "
                                         "machineid, serial, rootip) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        const QVariantList dataValues{card,
                                      stamp,
                                      text(e.verifyText),
                                      text(address),
                                      text(e.portText),
                                      text(device),
                                      text(e.serialText),
                                      text(e.rootIP)};
        for (int i = 0; i < dataValues.size(); ++i)
            d.bindValue(i, dataValues[i]);
        if (!d.exec())
            throw Database::errorOf(d.lastError(), QStringLiteral("Live events"));
        if (e.enrollNo > 0) {
            QSqlQuery& r = m_impl->prepared(
                m_impl->realSvr,
                QStringLiteral("INSERT INTO RealSvr (mode, vdatetime, machineip, port, machineid, "
                               "serial, rootip, enrollno, EDate, ETime) VALUES (?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?) ON CONFLICT DO NOTHING"));
            const QVariantList values{text(e.verifyText), stamp,
                                      text(address),      text(e.portText),
                                      text(device),       text(e.serialText),
                                      text(e.rootIP),     card,
                                      e.eventTime.date(), LiveEventTexts::TimeText(e.eventTime)};
            for (int i = 0; i < values.size(); ++i)
                r.bindValue(i, values[i]);
            if (!r.exec())
                throw Database::errorOf(r.lastError(), QStringLiteral("Live events"));
        }
        if (own)
            own->commit();
    }
    if (e.enrollNo <= 0)
        return;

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
    const qint32 nn = NumericValue(device).value_or(0);
    const PunchTime time = PunchTime::fromDateTime(e.eventTime);
    const QString name = DayFileName(DayFileWriter::LiveEvent, *format, time, nn);
    const QByteArray line = DayFileLine(DayFileWriter::LiveEvent, *format, time, nn, card);
    try {
        m_impl->files.append(name, line);
        if (!m_impl->batch)
            m_impl->files.close();
    } catch (...) {
        m_impl->folderChecked = false;
        throw;
    }
}
