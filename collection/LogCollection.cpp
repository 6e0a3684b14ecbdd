#include "LogCollection.h"
#include "AppendFile.h"
#include "DeviceTexts.h"
#include "DoorRule.h"
#include "PunchStore.h"
#include "VerifyModes.h"

#include <QDir>
#include <QScopeGuard>
#include <optional>

namespace {

// Records between two commits; the day files are written out at each commit as well, and the window waits
// for each commit. Both punch keys lead with the day, so a commit writes the pages of the days it stored,
// however long the history before them.
constexpr int kPunchesPerCommit = 5000;

DayFileWriter downloadWriter(CollectFamily family) {
    switch (family) {
    case CollectFamily::FKAttend:
        return DayFileWriter::FkAttendDownload;
    case CollectFamily::SBXPC:
        return DayFileWriter::SbxpcDownload;
    case CollectFamily::FpClock:
        break;
    }
    return DayFileWriter::FpClock;
}

DayFileWriter backupWriter(CollectFamily family) {
    switch (family) {
    case CollectFamily::FKAttend:
        return DayFileWriter::FkAttendBackup;
    case CollectFamily::SBXPC:
        return DayFileWriter::SbxpcBackup;
    case CollectFamily::FpClock:
        break;
    }
    return DayFileWriter::FpClock;
}

int cardWidthOf(const CollectMachine& machine) {
    return machine.family == CollectFamily::FpClock ? 8 : machine.cardWidth;
}

// ZeroPad(n, 2), without temporaries for the usual 0 to 99.
void appendTwo(QString& out, int n) {
    if (n >= 0 && n < 100) {
        out += QChar(u'0' + n / 10);
        out += QChar(u'0' + n % 10);
    } else {
        out += ZeroPad(n, 2);
    }
}

QString cardText(CollectFamily family, const LogRecord& record, int cardWidth) {
    return ZeroPad(record.enrollNumber, qint16(family == CollectFamily::FpClock ? 8 : cardWidth));
}

// HH:MM:SS; HH:MM for the FP_CLOCK family.
QString timeText(CollectFamily family, const PunchTime& t) {
    QString text;
    text.reserve(8);
    appendTwo(text, t.hour);
    text += ':';
    appendTwo(text, t.minute);
    if (family != CollectFamily::FpClock) {
        text += ':';
        appendTwo(text, t.second);
    }
    return text;
}

QString modeText(CollectFamily family, const LogRecord& record) {
    switch (family) {
    case CollectFamily::FKAttend:
        return FkVerifyModeText(record.verifyMode);
    case CollectFamily::SBXPC:
        return SbxpcVerifyModeText(record.verifyMode);
    case CollectFamily::FpClock:
        break;
    }
    return QStringLiteral("Card");
}

PunchRow rowOf(const CollectMachine& machine, const LogRecord& record, const QString& card) {
    PunchRow row;
    row.card = card;
    row.date = record.time.date();
    row.timeText = timeText(machine.family, record.time);
    row.machineNumber = machine.number;
    row.mode = modeText(machine.family, record);
    row.machineid = machine.numberText.trimmed();
    row.rootip = machine.address;
    if (machine.family == CollectFamily::FpClock) {
        const DoorDirection door = FpClockDoor(machine.machineType, record.inOutMode, machine.number);
        row.door = door.door;
        row.direction = door.direction;
        row.machineip = QString::number(door.door);
        row.port = door.direction;
    } else {
        row.machineip = machine.address.trimmed();
        row.port = machine.portText;
    }
    return row;
}

// Counts a record no road takes, and names the first few.
void countImpossible(CollectOutcome& out, const LogRecord& record, const QString& card) {
    ++out.impossible;
    if (out.impossibleNamed.size() < CollectOutcome::kNamedImpossible)
        out.impossibleNamed << QStringLiteral("%1 (%2)").arg(card, record.time.asRead());
}

QString loadFailure(const LogReader& reader) {
    return QStringLiteral("The machine did not hand over its punch log (%1).").arg(reader.failureText());
}

QString readFailure(const LogReader& reader, qint64 read) {
    return QStringLiteral("The machine stopped sending its punch log after %1 records (%2).")
        .arg(read)
        .arg(reader.failureText());
}

} // namespace

