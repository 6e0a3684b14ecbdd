/*
 * Imports employees from the "empmast" sheet of an Excel 97-2003 workbook into the EmpMast table.
 * A forked child reads the sheet with FreeXL and writes a binary stream of cells into a pipe. The
 * parent keeps that stream only if it arrives whole. Sheet decodes it row by row in order, so open
 * must come first, then the header row, then each data row. run checks every row against the
 * employee window's rules, inserts rows in batched transactions and stops at the first refused
 * row, keeping the rows committed before it.
 */
#include "EmployeeImport.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "DateFormats.h"
#include "Numbers.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <freexl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace EmployeeImport {

namespace {

// Only the first twelve columns are read. The child writes exactly this many cell types per row
// and nextRow reads the same number, so both sides must agree. Index 11 is the Email column.
constexpr int kColumns = 12;

// number is set for Int and Double cells, with value holding the number; isDate is set only for
// Date cells, whose text is cut to its date part.
struct Cell {
    bool number = false;
    double value = 0;
    QString text; // what the cell shows as text; dates as YYYY-MM-DD
    bool isDate = false;
};

QString notWorkbook(const QString& path) {
    return QStringLiteral("The file cannot be read as an Excel 97-2003 workbook (.xls): ") + path;
}

// Used when the stream is empty: the child crashed, ran too long or too large, or its stream lacks
// the end byte.
QString damagedWorkbook(const QString& path) {
    return notWorkbook(path) + QStringLiteral(" (the file is damaged)");
}

// FreeXL can crash or run wild on a damaged workbook, so the sheet is read in a child process of its own:
// a damaged file then ends that child, never the program. The child streams the cells, row by row, through
// a pipe; only a stream that arrives whole counts.
namespace ChildRead {

// The stream's first byte. Ok is followed by the row count and the cells; any other status is
// followed only by kEnd. NotWorkbook reaches the reader through Sheet::open's default case.
enum Status : char { Ok = 0, NotWorkbook, NoSheets, NoSuchSheet, SheetUnreadable };
// One byte per cell. Int is followed by the int's bytes, Double by the double's, and Text and Date
// by a 32-bit length and that many bytes with no terminator, all in this machine's byte order,
// which the forked child shares.
enum CellType : char { Empty = 0, Int, Double, Text, Date };
// The last byte of every stream the child finished. runChild refuses a stream that does not end
// with it.
constexpr char kEnd = 'E';
// A sheet reporting more rows than this is answered with SheetUnreadable.
constexpr unsigned int kMaxRows = 65536; // the most an Excel 97-2003 sheet holds
// Checked before each read, so the kept stream can pass this by up to one 64 KiB buffer before the
// child is killed.
constexpr qsizetype kMaxBytes = 256 * 1024 * 1024;
constexpr int kTimeLimitMs = 60000;

// Runs in the child: plain C calls only, no Qt; ends with _exit.
class Writer {
public:
    // Collects output in a 64 KiB buffer and writes it to the pipe whenever the buffer fills, and
    // on flush.
    explicit Writer(int fd) : m_fd(fd) {}
    void bytes(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            // Copies only as much as the buffer still has room for; the loop writes the rest after
            // the flush.
            const size_t n = std::min(size, sizeof m_buffer - m_used);
            std::memcpy(m_buffer + m_used, p, n);
            m_used += n;
            p += n;
            size -= n;
            if (m_used == sizeof m_buffer)
                flush();
        }
    }
    void byte(char c) { bytes(&c, 1); }
    void text(const char* t) {
        // A null text goes out as length 0 with no bytes after it.
        const quint32 n = t ? quint32(std::strlen(t)) : 0;
        bytes(&n, sizeof n);
        bytes(t, n);
    }
    void flush() {
        const char* p = m_buffer;
        while (m_used > 0) {
            const ssize_t n = ::write(m_fd, p, m_used);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that fails ends the child with status 2 before kEnd is sent, so the parent
            // sees an incomplete stream.
            if (n <= 0)
                _exit(2);
            p += n;
            m_used -= size_t(n);
        }
    }

private:
    int m_fd;
    char m_buffer[65536];
    size_t m_used = 0;
};

// A status other than Ok stands alone; after Ok the rows went before.
[[noreturn]] void finish(Writer& out, Status status) {
    if (status != Ok)
        out.byte(status);
    out.byte(kEnd);
    out.flush();
    _exit(0);
}

// Reads only the first sheet whose name matches sheetName with ASCII case folding. Every path ends
// in finish, so the child never returns into the parent's code.
[[noreturn]] void child(int fd, const char* file, const char* sheetName) {
    Writer out(fd);
    const void* handle = nullptr;
    if (freexl_open(file, &handle) != FREEXL_OK)
        finish(out, NotWorkbook);
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        finish(out, NoSheets);
    // The bound keeps every index within the unsigned short that FreeXL takes.
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK || !name ||
            strcasecmp(name, sheetName) != 0)
            continue;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK || rows > kMaxRows)
            finish(out, SheetUnreadable);
        // Ok comes first here, then the row count as an unsigned int, then rows times kColumns
        // cells.
        out.byte(Ok);
        out.bytes(&rows, sizeof rows);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < kColumns; ++c) {
                FreeXL_CellValue v;
                // Columns past the sheet's width and cells FreeXL cannot read are sent as Empty,
                // so every row still has twelve cells.
                if (c >= columns || freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) {
                    out.byte(Empty);
                    continue;
                }
                switch (v.type) {
                case FREEXL_CELL_INT:
                    out.byte(Int);
                    out.bytes(&v.value.int_value, sizeof v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    out.byte(Double);
                    out.bytes(&v.value.double_value, sizeof v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                // A time cell is sent as plain text, so dateOf parses it like any typed text.
                case FREEXL_CELL_TIME:
                    out.byte(Text);
                    out.text(v.value.text_value);
                    break;
                // Date and datetime cells carry FreeXL's text; nextRow keeps only its first ten
                // characters.
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                    out.byte(Date);
                    out.text(v.value.text_value);
                    break;
                default:
                    out.byte(Empty);
                    break;
                }
            }
        finish(out, Ok);
    }
    finish(out, NoSuchSheet);
}

