#pragma once

#include "ZoneRecords.h"

class DeviceLink;
class PeriodRows;
class QLabel;
class QLineEdit;

// One K27-K28-K29-K280 zone between a terminal and the seven rows of a window. The zone number comes from
// txtPassTimeID (ZoneNumberOf) and is written back there; the result goes to lblTimeMessage. True on
// "Success!".
struct FkZoneIo {
    DeviceLink& link;
    QLineEdit* txtPassTimeID;
    PeriodRows* rows;
    QLabel* lblTimeMessage;
    PassTimeBuffer& buffer;

    bool ReadTimeZone(QList<PeriodRow>* read = nullptr); // read: the zone's rows as read
    bool WriteTimeZone();
};