PunchTexts PunchTextsOf(CollectFamily family, const LogRecord& record, int cardWidth) {
    const PunchTime& t = record.time;
    PunchTexts texts;
    texts.card = cardText(family, record, cardWidth);
    const QString year = family == CollectFamily::FKAttend ? QString::number(t.year).rightJustified(4, '0')
                                                           : QString::number(t.year);
    texts.dateText = ZeroPad(t.day, 2) + '/' + ZeroPad(t.month, 2) + '/' + year;
    texts.timeText = timeText(family, t);
    texts.modeText = modeText(family, record);
    return texts;
}

CollectOutcome DownloadLog(const DownloadRequest& request, LogReader& reader, CollectObserver* observer) {
    using Result = CollectOutcome::Result;
    const CollectMachine& machine = request.machine;
    const bool fpClock = machine.family == CollectFamily::FpClock;
    const DayFileWriter writer = downloadWriter(machine.family);
    CollectOutcome out;
    DayFileAppender dataFiles(request.dataFolder);
    std::optional<DayFileAppender> tempFiles;
    if (fpClock)
        tempFiles.emplace(request.tempFolder);
    // Made inside the try: on SQLite it prepares its statements at once, and a table it cannot use is a
    // failed download like any other, not an error out of it.
    std::optional<PunchStore> store;

    try {
        try {
            store.emplace(kPunchesPerCommit);
            const LogReader::Step loaded = reader.loadLog();
            if (loaded == LogReader::Step::Failed) {
                out.result = Result::LoadFailed;
                out.reason = loadFailure(reader);
                return out;
            }
            out.logEmpty = loaded == LogReader::Step::End;
            if (observer && !out.logEmpty)
                observer->logLoaded();
            LogRecord record;
            qint64 sinceCommit = 0;
            // A day's file name is made once for its run of punches.
            QString name;
            PunchTime nameDay{-1, -1, -1};
            while (loaded == LogReader::Step::Record) {
                const LogReader::Step step = reader.nextRecord(record);
                if (step == LogReader::Step::End)
                    break;
                if (step == LogReader::Step::Failed) {
                    out.result = Result::ReadFailed;
                    out.reason = readFailure(reader, out.read);
                    break;
                }
                ++out.read;
                const PunchTime& t = record.time;
                const QString card = cardText(machine.family, record, cardWidthOf(machine));
                // A damaged record or a broken clock would put an hour 25, a 30 February or a year 10000 into
                // the tables, and into day files as a plausible punch of another day. It stays on the
                // machine, as the download never clears it.
                if (!t.taken()) {
                    countImpossible(out, record, card);
                    continue;
                }
                if (t.day != nameDay.day || t.month != nameDay.month || t.year != nameDay.year) {
                    name = DayFileName(writer, request.format, t, machine.number);
                    nameDay = t;
                }
                const QByteArray line = DayFileLine(writer, request.format, t, machine.number, card);
                if (tempFiles)
                    tempFiles->append(name, line);
                const QDate date = record.time.date();
                if (date < request.from || date > request.to)
                    continue;
                ++out.listed;
                if (observer)
                    observer->listed(out.listed, record);
                store->add(rowOf(machine, record, card));
                dataFiles.append(name, line);
                if (++sinceCommit >= kPunchesPerCommit) {
                    store->commit();
                    dataFiles.flush();
                    sinceCommit = 0;
                }
            }
            store->commit();
            dataFiles.close();
            if (tempFiles)
                tempFiles->close();
        } catch (const DayFileError& e) {
            // The punches read so far are stored; a new download appends their lines again.
            out.noRoom = e.noRoom;
            if (store)
                store->commit();
            // The other days' lines go to their files now, not waited for again where another program holds
            // one; the operator is told which files this download wrote.
            const FileLockWait noWait(std::chrono::milliseconds(0));
            for (bool done = false; !done;) {
                try {
                    dataFiles.flush();
                    done = true;
                } catch (const DayFileError&) {
                }
            }
            out.dayFilesWritten = dataFiles.filesWritten();
            throw;
        }
    } catch (const AppError& e) {
        out.result = Result::Failed;
        out.reason = e.description;
    }
    out.stored = store ? store->committed() : 0;
    return out;
}

