/*
 * Reads and writes system.ini and system2.ini as Windows-1254 lines. Both files pass through
 * lines(), which splits on any line ending and drops leading spaces. parseTerminals and
 * terminalsBytes form a round trip for [SATIRn] sections, and parseOptions and optionsBytes do the
 * same for groups of four option lines. Loading falls back to defaults when a file is missing and
 * sets an unparsable system.ini aside. Saving goes through WholeFile with owner-only permissions.
 */
#include "SettingsFiles.h"
#include "Cp1254.h"
#include "OwnerOnly.h"
#include "PelloriaFolder.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>

namespace Pelloria {

namespace SettingsFiles {

namespace {

const QString kSystemIni = QStringLiteral("system.ini");
const QString kSystem2Ini = QStringLiteral("system2.ini");

// Only spaces are dropped; a tab at the start of a line stays.
QString dropLeadingBlanks(const QString& line) {
    int i = 0;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return line.mid(i);
}

// One value a line: a line break inside a value would shift every later value.
QString oneLine(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

const QLatin1String kPasswordTag("SIFRE[");

// The password on a section's header line, empty when it carries none.
QString headerPassword(const QString& header) {
    const qsizetype at = header.indexOf(kPasswordTag);
    const qsizetype end = at < 0 ? -1 : header.indexOf(QLatin1Char(']'), at + kPasswordTag.size());
    return end < 0 ? QString() : header.mid(at + kPasswordTag.size(), end - at - kPasswordTag.size());
}

// Each tag is four characters, so index 4 is the character after "[": "SIL[1]" is ticked, while
// "SIL[0]" and "SIL" are not.
bool optionTicked(const QString& line, const QString& tag) {
    return line.startsWith(tag) && line.size() >= 5 && line.at(4) == QLatin1Char('1');
}

// The reason is the cut-short text when the write fell short for space, else the file's own error
// string.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    WholeFile file(path);
    // The file that replaces the old one is owner-only, whatever mode the old one had.
    if (file.open(OwnerOnly::filePermissions()) && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.cutShort() ? WriteCutShortText(*file.cutShort()) : file.errorString();
    return false;
}

// A missing or unreadable file gives false and leaves `bytes` untouched.
bool readWhole(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

} // namespace

// Thirteen cells: Count values, with Sec empty, then an empty password (Sifre).
TerminalRow defaultTerminal() {
    // Never marked: a transfer must not dial an address nobody entered.
    return {QString(),
            QStringLiteral("1"),
            QStringLiteral("Cihaz1"),
            QStringLiteral("1"),
            QStringLiteral("Ethernet"),
            QStringLiteral("COM1"),
            QStringLiteral("38400"),
            QStringLiteral("192.168.1.224"),
            QStringLiteral("5005"),
            QStringLiteral("GİRİŞ"),
            QStringLiteral("P.izi"),
            QString(),
            QString()};
}

// Sifre equals Count, so the loop makes Count + 1 cells, the same shape as defaultTerminal.
TerminalRow emptyRow() {
    TerminalRow row;
    for (int i = 0; i <= TerminalColumn::Sifre; ++i)
        row.append(QString());
    return row;
}

// A CR followed by LF ends a single line. Text after the last break is kept only when it is not
// empty, so a file ending in CR LF gives no extra empty line: "a\r\n\r\nb\r\n" gives "a", "", "b".
QStringList lines(const QByteArray& bytes) {
    const QString text = Cp1254::decode(bytes);
    QStringList out;
    QString current;
    bool open = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out.append(dropLeadingBlanks(current));
            current.clear();
            open = false;
        } else {
            current.append(c);
            open = true;
        }
    }
    if (open)
        out.append(dropLeadingBlanks(current));
    return out;
}

// After a header, the next lines fill columns Sec to CihazTipi in order, blank ones included.
// IslemDurumu is never read, and a section cut off by the end of the file keeps empty cells.
std::optional<QList<TerminalRow>> parseTerminals(const QByteArray& bytes) {
    const QStringList all = lines(bytes);
    QList<TerminalRow> rows;
    int i = 0;
    while (i < all.size()) {
        // Blank lines between sections are no values of any row.
        if (all.at(i).isEmpty()) {
            ++i;
            continue;
        }
        if (!all.at(i).startsWith(QLatin1String("[SATIR")))
            return std::nullopt;
        TerminalRow row = emptyRow();
        row[TerminalColumn::Sifre] = headerPassword(all.at(i));
        ++i;
        for (int column = 0; column <= TerminalColumn::CihazTipi && i < all.size(); ++column, ++i)
            row[column] = all.at(i);
        rows.append(row);
    }
    return rows;
}

// The CihazNo line is written as the row's 1-based position, not as the cell's value. The header
// carries the password only when it is neither empty nor "0": the second row with password 1234
// gets "[SATIR2]SIFRE[1234]".
QByteArray terminalsBytes(const QList<TerminalRow>& rows) {
    QByteArray out;
    const auto line = [&out](const QString& value) {
        out += Cp1254::encode(oneLine(value));
        out += "\r\n";
    };
    for (int r = 0; r < rows.size(); ++r) {
        TerminalRow row = rows.at(r);
        while (row.size() <= TerminalColumn::Sifre)
            row.append(QString());
        const QString number = QString::number(r + 1);
        const QString password = row.at(TerminalColumn::Sifre);
        line(QStringLiteral("[SATIR") + number + QLatin1Char(']') +
             (password.isEmpty() || password == QLatin1String("0")
                  ? QString()
                  : kPasswordTag + password + QLatin1Char(']')));
        line(row.at(TerminalColumn::Sec));
        // The leading space is dropped again by lines() on reading, so the row number comes back
        // as CihazNo.
        out += ' ' + number.toLatin1() + "\r\n";
        for (int column = TerminalColumn::CihazAdi; column <= TerminalColumn::CihazTipi; ++column)
            line(row.at(column));
    }
    return out;
}

// The line's position in its group of four picks the option, so a later group overrides an earlier
// one. A first line that is not "[YOL]" followed by at least one character resets the path to
// `defaultPath`.
void parseOptions(const QByteArray& bytes, const QString& defaultPath, TransferOptions& options) {
    options.outputPath = defaultPath;
    const QStringList all = lines(bytes);
    for (int i = 0; i < all.size(); ++i) {
        const QString& line = all.at(i);
        switch (i % 4) {
        case 0:
            options.outputPath =
                line.startsWith(QLatin1String("[YOL]")) && line.size() > 5 ? line.mid(5) : defaultPath;
            break;
        case 1:
            options.deleteAfter = optionTicked(line, QStringLiteral("SIL["));
            break;
        case 2:
            options.backup = optionTicked(line, QStringLiteral("YED["));
            break;
        case 3:
            options.transferAll = optionTicked(line, QStringLiteral("TUM["));
            break;
        }
    }
}

// Four lines in the positions parseOptions expects; a path with line breaks is joined so the lines
// after it keep their places.
QByteArray optionsBytes(const TransferOptions& options) {
    QByteArray out = "[YOL]" + Cp1254::encode(oneLine(options.outputPath)) + "\r\n";
    out += options.deleteAfter ? "SIL[1]\r\n" : "SIL[0]\r\n";
    out += options.backup ? "YED[1]\r\n" : "YED[0]\r\n";
    out += options.transferAll ? "TUM[1]\r\n" : "TUM[0]\r\n";
    return out;
}

QString defaultOutputPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("timerecords.txt"));
}

