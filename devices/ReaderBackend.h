#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// A fingerprint reader attached to the PC, as the reader control sees it: one finger image at a time and
// the template the reader extracts from it. The control keeps the presses and asks the backend to match
// and merge them.
class ReaderBackend {
public:
    struct Sample {
        QImage image;
        QList<qint32> words; // the template of this press
    };

    virtual ~ReaderBackend() = default;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool info(int& number, QString& message) = 0;
    virtual void enableCapture(bool on) = 0;
    virtual bool fingerPresent() = 0;
    // The image of the finger now on the reader; false when there is none or the capture failed.
    virtual bool capture(QImage& image) = 0;
    // The template of the image captured last, for press `index`.
    virtual bool extract(const QImage& image, int index, QList<qint32>& words) = 0;
    virtual bool match(const QList<qint32>& stored, const QList<qint32>& press) = 0;
    virtual bool merge(const QList<QList<qint32>>& presses, QList<qint32>& merged) = 0;

    // A reader whose device library enrols and identifies on its own keeps its templates as that library's
    // serialised prints: it is handed the stored prints before the presses, tells after the first press
    // whether one of them is this finger, and gives the enrolled print after the last.
    virtual bool enrolsPrints() const { return false; }
    virtual void setStoredPrints(const QList<QByteArray>& prints) { Q_UNUSED(prints); }
    virtual bool storedPrintMatched(const QByteArray& print) const {
        Q_UNUSED(print);
        return false;
    }
    virtual bool enrolledPrint(QByteArray& print) const {
        Q_UNUSED(print);
        return false;
    }
    // Why the last operation failed, in the device's words; empty when it did not or the reader cannot say.
    virtual QString lastError() const { return {}; }
};
