#pragma once

#include "AppendFile.h"

#include <QString>
#include <functional>

// For work whose window is busy (WindowBusy): while it lives, a file it appends to (a day file, a backup,
// an output file) that another program holds locked is waited for as long as a write waits
// (AppendFile::kLockWait), with every event handled meanwhile (EventWait::handlingAll), so the windows paint
// and answer. What is waited for is shown in the window's line (`show`), again as the seconds left change;
// once the wait has ended the line shows what it showed before (`shown`), and the write goes on, or fails
// naming the file.
class HeldFileWait {
public:
    // The notice's text for a file and the whole seconds left.
    using Text = std::function<QString(const QString& file, int secondsLeft)>;
    HeldFileWait(std::function<QString()> shown, std::function<void(const QString&)> show,
                 Text text = englishText);

    // "The file /data/05032403.dat is locked by another program: waiting for it, at most 9 s."
    static QString englishText(const QString& file, int secondsLeft);

private:
    FileLockWait m_wait;
};
