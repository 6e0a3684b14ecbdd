/*
 * Runs a fingerprint reader through a ReaderBackend in the reader control's order. OpenReader
 * clears the presses and the last image, then opens the backend. EnableCapture arms capture.
 * CaptureImage saves an image and keeps it as the last image, and MakeTemplate turns that image
 * into the template of one press. MatchTemplate and MergeTemplates then work on the presses made.
 * The capture, template and info calls fail while the reader is not open. A backend that enrols
 * prints itself takes a byte-array path instead: SetStoredTemplates hands it the stored prints,
 * and it answers the match and gives the merged print.
 */
#include "Fpreader.h"

#include "TerminalLink.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

Fpreader::Fpreader(std::unique_ptr<ReaderBackend> backend) : m_backend(std::move(backend)) {}

Fpreader::~Fpreader() {
    CloseReader();
}

// The old backend is closed before it is replaced and destroyed, so it is never dropped while
// still capturing.
void Fpreader::setBackend(std::unique_ptr<ReaderBackend> backend) {
    CloseReader();
    m_backend = std::move(backend);
}

bool Fpreader::OpenReader() {
    // A new session starts with no presses and no image, so a template made before an earlier
    // close cannot be matched or merged.
    m_presses = {};
    m_made = {};
    m_lastImage = QImage();
    m_capturing = false;
    // With no backend the reader stays closed, and every call that checks m_open then fails.
    m_open = m_backend && m_backend->open();
    return m_open;
}

bool Fpreader::GetReaderInfo(int& number, QString& message) {
    return m_open && m_backend->info(number, message);
}

bool Fpreader::EnableCapture(int flag) {
    if (!m_open)
        return false;
    m_capturing = flag != 0;
    m_backend->enableCapture(m_capturing);
    return true;
}

bool Fpreader::IsFingerPresent() {
    return m_open && m_backend->fingerPresent();
}

bool Fpreader::CaptureImage(QString& imagePath) {
    if (!m_open || !m_capturing)
        return false;
    QImage image;
    if (!m_backend->capture(image) || image.isNull())
        return false;
    // An empty path is filled in and handed back through the reference, so the caller learns where
    // the image went.
    if (imagePath.isEmpty())
        imagePath = privateImagePath();
    if (imagePath.isEmpty())
        return false;
    const QString suffix = QFileInfo(imagePath).suffix().toLower();
    // The file suffix picks the image format, e.g. "scan.PNG" saves as "png"; a path with no
    // suffix is saved as BMP.
    const QByteArray format = suffix.isEmpty() ? QByteArrayLiteral("BMP") : suffix.toLatin1();
    if (!image.save(imagePath, format.constData()))
        return false;
    // Only an image that was really saved becomes the source for MakeTemplate.
    m_lastImage = image;
    return true;
}

bool Fpreader::MakeTemplate(int pressIndex) {
    if (!m_open || pressIndex < 0 || pressIndex >= kPresses || m_lastImage.isNull())
        return false;
    QList<qint32> words;
    if (!m_backend->extract(m_lastImage, pressIndex, words) || words.isEmpty())
        return false;
    // Pads or cuts the template to 355 words, so every press has the length that match and merge
    // are given.
    words.resize(kTemplateWords);
    m_presses[pressIndex] = words;
    m_made[pressIndex] = true;
    return true;
}

bool Fpreader::MatchTemplate(QVariant& storedTemplate) {
    // A byte array is a backend's own serialised print, and only a backend that enrols prints can
    // match it.
    if (storedTemplate.typeId() == QMetaType::QByteArray)
        return m_open && m_made[0] && m_backend->enrolsPrints() &&
               m_backend->storedPrintMatched(storedTemplate.toByteArray());
    QList<qint32> stored;
    if (!m_open || !m_made[0] || !templateWordsFromVariant(storedTemplate, stored) || stored.isEmpty())
        return false;
    stored.resize(kTemplateWords);
    // A word template is compared with the first press only, e.g. presses 1 and 2 play no part in
    // a match.
    return m_backend->match(stored, m_presses[0]);
}

bool Fpreader::MergeTemplates(QVariant& mergedTemplate) {
    if (!m_open || !m_made[0])
        return false;
    if (m_backend->enrolsPrints()) {
        QByteArray print;
        if (!m_backend->enrolledPrint(print) || print.isEmpty())
            return false;
        mergedTemplate = print;
        return true;
    }
    QList<QList<qint32>> presses;
    // Collection stops at the first press not made: with presses 0 and 2 made but not 1, only
    // press 0 is merged.
    for (int i = 0; i < kPresses && m_made[i]; ++i)
        presses.append(m_presses[i]);
    QList<qint32> merged;
    if (!m_backend->merge(presses, merged) || merged.isEmpty())
        return false;
    merged.resize(kTemplateWords);
    mergedTemplate = templateWordsToVariant(merged);
    return true;
}

bool Fpreader::CloseReader() {
    if (m_backend && m_open) {
        m_backend->enableCapture(false);
        m_backend->close();
    }
    m_open = false;
    m_capturing = false;
    return true;
}

void Fpreader::SetStoredTemplates(const QList<QByteArray>& stored) {
    // Ignored when there is no backend or the backend keeps no prints of its own.
    if (!m_backend || !m_backend->enrolsPrints())
        return;
    QList<QByteArray> prints;
    for (const QByteArray& bytes : stored)
        if (isReaderPrint(bytes))
            prints.append(bytes);
    m_backend->setStoredPrints(prints);
}

QString Fpreader::ReaderError() const {
    return m_backend ? m_backend->lastError() : QString();
}

bool Fpreader::isReaderPrint(const QByteArray& bytes) {
    // Needs at least four bytes, "FP" and then a digit, e.g. "FP3…" passes while "FX3…" or a
    // three-byte value does not.
    return bytes.size() >= kPrintMarkBytes && bytes.startsWith("FP") && bytes.at(2) >= '0' &&
           bytes.at(2) <= '9';
}

QString Fpreader::privateImagePath() {
    // QTemporaryDir makes the folder with owner-only permissions and removes it at exit.
    static QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("portavo-reader-XXXXXX")));
    // If the folder could not be made, the empty path makes CaptureImage fail instead of writing
    // elsewhere.
    if (!folder.isValid())
        return {};
    return folder.filePath(QStringLiteral("test.bmp"));
}