// What the child sent, bounded in time and size; empty when it did not finish.
QByteArray runChild(const QString& path, const QString& sheetName, const Progress& waiting) {
    // Built before the fork, so the child only reads these bytes and makes no Qt calls.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray sheet = sheetName.toUtf8();
    int fds[2];
    // O_CLOEXEC keeps both ends of the pipe out of any program the process may later start.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    // On a failed fork pid is negative: whole starts false, nothing is waited for, and the result
    // is empty.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1], file.constData(), sheet.constData());
    }
    ::close(fds[1]);
    QByteArray stream;
    QDeadlineTimer deadline(kTimeLimitMs);
    bool whole = pid > 0;
    while (whole) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most one second at a time, so waiting(0) runs about once a second while nothing
        // arrives.
        const int ready = ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || deadline.hasExpired() || stream.size() > kMaxBytes) {
            whole = false;
            break;
        }
        if (ready == 0) {
            if (waiting)
                waiting(0);
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, or a read error other than EINTR, stops reading with whole still true; the
        // end-byte check below then decides.
        if (n <= 0)
            break;
        stream.append(buffer, n);
    }
    ::close(fds[0]);
    if (pid > 0) {
        // The child is killed only when abandoned, but it is always reaped by waitpid, so no
        // zombie process is left.
        if (!whole)
            ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!whole || !stream.endsWith(kEnd))
        return {};
    return stream;
}

} // namespace ChildRead

// One worksheet of a workbook, as the child read it.
class Sheet {
public:
    // Empty text when the sheet is ready, else the reason.
    QString open(const QString& path, const QString& sheetName, const Progress& waiting) {
        // Either empty or a stream ending in kEnd; the first byte is the status.
        m_stream = ChildRead::runChild(path, sheetName, waiting);
        if (m_stream.isEmpty())
            return damagedWorkbook(path);
        switch (m_stream.at(0)) {
        case ChildRead::Ok:
            break;
        case ChildRead::NoSheets:
            return QStringLiteral("The workbook's sheets cannot be read: ") + path;
        case ChildRead::NoSuchSheet:
            return QStringLiteral("The workbook has no sheet named \"%1\".").arg(sheetName);
        case ChildRead::SheetUnreadable:
            return QStringLiteral("The sheet \"%1\" cannot be read.").arg(sheetName);
        default:
            return notWorkbook(path);
        }
        // Skips the status byte; the row count follows it.
        m_at = 1;
        if (!take(&m_rows, sizeof m_rows))
            return damagedWorkbook(path);
        return {};
    }

    unsigned int rows() const { return m_rows; }

