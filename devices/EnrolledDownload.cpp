/*
 * Downloads every enrolled credential from an FKAttend, FP_CLOCK or SBXPC-family terminal into a
 * list of rows, then replaces EnrollData with that list. The terminal is disabled first and
 * enabled again on every path after ReadAllUserID is attempted. Each credential is listed with
 * GetAllUserID and read with GetEnrollData. The hooks let the calling window show messages, the
 * waiting state and list rows, and build the table rows itself. The table is written only after
 * the list has been read to its end.
 */
#include "EnrolledDownload.h"
#include "DeviceLink.h"
#include "DeviceTexts.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "SBXPC.h"
#include "TerminalLink.h"

#include <QVariant>
#include <vector>

namespace EnrolledDownload {

namespace {
const QString kFailed =
    QStringLiteral("Error in Downloading... The stored enrolled data was kept as it was.");
} // namespace

bool run(DeviceLink& link, DeviceFamily family, bool camera, const Hooks& hooks) {
    const bool fk = family == DeviceFamily::FKAttend;
    const bool fp = family == DeviceFamily::FP_CLOCK;
    // disableDevice is tried only on a connected link; failing either check reports that no device
    // is there.
    if (!link.connected() || !link.disableDevice()) {
        hooks.message(link.notConnectedText(QStringLiteral("No Device")));
        return false;
    }
    const qint32 m = link.machineNumber();
    // FKAttend calls return 1 on success, while the other two families return a bool.
    const bool loaded = fk ? link.fk().ReadAllUserID() == 1
                           : (fp ? link.fpClock().ReadAllUserID(m) : link.sbxpc().ReadAllUserID(m));
    if (!loaded) {
        hooks.message(QString::number(link.lastErrorCode()));
        link.enableDevice();
        return false;
    }
    hooks.message(QStringLiteral("ReadAllUserID OK"));
    hooks.waiting(true);

    QList<EnrollRow> rows;
    // One template buffer is reused and zeroed before each FKAttend read, so words from an earlier
    // credential never carry over.
    std::vector<qint32> buffer(FKAttend::kTemplateWords, 0);
    int serial = 1;
    int notRead = 0;
    bool entryRead = false;
    bool failed = false;
    // A stop request ends the loop; the rows read so far are then dropped without storing.
    while (!DeviceLink::stopRequested()) {
        Entry entry;
        int enabled = 0;
        const bool next =
            fk ? link.fk().GetAllUserID(entry.enrollNumber, entry.backupNumber, entry.privilege, enabled) == 1
               : (fp ? link.fpClock().GetAllUserID(m, entry.enrollNumber, entry.eMachineNumber,
                                                   entry.backupNumber, entry.privilege, enabled)
                     : link.sbxpc().GetAllUserID(m, entry.enrollNumber, entry.eMachineNumber,
                                                 entry.backupNumber, entry.privilege, enabled));
        if (!next) {
            hooks.waiting(false);
            // When GetAllUserID stops, endOfData tells whether the list ended or the read broke
            // off.
            failed = !link.endOfData();
            if (failed)
                hooks.message(kFailed);
            else if (entryRead)
                hooks.message(QStringLiteral("GetAllUserID OK"));
            else if (!fp)
                hooks.message(hooks.noEntries);
            DeviceLink::yieldOnce();
            break;
        }
        entryRead = true;
        if (!fk && !fp) {
            // Done before the camera check and GetEnrollData, so both see 15 for an SBXPC-family
            // password.
            if (entry.backupNumber == 10)
                entry.backupNumber = 15;
            // A skipped credential gets no row and no serial number.
            if (camera && entry.backupNumber >= 50)
                continue;
        }
        bool ok = false;
        if (fk) {
            std::fill(buffer.begin(), buffer.end(), 0);
            ok = link.fk().GetEnrollData(entry.enrollNumber, entry.backupNumber, entry.privilege, buffer,
                                         entry.password) == 1;
            entry.words = QList<qint32>(buffer.begin(), buffer.end());
        } else {
            QVariant data;
            ok = fp ? link.fpClock().GetEnrollData(m, entry.enrollNumber, entry.eMachineNumber,
                                                   entry.backupNumber, entry.privilege, data, entry.password)
                    : link.sbxpc().GetEnrollData(m, entry.enrollNumber, entry.eMachineNumber,
                                                 entry.backupNumber, entry.privilege, data, entry.password);
            // Words that cannot be read are none, never a part of them.
            if (ok && data.isValid() && !templateWordsFromVariant(data, entry.words))
                entry.words.clear();
        }
        if (!ok) {
            if (fp && hooks.passedOver) {
                // Nothing of this credential is stored: no other credential's values can stand in for it.
                link.lastErrorCode();
                // If every credential after this one also fails, neither the OK message nor the
                // no-entries text is shown.
                entryRead = false;
                ++notRead;
                continue;
            }
            hooks.waiting(false);
            hooks.message(kFailed);
            failed = true;
            break;
        }
        rows.append(hooks.row(entry));
        hooks.listed(entry, serial++);
        if (fp) {
            // Progress reads machine-enrol-backup. For example, machine 1, enrol 42 and backup 0
            // give "001-00042-0".
            hooks.message(ZeroPad(entry.eMachineNumber, 3) + QLatin1Char('-') +
                          ZeroPad(entry.enrollNumber, 5) + QLatin1Char('-') +
                          QString::number(entry.backupNumber));
            DeviceLink::yieldOnce();
        }
    }
    hooks.waiting(false);
    link.enableDevice();
    // Only a whole read replaces the table: a part of a terminal's list would lose the rest, and the rows
    // enrolled at the PC or read from other terminals with it.
    if (failed)
        return false;
    // A stopped download counts as done but stores nothing.
    if (DeviceLink::stopRequested())
        return true;
    if (notRead > 0)
        hooks.passedOver(notRead);
    // Throws AppError when the rows cannot be stored. At that point the terminal has already been
    // enabled again.
    EnrollDataTable::replace(rows);
    return true;
}

} // namespace EnrolledDownload
