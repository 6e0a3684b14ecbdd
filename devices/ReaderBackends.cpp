/*
 * Builds the reader backend named in the settings, matching the trimmed name without regard to
 * letter case. The emulated reader is fed the pictures of a folder, each paired with its template
 * file.
 */
#include "ReaderBackends.h"
#ifdef PORTAVO_HAVE_LIBFPRINT
#include "LibfprintReader.h"
#endif

#include <QDir>
#include <QFileInfo>

namespace ReaderBackends {

QList<EmulatedReader::Finger> fingersIn(const QString& folder) {
    QList<EmulatedReader::Finger> fingers;
    // An empty folder text yields no fingers, rather than listing the current directory as QDir
    // would.
    if (folder.isEmpty())
        return fingers;
    const QDir dir(folder);
    const QFileInfoList pictures =
        dir.entryInfoList({QStringLiteral("*.png"), QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    for (const QFileInfo& picture : pictures) {
        // completeBaseName drops only the last suffix: "left.thumb.png" pairs with
        // "left.thumb.txt".
        const QString words = dir.filePath(picture.completeBaseName() + QStringLiteral(".txt"));
        fingers.append({picture.absoluteFilePath(), QFileInfo::exists(words) ? words : QString()});
    }
    return fingers;
}

std::unique_ptr<ReaderBackend> fromSettings(const ReaderSettings& settings, QString& error) {
    error.clear();
    const QString kind = settings.backend.trimmed();
    // A null result with an empty error means no backend was asked for; callers tell this apart
    // from a failure by the error text.
    if (kind.isEmpty() || kind.compare(ReaderSettings::kNone, Qt::CaseInsensitive) == 0)
        return {};
    if (kind.compare(ReaderSettings::kLibfprint, Qt::CaseInsensitive) == 0) {
#ifdef PORTAVO_HAVE_LIBFPRINT
        return std::make_unique<LibfprintReader>();
#else
        error = QStringLiteral("This program was built without the reader library \"%1\"").arg(kind);
        return {};
#endif
    }
    if (kind.compare(ReaderSettings::kEmulated, Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("Unknown reader backend \"%1\" (none, emulated or libfprint)").arg(kind);
        return {};
    }
    const QList<EmulatedReader::Finger> fingers = fingersIn(settings.folder);
    // An emulated reader with nothing to show is refused rather than built.
    if (fingers.isEmpty()) {
        error = QStringLiteral("No finger pictures for the emulated reader in \"%1\"").arg(settings.folder);
        return {};
    }
    auto reader = std::make_unique<EmulatedReader>();
    reader->setUnattended(fingers, kUnattendedDelayMs);
    return reader;
}

} // namespace ReaderBackends
