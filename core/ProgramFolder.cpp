#include "ProgramFolder.h"
#include "MessageSeam.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

namespace ProgramFolder {

QString path() {
    // Everything the program creates from here on (database, settings, day files, backups, folders) is
    // readable by its owner only: it holds password hashes, personal data and punches.
    static const bool ownerOnly = [] {
        ::umask(077);
        return true;
    }();
    Q_UNUSED(ownerOnly);
    QString folder = qEnvironmentVariable("PORTAVO_HOME");
    if (folder.isEmpty())
        folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Portavo");
    QDir().mkpath(folder);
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
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        return lock;
    }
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