    // The next row's cells, in order from the first row; false when the stream breaks off.
    bool nextRow(Cell (&cells)[kColumns]) {
        // Each cell is reset first, so a cell the stream breaks off in keeps no value from the
        // previous row.
        for (Cell& c : cells) {
            c = Cell();
            char type = 0;
            if (!take(&type, 1))
                return false;
            switch (type) {
            case ChildRead::Empty:
                break;
            case ChildRead::Int: {
                int value = 0;
                if (!take(&value, sizeof value))
                    return false;
                c.number = true;
                c.value = value;
                c.text = QString::number(value);
                break;
            }
            case ChildRead::Double:
                if (!take(&c.value, sizeof c.value))
                    return false;
                c.number = true;
                // A whole number shows all its digits: a long contact or swipe-card number is no exponent.
                c.text = std::trunc(c.value) == c.value && std::fabs(c.value) < 1e18
                             ? QString::number(static_cast<qint64>(c.value))
                             : QString::number(c.value, 'g', 15);
                break;
            case ChildRead::Text:
            case ChildRead::Date: {
                quint32 size = 0;
                // The length is checked against the bytes still left before the text is taken.
                if (!take(&size, sizeof size) || size > quint32(m_stream.size() - m_at))
                    return false;
                c.text = QString::fromUtf8(m_stream.constData() + m_at, size);
                m_at += size;
                if (type == ChildRead::Date) {
                    // Keeps the YYYY-MM-DD part, dropping the time of a datetime.
                    c.text = c.text.left(10);
                    c.isDate = true;
                }
                break;
            }
            default:
                // An unknown type byte means the stream cannot be trusted past this point, so the
                // row counts as broken.
                return false;
            }
        }
        return true;
    }

private:
    // Copies size bytes from the read position and advances it; false, with nothing moved, when
    // too few bytes remain.
    bool take(void* target, qsizetype size) {
        if (m_stream.size() - m_at < size)
            return false;
        std::memcpy(target, m_stream.constData() + m_at, size_t(size));
        m_at += size;
        return true;
    }

    QByteArray m_stream;
    qsizetype m_at = 0;
    unsigned int m_rows = 0;
};

// Date cells parse as ISO dates. Numbers below 1 or at least 2958466 give an invalid date, and a
// fraction of a day is dropped, so 45000.75 counts as day 45000. Text is tried with
// DateFormats::parseDate first, then as a trimmed ISO date.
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

// The sheet row is zero-based, and the text shows it one-based: row 4 is reported as "Row 5".
QString rowReason(unsigned int sheetRow, const QString& what) {
    return QStringLiteral("Row %1 of the sheet: %2").arg(sheetRow + 1).arg(what);
}

} // namespace

// A number, or text that parses as a finite number, is rounded to a whole and zero-padded to eight
// digits with its sign kept: 1234 gives "00001234" and "12.6" gives "00000013". Other text, or a
// magnitude of 1e18 or more, is returned as given.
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

