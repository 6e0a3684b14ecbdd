#pragma once

#include <QList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Door Access  Setup": named door access authorities, a week pass number per gate of the first four
// multi-door controllers of the register.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* txtauthorityName;
    QTreeWidget* TreeView1;
    QList<QGroupBox*> Frame; // Frame1 .. Frame4
    QList<QComboBox*> Combo; // Combo1 .. Combo16: slot k gate g at 4 * (k - 1) + g - 1
    QList<QLabel*> lblGate;  // the gate labels beside the combos
    QListWidget* lstEmp;
    QPushButton* CmdAdd;
    QPushButton* cmdSave;
    QPushButton* CmdDelete;
    QPushButton* CmdClose;

    void Form_Load();
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void FillAuthorityList();
    void ResetGateCombos();
    void lstEmp_Click();
    void CmdAdd_Click();
    void cmdSave_Click();
    void CmdDelete_Click();
    void CmdClose_Click();

    QTreeWidgetItem* rootNode() const;

private:
    void showGate(int slot, int gate, bool on);
};
