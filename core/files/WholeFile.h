#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <optional>

// A write the disk stopped midway (full, or past the session's file-size limit): how much of it went out,
// and what the file holds now.
struct CutShort {
    enum class Left {
        AsItWas,          // a whole file's commit kept the former file
        AsBeforeTheWrite, // an append was cut back to where it began
        PartOfTheWrite,   // an append that others' lines followed: its first `written` bytes stay
    };
    qint64 written = 0;
    qint64 size = 0;
    Left left = Left::AsItWas;
};

// Why a write fell short and what became of the file: "the disk full or the file too large; it is as it
// was", "...; it is as it was before this write", "...; 10 of this write's 54 bytes stay in it".
QString CutShortText(const CutShort& cut);

// A file replaced whole at the commit, or kept as it was. Written unbuffered: a write the disk cuts short
// (full, or past the session's file-size limit) is seen at that write, where a buffered one fails unseen in
// the flush at the commit, and the commit then puts the cut-off file in place of the good one.
class WholeFile {
public:
    explicit WholeFile(const QString& path);
    // Opens the new file, with `permissions` when given.
    bool open(QFileDevice::Permissions permissions = {});
    // False once any write fell short: nothing more is written, and the commit keeps the former file.
    bool write(const QByteArray& bytes);
    bool commit();
    // Why the last step failed.
    QString errorString() const { return m_why; }
    // Of a write the disk stopped: how much of it went out.
    std::optional<CutShort> cutShort() const { return m_cutShort; }

private:
    bool fail(const QString& why);

    QSaveFile m_file;
    QString m_why;
    std::optional<CutShort> m_cutShort;
};
