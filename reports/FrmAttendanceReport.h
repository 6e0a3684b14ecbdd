#pragma once

#include "ReportWindow.h"

class QComboBox;

// The access report: the stored access events of a day or a period.
class FrmAttendanceReport : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmAttendanceReport(QWidget* parent = nullptr);
    SqlPiece DateFilter() const;

protected:
    FrmAttendanceReport(const QString& title, const QStringList& buttons, QWidget* parent);
    ReportRequest request(int index) override;
};

// The access report narrowed to one machine (door).
class frmDoorWiseAccessReport : public FrmAttendanceReport {
    Q_OBJECT
public:
    explicit frmDoorWiseAccessReport(QWidget* parent = nullptr);

    QComboBox* CboDoor;

    void Form_Load() override;
    void fillDoor();
    SqlPiece DoorFilter() const;

protected:
    ReportRequest request(int index) override;
};
