#pragma once

#include "MasterEdit.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The employee master: list, search, add, modify, delete of EmpMast rows, each employee's photo, the
// workbook import with its template, and the previews of the employee's time zones.
class frmEmpMst : public QWidget {
    Q_OBJECT
public:
    explicit frmEmpMst(QWidget* parent = nullptr);

    QLabel* Label2;
    QLineEdit* txtCardNo;
    QLineEdit* txtUserName;
    QLineEdit* txtSwipeCardNo;
    QLineEdit* TxtContact;
    QComboBox* txtTZ1;
    QComboBox* txtTZ2;
    QComboBox* txtTZ3;
    QLineEdit* txtemail;
    QComboBox* Combo1;
    QComboBox* cboCategory;
    QDateEdit* fromdate;
    QDateEdit* todate;
    QComboBox* Cbogroup;
    QPushButton* Cmdbrowse;
    QLineEdit* txtImgPath;
    QFrame* framePhoto;
    QLabel* picphoto;
    QLineEdit* txtsearch;
    QTableWidget* fg;
    QTableWidget* fgt1;
    QTableWidget* fgt2;
    QTableWidget* fgt3;
    QLabel* lblMessage; // progress of an import
    QPushButton* CmdAdd;
    QPushButton* CmdModify;
    QPushButton* cmdSave;
    QPushButton* CmdDelete;
    QPushButton* OsenXPButton2; // Delete ALL
    QPushButton* OsenXPButton1; // Import
    QPushButton* Command1;      // Download Emp Upload File
    QPushButton* CmdClose;

    int EditMode = 0; // 1 adding, 2 modifying, 3 after Delete
    qint64 SelectedRowId = 0;

    void Form_Load();
    void fg_Click(int row);
    void CmdAdd_Click();
    void CmdModify_Click();
    void cmdSave_Click();
    void CmdDelete_Click();
    void OsenXPButton2_Click();
    void CmdClose_Click();
    void txtCardNo_LostFocus();
    void txtsearch_Change();
    void Cmdbrowse_Click();
    void OsenXPButton1_Click();
    void Command1_Click();

    void fillcombowithCode();
    void filldoorAuthority();
    QString getCategoryCode(const QString& code);
    void importEmpFromExcel();
    void GetTimeZone(int timeZone, QTableWidget* grid);
    void FillPhoto();

    bool importRunning() const { return m_importRunning; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillEmpGrid();
    void searchEmpGrid();
    void fillList(bool search);
    void enableFields(bool on);
    void clearFields();
    void zoneChanged(QComboBox* field, QTableWidget* grid);
    // Whether the photo was stored; one that was not, or whose answer was lost on the way, has said so.
    enum class PhotoStored { Yes, No, Unknown };
    PhotoStored SavePhoto(const QString& path);
    void showPicture(const QString& path);

    bool changedMeanwhile();

    MasterEdit m_edit;
    QStringList m_shownRow;   // the picked row as the list showed it, and its authority when picked
    QString m_dialogFileName; // the file dialog's name, kept between uses as the operator knows it
    bool m_importRunning = false;
};
