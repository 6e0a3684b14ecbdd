#pragma once

#include <QDate>
#include <QString>
#include <functional>

// Imports employees from a workbook (.xls) whose sheet "empmast" holds a header row and one employee per
// row: card number, name, swipe-card number, contact number, department code, valid from, valid to, group,
// zones 1 to 3 and mail address. Rows are inserted in transactions of bounded size; what was committed
// stays when a later row stops the import.
namespace EmployeeImport {

struct Outcome {
    // BadCard: a card or swipe-card cell that is no card number as the employee window takes one.
    enum class Kind { Done, Duplicate, BadCard, Failed };
    Kind kind = Kind::Done;
    int imported = 0;  // rows inserted and committed
    QString cardValue; // Duplicate, BadCard: the cell as written in the sheet
    int sheetRow = 0;  // Duplicate, BadCard: the row of the sheet where the import stopped, the header row 1
    QString cell;      // BadCard: the cell, as "C4"
    QString reason;    // Failed: what went wrong; BadCard: what is wrong with the cell; for the operator
};

// Called after every `progressEvery` rows read, with the number of sheet rows read so far.
using Progress = std::function<void(int rowsRead)>;

Outcome run(const QString& path, const QDate& today, const Progress& progress = {}, int batchRows = 500,
            int progressEvery = 200);

// The card number as stored: a whole number (or a text that reads as one) with leading zeros up to eight
// digits, a longer number whole; any other text unchanged.
QString cardNumberText(const QString& cellText, bool isNumber, double number);

// Where the template workbook EmpMast.xls lies: the program folder, else beside the program; empty when
// neither holds it.
QString templatePath();

} // namespace EmployeeImport
