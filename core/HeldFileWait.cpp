/*
 * Builds the FileLockWait callback, which shows the held file's notice again only when the whole
 * seconds left change, puts back the line's earlier text once the wait ends, and on each call
 * handles every event for at most 20 ms.
 */
#include "HeldFileWait.h"
#include "EventWait.h"

#include <QDir>

namespace {
constexpr int kSliceMs = 20;
}

HeldFileWait::HeldFileWait(std::function<QString()> shown, std::function<void(const QString&)> show,
                           Text text)
    : m_wait(AppendFile::kLockWait,
             [shown = std::move(shown), show = std::move(show), text = std::move(text), before = QString(),
              told = -1](const QString& file, qint64 msLeft) mutable {
                 // A null file ends the wait; the earlier text comes back only if a notice was
                 // shown, and it is saved at the first notice.
                 if (file.isNull()) {
                     if (told >= 0 && show)
                         show(before);
                     told = -1;
                     return;
                 }
                 // Rounds up, so 1001 ms left shows 2 s and 1 ms shows 1 s.
                 const int seconds = int((msLeft + 999) / 1000);
                 if (seconds != told) {
                     if (told < 0 && shown)
                         before = shown();
                     told = seconds;
                     if (show)
                         show(text(QDir::toNativeSeparators(file), seconds));
                 }
                 EventWait::handlingAll(int(qMin<qint64>(msLeft, kSliceMs)));
             }) {}

QString HeldFileWait::englishText(const QString& file, int secondsLeft) {
    return QStringLiteral("The file %1 is locked by another program: waiting for it, at most %2 s.")
        .arg(file)
        .arg(secondsLeft);
}
