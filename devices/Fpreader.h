#pragma once

#include "ReaderBackend.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <memory>

// The reader control: the operations of the PC fingerprint reader, in their order of use, over a backend.
// Results: true = success. A template travels in a QVariant holding QList<qint32> (a QVariantList of
// numbers is accepted as input too), or, for a reader whose device library keeps its own prints, a
// QByteArray holding the print as that library serialises it.
class Fpreader {
public:
    static constexpr int kTemplateWords = 355;
    static constexpr int kPresses = 3;

    explicit Fpreader(std::unique_ptr<ReaderBackend> backend = {});
    ~Fpreader();
    Fpreader(const Fpreader&) = delete;
    Fpreader& operator=(const Fpreader&) = delete;

    void setBackend(std::unique_ptr<ReaderBackend> backend);
    ReaderBackend* backend() const { return m_backend.get(); }

    bool OpenReader();
    bool GetReaderInfo(int& number, QString& message);
    bool EnableCapture(int flag);
    bool IsFingerPresent();
    bool CaptureImage(QString& imagePath);
    bool MakeTemplate(int pressIndex);
    bool MatchTemplate(QVariant& storedTemplate);
    bool MergeTemplates(QVariant& mergedTemplate);
    bool CloseReader();

    // The templates stored so far (the table's bytes, whatever their kind), before the first press: a reader
    // that identifies on its own checks the first press against the prints among them.
    void SetStoredTemplates(const QList<QByteArray>& stored);
    // Why the reader failed last, in its own words; empty when it cannot say.
    QString ReaderError() const;

    // A reader print as its device library serialises it (never a terminal's packed template, whose first
    // byte is a sign flag of 0 or 1).
    static bool isReaderPrint(const QByteArray& bytes);
    // How many of a value's first bytes tell whether it is a reader print.
    static constexpr int kPrintMarkBytes = 4;

    // Where the capture image of this run goes: a folder only this user can read, made on first use and
    // removed when the program ends.
    static QString privateImagePath();

private:
    std::unique_ptr<ReaderBackend> m_backend;
    bool m_open = false;
    bool m_capturing = false;
    QImage m_lastImage;
    std::array<QList<qint32>, kPresses> m_presses;
    std::array<bool, kPresses> m_made{};
};
