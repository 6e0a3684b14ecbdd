#pragma once

#include "MachineWindow.h"

class QRadioButton;
class QTreeWidget;

// "User Enable Disable Status": lists the users of a face terminal with their enable state and writes the
// list to a status file in the data folder.
class frmEnableDisableStatus : public MachineWindow {
    Q_OBJECT
public:
    explicit frmEnableDisableStatus(QWidget* parent = nullptr);

    QLabel* Label2;
    QLineEdit* txtcomportno;
    QLabel* lblfoldername;
    QRadioButton* optAll;
    QRadioButton* optEnable;
    QRadioButton* optDisable;
    QLabel* lblMessage; // the message line
    QTreeWidget* lvX;
    QPushButton* Cmdtransfer;

    void ReadUserStatus();

public slots:
    void Form_Load();
    void Cmdtransfer_Click();

protected:
    bool servesConnect() const override;
    void machineChosen(const MachineRow& row) override;
    QList<QWidget*> operationWidgets() const override;

private:
    void resetList();
    qint16 m_dataLength = 0;
};
