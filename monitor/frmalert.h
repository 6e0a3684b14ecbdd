#pragma once

#include "AlertMail.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The card validity alert window: employees whose card ends within seven days, the office whose mail
// account warns them, and one alert mail per ticked employee.
class frmalert : public QWidget {
    Q_OBJECT
public:
    explicit frmalert(QWidget* parent = nullptr);

    QTreeWidget* lvempenrolldel;
    QComboBox* cboCategory;
    QComboBox* txtServer;
    QLineEdit* txtport;
    QLineEdit* txtFrom;
    QLineEdit* txtPass;
    QLineEdit* txtTo;
    QLineEdit* txtSubject;
    QLabel* Label1;
    QProgressBar* prgBarEmp;
    QLabel* lblcount;
    QPlainTextEdit* txtResult;
    QPushButton* cmdselect;
    QPushButton* CmdSendMail;
    QPushButton* CmdClear;
    QPushButton* CmdClose;

    void Form_Load();
    void FillAlertList();
    void fillcombowithCode();
    void cboCategory_Click();
    void txtServer_Click(int preset);
    void cmdselect_Click();
    void SetAllChecks(bool flag);
    void CmdClear_Click();
    void CmdSendMail_Click();
    bool SendMail(const QString& card, const AlertMail::Message& message);
    bool sending() const { return m_sending; }

private:
    int CountTickedRows();
    QList<QWidget*> operationWidgets() const;

    QString m_password; // the office's mail password; never shown
    AlertMail::Signature m_signature;
    bool m_sending = false;
};