// A file that cannot be read gives the default terminal without being set aside. `setAside`
// becomes true whether or not the rename succeeded.
QList<TerminalRow> loadTerminals(const QString& folder, bool* setAside) {
    if (setAside)
        *setAside = false;
    const QString path = QDir(folder).filePath(kSystemIni);
    QByteArray bytes;
    if (!readWhole(path, bytes))
        return {defaultTerminal()};
    if (std::optional<QList<TerminalRow>> rows = parseTerminals(bytes))
        return *rows;
    // Kept aside before the next close writes the register over it.
    const QString bad = path + QStringLiteral(".bad");
    QFile::remove(bad);
    QFile::rename(path, bad);
    if (setAside)
        *setAside = true;
    return {defaultTerminal()};
}

// Append mode creates timerecords.txt when it is missing without emptying one that exists. Nothing
// is written to system2.ini here.
TransferOptions loadOptions(const QString& folder) {
    TransferOptions options;
    const QString defaultPath = defaultOutputPath(folder);
    QByteArray bytes;
    if (!readWhole(QDir(folder).filePath(kSystem2Ini), bytes)) {
        QFile output(defaultPath);
        if (output.open(QIODevice::Append, OwnerOnly::filePermissions()))
            output.close();
        options.outputPath = defaultPath;
        return options;
    }
    parseOptions(bytes, defaultPath, options);
    return options;
}

bool saveTerminals(const QString& folder, const QList<TerminalRow>& rows, QString* error) {
    return writeWhole(QDir(folder).filePath(kSystemIni), terminalsBytes(rows), error);
}

bool saveOptions(const QString& folder, const TransferOptions& options, QString* error) {
    return writeWhole(QDir(folder).filePath(kSystem2Ini), optionsBytes(options), error);
}

} // namespace SettingsFiles

} // namespace Pelloria
