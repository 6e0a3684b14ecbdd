/*
 * Moves one zone between a terminal and the editor rows through the shared PassTimeBuffer. A read
 * disables the device, fetches 28 bytes with GetPassTime, decodes them into rows and enables the
 * device again. A write first encodes and checks the rows, then disables, sends and enables.
 * zoneOf normalises the zone number before each call.
 */
#include "FkZones.h"
#include "DeviceLink.h"
#include "FKAttend.h"
#include "OCOM.h"
#include "PeriodRows.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// ZoneNumberOf's result is written back, so the box shows the zone number that was actually sent.
int zoneOf(QLineEdit* txtPassTimeID) {
    const int zone = ZoneNumberOf(txtPassTimeID->text());
    txtPassTimeID->setText(QString::number(zone));
    return zone;
}

} // namespace

bool FkZoneIo::ReadTimeZone(QList<PeriodRow>* read) {
    lblTimeMessage->clear();
    DeviceLink::yieldOnce();
    if (!link.disableDevice()) {
        lblTimeMessage->setText(link.notConnectedText(QStringLiteral("No Device")));
        return false;
    }
    const int zone = zoneOf(txtPassTimeID);
    const int result = link.fk().GetPassTime(zone, buffer, 28);
    if (result == 1) {
        lblTimeMessage->setText(QStringLiteral("Success!"));
        ZoneWeekRecord record{};
        TakeBytes(buffer, record);
        rows->showRows(RowsOfBytes(record));
        if (read)
            *read = RowsOfBytes(record);
    } else {
        lblTimeMessage->setText(ResultCodeText(result));
    }
    link.enableDevice();
    return result == 1;
}

bool FkZoneIo::WriteTimeZone() {
    lblTimeMessage->clear();
    DeviceLink::yieldOnce();
    ZoneWeekRecord record{};
    QString error;
    if (!BytesOfRows(rows->rows(), rows->labels(), record, error)) {
        lblTimeMessage->setText(error); // nothing goes to the terminal
        return false;
    }
    // The device is disabled only after the rows have been encoded, so an invalid row never leaves
    // the terminal disabled.
    if (!link.disableDevice()) {
        lblTimeMessage->setText(link.notConnectedText(QStringLiteral("No Device")));
        return false;
    }
    PutBytes(buffer, record);
    const int zone = zoneOf(txtPassTimeID);
    const int result = link.fk().SetPassTime(zone, buffer, 28);
    lblTimeMessage->setText(result == 1 ? QStringLiteral("Success!") : ResultCodeText(result));
    link.enableDevice();
    return result == 1;
}
