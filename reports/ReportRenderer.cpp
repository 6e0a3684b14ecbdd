/*
 * Turns a report request and its layout into pages of placed text items and rules, then draws them
 * on a printer or PDF, or flattens them to text. open must run first, since every other method
 * reads the layout it loads. paginate builds one SELECT from the layout's columns, group field and
 * order plus the request's WHERE pieces, reads the rows forward only, and hands each finished page
 * to a sink. paint, exportPdf and pageTexts are built on that sink. Everything is laid out in
 * points on the page's paint rectangle, and fitText decides how each item's text fits its box.
 */
#include "ReportRenderer.h"
#include "AppError.h"
#include "Database.h"
#include "DatabaseWatch.h"
#include "DateFormats.h"
#include "ReportSources.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

namespace {

constexpr qreal kMargin = 28; // points, about 10 mm
constexpr int kTitleSize = 14;
constexpr int kTextSize = 9;
constexpr qreal kTitleHeight = 22;
constexpr qreal kLineHeight = 12;
constexpr qreal kGroupHeight = 16;
constexpr qreal kCellPadding = 3; // points on each side of a cell's text

// Every page gets the same margin in points on all four sides. The paper is A4 unless a printer's
// paper is passed in.
QPageLayout pageLayoutFor(bool landscape, const QPageSize& paper = QPageSize(QPageSize::A4)) {
    return QPageLayout(paper, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
}

QString cellText(const SourceField& field, const ReportColumn* column, const QVariant& value) {
    QString text;
    // A null value prints as empty. A Date field goes through DateFormats::dateText and any other
    // value through toString.
    if (!value.isNull()) {
        if (field.type == FieldType::Date)
            text = DateFormats::dateText(value.toDate());
        else
            text = value.toString();
    }
    // The values map is looked up with the formatted text, so its keys must match what would be
    // printed, not the stored value.
    if (column) {
        auto it = column->values.find(text);
        if (it != column->values.end())
            text = *it;
    }
    return text;
}

} // namespace

// Tries the item's size, then each smaller size down to 6 (or only the item's size when that is
// below 6), until the text fits the padded width; a size of 9 tries 9, 8, 7 and 6. If none fits,
// the text wraps at the last size tried when the wrapped text fits the box's height, and is elided
// at that size otherwise.
FittedText fitText(const ReportPage::Item& item, QFont font) {
    constexpr int kLeastSize = 6;
    // Padding comes off the left and right only; the text may use the cell's whole height.
    const QRectF box = item.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    font.setBold(item.bold);
    for (int size = item.size; size >= qMin(kLeastSize, item.size); --size) {
        font.setPixelSize(size); // the painter draws in points
        if (QFontMetricsF(font).horizontalAdvance(item.text) <= box.width())
            return {size, item.align, item.text, box};
    }
    const int wrap = item.align | Qt::TextWordWrap;
    if (QFontMetricsF(font).boundingRect(box, wrap, item.text).height() <= box.height())
        return {font.pixelSize(), wrap, item.text, box};
    return {font.pixelSize(), item.align,
            QFontMetricsF(font).elidedText(item.text, Qt::ElideRight, box.width()), box};
}

namespace {

// The height a cell needs to show its whole text: more than one line only when it is wrapped.
qreal neededHeight(const ReportPage::Item& item) {
    // With a near-unbounded height, fitText wraps rather than elides whenever no size fits on one
    // line, so the wrapped height can be measured.
    ReportPage::Item tall = item;
    tall.rect.setHeight(1e4);
    const FittedText fitted = fitText(tall, QFont());
    // A text that fits on one line keeps the cell's own height.
    if (!(fitted.flags & Qt::TextWordWrap))
        return item.rect.height();
    QFont font;
    font.setPixelSize(fitted.size);
    font.setBold(item.bold);
    // A row is never lower than the cell it was given, kLineHeight for the rows paginate builds.
    return qMax(item.rect.height(),
                QFontMetricsF(font).boundingRect(fitted.box, fitted.flags, fitted.text).height());
}

} // namespace

ReportJob::ReportJob(ReportRequest request) : m_request(std::move(request)) {}

// The printable size of an A4 page inside the margins, in points. pageTexts lays out on it.
QSizeF ReportJob::a4(bool landscape) {
    return pageLayoutFor(landscape).paintRect(QPageLayout::Point).size();
}

// Each piece is bracketed before the pieces are joined with AND, so an OR inside one piece stays
// within it. No pieces give no WHERE at all.
QString ReportJob::whereSql() const {
    QStringList parts;
    for (const SqlPiece& p : m_request.pieces)
        parts << '(' + p.sql + ')';
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// The binds follow the pieces' order, matching the order of their placeholders in whereSql.
QVariantList ReportJob::binds() const {
    QVariantList all;
    for (const SqlPiece& p : m_request.pieces)
        all << p.binds;
    return all;
}

QString ReportJob::selectSql() const {
    const ReportSource& source = *m_layout.source;
    QStringList columns;
    for (const ReportColumn& c : m_layout.columns)
        columns << source.field(c.field)->expr;
    // The group field is read as an extra last column, at index columnCount in paginate, even when
    // a shown column holds it too.
    if (!m_layout.groupBy.isEmpty())
        columns << source.field(m_layout.groupBy)->expr;
    QStringList order;
    // Rows sort by the group field first, so each group's rows come together. Then comes the
    // layout's order, and last the source's key order, which orders the rows that tie on the rest.
    if (!m_layout.groupBy.isEmpty())
        order << source.field(m_layout.groupBy)->expr;
    for (const QString& f : m_layout.order)
        order << source.field(f)->expr;
    order << source.keyOrder;
    return QStringLiteral("SELECT ") + columns.join(',') + QStringLiteral(" FROM ") + source.from +
           whereSql() + QStringLiteral(" ORDER BY ") + order.join(',');
}

void ReportJob::open() {
    m_layout = ReportLayout::load(ReportLayouts::pathOf(m_request.layoutFile));
    // The count uses the same FROM, WHERE and binds as the rows paginate reads.
    m_rowCount = Database::scalar(
                     QStringLiteral("SELECT COUNT(*) FROM ") + m_layout.source->from + whereSql(), binds())
                     .toLongLong();
}

QString ReportJob::parameterText(const QString& line) const {
    // Each {name} is replaced by the request parameter of that name, and an unknown name by
    // nothing. Braces around any other characters stay as written. For example, "Date :
    // {AttendanceDate}" keeps "Date : " and appends the parameter.
    static const QRegularExpression name(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    qsizetype at = 0;
    for (auto it = name.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        out += line.mid(at, m.capturedStart() - at);
        out += m_request.parameters.value(m.captured(1));
        at = m.capturedEnd();
    }
    return out + line.mid(at);
}

int ReportJob::paginate(const QSizeF& size, const std::function<void(const ReportPage&)>& sink) const {
    const ReportSource& source = *m_layout.source;
    const qreal width = size.width();
    qreal totalWidth = 0;
    for (const ReportColumn& c : m_layout.columns)
        totalWidth += c.width;
    QList<QRectF> cells; // x and width of each column
    qreal x = 0;
    for (const ReportColumn& c : m_layout.columns) {
        // Columns share the width in proportion to their widths. Widths 10, 30 and 60 on 539
        // points give about 53.9, 161.7 and 323.4 points.
        const qreal w = c.width / totalWidth * width;
        cells << QRectF(x, 0, w, kLineHeight);
        x += w;
    }
    // One print time stamps every page's footer.
    const QString printed = DateFormats::dateTimeText(QDateTime::currentDateTime());
    // Rows must end at least 2 points above footerTop, the top of the footer line.
    const qreal footerTop = size.height() - kLineHeight;

    // Rows are read as the pages are laid out (and printed): the session runs nothing meanwhile.
    const Database::Watch watch(ServerWatch::Client::WorksBetweenReads);
    Database::Query q = Database::prepare(selectSql(), QStringLiteral("Reports"));
    q.setForwardOnly(true);
    Database::bindAll(q, binds());
    // A statement that fails throws before any page reaches the sink.
    if (!q.exec())
        throw Database::errorOf(q.lastError(), QStringLiteral("Reports"));

    const int columnCount = int(m_layout.columns.size());
    const SourceField* groupField = m_layout.groupBy.isEmpty() ? nullptr : source.field(m_layout.groupBy);
    ReportPage page;
    qreal y = 0;
    auto startPage = [&] {
        page = ReportPage{};
        page.number = 0;
        y = 0;
    };
    int pages = 0;
    // Lays out the page number, the title, the heading lines with their parameters filled in, half
    // a line of space, the bold column headings and a rule under them. y is left where the first
    // row goes.
    auto beginPage = [&] {
        startPage();
        page.number = ++pages;
        page.items << ReportPage::Item{QRectF(0, 0, width, kTitleHeight), m_layout.title,
                                       Qt::AlignHCenter | Qt::AlignVCenter, true, kTitleSize};
        y = kTitleHeight;
        for (const QString& line : m_layout.heading) {
            page.items << ReportPage::Item{QRectF(0, y, width, kLineHeight), parameterText(line),
                                           Qt::AlignLeft | Qt::AlignVCenter, false, kTextSize};
            y += kLineHeight;
        }
        y += kLineHeight / 2;
        for (int i = 0; i < columnCount; ++i)
            page.items << ReportPage::Item{cells[i].translated(0, y), m_layout.columns[i].heading,
                                           m_layout.columns[i].align, true, kTextSize};
        y += kLineHeight + 2;
        // The rule lies one point above the first row's top.
        page.rules << y - 1;
    };
    // Puts the print time at the left and the page number at the right of the footer, then hands
    // the page to the sink.
    auto endPage = [&] {
        page.items << ReportPage::Item{QRectF(0, footerTop, width / 2, kLineHeight), printed,
                                       Qt::AlignLeft | Qt::AlignVCenter, false, kTextSize};
        page.items << ReportPage::Item{QRectF(width / 2, footerTop, width / 2, kLineHeight),
                                       QStringLiteral("Page %1").arg(page.number),
                                       Qt::AlignRight | Qt::AlignVCenter, false, kTextSize};
        sink(page);
    };

    // Opening the first page before any row means a query with no rows still yields one page, with
    // headings and footer.
    beginPage();
    QString group;
    bool firstRow = true;
    while (q.next()) {
        QString groupText;
        if (groupField)
            groupText = cellText(*groupField, nullptr, q.value(columnCount));
        // The first row always opens a group. After that, a group starts when the formatted group
        // text differs from the last one.
        const bool newGroup = groupField && (firstRow || groupText != group);
        QList<ReportPage::Item> row;
        qreal rowHeight = kLineHeight;
        for (int i = 0; i < columnCount; ++i) {
            const ReportColumn& c = m_layout.columns[i];
            row << ReportPage::Item{cells[i], cellText(*source.field(c.field), &c, q.value(i)), c.align,
                                    false, kTextSize};
            // The row is as tall as its tallest cell, so one wrapped cell makes the whole row
            // taller.
            rowHeight = qMax(rowHeight, neededHeight(row.last()));
        }
        bool groupLine = newGroup;
        // A row that, with its group line if it has one, would come within 2 points of the footer
        // goes on a new page. A row taller than a whole page is still placed on the fresh page.
        if (y + rowHeight + (newGroup ? kGroupHeight : 0) > footerTop - 2) {
            endPage();
            beginPage();
            // A page that goes on with a group opens with its line too, so no row stands there without it.
            groupLine = groupField != nullptr;
        }
        if (groupLine) {
            // The group line starts 2 points below y, leaving a small gap under the row above.
            page.items << ReportPage::Item{QRectF(0, y + 2, width, kGroupHeight - 2), groupText,
                                           Qt::AlignLeft | Qt::AlignVCenter, true, kTextSize};
            y += kGroupHeight;
            group = groupText;
        }
        // Every cell takes the row's y and height, so all cells of a row share one top and bottom.
        for (ReportPage::Item& item : row) {
            item.rect = QRectF(item.rect.x(), y, item.rect.width(), rowHeight);
            page.items << item;
        }
        y += rowHeight;
        firstRow = false;
    }
    // An error met while reading rows also throws. Any pages already handed to the sink stay with
    // it.
    if (q.lastError().isValid())
        throw Database::errorOf(q.lastError(), QStringLiteral("Reports"));
    endPage();
    return pages;
}

int ReportJob::paint(QPagedPaintDevice* device) const {
    // A printer keeps its paper (the one chosen in the print dialog) and takes the layout's orientation; a
    // PDF export is A4.
    auto* printer = dynamic_cast<QPrinter*>(device);
    // The layout is set before the painter begins, and size is read from it.
    device->setPageLayout(pageLayoutFor(m_layout.landscape, printer ? printer->pageLayout().pageSize()
                                                                    : QPageSize(QPageSize::A4)));
    const QSizeF size = device->pageLayout().paintRect(QPageLayout::Point).size();
    QPainter painter;
    if (!painter.begin(device))
        throw AppError(QStringLiteral("The report cannot be printed: the printer or file cannot be opened."),
                       20505, QStringLiteral("Reports"));
    // Pages are laid out in points, 72 to the inch. The scale is the device's dots per inch over
    // 72, for example 300/72 for the PDF writer that exportPdf sets to 300.
    painter.scale(device->logicalDpiX() / 72.0, device->logicalDpiY() / 72.0);
    // A printer may be asked for a range of pages; a preview or a PDF takes them all.
    int from = 1, to = std::numeric_limits<int>::max();
    // A range is used only when the dialog asked for one with a from page. A to page below the
    // from page prints the from page alone, so from 3 to 0 prints page 3.
    if (printer && printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        from = printer->fromPage();
        to = qMax(from, printer->toPage());
    }
    QFont font = painter.font();
    int printed = 0;
    QPen rule(Qt::black);
    rule.setWidthF(0.5);
    // Every page is still laid out, because each page's rows depend on the pages before it. Pages
    // outside the range are simply not drawn.
    paginate(size, [&](const ReportPage& page) {
        if (page.number < from || page.number > to)
            return;
        // newPage comes before each drawn page but the first, since the device starts with one
        // page open.
        if (printed++ > 0)
            device->newPage();
        for (const ReportPage::Item& item : page.items) {
            // One font is reused, so each item sets its own size and boldness again.
            const FittedText fitted = fitText(item, font);
            font.setPixelSize(fitted.size);
            font.setBold(item.bold);
            painter.setFont(font);
            painter.drawText(fitted.box, fitted.flags, fitted.text);
        }
        painter.setPen(rule);
        for (qreal y : page.rules)
            painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
        painter.setPen(Qt::black);
    });
    painter.end();
    // The count is of pages drawn, not pages laid out.
    return printed;
}

int ReportJob::exportPdf(const QString& path) const {
    const auto notWritten = [&path](const QString& why) {
        return AppError(QStringLiteral("The file %1 could not be written: %2").arg(path, why), 20506,
                        QStringLiteral("Reports"));
    };
    // The writer writes into a file of ours, since it gives no sign of a write that the disk refused.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw notWritten(file.errorString());
    int pages = 0;
    try {
        // The writer draws into the opened file and goes out of scope before the file is flushed
        // and checked below.
        QPdfWriter writer(&file);
        writer.setTitle(m_layout.title);
        writer.setCreator(QStringLiteral("Portavo"));
        writer.setResolution(300);
        pages = paint(&writer);
    } catch (...) {
        // On any failure the partly written file is removed before the error goes on, so no
        // partial PDF stays at path.
        file.close();
        file.remove();
        throw;
    }
    // A full disk or a quota shows here: the bytes written are fewer than the bytes of the report.
    const bool flushed = file.flush() && file.error() == QFileDevice::NoError;
    // The position after flushing is what the writer wrote; after close, the size on disk must
    // equal it.
    const qint64 bytes = file.pos();
    // The error text is kept from before the close, for the message.
    const QString why = file.errorString();
    file.close();
    if (!flushed || QFileInfo(path).size() != bytes) {
        file.remove();
        throw notWritten(why);
    }
    return pages;
}

// Lays the pages out on A4 in the layout's orientation and returns each page as text. Items
// sharing a top form one line, joined by tabs in the order they were added, and the lines run from
// top to bottom, so the column headings come out as one tab-separated line.
QStringList ReportJob::pageTexts() const {
    QStringList texts;
    paginate(a4(m_layout.landscape), [&](const ReportPage& page) {
        QMap<qreal, QStringList> lines;
        for (const ReportPage::Item& item : page.items)
            lines[item.rect.top()] << item.text;
        QStringList out;
        for (const QStringList& l : lines)
            out << l.join('\t');
        texts << out.join('\n');
    });
    return texts;
}
