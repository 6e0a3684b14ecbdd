#pragma once

#include "AppError.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

// One listed live event as it is stored.
struct LiveEvent {
    qint32 enrollNo = 0;
    QString verifyText;
    QDateTime eventTime; // to the second
    QString ip;
    QString portText;
    QString devIdText;
    QString serialText;
    QString rootIP;
};

// Stores live events: every event a row of `data`; an event with an enrolment number above 0 also a row
// of RealSvr and a line of its device's day file. Events are never compared with stored rows.
// Outside a batch each event is committed, and its day-file line written and the file closed, at once.
// Failures throw AppError (DayFileError for the day file); what was committed stays.
class LiveEventStore {
public:
    // folder and format as the monitor holds them; a format other than "ddd", "dat" or "txt" writes no
    // day-file line and reports it.
    LiveEventStore(QString folder, QString format);
    ~LiveEventStore();
    LiveEventStore(const LiveEventStore&) = delete;
    LiveEventStore& operator=(const LiveEventStore&) = delete;

    void StoreLiveEvent(const LiveEvent& event);

    // Many events in one transaction with the day files kept open (benchmarks, bulk replays).
    void beginBatch();
    void commitBatch();

    QString folder() const { return m_folder; }
    QString format() const { return m_format; }

private:
    class Impl;
    QString m_folder;
    QString m_format;
    std::unique_ptr<Impl> m_impl;
};

// The texts the stores derive from an event.
namespace LiveEventTexts {
QString Card(qint32 enrollNo);                   // ZeroPad to 8
QDateTime TimeStamp(const QDateTime& eventTime); // the time stamp's meaning: to the minute
QString TimeText(const QDateTime& eventTime);    // "HH:mm:ss"
} // namespace LiveEventTexts
