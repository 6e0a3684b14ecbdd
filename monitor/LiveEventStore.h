#pragma once

#include "AppError.h"

#include <QDateTime>
#include <QList>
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
    bool fpClock = false; // FP_CLOCK family: ETime to the minute, as its download writes it
    qint32 verifyCode = 0;
    qint32 inOut = 0;
    // The terminal's own number of the event (EventServerBase::raisedNumber), which tells apart two events
    // alike in everything else.
    QString eventNo = {};
    bool operator==(const LiveEvent&) const = default;
};

// Stores live events, each once however often it arrives: every event is a row of `data` unless `data`
// holds it already, keyed by the event as its terminal sends it (machine, card, time to the second, verify
// code, in/out and the terminal's own number of it). A new event with an enrolment number above 0 is a
// punch: a line of its device's day file, and a row of RealSvr unless RealSvr holds that card, date and
// time text already (one attendance row, whichever machine or road brought it). A batch is one
// transaction, which also keeps its punches' day-file lines as owed (DayLinesOwed); they are written once
// it is committed and forgotten by the next transaction, so a batch that fails leaves neither rows nor
// lines and can be stored again. Lines that cannot be written stay owed, and are written in their order by
// a later batch or WriteOwed once their folder can be written, or by the next program started in the same
// program folder (known by its id, ProgramSettings::programId). Each owed entry records where its lines go
// in their file (the file's length just before they are written), so that lines found there after a stop
// are not written twice, and a write that failed midway is cut back to it. The stores of one program share
// what it owes.
class LiveEventStore {
public:
    // folder and format as the monitor holds them; a format other than "ddd", "dat" or "txt" writes no
    // day-file line and reports it.
    LiveEventStore(QString folder, QString format);
    ~LiveEventStore();
    LiveEventStore(const LiveEventStore&) = delete;
    LiveEventStore& operator=(const LiveEventStore&) = delete;

    struct Outcome {
        // Per event: stored now, not found stored already. An event that this program's commit of unknown
        // outcome stored (found stored when its batch comes again, once that commit is known to have run)
        // counts as stored now, once.
        QList<bool> added;
        int linesOwed = 0;    // day-file lines of stored punches not written yet
        int linesMissing = 0; // day-file lines that no layout makes: never written
        QString lineError;    // why the first of them was not
    };
    // Throws AppError when the rows cannot be committed; nothing of the batch is then stored.
    Outcome Store(const QList<LiveEvent>& events);
    // One event; a day-file line that is not written throws DayFileError after the commit.
    void StoreLiveEvent(const LiveEvent& event);
    // Writes the lines still owed and forgets those written; throws AppError when the table cannot be.
    Outcome WriteOwed();
    // Lines owed, or written and not yet forgotten: WriteOwed has work.
    bool owesWork() const;

    QString folder() const { return m_folder; }
    QString format() const { return m_format; }

private:
    class Impl;
    QString m_folder;
    QString m_format;
    std::shared_ptr<Impl> m_impl;
};

// The texts the stores derive from an event.
namespace LiveEventTexts {
QString Card(qint32 enrollNo);                                      // ZeroPad to 8
QDateTime TimeStamp(const QDateTime& eventTime);                    // the time stamp's meaning: to the minute
QString TimeText(const QDateTime& eventTime, bool fpClock = false); // "HH:mm:ss"; FP_CLOCK "HH:mm"
} // namespace LiveEventTexts
