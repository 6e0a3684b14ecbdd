/*
 * Declares the users report window, which adds a card status choice and two optional date ranges,
 * card expiry and registration, to the shared report frame and turns them into SQL pieces and
 * report parameters.
 */
#pragma once

#include "ReportWindow.h"

class QCheckBox;

// The users report: the employee master as a list or with details.
class frmCardStatusReport : public ReportWindow {
    Q_OBJECT
public:
    explicit frmCardStatusReport(QWidget* parent = nullptr);

    QRadioButton* optNone;
    QRadioButton* optAccess;
    QRadioButton* optBlocked;
    QCheckBox* chkExpireDate;
    QDateEdit* dtpDate;
    QDateEdit* dtpToDate;
    QCheckBox* chkRegDate;
    QDateEdit* dtpRegDate;
    QDateEdit* dtpRegToDate;

    void Form_Load() override;
    SqlPiece StatusFilter() const;
    SqlPiece ExpiryFilter() const;
    SqlPiece RegistrationFilter() const;

protected:
    ReportRequest request(int index) override;
};
