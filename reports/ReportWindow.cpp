/*
 * Builds the selection window that several reports share. It holds an employee list with an
 * all/few choice, department and group lists, optional Daily/Periodic(/Monthly) report types with
 * From/To dates, and one button per caller-named report. The lists are filled on the first show.
 * Each report button turns the current choices into SqlPiece conditions and heading parameters
 * through prepare(index) and request(index). It then opens a ReportJob and shows it in a preview
 * owned by the main window. The filters return the unset "1=1" piece when <ALL> or no employee is
 * chosen.
 */
#include "ReportWindow.h"
#include "AppError.h"
#include "Database.h"
#include "DateFormats.h"
#include "MessageSeam.h"
#include "ReportLayout.h"
#include "ReportRenderer.h"
#include "ScreenFit.h"
#include "WindowBusy.h"
#include "WindowRegistry.h"
#include "frmReportPreview.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

// The first entry of both combo boxes. The filters treat index 0 as "no condition" and test the
// index, not this text.
const QString kAll = QStringLiteral("<ALL>");

// Sets the object name and returns the same widget, so creating, naming and assigning fit in one
// expression.
template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

} // namespace

// dates decides which date widgets exist. With Dates::None, typeFrame, the report-type buttons and
// both pickers are never created, so code reading them must check first, as Form_Load does with
// dtpFromDate. OptMonthlyReport exists only with DailyPeriodicMonthly.
ReportWindow::ReportWindow(const QString& title, const QStringList& buttons, Dates dates, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(title);
    Label7 = named(new QLabel(title, this), "Label7");
    Label7->setFrameShape(QFrame::Box);
    Label7->setAlignment(Qt::AlignCenter);
    QFont bold = Label7->font();
    bold.setPointSize(12);
    bold.setBold(true);
    Label7->setFont(bold);

    auto* employeeFrame = named(new QGroupBox("Select Employee", this), "Frame1");
    optAllEmp = named(new QRadioButton("For All User", employeeFrame), "optAllEmp");
    optFewEmp = named(new QRadioButton("For Few User", employeeFrame), "optFewEmp");
    optAllEmp->setChecked(true);
    lstEmp = named(new QListWidget(employeeFrame), "lstEmp");
    lstEmp->setSortingEnabled(true);
    // The list stays disabled until "For Few User" is clicked.
    lstEmp->setEnabled(false);
    auto* options = new QVBoxLayout;
    options->addWidget(optAllEmp);
    options->addWidget(optFewEmp);
    employeeRow = new QHBoxLayout;
    employeeRow->addLayout(options);
    employeeRow->addStretch(1);
    auto* employeeLayout = new QVBoxLayout(employeeFrame);
    employeeLayout->addLayout(employeeRow);
    employeeLayout->addWidget(lstEmp, 1);

    cboCategory = named(new QComboBox(this), "cboCategory");
    Cbogroup = named(new QComboBox(this), "Cbogroup");
    auto* lists = new QFormLayout;
    lists->addRow("Department", cboCategory);
    lists->addRow("Group", Cbogroup);
    choiceColumn = new QVBoxLayout;
    choiceColumn->addLayout(lists);
    dateColumn = new QVBoxLayout;

    if (dates != Dates::None) {
        typeFrame = named(new QGroupBox("Select Report Type", this), "Frame2");
        OptDailyReport = named(new QRadioButton("Daily", typeFrame), "OptDailyReport");
        OptPeriodicReport = named(new QRadioButton("Periodic", typeFrame), "OptPeriodicReport");
        OptDailyReport->setChecked(true);
        auto* typeLayout = new QHBoxLayout(typeFrame);
        typeLayout->addWidget(OptDailyReport);
        typeLayout->addWidget(OptPeriodicReport);
        if (dates == Dates::DailyPeriodicMonthly) {
            OptMonthlyReport = named(new QRadioButton("Monthly", typeFrame), "OptMonthlyReport");
            typeLayout->addWidget(OptMonthlyReport);
        }
        auto* dateFrame = named(new QGroupBox(" Attendance Date Between", this), "Frame3");
        dtpFromDate = datePicker(dateFrame, "dtpFromDate");
        dtpToDate = datePicker(dateFrame, "dtpToDate");
        auto* dateLayout = new QFormLayout(dateFrame);
        dateLayout->addRow("From Date", dtpFromDate);
        dateLayout->addRow("To Date", dtpToDate);
        dateColumn->addWidget(typeFrame);
        dateColumn->addWidget(dateFrame);
        // Daily disables the To date and Periodic enables it again.
        connect(OptDailyReport, &QRadioButton::clicked, this, &ReportWindow::OptDailyReport_Click);
        connect(OptPeriodicReport, &QRadioButton::clicked, this, &ReportWindow::OptPeriodicReport_Click);
    }

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (int i = 0; i < buttons.size(); ++i) {
        // Buttons are named CmdAdd_0, CmdAdd_1, … in the order given. Each click passes its index
        // to CmdAdd_Click, so index i in prepare and request means buttons[i].
        auto* b = named(new QPushButton(buttons[i], this), QStringLiteral("CmdAdd_%1").arg(i));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { CmdAdd_Click(i); });
        CmdAdd << b;
        buttonRow->addWidget(b);
    }
    CmdClose = named(new QPushButton("&Exit", this), "CmdClose");
    CmdClose->setAutoDefault(false);
    buttonRow->addWidget(CmdClose);

    connect(optAllEmp, &QRadioButton::clicked, this, &ReportWindow::optAllEmp_Click);
    connect(optFewEmp, &QRadioButton::clicked, this, &ReportWindow::optFewEmp_Click);
    connect(CmdClose, &QPushButton::clicked, this, &ReportWindow::CmdClose_Click);

    auto* right = new QVBoxLayout;
    right->addLayout(choiceColumn);
    right->addLayout(dateColumn);
    right->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(employeeFrame, 1);
    middle->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label7);
    layout->addLayout(middle, 1);
    layout->addLayout(buttonRow);
    resize(640, 420);
}

