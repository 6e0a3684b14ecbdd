#pragma once

#include "ReportWindow.h"

class QProgressBar;

// The attendance report: each employee's day from the attendance table, rebuilt before every report.
class FrmDateWiseAttendanceReport : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmDateWiseAttendanceReport(QWidget* parent = nullptr);

    QLabel* lblWait;
    QProgressBar* prgBar;
    QLabel* lblPer;

    SqlPiece DateFilter() const;
    // False after the "Error" box.
    bool BuildAttendanceTran();
    void ShowProgress(bool on);
    bool rebuilding() const { return m_rebuilding; }

protected:
    ReportRequest request(int index) override;
    bool prepare(int index) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_rebuilding = false;
};
