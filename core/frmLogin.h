#pragma once

#include "AppError.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog, shown modally over the main window at start. Its load opens the program's database
// connection; a good login prepares the schema, the data source and the alert, then opens the monitor.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    QLineEdit* txtusername;
    QLineEdit* txtPassword;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* CmdLogin;
    QPushButton* CmdExit;

    void Form_Load();
    void CmdLogin_Click();
    void CmdExit_Click();

    // Steps of a good login, also used on their own.
    static void AddConnectModeColumn();
    static void AddAuthorityNameColumn();
    static void CheckValidityAlert();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override; // Escape does not close the dialog: Exit does

private:
    // Why the start could not open the database, where no server was to blame (portavo.ini, a setting
    // refused, the local database file): the login says it again, as starting again is what mends it.
    std::optional<AppError> m_notOpened;
};
