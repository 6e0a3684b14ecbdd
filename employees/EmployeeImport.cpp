#include "EmployeeImport.h"
#include "Database.h"
#include "DateFormats.h"
#include "Numbers.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <cmath>
#include <freexl.h>
#include <memory>
#include <optional>

namespace EmployeeImport {

namespace {

constexpr int kColumns = 12;

struct Cell {
    bool number = false;
    double value = 0;
    QString text; // what the cell shows as text; dates as YYYY-MM-DD
    bool isDate = false;
};

// One worksheet of a workbook, read through FreeXL.
class Sheet {
public:
    ~Sheet() {
        if (m_handle)
            freexl_close(m_handle);
    }

    // Empty text when the sheet is ready, else the reason.
    QString open(const QString& path, const QString& sheetName) {
        const QByteArray file = QFile::encodeName(path);
        // A failed open can leave a handle all the same; the destructor releases it.
        if (freexl_open(file.constData(), &m_handle) != FREEXL_OK) {
            return QStringLiteral("The file cannot be read as an Excel 97-2003 workbook (.xls): ") + path;
        }
        unsigned int count = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            return QStringLiteral("The workbook's sheets cannot be read: ") + path;
        for (unsigned short i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(m_handle, i, &name) != FREEXL_OK || !name)
                continue;
            if (QString::fromUtf8(name).compare(sheetName, Qt::CaseInsensitive) != 0)
                continue;
            if (freexl_select_active_worksheet(m_handle, i) != FREEXL_OK ||
                freexl_worksheet_dimensions(m_handle, &m_rows, &m_columns) != FREEXL_OK)
                return QStringLiteral("The sheet \"%1\" cannot be read.").arg(sheetName);
            return {};
        }
        return QStringLiteral("The workbook has no sheet named \"%1\".").arg(sheetName);
    }

    unsigned int rows() const { return m_rows; }

    Cell cell(unsigned int row, unsigned short column) const {
        Cell c;
        if (column >= m_columns)
            return c;
        FreeXL_CellValue v;
        if (freexl_get_cell_value(m_handle, row, column, &v) != FREEXL_OK)
            return c;
        switch (v.type) {
        case FREEXL_CELL_INT:
            c.number = true;
            c.value = v.value.int_value;
            c.text = QString::number(v.value.int_value);
            break;
        case FREEXL_CELL_DOUBLE:
            c.number = true;
            c.value = v.value.double_value;
            // A whole number shows all its digits: a long contact or swipe-card number is no exponent.
            c.text = std::trunc(c.value) == c.value && std::fabs(c.value) < 1e18
                         ? QString::number(static_cast<qint64>(c.value))
                         : QString::number(c.value, 'g', 15);
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_TIME:
            c.text = QString::fromUtf8(v.value.text_value);
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
            c.text = QString::fromUtf8(v.value.text_value).left(10);
            c.isDate = true;
            break;
        default:
            break;
        }
        return c;
    }

private:
    const void* m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_columns = 0;
};

QDate dateOf(const Cell& c) {
    if (c.isDate)
        return QDate::fromString(c.text, Qt::ISODate);
    if (c.number) {
        // Excel's day numbers count from 30/12/1899.
        if (c.value < 1 || c.value >= 2958466)
            return {};
        return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(c.value)));
    }
    const QDate dayFirst = DateFormats::parseDate(c.text);
    return dayFirst.isValid() ? dayFirst : QDate::fromString(c.text.trimmed(), Qt::ISODate);
}

QString rowReason(unsigned int sheetRow, const QString& what) {
    return QStringLiteral("Row %1 of the sheet: %2").arg(sheetRow + 1).arg(what);
}

} // namespace

QString cardNumberText(const QString& cellText, bool isNumber, double number) {
    std::optional<double> n;
    if (isNumber) {
        n = number;
    } else {
        bool ok = false;
        const double d = cellText.trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            n = d;
    }
    if (!n || std::fabs(*n) >= 1e18)
        return cellText;
    const qint64 whole = std::llround(*n);
    const QString digits = QString::number(whole < 0 ? -whole : whole).rightJustified(8, '0');
    return whole < 0 ? '-' + digits : digits;
}

