#pragma once

#include "DeviceFamily.h"
#include "EnrollDataTable.h"

#include <QList>
#include <QString>
#include <functional>

class DeviceLink;

// Reads every enrolled credential of the link's terminal (disable, ReadAllUserID, GetAllUserID and
// GetEnrollData per credential, enable) and replaces EnrollData with what was read. The windows that do
// this keep their own list columns, questions and row rules; progress reaches them through the hooks.
namespace EnrolledDownload {

// One credential as the terminal returned it.
struct Entry {
    qint32 enrollNumber = 0;
    qint32 eMachineNumber = 0;
    qint32 backupNumber = 0; // an SBXPC-family password (10) is already 15
    qint32 privilege = 0;
    qint32 password = 0;
    QList<qint32> words; // the template words; empty when none came back
};

struct Hooks {
    std::function<void(const QString&)> message;
    // On once the credentials are being read; off when the reading ends.
    std::function<void(bool on)> waiting;
    // The window's table row for a credential.
    std::function<EnrollRow(const Entry&)> row;
    // The credential is the window's list row `serial` (from 1).
    std::function<void(const Entry&, int serial)> listed;
    // Shown when an FKAttend or SBXPC terminal lists no credential at all.
    QString noEntries;
    // When set, an FP_CLOCK credential whose GetEnrollData fails is passed over and this gets their count
    // (when any) before the rows are stored; when unset such a failure ends the download.
    std::function<void(int count)> passedOver;
};

// `family` is that of the link; `camera` passes over credentials with backup numbers of 50 or more.
// Returns false, leaving EnrollData untouched, when the terminal could not be disabled, its list not loaded
// or a credential not read (an FP_CLOCK credential passed over aside). Throws AppError when the rows cannot
// be stored.
bool run(DeviceLink& link, DeviceFamily family, bool camera, const Hooks& hooks);

} // namespace EnrolledDownload
