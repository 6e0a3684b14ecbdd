#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QSpinBox;
class QToolButton;
class ReportJob;

// The preview of one report run: pages on screen with page navigation and zoom, printing through the
// print dialog, export to PDF.
class frmReportPreview : public QWidget {
    Q_OBJECT
public:
    explicit frmReportPreview(std::shared_ptr<const ReportJob> job, QWidget* parent = nullptr);
    ~frmReportPreview() override;

    const ReportJob& job() const { return *m_job; }

    QPrintPreviewWidget* preview;
    QLabel* lblRecords;
    QToolButton* cmdFirst;
    QToolButton* cmdPrevious;
    QSpinBox* txtPage;
    QLabel* lblPages;
    QToolButton* cmdNext;
    QToolButton* cmdLast;
    QToolButton* cmdZoomOut;
    QToolButton* cmdZoomIn;
    QToolButton* cmdFitWidth;
    QToolButton* cmdWholePage;
    QPushButton* cmdPrint;
    QPushButton* cmdExport;
    QPushButton* cmdClose;

    void cmdPrint_Click();
    void cmdExport_Click();

private:
    void paintPages(QPrinter* printer);
    void goToPage(int page);
    // Page number, page count and the navigation buttons follow the preview.
    void showPosition();

    std::shared_ptr<const ReportJob> m_job;
    std::unique_ptr<QPrinter> m_printer;
};