QDateEdit* ReportWindow::datePicker(QWidget* parent, const char* name) {
    auto* d = named(new QDateEdit(parent), name);
    d->setDisplayFormat(DateFormats::Date);
    d->setCalendarPopup(true);
    d->setToolTip("Enter in dd/mm/yyyy format");
    return d;
}

// Form_Load runs once, on the first show rather than in the constructor. m_loaded stops a later
// hide and show from refilling the lists and resetting the dates.
void ReportWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    Form_Load();
}

void ReportWindow::Form_Load() {
    if (dtpFromDate) {
        dtpFromDate->setDate(QDate::currentDate());
        dtpToDate->setDate(QDate::currentDate().addDays(6));
    }
    // Groups and employees handle their own errors. Departments and layout delivery share one try,
    // so a failed department query also skips deliverMissing.
    FillGroup();
    FillEmployees();
    try {
        fillcombowithCode();
        // A program folder without its layouts gets the delivered ones.
        ReportLayouts::deliverMissing();
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}

void ReportWindow::FillGroup() {
    Cbogroup->clear();
    Cbogroup->addItem(kAll);
    // Groups 1 to 5 carry their number as item data; the <ALL> item carries none.
    for (int i = 1; i <= 5; ++i)
        Cbogroup->addItem(QString::number(i), i);
    Cbogroup->setCurrentIndex(0);
}

void ReportWindow::FillEmployees() {
    lstEmp->clear();
    try {
        Database::Query q = Database::exec("SELECT CardNo, EmpName FROM EmpMast ORDER BY RowId");
        while (q.next()) {
            auto* item = new QListWidgetItem(q.value(0).toString() + " : " + q.value(1).toString());
            // The list shows "card : name", while the trimmed card number is stored in UserRole.
            // EmployeeFilter reads that stored number, not the shown text.
            item->setData(Qt::UserRole, q.value(0).toString().trimmed());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            lstEmp->addItem(item);
        }
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}

void ReportWindow::fillcombowithCode() {
    cboCategory->clear();
    cboCategory->addItem(kAll);
    Database::Query q =
        Database::exec("SELECT RowId, CategoryCode, CategoryName FROM CatMast ORDER BY RowId");
    while (q.next()) {
        const QString code = q.value(1).toString().trimmed();
        // The item data is the trimmed code, which DepartmentFilter passes on; the text shows
        // "code - name".
        cboCategory->addItem(code + " - " + q.value(2).toString().trimmed(), code);
    }
    cboCategory->setCurrentIndex(0);
}

void ReportWindow::optAllEmp_Click() {
    // Going back to all employees unchecks every item, so EmployeeFilter then finds no cards and
    // gives the unset piece.
    lstEmp->setEnabled(false);
    for (int i = 0; i < lstEmp->count(); ++i)
        lstEmp->item(i)->setCheckState(Qt::Unchecked);
}

void ReportWindow::optFewEmp_Click() {
    lstEmp->setEnabled(true);
}

void ReportWindow::OptDailyReport_Click() {
    dtpToDate->setEnabled(false);
}

void ReportWindow::OptPeriodicReport_Click() {
    dtpToDate->setEnabled(true);
}

SqlPiece ReportWindow::EmployeeFilter() const {
    QStringList cards;
    for (int i = 0; i < lstEmp->count(); ++i)
        if (lstEmp->item(i)->checkState() == Qt::Checked)
            cards << lstEmp->item(i)->data(Qt::UserRole).toString();
    return ReportSelection::cards(cards);
}

SqlPiece ReportWindow::DepartmentFilter() const {
    // Index 0 is <ALL>, and -1 (an empty box) also counts as no condition.
    if (cboCategory->currentIndex() <= 0)
        return {};
    return ReportSelection::department(cboCategory->currentData().toString());
}

SqlPiece ReportWindow::GroupFilter() const {
    if (Cbogroup->currentIndex() <= 0)
        return {};
    return ReportSelection::group(Cbogroup->currentData().toInt());
}

// Reads the date pickers and OptDailyReport without a null check, so it suits only windows built
// with dates other than Dates::None. Daily gives the From date's text alone, and Periodic gives
// "<from> To <to>". group and Category take the combo texts, so <ALL> is printed as it stands.
void ReportWindow::addSharedParameters(ReportRequest& r) const {
    const QString from = DateFormats::dateText(dtpFromDate->date());
    r.parameters["AttendanceDate"] =
        OptDailyReport->isChecked() ? from : from + " To " + DateFormats::dateText(dtpToDate->date());
    r.parameters["group"] = Cbogroup->currentText();
    r.parameters["Category"] = cboCategory->currentText();
}

void ReportWindow::CmdAdd_Click(int index) {
    // A request that yields to the window (the attendance rebuild) is not started twice.
    const WindowBusy running(m_requestRunning, {});
    if (!running.outer())
        return;
    WaitCursor hourglass;
    try {
        // A false prepare ends the click here, with no preview and no message from this method.
        if (!prepare(index))
            return;
        auto job = std::make_shared<ReportJob>(request(index));
        // open throws AppError when the layout or query fails, and the catch shows it as a
        // message. The job is shared, so the preview keeps it alive after this method returns.
        job->open();
        // The cursor is restored before the preview appears, and again in the catch, because an
        // exception skips this line.
        hourglass.restore();
        auto* preview = new frmReportPreview(job);
        WindowRegistry::ownByMainWindow(preview);
        lastPreview = preview;
        ScreenFit::centreOn(preview, ScreenFit::screenOf(window()));
        // The keys go to the preview, so that Esc leaves it and not the report window behind it.
        WindowRegistry::bringToFront(preview);
    } catch (const AppError& e) {
        hourglass.restore();
        MsgBox(e.description, MsgIcon::Information, "Error", this);
    }
}

void ReportWindow::CmdClose_Click() {
    close();
}