QString templatePath() {
    const QString name = QStringLiteral("EmpMast.xls");
    for (const QString& folder : {ProgramFolder::path(), QCoreApplication::applicationDirPath()}) {
        const QString candidate = QDir(folder).filePath(name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

Outcome run(const QString& path, const QDate& today, const Progress& progress, int batchRows,
            int progressEvery) {
    Outcome out;
    Sheet sheet;
    if (const QString reason = sheet.open(path, QStringLiteral("empmast")); !reason.isEmpty()) {
        out.kind = Outcome::Kind::Failed;
        out.reason = reason;
        return out;
    }

    // A card number that is stored already is found by the insert itself (the card number is unique):
    // no lookup of its own per row.
    QSqlQuery insert(Database::connection());
    if (!insert.prepare(
            "INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo,ContactNo,CatMast_CategoryCode,Validfrom,"
            "ValidTo,GroupNo,TZ1,TZ2,TZ3,RegistrationDate,Email,Status) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,'A') ON CONFLICT DO NOTHING"))
        throw Database::errorOf(insert.lastError(), "EmpMast");

    // False when the card number is stored already.
    auto runInsert = [&insert](const QVariantList& binds) {
        for (int i = 0; i < binds.size(); ++i)
            insert.bindValue(i, binds[i]);
        if (!insert.exec())
            throw Database::errorOf(insert.lastError(), "EmpMast");
        return insert.numRowsAffected() > 0;
    };

    // The rows of the open transaction, to write again when a later row of it is refused.
    QList<QVariantList> pending;
    auto transaction = std::make_unique<Database::Transaction>();
    auto commit = [&] {
        transaction->commit();
        out.imported += pending.size();
        pending.clear();
        transaction = std::make_unique<Database::Transaction>();
    };
    // Rolls back the refused row's transaction and keeps the rows of it that went in before.
    auto stopAfterRefusal = [&](const QString& reason) {
        transaction.reset();
        transaction = std::make_unique<Database::Transaction>();
        for (const QVariantList& binds : std::as_const(pending))
            runInsert(binds);
        commit();
        out.kind = Outcome::Kind::Failed;
        out.reason = reason;
    };

    for (unsigned int r = 1; r < sheet.rows(); ++r) {
        if (progress && progressEvery > 0 && r % progressEvery == 0)
            progress(static_cast<int>(r));
        Cell cells[kColumns];
        for (unsigned short c = 0; c < kColumns; ++c)
            cells[c] = sheet.cell(r, c);

        const QString cardRaw = cells[0].text;
        if (cardRaw.trimmed().isEmpty())
            continue;
        const QString card = cardNumberText(cardRaw, cells[0].number, cells[0].value);

        const QDate from = dateOf(cells[5]);
        const QDate to = dateOf(cells[6]);
        if (!from.isValid() || !to.isValid()) {
            commit();
            out.kind = Outcome::Kind::Failed;
            out.reason = rowReason(r, QStringLiteral("the %1 \"%2\" is not a date.")
                                          .arg(from.isValid() ? "ValidTo" : "ValidFrom",
                                               from.isValid() ? cells[6].text : cells[5].text));
            return out;
        }
        // What the employee window lets through: a group 1 to 5, zones 1 to 50 and From not after To.
        // The sheet has no authority: the rows take the column's "NA", which the window always offers.
        const qint64 group = Val(cells[7].text);
        const qint64 zones[3] = {Val(cells[8].text), Val(cells[9].text), Val(cells[10].text)};
        QString refusal;
        if (to < from)
            refusal = QStringLiteral("the ValidFrom %1 is after the ValidTo %2.")
                          .arg(DateFormats::dateText(from), DateFormats::dateText(to));
        else if (group < 1 || group > 5)
            refusal = QStringLiteral("the group \"%1\" is not one of 1 to 5.").arg(cells[7].text);
        for (int z = 0; z < 3 && refusal.isEmpty(); ++z)
            if (zones[z] < 1 || zones[z] > 50)
                refusal = QStringLiteral("the time zone %1 \"%2\" is not one of 1 to 50.")
                              .arg(z + 1)
                              .arg(cells[8 + z].text);
        if (!refusal.isEmpty()) {
            commit();
            out.kind = Outcome::Kind::Failed;
            out.reason = rowReason(r, refusal);
            return out;
        }
        const QVariantList binds{card,
                                 cells[1].text,
                                 QString::number(Val(cells[2].text)),
                                 QString::number(Val(cells[3].text)),
                                 cells[4].text,
                                 from,
                                 to,
                                 group,
                                 zones[0],
                                 zones[1],
                                 zones[2],
                                 today,
                                 cells[11].text};
        bool inserted = false;
        try {
            inserted = runInsert(binds);
        } catch (const AppError& e) {
            stopAfterRefusal(
                rowReason(r, "the database refused the employee " + card + ": " + e.description));
            return out;
        }
        if (!inserted) {
            commit();
            out.kind = Outcome::Kind::Duplicate;
            out.cardValue = cardRaw;
            return out;
        }
        pending << binds;
        if (pending.size() >= batchRows)
            commit();
    }
    commit();
    if (progress)
        progress(static_cast<int>(sheet.rows() > 0 ? sheet.rows() - 1 : 0));
    return out;
}

} // namespace EmployeeImport
