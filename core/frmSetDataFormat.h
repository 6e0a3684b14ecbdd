#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

// Sets the line layout of the day data files: "txt", "dat" or "ddd".
class frmSetDataFormat : public QWidget {
    Q_OBJECT
public:
    explicit frmSetDataFormat(QWidget* parent = nullptr);

    QLabel* lblHeading;
    QComboBox* Combo1;
    QPushButton* cmdSave;
    QPushButton* CmdClose;

    void Form_Load();
    void cmdSave_Click();
    void CmdClose_Click();
};
