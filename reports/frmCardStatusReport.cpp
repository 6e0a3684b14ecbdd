/*
 * Builds the users report window on the shared report frame, adding a card status choice beside
 * the employee options and two optional date ranges, card expiry and registration, in the date
 * column. Form_Load sets both ranges before the shared load runs. When a report button is pressed,
 * request turns the employee, department, group, expiry, registration and status choices into SQL
 * pieces. It also passes the ranges and combo texts as parameters and picks the layout file by
 * button and model family.
 */
#include "frmCardStatusReport.h"
#include "DateFormats.h"
#include "Variables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Makes the titled frame of one date range with its enabling check box inside; the check box comes
// back through the reference so the caller can lay it out with the two date pickers.
QGroupBox* rangeFrame(QWidget* parent, const char* name, const QString& title, QCheckBox*& check,
                      const char* checkName) {
    auto* frame = new QGroupBox(title, parent);
    frame->setObjectName(name);
    check = new QCheckBox(frame);
    check->setObjectName(checkName);
    return frame;
}

} // namespace

frmCardStatusReport::frmCardStatusReport(QWidget* parent)
    : ReportWindow("Users Report", {"User Status List", "User Status Details"}, Dates::None, parent) {
    auto* statusFrame = new QGroupBox(this);
    statusFrame->setObjectName("Frame4");
    optNone = new QRadioButton("None", statusFrame);
    optNone->setObjectName("optNone");
    optAccess = new QRadioButton("Unblocked", statusFrame);
    optAccess->setObjectName("optAccess");
    optBlocked = new QRadioButton("Blocked", statusFrame);
    optBlocked->setObjectName("optBlocked");
    // With None checked StatusFilter gives an empty piece, so by default no status condition is
    // added.
    optNone->setChecked(true);
    auto* statusLayout = new QVBoxLayout(statusFrame);
    statusLayout->addWidget(optNone);
    statusLayout->addWidget(optAccess);
    statusLayout->addWidget(optBlocked);
    employeeRow->addWidget(statusFrame);

    auto* expiry =
        rangeFrame(this, "Frame5", "     Card Expire Date Between", chkExpireDate, "chkExpireDate");
    dtpDate = datePicker(expiry, "dtpDate");
    dtpToDate = datePicker(expiry, "dtpToDate");
    auto* expiryLayout = new QFormLayout(expiry);
    expiryLayout->addRow(chkExpireDate);
    expiryLayout->addRow("From Date", dtpDate);
    expiryLayout->addRow("To Date", dtpToDate);

    auto* registration =
        rangeFrame(this, "Frame6", "     Registration Date Between", chkRegDate, "chkRegDate");
    dtpRegDate = datePicker(registration, "dtpRegDate");
    dtpRegToDate = datePicker(registration, "dtpRegToDate");
    auto* registrationLayout = new QFormLayout(registration);
    registrationLayout->addRow(chkRegDate);
    registrationLayout->addRow("From Date", dtpRegDate);
    registrationLayout->addRow("To Date", dtpRegToDate);

    dateColumn->addWidget(expiry);
    dateColumn->addWidget(registration);
}

// Both ranges start today and end six days later, e.g. from the 10th to the 16th, before the
// shared load runs.
void frmCardStatusReport::Form_Load() {
    const QDate today = QDate::currentDate();
    dtpDate->setDate(today);
    dtpToDate->setDate(today.addDays(6));
    dtpRegDate->setDate(today);
    dtpRegToDate->setDate(today.addDays(6));
    ReportWindow::Form_Load();
}

// Unblocked maps to status code "A" and Blocked to "B"; None gives an empty piece.
SqlPiece frmCardStatusReport::StatusFilter() const {
    if (optAccess->isChecked())
        return ReportSelection::status("A");
    if (optBlocked->isChecked())
        return ReportSelection::status("B");
    return {};
}

// The expiry range counts only while its check box is ticked; it bounds EmpMast.ValidTo from the
// first picker to the second.
SqlPiece frmCardStatusReport::ExpiryFilter() const {
    if (!chkExpireDate->isChecked())
        return {};
    return ReportSelection::dateRange("EmpMast.ValidTo", dtpDate->date(), dtpToDate->date());
}

// The registration range selects by the card's first valid day.
SqlPiece frmCardStatusReport::RegistrationFilter() const {
    if (!chkRegDate->isChecked())
        return {};
    return ReportSelection::dateRange("EmpMast.Validfrom", dtpRegDate->date(), dtpRegToDate->date());
}

ReportRequest frmCardStatusReport::request(int index) {
    ReportRequest r;
    // The "Face Terminal" model family takes the _V72 layouts: button 1 there opens
    // UserStatusDetails_V72.rpt, elsewhere UserStatusDetails.rpt; button 0 takes UserStatusList,
    // and any other index takes the details layout.
    const bool v72 = gModelFamily == QLatin1String("Face Terminal");
    const QString name = index == 0 ? "UserStatusList" : "UserStatusDetails";
    r.layoutFile = name + (v72 ? "_V72.rpt" : ".rpt");
    r.pieces = {EmployeeFilter(), DepartmentFilter(),   GroupFilter(),
                ExpiryFilter(),   RegistrationFilter(), StatusFilter()};
    // ExpDate and RegDate print as "<from> And <to>" in the DateFormats date text when their range
    // is ticked, and as an empty string otherwise.
    r.parameters["ExpDate"] = chkExpireDate->isChecked() ? DateFormats::dateText(dtpDate->date()) + " And " +
                                                               DateFormats::dateText(dtpToDate->date())
                                                         : QString();
    r.parameters["RegDate"] = chkRegDate->isChecked() ? DateFormats::dateText(dtpRegDate->date()) + " And " +
                                                            DateFormats::dateText(dtpRegToDate->date())
                                                      : QString();
    r.parameters["group"] = Cbogroup->currentText();
    r.parameters["Category"] = cboCategory->currentText();
    return r;
}
