#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// Door access authorities (table AccessAuthority): named sets of week pass numbers for the gates of up
// to four multi-door controllers, tied to controller slots by position. No widgets here; every call
// throws AppError when the database fails.
namespace AuthorityStore {

constexpr int kSlots = 4;     // slots the setup window writes
constexpr int kGates = 4;     // gate columns per slot
constexpr int kReadSlots = 5; // slots a controller's rights are read from

struct Controller {
    QString machineNo;
    QString doorDesc;
    QString machineType; // "R3-MX" (two gates) or "R5-MX" (four)
    int gates() const;
};

// Every "R3-MX" and "R5-MX" machine, in the order of the register; slot k holds the k-th of them.
QList<Controller> Controllers();
QStringList Names();

// One slot of a save: the controller's machine number and the week pass texts of its shown gates.
struct SlotValues {
    QString controller;
    QList<qint32> gates; // gates 1.. of the slot; those not listed stay empty
};

// Gate values G<k>gate<g> of slots 1 to 4 (index 4 * (k - 1) + g - 1); nothing for an empty column.
using GateValues = std::array<std::optional<qint32>, kSlots * kGates>;
// The stored authority of that name; no value when there is none.
std::optional<std::pair<QString, GateValues>> Load(const QString& name);

// Replaces the authority of that name (the name as typed) with one row.
void Save(const QString& name, const QList<SlotValues>& slotList);
void Remove(const QString& name);

// The week passes of doors 1 to 4 that a user's authority gives on the controller with machine number M:
// read from the slot (1 to 5) whose controller column holds M. No value when the user has no authority
// or no slot of it names M.
std::optional<std::array<qint32, kGates>> DoorPasses(qint32 machine, const QString& cardNo);

// The controller column of a slot as the setup window writes it: a machine number as its plain value.
QString ControllerText(const QString& machineNo);

} // namespace AuthorityStore
