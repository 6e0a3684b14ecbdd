/*
 * The attendance report window rebuilds the attendance table before a report and then builds a
 * performance or miss-punch request over it. prepare sets m_rebuilding and runs
 * BuildAttendanceTran. BuildAttendanceTran shows a progress row under the dates, feeds
 * AttendanceTable::rebuild's progress into it and lets the event loop run, so closeEvent refuses
 * to close while the flag is set. request picks the layout by button index and by the daily,
 * periodic or monthly option.
 */
#include "FrmDateWiseAttendanceReport.h"
#include "AppError.h"
#include "AttendanceTable.h"
#include "MessageSeam.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

FrmDateWiseAttendanceReport::FrmDateWiseAttendanceReport(QWidget* parent)
    : ReportWindow("Attendance Report", {"Attendance Report", "MissPunch Report"},
                   Dates::DailyPeriodicMonthly, parent) {
    // A top-level window of its own beside the main window.
    setWindowFlags(Qt::Window);
    // The wait label, the bar and the percent label form one row under the date controls, hidden
    // until a rebuild starts.
    lblWait = new QLabel("Please Wait ....", this);
    lblWait->setObjectName("lblWait");
    prgBar = new QProgressBar(this);
    prgBar->setObjectName("prgBar");
    prgBar->setTextVisible(false);
    lblPer = new QLabel("%", this);
    lblPer->setObjectName("lblPer");
    auto* row = new QHBoxLayout;
    row->addWidget(lblWait);
    row->addWidget(prgBar, 1);
    row->addWidget(lblPer);
    dateColumn->addLayout(row);
    ShowProgress(false);
}

// The window stays open until a rebuild has ended.
void FrmDateWiseAttendanceReport::closeEvent(QCloseEvent* event) {
    // processEvents in the progress callback can deliver a close while the rebuild runs. Ignoring
    // it keeps the window, and the widgets the callback writes to, in place until the rebuild
    // ends.
    if (m_rebuilding) {
        event->ignore();
        return;
    }
    ReportWindow::closeEvent(event);
}

void FrmDateWiseAttendanceReport::ShowProgress(bool on) {
    if (on) {
        // The value and text restart at zero each time the row is shown, so a second rebuild does
        // not open on the last one's full bar.
        prgBar->setValue(0);
        lblPer->setText("0%");
    }
    prgBar->setVisible(on);
    lblPer->setVisible(on);
    lblWait->setVisible(on);
}

SqlPiece FrmDateWiseAttendanceReport::DateFilter() const {
    if (OptDailyReport->isChecked())
        return ReportSelection::oneDay("EmpAttendanceTran.edate", dtpFromDate->date());
    if (OptPeriodicReport->isChecked())
        return ReportSelection::dateRange("EmpAttendanceTran.edate", dtpFromDate->date(), dtpToDate->date());
    // With neither daily nor periodic checked, the report is monthly and covers the from date's
    // month.
    return ReportSelection::month("EmpAttendanceTran.edate", dtpFromDate->date());
}

bool FrmDateWiseAttendanceReport::BuildAttendanceTran() {
    ShowProgress(true);
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    try {
        // rebuild calls back only when rows > 0, with total = rows + 1, so the division never
        // meets zero. For example, 3 rows give 3 of 4 and "75%".
        AttendanceTable::rebuild([&](int done, int total) {
            prgBar->setMaximum(total);
            prgBar->setValue(done);
            lblPer->setText(QString::number(std::lround(double(done) / total * 100)) + "%");
            // Repaints a few times a second rather than after every row: the rows come in batches.
            if (sinceRepaint.elapsed() >= 50) {
                // The bar and labels repaint only when events are processed; this is also why
                // closeEvent must check m_rebuilding.
                QCoreApplication::processEvents();
                sinceRepaint.restart();
            }
        });
    } catch (const AppError& e) {
        // The progress row is hidden before the box appears, and the caller gets false.
        ShowProgress(false);
        MsgBox(e.description, MsgIcon::Critical, "Error", this);
        return false;
    }
    ShowProgress(false);
    return true;
}

bool FrmDateWiseAttendanceReport::prepare(int) {
    // BuildAttendanceTran reports AppError itself and returns false, so the flag is cleared after
    // a failed rebuild as well.
    m_rebuilding = true;
    const bool built = BuildAttendanceTran();
    m_rebuilding = false;
    return built;
}

ReportRequest FrmDateWiseAttendanceReport::request(int index) {
    const bool monthly = !OptDailyReport->isChecked() && !OptPeriodicReport->isChecked();
    ReportRequest r;
    // Index 0 takes the performance layout and any other index the miss-punch layout, each in its
    // monthly form when the month option is chosen.
    if (index == 0)
        r.layoutFile = monthly ? "MonthlyPerformance.rpt" : "Performance.rpt";
    else
        r.layoutFile = monthly ? "MonthlyMisspunch.rpt" : "Misspunch.rpt";
    r.pieces = {EmployeeFilter(), DepartmentFilter(), GroupFilter(), DateFilter()};
    // The miss-punch report narrows the rows further with ReportSelection::missPunch's piece,
    // after the date piece.
    if (index == 1)
        r.pieces << ReportSelection::missPunch();
    addSharedParameters(r);
    // AttendanceDate is set after the shared parameters, to the from date's month name, a hyphen
    // and its year. A layout heading shows it through {AttendanceDate}.
    if (monthly)
        r.parameters["AttendanceDate"] =
            AttendanceMonthName(dtpFromDate->date()) + "-" + QString::number(dtpFromDate->date().year());
    return r;
}
