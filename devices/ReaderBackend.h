#pragma once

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
};
