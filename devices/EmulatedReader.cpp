/*
 * A scripted reader backend that replays finger presses from image and template files. press, lift
 * and addStep queue steps that each fingerPresent poll consumes. Unattended mode instead toggles
 * the finger on a timer, starting from the moment the reader was opened. capture loads the current
 * finger's picture and computes its template into m_lastWords; extract and merge then work only on
 * those words, and match compares them exactly.
 */
#include "EmulatedReader.h"

#include "Fpreader.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>

void EmulatedReader::setReaderInfo(int number, const QString& message) {
    m_infoNumber = number;
    m_infoMessage = message;
}

// Queues `pollsBefore` steps with no finger, then one step that has the finger on.
void EmulatedReader::press(const Finger& finger, int pollsBefore) {
    for (int i = 0; i < pollsBefore; ++i)
        m_script.append(Step{false, {}});
    m_script.append(Step{true, finger});
}

void EmulatedReader::lift(int pollsBefore) {
    // The finger stays as the last queued step left it, or as the current state when nothing is
    // queued. It is repeated for `pollsBefore` polls before the finger-off step.
    const Step on = m_script.isEmpty() ? m_state : m_script.last();
    for (int i = 0; i < pollsBefore; ++i)
        m_script.append(on);
    m_script.append(Step{false, {}});
}

void EmulatedReader::setUnattended(const QList<Finger>& fingers, int delayMs) {
    m_unattended = fingers;
    // The delay is at least 1 ms, so the division in fingerPresent never divides by zero.
    m_delayMs = std::max(1, delayMs);
}

bool EmulatedReader::templateOf(const Finger& finger, QList<qint32>& words) {
    words.clear();
    if (!finger.templateFile.isEmpty()) {
        QFile file(finger.templateFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // At most 1 MiB of the file is read. simplified() turns every run of whitespace into one
        // space, so the split leaves only number tokens, plus one empty token when the file is
        // empty.
        const QList<QByteArray> tokens = file.read(1 << 20).simplified().split(' ');
        for (const QByteArray& token : tokens) {
            if (token.isEmpty())
                continue;
            bool ok = false;
            const int value = token.toInt(&ok);
            if (!ok)
                return false;
            // Every token is still checked as a number, but words beyond kTemplateWords are
            // dropped.
            if (words.size() < Fpreader::kTemplateWords)
                words.append(value);
        }
        return !words.isEmpty();
    }
    QFile image(finger.imageFile);
    if (!image.open(QIODevice::ReadOnly))
        return false;
    // Derived from the picture: the same picture always gives the same template.
    QByteArray seed = QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha256);
    // The picture's hash is rehashed each round, and each 32-byte digest gives up to eight
    // big-endian words until kTemplateWords are filled.
    while (words.size() < Fpreader::kTemplateWords) {
        seed = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
        for (int i = 0; i + 4 <= seed.size() && words.size() < Fpreader::kTemplateWords; i += 4)
            words.append(qint32(quint32(quint8(seed[i])) << 24 | quint32(quint8(seed[i + 1])) << 16 |
                                quint32(quint8(seed[i + 2])) << 8 | quint32(quint8(seed[i + 3]))));
    }
    return true;
}

bool EmulatedReader::open() {
    m_open = m_attached;
    if (m_open && !m_unattended.isEmpty()) {
        // Each opening starts with no finger, takes the next finger of the list in turn and
        // restarts the timer that fingerPresent reads.
        m_state = Step{false, m_unattended[m_opens++ % m_unattended.size()]};
        m_sinceOpen.start();
    }
    return m_open;
}

void EmulatedReader::close() {
    m_open = false;
    m_capture = false;
}

bool EmulatedReader::info(int& number, QString& message) {
    if (!m_open)
        return false;
    number = m_infoNumber;
    message = m_infoMessage;
    return true;
}

bool EmulatedReader::fingerPresent() {
    if (!m_open)
        return false;
    if (!m_script.isEmpty())
        m_state = m_script.takeFirst();
    else if (!m_unattended.isEmpty())
        m_state.present = m_sinceOpen.elapsed() / m_delayMs % 2 == 1;
    return m_state.present;
}

bool EmulatedReader::capture(QImage& image) {
    // The index advances on every call, refused ones included, so setFailCapture counts every
    // capture attempt.
    const int index = m_captures++;
    if (!m_open || !m_capture || !m_state.present || index == m_failCapture)
        return false;
    if (!image.load(m_state.finger.imageFile))
        return false;
    // A capture fails when the template cannot be made from the finger's files. On success the
    // words wait in m_lastWords for extract.
    return templateOf(m_state.finger, m_lastWords);
}

bool EmulatedReader::extract(const QImage&, int index, QList<qint32>& words) {
    // The image is ignored; the result is always the words of the last successful capture.
    if (index == m_failTemplate || m_lastWords.isEmpty())
        return false;
    words = m_lastWords;
    return true;
}

bool EmulatedReader::match(const QList<qint32>& stored, const QList<qint32>& press) {
    return stored == press;
}

bool EmulatedReader::merge(const QList<QList<qint32>>& presses, QList<qint32>& merged) {
    // The presses merge only when they are of one finger.
    if (presses.isEmpty())
        return false;
    // Any press that differs from the first makes the merge fail.
    for (const QList<qint32>& p : presses)
        if (p != presses.first())
            return false;
    merged = presses.first();
    return true;
}
