#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class ReportJob;

// The preview of one report run: pages on screen, printing through the print dialog, export to PDF.
class frmReportPreview : public QWidget {
    Q_OBJECT
public:
    explicit frmReportPreview(std::shared_ptr<const ReportJob> job, QWidget* parent = nullptr);
    ~frmReportPreview() override;

    const ReportJob& job() const { return *m_job; }

    QPrintPreviewWidget* preview;
    QLabel* lblRecords;
    QPushButton* cmdPrint;
    QPushButton* cmdExport;
    QPushButton* cmdClose;

    void cmdPrint_Click();
    void cmdExport_Click();

private:
    void paintPages(QPrinter* printer);

    std::shared_ptr<const ReportJob> m_job;
    std::unique_ptr<QPrinter> m_printer;
};
