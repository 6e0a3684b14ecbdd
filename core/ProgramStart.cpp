/*
 * Keeps start tasks in one static list and runs them in the order they were added, from a
 * zero-delay timer tied to the owner.
 */
#include "ProgramStart.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace ProgramStart {

namespace {
QList<Task>& tasks() {
    static QList<Task> t;
    return t;
}
constexpr char kBegun[] = "portavoStartBegun";
} // namespace

void add(Task task) {
    tasks().append(std::move(task));
}

void begin(QObject* owner) {
    if (!owner || owner->property(kBegun).toBool())
        return;
    // The owner is marked before the timer is queued, so a repeated begin() queues nothing.
    owner->setProperty(kBegun, true);
    QTimer::singleShot(0, owner, [owner] {
        for (const Task& task : std::as_const(tasks()))
            task(owner);
    });
}

} // namespace ProgramStart
