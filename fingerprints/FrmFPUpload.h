#pragma once

#include "MachineWindow.h"

class QCheckBox;
class QTreeWidget;

// "Upload Finger Print": writes ticked rows of the template table to a terminal.
class FrmFPUpload : public MachineWindow {
    Q_OBJECT
public:
    explicit FrmFPUpload(QWidget* parent = nullptr);

    QCheckBox* ChkAll;
    QLineEdit* txtsearch;
    QTreeWidget* lvX;
    QPushButton* cmdUpload;

    void LoadData();

public slots:
    void Form_Load();
    void ChkAll_Click();
    void txtsearch_Change();
    void cmdUpload_Click();

protected:
    QList<QWidget*> operationWidgets() const override;
};
