/*
 * Two report windows that turn the operator's choices into a report request: a layout file plus
 * SQL pieces for employee, department, group and date, which are ANDed together when the report
 * runs. The date piece reads RealSvr.EDate. The door-wise window adds a machine piece, chosen from
 * a list that Form_Load fills from Machines.
 */
#include "FrmAttendanceReport.h"
#include "AppError.h"
#include "Database.h"
#include "MessageSeam.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

FrmAttendanceReport::FrmAttendanceReport(QWidget* parent)
    : FrmAttendanceReport("Access Report", {"Access Report", "Entry/Exit Report"}, parent) {}

FrmAttendanceReport::FrmAttendanceReport(const QString& title, const QStringList& buttons, QWidget* parent)
    : ReportWindow(title, buttons, Dates::DailyPeriodic, parent) {}

// A daily report covers the from date alone. Any other choice gives the range from the from date
// to the to date.
SqlPiece FrmAttendanceReport::DateFilter() const {
    if (OptDailyReport->isChecked())
        return ReportSelection::oneDay("RealSvr.EDate", dtpFromDate->date());
    return ReportSelection::dateRange("RealSvr.EDate", dtpFromDate->date(), dtpToDate->date());
}

ReportRequest FrmAttendanceReport::request(int index) {
    ReportRequest r;
    // Index 0 takes the daily attendance layout. Any other index takes the entry/exit layout, in
    // its periodic form unless the daily option is checked.
    if (index == 0)
        r.layoutFile = "DailyAttendance.rpt";
    else
        r.layoutFile =
            OptDailyReport->isChecked() ? "EntryExitAttendance.rpt" : "EntryExitAttendance_periodic.rpt";
    // whereSql joins the pieces with AND in this order, and binds are taken in the same order, so
    // each piece's placeholders meet its own values.
    r.pieces = {EmployeeFilter(), DepartmentFilter(), GroupFilter(), DateFilter()};
    addSharedParameters(r);
    return r;
}

frmDoorWiseAccessReport::frmDoorWiseAccessReport(QWidget* parent)
    : FrmAttendanceReport("Door Wise Access Report", {"Access Report"}, parent) {
    CboDoor = new QComboBox(this);
    CboDoor->setObjectName("CboDoor");
    auto* row = new QFormLayout;
    row->addRow("Door No.", CboDoor);
    choiceColumn->addLayout(row);
}

void frmDoorWiseAccessReport::Form_Load() {
    FrmAttendanceReport::Form_Load();
    // When fillDoor throws AppError, an information box shows the message and the window stays
    // open. The list keeps what was added before the failure, at least "<ALL>".
    try {
        fillDoor();
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}

void frmDoorWiseAccessReport::fillDoor() {
    CboDoor->clear();
    // Entry 0 carries no data. DoorFilter reads index 0, or -1 for an empty list, as no door
    // filter.
    CboDoor->addItem("<ALL>");
    Database::Query q = Database::exec("SELECT RowId, MachineNo, DoorDesc FROM Machines ORDER BY RowId");
    while (q.next()) {
        // Each door shows as "number - description" and keeps the trimmed machine number as its
        // item data, which DoorFilter passes to ReportSelection::machine. RowId only orders the
        // list.
        const QString number = q.value(1).toString().trimmed();
        CboDoor->addItem(number + " - " + q.value(2).toString().trimmed(), number);
    }
    CboDoor->setCurrentIndex(0);
}

SqlPiece frmDoorWiseAccessReport::DoorFilter() const {
    if (CboDoor->currentIndex() <= 0)
        return {};
    return ReportSelection::machine(CboDoor->currentData().toString());
}

// One layout serves whatever the index.
ReportRequest frmDoorWiseAccessReport::request(int) {
    ReportRequest r;
    r.layoutFile = "DoorWiseAccessReport.rpt";
    r.pieces = {EmployeeFilter(), DepartmentFilter(), GroupFilter(), DateFilter(), DoorFilter()};
    addSharedParameters(r);
    return r;
}
