#pragma once

#include "MachinePanel.h"

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

// What the template and user status windows share: the machine box and its fields, the message line, the
// Connect toggle and Exit, on the window's one device link.
class MachineWindow : public QWidget {
    Q_OBJECT
public:
    MachinePanel* panel; // the machine box, its fields and Connect
    QLabel* lblmessage;
    QPushButton* CmdClose;

    DeviceLink& link() const { return panel->link(); }
    bool running() const { return m_running; }

public slots:
    void cmdConnect_Click();
    void CmdClose_Click();

protected:
    MachineWindow(DeviceLink::SbxpcInstance sbxpc, QWidget* parent);

    // Fills the machine box from Machines and chooses the first machine.
    void loadMachines();
    // The trimmed machine type of the machine last chosen.
    QString machineType() const { return m_machineType; }
    // Whether Connect serves this machine type.
    virtual bool servesConnect() const;
    virtual void machineChosen(const MachineRow&) {}
    // The machine pane as a row of the window's field grid.
    void addMachineRows(QGridLayout* grid, int& row);
    // The buttons disabled while an operation runs.
    virtual QList<QWidget*> operationWidgets() const;
    // Marks the link busy for one operation; tells the operator when another window is using it.
    bool claim(DeviceLink::Operation& operation);
    void setMessage(const QString& text);

    bool m_running = false;

private:
    QString m_machineType;
};
