#pragma once

#include "EmulatedReader.h"
#include "ReaderBackend.h"
#include "ReaderSettings.h"

#include <QList>
#include <QString>
#include <memory>

// The one place that turns a program's `[reader]` settings into the backend of its reader windows.
//   "none"      no backend: the windows answer "No Device", as with no reader attached.
//   "emulated"  the emulated reader, unattended: a finger from the folder comes and goes on its own.
//   "libfprint" the reader attached to the workstation, through the system's fingerprint library (the
//               default where the program is built with it); no reader attached answers "No Device".
namespace ReaderBackends {

// How long the unattended finger stays off, then on, the reader.
constexpr int kUnattendedDelayMs = 1000;

// Null for "none", and when the settings cannot be used, with the reason in `error` (else cleared).
std::unique_ptr<ReaderBackend> fromSettings(const ReaderSettings& settings, QString& error);

// The fingers of an emulated reader's folder: each picture (.png, .bmp) in name order, with the template
// file of the same name and suffix .txt when there is one.
QList<EmulatedReader::Finger> fingersIn(const QString& folder);

} // namespace ReaderBackends