// Looks in ProgramFolder's path first, then in the application's folder; empty when neither holds
// the file.
QString templatePath() {
    const QString name = QStringLiteral("EmpMast.xls");
    for (const QString& folder : {ProgramFolder::path(), QCoreApplication::applicationDirPath()}) {
        const QString candidate = QDir(folder).filePath(name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

// A batchRows of zero or less commits after every row, because pending then always holds at least
// that many. Progress gets the zero-based row index every progressEvery rows.
Outcome run(const QString& path, const QDate& today, const Progress& progress, int batchRows,
            int progressEvery) {
    Outcome out;
    Sheet sheet;
    if (const QString reason = sheet.open(path, QStringLiteral("empmast"), progress); !reason.isEmpty()) {
        out.kind = Outcome::Kind::Failed;
        out.reason = reason;
        return out;
    }
    Cell cells[kColumns];
    // Row 0 is the header, read and dropped. A sheet with no rows skips the loop and succeeds with
    // nothing imported.
    if (sheet.rows() > 0 && !sheet.nextRow(cells)) { // the header row
        out.kind = Outcome::Kind::Failed;
        out.reason = damagedWorkbook(path);
        return out;
    }

    // The rows of the open transaction, to write again when a later row of it is refused. Begun before the
    // insert is prepared: a connection found lost is opened again by the begin.
    QList<QVariantList> pending;
    auto transaction = std::make_unique<Database::Transaction>();
    // A card number that is stored already is found by the insert itself (the card number is unique):
    // no lookup of its own per row.
    Database::Query insert = Database::prepare(
        "INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo,ContactNo,CatMast_CategoryCode,Validfrom,"
        "ValidTo,GroupNo,TZ1,TZ2,TZ3,RegistrationDate,Email,Status) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,'A') ON CONFLICT DO NOTHING",
        "EmpMast");

    // False when the card number is stored already.
    auto runInsert = [&insert](const QVariantList& binds) {
        // Throws on a database error and returns false when ON CONFLICT dropped the row.
        Database::bindAll(insert, binds);
        const Database::Watch watch;
        if (!insert.exec())
            throw Database::errorOf(insert.lastError(), "EmpMast");
        return insert.numRowsAffected() > 0;
    };

    auto commit = [&] {
        // imported counts only committed rows. A new transaction is begun at once, so one is
        // always open for the next row.
        transaction->commit();
        out.imported += pending.size();
        pending.clear();
        transaction = std::make_unique<Database::Transaction>();
    };
    // Rolls back the refused row's transaction and keeps the rows of it that went in before.
    auto stopAfterRefusal = [&](const QString& reason) {
        // The reset drops the refused row's transaction together with the rows since the last
        // commit; they are inserted again in a fresh transaction and committed, so only the
        // refused row is lost.
        transaction.reset();
        transaction = std::make_unique<Database::Transaction>();
        for (const QVariantList& binds : std::as_const(pending))
            runInsert(binds);
        commit();
        out.kind = Outcome::Kind::Failed;
        out.reason = reason;
    };

    // r is both the stream's row index and the zero-based sheet row; messages show r + 1.
    for (unsigned int r = 1; r < sheet.rows(); ++r) {
        if (progress && progressEvery > 0 && r % progressEvery == 0)
            progress(static_cast<int>(r));
        // Every stop commits the pending rows first, so the rows before the one that stopped the
        // import stay imported.
        if (!sheet.nextRow(cells)) {
            commit();
            out.kind = Outcome::Kind::Failed;
            out.reason = rowReason(r, QStringLiteral("the workbook is damaged from here on."));
            return out;
        }

        const QString cardRaw = cells[0].text;
        // A row with an empty card cell is passed over without stopping the import.
        if (cardRaw.trimmed().isEmpty())
            continue;
        // The card cells hold what the employee window takes; any other text would reach the terminals as
        // another number. An empty swipe-card cell is no swipe card, stored as 0.
        const struct {
            int column;
            const char* name;
            int digits;
        } cardCells[] = {{0, "CardNo", kCardNoDigits}, {2, "SwipeCardNo", kSwipeCardNoDigits}};
        for (const auto& c : cardCells) {
            const QString text = cells[c.column].text;
            if ((c.column == 2 && text.trimmed().isEmpty()) || IsCardDigits(text, c.digits))
                continue;
            commit();
            out.kind = Outcome::Kind::BadCard;
            out.cardValue = text;
            out.sheetRow = static_cast<int>(r) + 1;
            // Column 2 at sheet row 10 gives "C10".
            out.cell = QChar('A' + c.column) + QString::number(out.sheetRow);
            out.reason = QStringLiteral("%1 : %2 in cell %3 is not a whole number of up to %4 digits.")
                             .arg(QLatin1String(c.name), text, out.cell)
                             .arg(c.digits);
            return out;
        }
        const QString card = cardNumberText(cardRaw, cells[0].number, cells[0].value);

        const QDate from = dateOf(cells[5]);
        const QDate to = dateOf(cells[6]);
        // The message names ValidFrom when it is invalid, else ValidTo.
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
        // Checks run in order (dates, then group, then zones 1 to 3), and only the first refusal
        // is reported.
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
        // A contact number is the text the sheet shows: its leading zeros stay.
        const QVariantList binds{card,
                                 cells[1].text,
                                 QString::number(Val(cells[2].text)),
                                 cells[3].text,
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
        // A card number already stored stops the import and reports the row and the card as the
        // sheet gave it.
        if (!inserted) {
            commit();
            out.kind = Outcome::Kind::Duplicate;
            out.cardValue = cardRaw;
            out.sheetRow = static_cast<int>(r) + 1;
            return out;
        }
        pending << binds;
        if (pending.size() >= batchRows)
            commit();
    }
    commit();
    // The final count is the data rows, without the header row.
    if (progress)
        progress(static_cast<int>(sheet.rows() > 0 ? sheet.rows() - 1 : 0));
    return out;
}

} // namespace EmployeeImport
