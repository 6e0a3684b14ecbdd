/*
 * Finds the program folder (PORTAVO_HOME, else a Portavo folder under the user's generic data
 * location) and has OwnerOnly make it on every call, then builds file paths inside it. claim()
 * tries portavo.lock in that folder once, without waiting. When it cannot take the lock, it tells
 * the operator whether another program holds it or the lock file cannot be written, and returns
 * nullptr.
 */
#include "ProgramFolder.h"
#include "MessageSeam.h"
#include "OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ProgramFolder {

QString path() {
    QString folder = qEnvironmentVariable("PORTAVO_HOME");
    if (folder.isEmpty())
        folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Portavo");
    // It holds password hashes, personal data and punches.
    OwnerOnly::makeFolder(folder);
    // A relative PORTAVO_HOME is resolved against the current working directory here.
    return QDir(folder).absolutePath();
}

QString filePath(const QString& name) {
    return QDir(path()).filePath(name);
}

std::unique_ptr<QLockFile> claim() {
    const QString file = filePath("portavo.lock");
    auto lock = std::make_unique<QLockFile>(file);
    // A running program holds its claim however long it runs; only a dead holder's claim is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        QFile::setPermissions(file, OwnerOnly::filePermissions());
        return lock;
    }
    // Only LockFailedError means another holder; every other error is reported as a lock file that
    // cannot be written.
    if (lock->error() == QLockFile::LockFailedError)
        MsgBox(QStringLiteral("Portavo already runs on this program folder (%1). Use that program, or end it "
                              "before starting another.")
                   .arg(QDir::toNativeSeparators(path())),
               MsgIcon::Exclamation);
    else
        MsgBox(QStringLiteral("Portavo cannot claim its program folder (%1): the lock file %2 cannot be "
                              "written.")
                   .arg(QDir::toNativeSeparators(path()), QDir::toNativeSeparators(file)),
               MsgIcon::Critical);
    return nullptr;
}

} // namespace ProgramFolder
