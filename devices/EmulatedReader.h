#pragma once

#include "ReaderBackend.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

// A scripted reader for tests and the demo. Fingers come from files: a picture, and optionally a template
// file of whitespace-separated whole numbers (without one, the template is derived from the picture's
// bytes, so two captures of the same picture give the same template). Each IsFingerPresent poll takes the
// next step of the script; when the script is used up the last state stays, unless the reader runs
// unattended.
class EmulatedReader : public ReaderBackend {
public:
    struct Finger {
        QString imageFile;
        QString templateFile;
    };
    struct Step {
        bool present = false;
        Finger finger;
    };

    EmulatedReader() = default;

    // Settings, before use.
    void setAttached(bool attached) { m_attached = attached; }
    void setReaderInfo(int number, const QString& message);
    void setFailCapture(int pressIndex) { m_failCapture = pressIndex; }
    void setFailTemplate(int pressIndex) { m_failTemplate = pressIndex; }

    // Script: `polls` polls without a finger, then the finger on; lift() takes it off after `polls` polls.
    void press(const Finger& finger, int pollsBefore = 0);
    void lift(int pollsBefore = 0);
    void addStep(const Step& step) { m_script.append(step); }
    // Unattended (the demo): once the script is used up, the finger comes `delayMs` after the reader was
    // opened or the finger lifted, and is lifted `delayMs` after it came. Each opening of the reader takes
    // the next finger of the list, round.
    void setUnattended(const QList<Finger>& fingers, int delayMs);
    int stepsLeft() const { return int(m_script.size()); }

    // What the control did, for tests.
    bool captureEnabled() const { return m_capture; }
    bool isOpen() const { return m_open; }
    int captures() const { return m_captures; }

    // The template a finger's files give; false when the files cannot be read.
    static bool templateOf(const Finger& finger, QList<qint32>& words);

    bool open() override;
    void close() override;
    bool info(int& number, QString& message) override;
    void enableCapture(bool on) override { m_capture = on; }
    bool fingerPresent() override;
    bool capture(QImage& image) override;
    bool extract(const QImage& image, int index, QList<qint32>& words) override;
    bool match(const QList<qint32>& stored, const QList<qint32>& press) override;
    bool merge(const QList<QList<qint32>>& presses, QList<qint32>& merged) override;

private:
    bool m_attached = true;
    bool m_open = false;
    bool m_capture = false;
    int m_infoNumber = 0;
    QString m_infoMessage = QStringLiteral("Emulated reader");
    int m_failCapture = -1;
    int m_failTemplate = -1;
    int m_captures = 0;
    QList<Step> m_script;
    Step m_state;
    QList<qint32> m_lastWords; // template of the finger of the last capture
    QList<Finger> m_unattended;
    int m_delayMs = 0;
    int m_opens = 0;
    QElapsedTimer m_sinceOpen;
};
