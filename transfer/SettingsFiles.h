#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace Pelloria {

// Columns of the main window's terminal list; the settings window shows columns 1 to 10 one to the left.
namespace TerminalColumn {
enum : int {
    Sec = 0,
    CihazNo,
    CihazAdi,
    MakineNo,
    BaglantiTipi,
    ComPort,
    Baudrate,
    IpAdres,
    IpPort,
    GirisCikis,
    CihazTipi,
    IslemDurumu,
    Count,
    // Not a column of either grid: the terminal's communication password, kept with its row and never
    // shown; empty counts as 0.
    Sifre = Count
};
// Where a column sits in the settings window's grid: columns 1 to 10 one to the left, Sec last.
constexpr int SettingsColumn(int column) {
    return column == Sec ? Count - 1 : column - 1;
}
} // namespace TerminalColumn

// One terminal row: Count cells of text, then the communication password (TerminalColumn::Sifre).
using TerminalRow = QStringList;

struct TransferOptions {
    QString outputPath = QStringLiteral("veri yolu"); // veri_yol
    bool deleteAfter = false;                         // Check1
    bool backup = false;                              // Check2
    bool transferAll = false;                         // Check3
};

// system.ini (the terminal list) and system2.ini (output path and options): Windows-1254, CR LF, one value a
// line.
namespace SettingsFiles {

TerminalRow defaultTerminal();
TerminalRow emptyRow();

// Lines as the files are read: CR LF, LF or CR end a line; blanks at the start of a line are dropped.
QStringList lines(const QByteArray& bytes);

// The rows of the sections; none when a line that is neither blank nor a section header stands where a
// section must begin. A password other than 0 rides on its section's header line, "[SATIR1]SIFRE[1234]":
// only "[SATIR" is read there, so a file without one reads as password 0, and older readers skip it.
std::optional<QList<TerminalRow>> parseTerminals(const QByteArray& bytes);
QByteArray terminalsBytes(const QList<TerminalRow>& rows);

// Applies the groups of four lines to `options`; `defaultPath` stands until a "[YOL]" line names a path.
void parseOptions(const QByteArray& bytes, const QString& defaultPath, TransferOptions& options);
QByteArray optionsBytes(const TransferOptions& options);

// Start-up reading from the folder: a missing system.ini gives the default terminal; a missing system2.ini
// gives the default output path, creating timerecords.txt empty when needed. A system.ini that does not
// parse is renamed system.ini.bad (`setAside` true; system.ini stays where it is when the rename failed)
// and gives the default terminal.
QList<TerminalRow> loadTerminals(const QString& folder, bool* setAside = nullptr);
TransferOptions loadOptions(const QString& folder);
QString defaultOutputPath(const QString& folder);

// Written whole through a temporary file, so a failed write leaves the former file in place.
bool saveTerminals(const QString& folder, const QList<TerminalRow>& rows, QString* error = nullptr);
bool saveOptions(const QString& folder, const TransferOptions& options, QString* error = nullptr);

} // namespace SettingsFiles

} // namespace Pelloria
