#pragma once

#include "MasterEdit.h"

#include <QWidget>

class AppError;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The machine register: the site's terminals and door controllers as rows of Machines. Every device
// window picks its machine from these rows; a save reloads the program-wide model family.
class frmMcSetup : public QWidget {
    Q_OBJECT
public:
    enum class Mode { None, Add, Modify };

    explicit frmMcSetup(QWidget* parent = nullptr);

    QLabel* lblHeading;
    QLineEdit* txtmcno;
    QComboBox* cbomctype;
    QLineEdit* txtipaddress;
    QLineEdit* txtcomportno;
    QLineEdit* txtport;
    QLineEdit* txtpassword; // shown masked; stored as the machine needs it
    QLineEdit* txtDoorDesc;
    QComboBox* CboConnect;
    QComboBox* cbodataformat; // hidden
    QLineEdit* txtcardlength; // hidden
    QTableWidget* fg;
    QPushButton* CmdAdd;
    QPushButton* CmdModify;
    QPushButton* cmdSave;
    QPushButton* CmdDelete;
    QPushButton* CmdClose;

    Mode EntryMode = Mode::None;
    qint64 SelectedRowId = 0;

    void Form_Load();
    void FillMachineGrid();
    void EnableEntryFields(bool on);
    void ClearEntryFields();
    void cbomctype_Click(int index);
    void fg_Click(int row);
    void CmdAdd_Click();
    void CmdModify_Click();
    void cmdSave_Click();
    void CmdDelete_Click();
    void CmdClose_Click();

    // The port a model type of the list uses; empty for a type without one.
    static QString ProposedPort(const QString& machineType);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a change whose outcome is unknown: the edit ends and the register is shown as it is stored.
    void showStoredAfter(const AppError& e);

    MasterEdit m_edit;
    // Text typed into the type box since the list was last opened or stepped through.
    bool m_typedType = false;
};
