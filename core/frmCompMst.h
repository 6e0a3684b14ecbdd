#pragma once

#include <QStringList>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class AppError;

// The office parameters: one row of COMPMST per company or office, with its contact details and the
// mail account the card-validity alerts are sent from.
class frmCompMst : public QWidget {
    Q_OBJECT
public:
    explicit frmCompMst(QWidget* parent = nullptr);

    QLabel* lblHeading;
    QTableWidget* fgdCompany;
    QLineEdit* txtCompanyId;
    QLineEdit* txtCompany;
    QPlainTextEdit* txtAddress;
    QLineEdit* txtPhone;
    QLineEdit* txtFax;
    QLineEdit* txtWebsite;
    QLineEdit* txtEmail;
    QLineEdit* txtpwd;       // never shows a stored password: empty keeps it, a typed one replaces it
    QCheckBox* chkRemovePwd; // while modifying: the update removes the stored password
    QLabel* lblPwdState;     // says when the stored password cannot be opened with this mail key
    QPushButton* CmdAdd;
    QPushButton* cmdEdit;
    QPushButton* cmdSave;
    QPushButton* cmdCancel;
    QPushButton* CmdDelete;
    QPushButton* CmdClose;

    int mode = 0; // 0 browsing, 1 adding, 2 editing

    void Form_Load();
    void fillFgdCompany();
    void displayRecord();
    void clearItems();
    void SaveRecord();
    void LockItems(bool blLock);
    bool validateCompany();
    bool companyIdExists(const QString& companyId);

    void CmdAdd_Click();
    void cmdEdit_Click();
    void cmdSave_Click();
    void cmdCancel_Click();
    void CmdDelete_Click();
    void CmdClose_Click();
    void fgdCompany_Click(int row);
    void fgdCompany_SelChange(int row);

    // The columns of COMPMST as the grid heads them.
    static const QStringList Columns;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Record {
        qint64 rowId = 0;
        QStringList values; // in the order of Columns
    };
    void readRecords();
    void showRecords();
    int indexOf(qint64 rowId) const;
    void errorBox(const QString& lead, const AppError& e, bool critical);
    // After a change whose outcome is unknown: the companies are shown as they are stored.
    void showStoredAfter(const AppError& e);
    // The text to store for a typed password; false when the operator declines a new mail key.
    bool sealTyped(const QString& password, QString& sealed);

    QVector<Record> m_records;
    qint64 m_bookmark = 0; // RowId of the record shown last; 0 when none
};
