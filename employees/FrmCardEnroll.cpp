/*
 * Writes employees' swipe-card numbers to terminals and takes them off again, filling in the
 * per-row steps of UserTransferWindow. serves chooses the terminal types; rowRefusal screens rows
 * before anything is sent; transferRow and removeRow act on one row for one machine and answer
 * with a RowResult. Rows without a card are passed over on transfer. Each of the three device
 * families gets its own call sequence.
 */
#include "FrmCardEnroll.h"
#include "DeviceNumbers.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "Numbers.h"
#include "SBXPC.h"

#include <QLabel>
#include <QLineEdit>
#include <array>

namespace {
const QString kFace = QStringLiteral("Face Terminal");

// The editor and the import store 0 for an employee without a swipe card.
bool hasNoCard(const QString& swipeText) {
    // Blank text and text that reads as exactly 0 both mean no card; text that does not read as a
    // number is not "no card" and is refused by rowRefusal.
    return swipeText.trimmed().isEmpty() || WholeNumber(swipeText) == 0;
}

// FKAttend card writes carry an empty template buffer.
const std::array<qint32, 460>& zeroBuffer() {
    // Static, so every write gets the same 460 zeroed words without building a buffer per call.
    static const std::array<qint32, 460> words{};
    return words;
}

// Each step runs even when an earlier one failed, and EnableDevice always runs last so the
// terminal is not left disabled; success needs the write, the name and the commit all to return 1.
bool writeFkCard(FKAttend& fk, qint32 enroll, qint32 card, const QString& name) {
    fk.DeleteEnrollData(enroll, 11);
    const bool written = fk.SetEnrollData(enroll, 11, 0, zeroBuffer(), card) == 1;
    const bool named = fk.SetUserName(enroll, name) == 1;
    const bool committed = fk.CommitEnrollData() == 1;
    fk.EnableDevice(1);
    return written && named && committed;
}
} // namespace

FrmCardEnroll::FrmCardEnroll(QWidget* parent) : UserTransferWindow("Upload Card", "Upload Card") {
    setParent(parent);
    Form_Load();
}

bool FrmCardEnroll::serves(const QString& machineType) const {
    const DeviceFamily family = FamilyOfMachineType(machineType);
    return family == DeviceFamily::FKAttend || family == DeviceFamily::FP_CLOCK ||
           (family == DeviceFamily::SBXPC && machineType == kFace);
}

QString FrmCardEnroll::rowRefusal(const Row& row, bool transfer) const {
    // A removal sends no swipe card; a transfer sends exactly the number stored, or nothing.
    if (!transfer || hasNoCard(row.swipeText))
        return {};
    const QString swipe = row.swipeText.trimmed();
    // Digits are checked first; WholeNumber then comes back empty only when the digits are valid
    // but the number does not fit the qint32 a terminal takes.
    if (!IsCardDigits(swipe, kSwipeCardNoDigits))
        return QStringLiteral("Swipe Card No %1 of Card No %2 is not a whole number of up to %3 digits")
            .arg(swipe, row.cardText.trimmed())
            .arg(kSwipeCardNoDigits);
    if (!WholeNumber(swipe))
        return QStringLiteral("Swipe Card No %1 of Card No %2 is larger than a terminal card number can be")
            .arg(swipe, row.cardText.trimmed());
    return {};
}

QString FrmCardEnroll::passedOverText() const {
    return QStringLiteral("These employees have no Swipe Card No; nothing was sent or deleted for them: ");
}

UserTransferWindow::RowResult FrmCardEnroll::transferRow(const Row& row, qint32 machine) {
    // An employee without a card would be enrolled with card 0, and the FKAttend write deletes the card
    // the terminal holds first.
    if (hasNoCard(row.swipeText))
        return RowResult::PassedOver;
    const std::optional<qint32> card = WholeNumber(row.swipeText);
    // rowRefusal has already screened these rows, so a number that still cannot be read counts as
    // a failed row rather than stopping the run.
    if (!card)
        return RowResult::Failed;
    switch (link().family()) {
    case DeviceFamily::FKAttend:
        return resultOf(writeFkCard(link().fk(), row.enrollNumber, *card, row.name));
    case DeviceFamily::SBXPC: {
        // A terminal that cannot be disabled counts as lost, so the whole transfer stops.
        if (!link().disableDevice()) {
            panel->lblMessage->setText(link().notConnectedText(QStringLiteral("No Device")));
            return RowResult::Stop;
        }
        // A refused write also stops the transfer, after the device is enabled again.
        if (!link().sbxpc().SetEnrollData(machine, row.enrollNumber, machine, 11, 0, QVariant(), *card)) {
            panel->lblMessage->setText("Error Occured");
            link().enableDevice();
            return RowResult::Stop;
        }
        panel->lblMessage->setText("SetEnrollData OK");
        // The card is already written here, so the name alone decides the row's result; the device
        // is enabled again either way.
        const bool named = link().sbxpc().SetUserNameText(machine, row.enrollNumber, row.name);
        link().enableDevice();
        return resultOf(named);
    }
    case DeviceFamily::FP_CLOCK:
        // These terminals take the card in one call, with no disabling and no name.
        return resultOf(
            link().fpClock().SetEnrollData(machine, row.enrollNumber, machine, 11, 0, QVariant(), *card));
    default:
        return RowResult::Failed;
    }
}

UserTransferWindow::RowResult FrmCardEnroll::removeRow(const Row& row, qint32 machine) {
    switch (link().family()) {
    case DeviceFamily::FKAttend:
        // Removal runs the same delete, write and commit sequence with RemovedCardValue and a
        // blank name.
        return resultOf(writeFkCard(link().fk(), row.enrollNumber, RemovedCardValue, QString()));
    case DeviceFamily::SBXPC: {
        // A blank name alone would leave the card opening the door.
        const bool blanked = link().sbxpc().SetUserName(0, machine, row.enrollNumber, machine, QVariant());
        return resultOf(link().sbxpc().DeleteEnrollData(machine, row.enrollNumber, machine, 11) && blanked);
    }
    case DeviceFamily::FP_CLOCK:
        // The card itself is taken off these terminals.
        return resultOf(link().fpClock().DeleteEnrollData(machine, row.enrollNumber, machine, 11));
    default:
        return RowResult::Failed;
    }
}
