/*
 * Holds helpers shared by the windows: the error box text, a range check that warns the operator
 * and puts the focus back, and routines that fill, read and style grids. Error and range messages
 * go out through MsgBox, so they pass through the message seam and its held note. FillGrid reads
 * every row of its query before it touches the grid, so a query that fails or returns nothing
 * leaves the grid unchanged.
 */
#include "Methods.h"
#include "ChangeOutcome.h"
#include "Database.h"
#include "MessageSeam.h"

#include <QAbstractItemView>
#include <QFont>
#include <QHeaderView>
#include <QSqlRecord>
#include <QTableWidget>

QString ErrorBoxText(const AppError& error) {
    // A lost connection gets a fixed short text, and an error whose outcome is unknown shows its
    // description alone, without number or source.
    if (error.number == AppError::LostConnection)
        return QStringLiteral("Lost Server Connection.");
    if (error.number == kOutcomeUnknown)
        return error.description;
    // Each part ends in a blank CRLF line. For example, description X, number 5 and source S give
    // "Error Description : X", a blank line, "Error Number : 5", a blank line, "Error Source : S",
    // and a trailing blank line.
    const QString crlf2 = QStringLiteral("\r\n\r\n");
    return "Error Description : " + error.description + crlf2 +
           "Error Number : " + QString::number(error.number) + crlf2 + "Error Source : " + error.source +
           crlf2;
}

void ShowErrorBox(const AppError& error, QWidget* parent) {
    MsgBox(ErrorBoxText(error), MsgIcon::None, ProgramTitle(), parent);
}

bool NumberFits(QWidget* box, const QString& caption, qint64 value, NumberRange range) {
    const QString problem = RangeMessage(caption, value, range);
    if (problem.isEmpty())
        return true;
    // The message opens over the box's top-level window, and the focus then returns to the box so
    // the operator can correct the value at once.
    MsgBox(problem, MsgIcon::Information, ProgramTitle(), box ? box->window() : nullptr);
    if (box)
        box->setFocus();
    return false;
}

void FillGrid(QTableWidget* grid, const QString& sqlQuery, const QVariantList& binds, int startRow,
              int startCol, int endCol) {
    Database::Query q = Database::exec(sqlQuery, binds);
    QList<QStringList> rows;
    while (q.next()) {
        QStringList fields;
        // Query field c - startCol lands in column c: with startCol 2 and endCol 4, fields 0, 1
        // and 2 fill columns 2, 3 and 4. A null field becomes empty text.
        for (int c = startCol; c <= endCol; ++c) {
            const QVariant v = q.value(c - startCol);
            fields << (v.isNull() ? QString() : v.toString());
        }
        rows << fields;
    }
    if (rows.isEmpty())
        return;
    // The row count becomes startRow plus the new rows, which also drops any rows beyond them; the
    // column count only grows, to endCol + 1.
    grid->setRowCount(startRow + rows.size());
    if (grid->columnCount() <= endCol)
        grid->setColumnCount(endCol + 1);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = startCol; c <= endCol; ++c)
            grid->setItem(startRow + r, c, new QTableWidgetItem(rows[r][c - startCol]));
}

QString CellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

QString MaskedText(const QString& secret) {
    // Gives one '*' per UTF-16 unit of the secret, so its length shows but not its text.
    return QString(secret.size(), QLatin1Char('*'));
}

void ProcSetGrid(QTableWidget* fg, int minRow) {
    QFont font = fg->font();
    font.setPointSizeF(8.25);
    fg->setFont(font);
    fg->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: rgb(165, 162, 255); "
                                     "background-color: rgb(233, 233, 194); }"));
    fg->setFrameShape(QFrame::Box);
    fg->setSelectionBehavior(QAbstractItemView::SelectRows);
    fg->setSelectionMode(QAbstractItemView::SingleSelection);
    fg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fg->verticalHeader()->setVisible(false);
    // Only a shorter grid grows; a grid with more rows keeps them.
    if (fg->rowCount() <= minRow)
        fg->setRowCount(minRow);
}
