#pragma once

#include "MasterEdit.h"

#include <QWidget>

class AppError;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The department master: the rows of CatMast that employees refer to by code.
class frmCategoryMast : public QWidget {
    Q_OBJECT
public:
    explicit frmCategoryMast(QWidget* parent = nullptr);

    QLabel* lblHeading;
    QLineEdit* txtCatCode;
    QLineEdit* txtCatName;
    QPlainTextEdit* TxtDescription;
    QTableWidget* fg;
    QPushButton* CmdAdd;
    QPushButton* CmdModify;
    QPushButton* cmdSave;
    QPushButton* CmdDelete;
    QPushButton* CmdClose;

    int mode = 0; // 1 adding, 2 modifying
    qint64 selectedRowId = 0;

    void Form_Load();
    void fg_Click(int row);
    void CmdAdd_Click();
    void CmdModify_Click();
    void cmdSave_Click();
    void CmdDelete_Click();
    void CmdClose_Click();

    void fillFgCategory();
    void enableCategoryItems(bool on);
    void clearCategoryItems();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // After a change whose outcome is unknown: the edit ends and the list is shown as it is stored.
    void showStoredAfter(const AppError& e);

    MasterEdit m_edit;
    bool m_placed = false;
};
