#pragma once

#include "MachineWindow.h"

class QTreeWidget;

// "DownLoad Finger Print": reads every credential of one terminal (templates, passwords, cards) into the
// template table, which it replaces.
class FrmFPDownload : public MachineWindow {
    Q_OBJECT
public:
    explicit FrmFPDownload(QWidget* parent = nullptr);

    QTreeWidget* lvX;
    QPushButton* cmdDownload;

public slots:
    void Form_Load();
    void cmdDownload_Click();

protected:
    QList<QWidget*> operationWidgets() const override;
};
