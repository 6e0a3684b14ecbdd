#include "frmReportPreview.h"
#include "AppError.h"
#include "MessageSeam.h"
#include "ProgramFolder.h"
#include "ReportRenderer.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

frmReportPreview::frmReportPreview(std::shared_ptr<const ReportJob> job, QWidget* parent)
    : QWidget(parent, Qt::Window), m_job(std::move(job)), m_printer(std::make_unique<QPrinter>()) {
    setObjectName("frmReportPreview");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_job->layout().title);
    preview = new QPrintPreviewWidget(m_printer.get(), this);
    preview->setObjectName("preview");
    preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    connect(preview, &QPrintPreviewWidget::paintRequested, this, &frmReportPreview::paintPages);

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
    bar->addWidget(lblRecords, 1);
    bar->addWidget(cmdPrint);
    bar->addWidget(cmdExport);
    bar->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(preview, 1);
    resize(900, 700);
}

frmReportPreview::~frmReportPreview() = default;

void frmReportPreview::paintPages(QPrinter* printer) {
    try {
        m_job->paint(printer);
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}

void frmReportPreview::cmdPrint_Click() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    paintPages(&printer);
}

void frmReportPreview::cmdExport_Click() {
    const QString path = MessageSeam::current().saveFileName(
        this, "Export PDF", QDir(QDir::homePath()).filePath(windowTitle() + ".pdf"), "PDF files (*.pdf)");
    if (path.isEmpty())
        return;
    try {
        m_job->exportPdf(path);
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}
