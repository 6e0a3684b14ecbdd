#pragma once

#include "ReaderBackend.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>

// A fingerprint reader attached to the workstation, driven by the system's fingerprint library. The
// library enrols a finger in its own number of stages and keeps its own prints; the three presses of the
// reader windows map onto it like this:
//   press 1  one scan identified against the stored prints (the duplicate check), when the device can
//            identify and prints are stored; otherwise the first third of the enrolment's stages;
//   press 2  up to half (or two thirds) of the enrolment's stages;
//   press 3  the rest, ending with the enrolled print.
// The library's callbacks run on the program's event loop (its main context is the one the user-interface
// thread iterates); they only record state, never touch a widget.
class LibfprintReader : public ReaderBackend {
public:
    LibfprintReader();
    ~LibfprintReader() override;

    bool open() override;
    void close() override;
    bool info(int& number, QString& message) override;
    void enableCapture(bool on) override;
    bool fingerPresent() override;
    bool capture(QImage& image) override;
    bool extract(const QImage& image, int index, QList<qint32>& words) override;
    bool match(const QList<qint32>& stored, const QList<qint32>& press) override;
    bool merge(const QList<QList<qint32>>& presses, QList<qint32>& merged) override;

    bool enrolsPrints() const override { return true; }
    void setStoredPrints(const QList<QByteArray>& prints) override;
    bool storedPrintMatched(const QByteArray& print) const override;
    bool enrolledPrint(QByteArray& print) const override;
    QString lastError() const override;

    // Whether the device waits for a finger now (the reader's own status), for a test feeding its images.
    bool wantsFinger() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
