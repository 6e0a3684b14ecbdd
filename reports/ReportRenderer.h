#pragma once

#include "ReportLayout.h"
#include "ReportSelection.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

// One page of a report as laid out, in points from the top-left of the printable area.
struct ReportPage {
    struct Item {
        QRectF rect;
        QString text;
        int align;
        bool bold;
        int size; // text height in points
    };
    int number = 0;
    QList<Item> items;
    QList<qreal> rules; // heights of horizontal lines across the page
};

// How a text is drawn in its cell: in a smaller font (down to 6 points) when it is wider than the cell,
// then wrapped onto the lines the cell's height holds; cut with "..." only when even that cannot hold it.
// The text keeps a few points clear of its cell's sides, so that neighbouring columns never run together.
struct FittedText {
    int size;  // text height in points
    int flags; // alignment, and word wrap when wrapped
    QString text;
    QRectF box; // where it is drawn: the cell less its padding
};
FittedText fitText(const ReportPage::Item& item, QFont font);

// A report request made ready to render: its layout read, its statement built from the layout's source
// and the request's selection, its rows counted. Rendering streams the rows page by page, so a long report
// holds one page in memory; every render reads the rows afresh.
class ReportJob {
public:
    explicit ReportJob(ReportRequest request);

    // Reads the layout and counts the selected rows. Throws AppError (missing or broken layout, failed
    // query).
    void open();

    const ReportRequest& request() const { return m_request; }
    const ReportLayout& layout() const { return m_layout; }
    qint64 rowCount() const { return m_rowCount; }

    // Lays out the rows on pages of the given size (points), handing each page over when complete.
    // Returns the number of pages. Throws AppError when the rows cannot be read.
    int paginate(const QSizeF& page, const std::function<void(const ReportPage&)>& sink) const;
    // Renders onto a printer (on its paper, only the pages of its page range when it has one) or a PDF
    // writer (on A4) in the layout's orientation; returns the number of pages rendered.
    int paint(QPagedPaintDevice* device) const;
    int exportPdf(const QString& path) const;
    // Each page's lines as text (items of one line joined by tabs), laid out as for A4 paper.
    QStringList pageTexts() const;

    static QSizeF a4(bool landscape);

private:
    QString selectSql() const;
    QString whereSql() const;
    QVariantList binds() const;
    QString parameterText(const QString& line) const;

    ReportRequest m_request;
    ReportLayout m_layout;
    qint64 m_rowCount = 0;
};
