#pragma once

#include "ReportSelection.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class frmReportPreview;

// The frame the four report windows share: employee, department and group choices, the report buttons,
// and the request that hands a selection and a layout to the report layer and opens its preview.
class ReportWindow : public QWidget {
    Q_OBJECT
public:
    enum class Dates { None, DailyPeriodic, DailyPeriodicMonthly };
    ReportWindow(const QString& title, const QStringList& buttons, Dates dates, QWidget* parent = nullptr);

    QLabel* Label7;
    QRadioButton* optAllEmp;
    QRadioButton* optFewEmp;
    QListWidget* lstEmp;
    QComboBox* cboCategory;
    QComboBox* Cbogroup;
    QList<QPushButton*> CmdAdd;
    QPushButton* CmdClose;
    // Report type and dates of the access, door-wise and attendance windows.
    QRadioButton* OptDailyReport = nullptr;
    QRadioButton* OptPeriodicReport = nullptr;
    QRadioButton* OptMonthlyReport = nullptr;
    QDateEdit* dtpFromDate = nullptr;
    QDateEdit* dtpToDate = nullptr;

    virtual void Form_Load();
    void FillGroup();
    void FillEmployees();
    void fillcombowithCode();
    void optAllEmp_Click();
    void optFewEmp_Click();
    void OptDailyReport_Click();
    void OptPeriodicReport_Click();
    void CmdAdd_Click(int index);
    void CmdClose_Click();

    SqlPiece EmployeeFilter() const;
    SqlPiece DepartmentFilter() const;
    SqlPiece GroupFilter() const;

    // The preview that the last request opened.
    QPointer<frmReportPreview> lastPreview;

protected:
    // The window's own layout file, pieces and parameters for the pressed button.
    virtual ReportRequest request(int index) = 0;
    // Work before the report reads its rows (the attendance table's rebuild); false when it failed and
    // told the operator so: no report opens then.
    virtual bool prepare(int) { return true; }
    // "AttendanceDate", "group" and "Category" as the access, door-wise and attendance windows print them.
    void addSharedParameters(ReportRequest& r) const;
    static QDateEdit* datePicker(QWidget* parent, const char* name);

    void showEvent(QShowEvent* event) override;

    QHBoxLayout* employeeRow;  // beside the employee options
    QVBoxLayout* choiceColumn; // department, group, and the window's own lists
    QVBoxLayout* dateColumn;   // report type and date frames
    QGroupBox* typeFrame = nullptr;

private:
    bool m_loaded = false;
    bool m_requestRunning = false;
};
