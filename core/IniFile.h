#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A settings file of "[group]" and "key=value" lines, read as the site and the toolkit's writer (that of
// every earlier version, which rewrote the file at its first start) left it. A value is the text after its
// "=", commas and semicolons included, up to a ";" right after the "=", a blank or a closing quote (a
// comment); the escapes that writer puts unquoted (\\, \", \t, \n, ...) stand for their characters, an
// unknown one (\s) stays as written, and a leading "@@" reads as "@". A value that stands in double quotes
// loses them. A change rewrites only its own line, so comments and hand-written lines stay as they are;
// what it writes reads the same in the toolkit's reader. A line that starts with ; or # is a comment. The
// file is UTF-8 text: one whose bytes are not (a NUL byte, another encoding, a binary file) cannot be read.
class IniFile {
public:
    enum class Missing { ReadsEmpty, CannotBeRead };
    // False, with the reason, when the file cannot be read or is not text; a missing one reads empty unless
    // it must be there.
    bool read(const QString& path, QString* error = nullptr, Missing missing = Missing::ReadsEmpty);

    // Keys are "group/key".
    bool contains(const QString& key) const;
    QString text(const QString& key, const QString& fallback = {}) const;
    // A value of comma-separated items (each quoted where it holds a comma).
    QStringList list(const QString& key, const QStringList& fallback) const;

    void setText(const QString& key, const QString& value);
    void setList(const QString& key, const QStringList& values);
    void remove(const QString& key);

    // Writes the file whole, owner-only: false, with the reason, and the former file as it was when a
    // write falls short.
    bool write(const QString& path, QString* error = nullptr) const;
    QByteArray bytes() const;

    // A value as it stands after the "=" (trimmed), and as this file would write one.
    static QString valueOf(QStringView written);
    static QString written(const QString& value);

private:
    // The line of the key's last entry, or -1; the raw value after its "=" when found.
    qsizetype find(const QString& key, QString* raw = nullptr) const;
    void put(const QString& key, const QString& raw);
    // Where the sections and entries stand, after each change of the lines.
    void index();

    struct Entry {
        QString key; // "group/key"
        QString raw;
        qsizetype line;
    };
    struct Header {
        QString group;
        qsizetype line;
    };
    QStringList m_lines;
    QList<Entry> m_entries;
    QList<Header> m_headers;
    QString m_lineEnd = QStringLiteral("\n");
    bool m_byteOrderMark = false;
};
