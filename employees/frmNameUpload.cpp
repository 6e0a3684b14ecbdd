/*
 * Writes the names of ticked employees to the connected terminal, and clears them again, through
 * the transfer hooks of UserTransferWindow, picking the call by the link's device family. Most
 * families get each name at once. For HwDevComm, transferRow only appends an entry to gNameTable,
 * and afterTransfer then sends the whole table in one command. A run therefore needs
 * beforeTransfer, then the rows, then afterTransfer, in that order; without the clearing in
 * beforeTransfer, the last run's entries would be sent again.
 */
#include "frmNameUpload.h"
#include "DeviceInfo.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "HwDevComm.h"
#include "HwDevText.h"
#include "MessageSeam.h"
#include "Module1.h"
#include "SBXPC.h"
#include "WindowBusy.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString kFace = QStringLiteral("Face Terminal");
// The machine type text that switches SBXPC terminals to the text form of the name call.
const QString kCamera = QStringLiteral("K41-K45 (with Camera)");
} // namespace

frmNameUpload::frmNameUpload(QWidget* parent) : UserTransferWindow("Upload Name", "Upload Name") {
    setParent(parent);
    Form_Load();
}

bool frmNameUpload::serves(const QString& machineType) const {
    // Machine types that map to DeviceFamily::None are refused; every other family has a branch
    // below.
    return FamilyOfMachineType(machineType) != DeviceFamily::None;
}

void frmNameUpload::beforeTransfer() {
    gNameTable.clear();
}

UserTransferWindow::RowResult frmNameUpload::transferRow(const Row& row, qint32 machine) {
    // The panel's type text matters only for the SBXPC branch.
    const QString type = panel->txtmctype->text().trimmed();
    switch (link().family()) {
    case DeviceFamily::FKAttend: {
        // The FK call reports success as 1. EnableDevice(1) follows whether or not the name was
        // taken.
        const bool ok = link().fk().SetUserName(row.enrollNumber, row.name) == 1;
        link().fk().EnableDevice(1);
        return resultOf(ok);
    }
    case DeviceFamily::SBXPC:
        if (type == kCamera)
            return resultOf(link().sbxpc().SetUserNameText(machine, row.enrollNumber, row.name));
        // Other SBXPC types, like FP_CLOCK, use the call with a leading 0 and the machine number
        // given twice.
        return resultOf(link().sbxpc().SetUserName(0, machine, row.enrollNumber, machine, row.name));
    case DeviceFamily::FP_CLOCK:
        return resultOf(link().fpClock().SetUserName(0, machine, row.enrollNumber, machine, row.name));
    case DeviceFamily::HwDevComm:
        gNameTable += HwDevText::nameTableEntry(row.enrollNumber, row.name);
        // Done here only means the entry was queued; whether the terminal took it is decided by
        // SendNameTable after the last row.
        return RowResult::Done;
    case DeviceFamily::None:
        break;
    }
    return RowResult::Failed;
}

bool frmNameUpload::afterTransfer() {
    if (link().family() != DeviceFamily::HwDevComm)
        return true;
    // Only HwDevComm has deferred work, so the other families end the run successfully here.
    return SendNameTable() == 1;
}

UserTransferWindow::RowResult frmNameUpload::removeRow(const Row& row, qint32 machine) {
    switch (link().family()) {
    case DeviceFamily::FKAttend:
        // FK clears a name with an empty string, while SBXPC and FP_CLOCK get a null QVariant
        // instead.
        return resultOf(link().fk().SetUserName(row.enrollNumber, QString()) == 1);
    case DeviceFamily::SBXPC:
        return resultOf(link().sbxpc().SetUserName(0, machine, row.enrollNumber, machine, QVariant()));
    case DeviceFamily::FP_CLOCK:
        return resultOf(link().fpClock().SetUserName(0, machine, row.enrollNumber, machine, QVariant()));
    case DeviceFamily::HwDevComm: {
        // An empty name in the name table blanks the user's name on the terminal.
        QString reply;
        // Removal is sent at once, one entry per row, unlike a transfer, which batches all rows.
        HwDevComm::execute(descriptor(),
                           HwDevText::setNameTable(HwDevText::nameTableEntry(row.enrollNumber, QString())),
                           reply);
        return resultOf(ReplyIsSuccess(reply));
    }
    case DeviceFamily::None:
        break;
    }
    return RowResult::Failed;
}

QString frmNameUpload::descriptor() const {
    QString password = panel->txtpassword->text();
    // A password of "0" is passed on as empty text.
    if (password == QLatin1String("0"))
        password.clear();
    return funGetDeviceInfo(panel->cbomachine->currentText(), "HW_HDCP", "ip", panel->txtIP->text(), password,
                            panel->txtPort->text());
}

int frmNameUpload::SendNameTable() {
    QString reply; // the reply alone decides
    {
        // The wait cursor is scoped to the command alone, so it is gone before any failure message
        // box appears.
        WaitCursor hourglass;
        HwDevComm::execute(descriptor(), HwDevText::setNameTable(gNameTable), reply);
    }
    int result = 1;
    if (!ReplyIsSuccess(reply)) {
        result = 0;
        MsgBox("Fail to .... The reason is " + ReplyReason(reply), MsgIcon::None, ProgramTitle(), this);
    }
    // The process label is cleared on both outcomes.
    lblprocessname->clear();
    return result;
}
