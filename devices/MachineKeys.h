#pragma once

#include "DeviceFamily.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// Proof keys kept with their machines in the register. A key made once is stored in its machine's rows of
// Machines (ProofKey, and ProofKeyFor: the machine number and password it was made for), so it serves
// after the next start and on every workstation, and is made anew only when that number or password
// changes. Keys are made on workers; they are written to the register on the program's thread.
namespace MachineKeys {
// The password a machine's links prove, from its register text: a Face-ID terminal's text ("0" for none),
// the numeric value for the other families.
QByteArray passwordOf(DeviceFamily family, const QString& password);
// Takes the key stored in a register row; kept only under what it was made for, so a row whose number or
// password changed since gives no key.
void takeStored(const QVariant& key, const QVariant& madeFor);
// Takes every key stored in the register and has the keys of its machines that are not made yet made in
// the background (several at once); with pushingOnly only those of machines that push events or dial in.
void prepare(bool pushingOnly = false);
// From now on every key made is stored with its machines (done by the calls above, too).
void storeMadeKeys();
} // namespace MachineKeys
