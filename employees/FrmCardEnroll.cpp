#include "FrmCardEnroll.h"
#include "DeviceNumbers.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "SBXPC.h"

#include <QLabel>
#include <QLineEdit>
#include <array>

namespace {
const QString kFace = QStringLiteral("Face Terminal");

// FKAttend card writes carry an empty template buffer.
const std::array<qint32, 460>& zeroBuffer() {
    static const std::array<qint32, 460> words{};
    return words;
}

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

UserTransferWindow::RowResult FrmCardEnroll::transferRow(const Row& row, qint32 machine) {
    const std::optional<qint32> card = NumericValue(row.swipeText);
    if (!card)
        return RowResult::Failed;
    switch (link().family()) {
    case DeviceFamily::FKAttend:
        return resultOf(writeFkCard(link().fk(), row.enrollNumber, *card, row.name));
    case DeviceFamily::SBXPC: {
        if (!link().disableDevice()) {
            panel->lblMessage->setText("No Device");
            return RowResult::Stop;
        }
        if (!link().sbxpc().SetEnrollData(machine, row.enrollNumber, machine, 11, 0, QVariant(), *card)) {
            panel->lblMessage->setText("Error Occured");
            link().enableDevice();
            return RowResult::Stop;
        }
        panel->lblMessage->setText("SetEnrollData OK");
        const bool named = link().sbxpc().SetUserNameText(machine, row.enrollNumber, row.name);
        link().enableDevice();
        return resultOf(named);
    }
    case DeviceFamily::FP_CLOCK:
        return resultOf(
            link().fpClock().SetEnrollData(machine, row.enrollNumber, machine, 11, 0, QVariant(), *card));
    default:
        return RowResult::Failed;
    }
}

UserTransferWindow::RowResult FrmCardEnroll::removeRow(const Row& row, qint32 machine) {
    switch (link().family()) {
    case DeviceFamily::FKAttend:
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
