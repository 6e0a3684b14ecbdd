/*
 * Shows one report job as pages in a QPrintPreviewWidget, which asks paintPages to draw the job
 * into the window's own printer whenever it renders. A toolbar steps between pages, zooms and
 * shows the job's row count, and showPosition keeps the page box, page count and step buttons in
 * line with the preview. Printing paints the same job into a separate high-resolution printer
 * chosen in the print dialog, and export hands a chosen path to the job's PDF export. Errors from
 * the job are shown as messages, not passed on.
 */
#include "frmReportPreview.h"
#include "AppError.h"
#include "MessageSeam.h"
#include "ProgramFolder.h"
#include "ReportRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* toolButton(QWidget* parent, const char* name, const QString& caption, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

} // namespace

frmReportPreview::frmReportPreview(std::shared_ptr<const ReportJob> job, QWidget* parent)
    : QWidget(parent, Qt::Window), m_job(std::move(job)), m_printer(std::make_unique<QPrinter>()) {
    setObjectName("frmReportPreview");
    // The window deletes itself when closed, releasing its share of the job; a QPointer to it,
    // such as ReportWindow::lastPreview, then becomes null.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_job->layout().title);
    preview = new QPrintPreviewWidget(m_printer.get(), this);
    preview->setObjectName("preview");
    preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    connect(preview, &QPrintPreviewWidget::paintRequested, this, &frmReportPreview::paintPages);

    cmdFirst = toolButton(this, "cmdFirst", QStringLiteral("|<"), "First page");
    cmdPrevious = toolButton(this, "cmdPrevious", QStringLiteral("<"), "Previous page");
    txtPage = new QSpinBox(this);
    txtPage->setObjectName("txtPage");
    // Without keyboard tracking the box reports a page only when editing ends, so typing 12 does
    // not first jump to page 1.
    txtPage->setKeyboardTracking(false);
    lblPages = new QLabel(this);
    lblPages->setObjectName("lblPages");
    cmdNext = toolButton(this, "cmdNext", QStringLiteral(">"), "Next page");
    cmdLast = toolButton(this, "cmdLast", QStringLiteral(">|"), "Last page");
    cmdZoomOut = toolButton(this, "cmdZoomOut", QStringLiteral("-"), "Zoom out");
    cmdZoomIn = toolButton(this, "cmdZoomIn", QStringLiteral("+"), "Zoom in");
    cmdFitWidth = toolButton(this, "cmdFitWidth", "Fit Width", "Page width fills the window");
    cmdWholePage = toolButton(this, "cmdWholePage", "Whole Page", "Whole page in the window");
    cmdZoomIn->setShortcut(QKeySequence::ZoomIn);
    cmdZoomOut->setShortcut(QKeySequence::ZoomOut);
    connect(cmdFirst, &QToolButton::clicked, this, [this] { goToPage(1); });
    connect(cmdPrevious, &QToolButton::clicked, this, [this] { goToPage(preview->currentPage() - 1); });
    connect(cmdNext, &QToolButton::clicked, this, [this] { goToPage(preview->currentPage() + 1); });
    connect(cmdLast, &QToolButton::clicked, this, [this] { goToPage(preview->pageCount()); });
    connect(txtPage, &QSpinBox::valueChanged, this, &frmReportPreview::goToPage);
    connect(cmdZoomIn, &QToolButton::clicked, preview, [this] { preview->zoomIn(); });
    connect(cmdZoomOut, &QToolButton::clicked, preview, [this] { preview->zoomOut(); });
    connect(cmdFitWidth, &QToolButton::clicked, preview, &QPrintPreviewWidget::fitToWidth);
    connect(cmdWholePage, &QToolButton::clicked, preview, &QPrintPreviewWidget::fitInView);
    connect(preview, &QPrintPreviewWidget::previewChanged, this, &frmReportPreview::showPosition);

    lblRecords = new QLabel(QStringLiteral("%1 records").arg(m_job->rowCount()), this);
    lblRecords->setObjectName("lblRecords");
    cmdPrint = new QPushButton("&Print...", this);
    cmdPrint->setObjectName("cmdPrint");
    cmdExport = new QPushButton("Export &PDF...", this);
    cmdExport->setObjectName("cmdExport");
    cmdClose = new QPushButton("&Close", this);
    cmdClose->setObjectName("cmdClose");
    connect(cmdPrint, &QPushButton::clicked, this, &frmReportPreview::cmdPrint_Click);
    connect(cmdExport, &QPushButton::clicked, this, &frmReportPreview::cmdExport_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);

    auto* bar = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdFirst, cmdPrevious, txtPage, lblPages, cmdNext, cmdLast})
        bar->addWidget(w);
    bar->addSpacing(12);
    for (QWidget* w : {cmdZoomOut, cmdZoomIn, cmdFitWidth, cmdWholePage})
        bar->addWidget(w);
    bar->addSpacing(12);
    bar->addWidget(lblRecords, 1);
    bar->addWidget(cmdPrint);
    bar->addWidget(cmdExport);
    bar->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(preview, 1);
    showPosition();
    resize(900, 700);
}

frmReportPreview::~frmReportPreview() = default;

void frmReportPreview::goToPage(int page) {
    preview->setCurrentPage(page);
    showPosition(); // the preview tells only of pages reached by scrolling
}

void frmReportPreview::showPosition() {
    const int pages = preview->pageCount();
    const int page = preview->currentPage();
    // Blocking the box's signals keeps setValue from calling goToPage back while the display is
    // brought up to date.
    const QSignalBlocker quiet(txtPage);
    // With 5 pages the box allows 1 to 5; with none it allows only 0.
    txtPage->setRange(pages > 0 ? 1 : 0, pages);
    txtPage->setValue(page);
    lblPages->setText(QStringLiteral("of %1").arg(pages));
    // On page 1 of 5, First and Previous are off and Next and Last are on; on page 5 it is the
    // reverse; with 0 pages all four are off.
    cmdFirst->setEnabled(page > 1);
    cmdPrevious->setEnabled(page > 1);
    cmdNext->setEnabled(page < pages);
    cmdLast->setEnabled(page < pages);
}

// Used both by the preview and by printing; an AppError from the job becomes an information box
// rather than leaving this method.
void frmReportPreview::paintPages(QPrinter* printer) {
    try {
        m_job->paint(printer);
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}

void frmReportPreview::cmdPrint_Click() {
    // A printer of its own, so settings picked in the dialog do not change the preview's printer;
    // cancelling the dialog prints nothing.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    paintPages(&printer);
}

void frmReportPreview::cmdExport_Click() {
    // The suggested file is the window title plus .pdf in the home folder, e.g. a report titled
    // Daily proposes Daily.pdf there; an empty path means the choice was cancelled.
    const QString path = MessageSeam::current().saveFileName(
        this, "Export PDF", QDir(QDir::homePath()).filePath(windowTitle() + ".pdf"), "PDF files (*.pdf)");
    if (path.isEmpty())
        return;
    try {
        m_job->exportPdf(path);
        // The confirmation gives the absolute path in the platform's separators.
        MsgBox(QStringLiteral("The report was saved as\n%1")
                   .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
               MsgIcon::Information, "Export PDF", this);
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}