QString ImpossibleTimesFileName(qint32 machine) {
    return QStringLiteral("ImpossibleTimes%1.txt").arg(ZeroPad(machine, 2));
}

QByteArray ImpossibleTimesLine(const PunchTime& t, const QString& card) {
    return (card + QStringLiteral("\tyear %1 month %2 day %3 hour %4 minute %5 second %6")
                       .arg(t.year)
                       .arg(t.month)
                       .arg(t.day)
                       .arg(t.hour)
                       .arg(t.minute)
                       .arg(t.second))
        .toLatin1();
}

CollectOutcome BackupAndEraseLog(const EraseRequest& request, LogReader& reader, CollectObserver* observer) {
    using Result = CollectOutcome::Result;
    const CollectMachine& machine = request.machine;
    const DayFileWriter writer = backupWriter(machine.family);
    CollectOutcome out;
    DayFileAppender files(request.tempFolder);
    // Records of impossible times: kept apart, so that the clear loses none of them.
    DayFileAppender kept(request.tempFolder);
    const QString keptName = ImpossibleTimesFileName(machine.number);
    // Named as their file only once they are written there: a full disk takes the file but not its lines.
    const auto keptThere = [&] {
        if (out.impossible > 0)
            out.impossibleKept = QDir(request.tempFolder).filePath(keptName);
    };
    if (!reader.enableDevice(false)) {
        out.result = Result::Failed;
        out.reason = QStringLiteral("The machine could not be disabled for the backup (%1).")
                         .arg(reader.failureText());
        return out;
    }
    // Enabled again however the erase ends.
    const auto enableAgain = qScopeGuard([&reader] { reader.enableDevice(true); });
    try {
        const LogReader::Step loaded = reader.loadLog();
        if (loaded == LogReader::Step::Failed) {
            out.result = Result::LoadFailed;
            out.reason = loadFailure(reader);
            return out;
        }
        if (observer && loaded == LogReader::Step::Record)
            observer->logLoaded();
        LogRecord record;
        while (loaded == LogReader::Step::Record) {
            const LogReader::Step step = reader.nextRecord(record);
            if (step == LogReader::Step::End)
                break;
            if (step == LogReader::Step::Failed) {
                out.result = Result::ReadFailed;
                out.reason = readFailure(reader, out.read);
                kept.close();
                keptThere();
                files.close();
                out.backedUp = files.linesWritten();
                return out;
            }
            ++out.read;
            const QString card = ZeroPad(record.enrollNumber, qint16(cardWidthOf(machine)));
            if (!record.time.taken()) {
                countImpossible(out, record, card);
                kept.append(keptName, ImpossibleTimesLine(record.time, card));
                continue;
            }
            files.append(DayFileName(writer, request.format, record.time, machine.number),
                         DayFileLine(writer, request.format, record.time, machine.number, card));
        }
        // Every backup line is on disk, past any power cut, before the machine forgets its log.
        kept.closeAndSync();
        keptThere();
        files.closeAndSync();
        out.backedUp = files.linesWritten();
    } catch (const DayFileError& e) {
        out.result = Result::Failed;
        out.reason = e.description;
        out.noRoom = e.noRoom;
        return out;
    } catch (const AppError& e) {
        out.result = Result::Failed;
        out.reason = e.description;
        return out;
    }
    if (request.turnUnbroken && !request.turnUnbroken()) {
        out.result = Result::Failed;
        out.reason =
            QStringLiteral("The connection to the database was lost during the backup, so another "
                           "workstation may have worked the machine meanwhile; its log was not cleared. "
                           "The backup is written: please erase again.");
        return out;
    }
    out.cleared = reader.clearLog();
    if (!out.cleared) {
        out.result = Result::ClearFailed;
        out.reason =
            QStringLiteral("The machine did not clear its punch log (%1).").arg(reader.failureText());
    }
    return out;
}
