/*
 * Declares the change-password window: its labels, password boxes and buttons as public members,
 * the click and key handlers, and an event filter that passes keys in the new-password box to
 * txtNewPassword_KeyPress.
 */
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// Lets the logged-in operator replace the password of the own row of mstuser.
class frmChangePassword : public QWidget {
    Q_OBJECT
public:
    explicit frmChangePassword(QWidget* parent = nullptr);

    QLabel* lbluseri;
    QLabel* lblUserName;
    QLabel* Label1;
    QLineEdit* txtOldPassword;
    QLabel* Label3;
    QLineEdit* txtNewPassword;
    QLabel* Label4;
    QLineEdit* txtVerifyPassword;
    QLabel* Label2;
    QLabel* Label5;
    QPushButton* CmdSave;
    QPushButton* CmdExit;

    void Form_Load();
    void txtNewPassword_KeyPress();
    void CmdSave_Click();
    void CmdExit_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
