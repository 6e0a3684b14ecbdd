#pragma once

#include "ZoneEditorWindow.h"
#include "ZoneRecords.h"

class MachinePanel;

// The K27-K28-K29-K280 zone editor with its machine pane: download every zone of a terminal into the
// table, and empty the table.
class FrmTimeZone : public ZoneEditorWindow {
    Q_OBJECT
public:
    explicit FrmTimeZone(QWidget* parent = nullptr);

    QLineEdit* txtPassTimeID;
    MachinePanel* panel;
    QComboBox* cbomachine;
    QLabel* lblMessage;
    QPushButton* cmdConnect;
    QPushButton* Cmdtransfer;
    QPushButton* cmdDelete;
    QPushButton* CmdClose;

    void Option1_Click();
    void Option2_Click();
    void cmdConnect_Click();
    void Cmdtransfer_Click();
    void CmdDelete_Click();
    void CmdClose_Click();
    bool ReadTimeZone(QList<PeriodRow>* read = nullptr);

private:
    QList<QWidget*> operationWidgets() const;

    QWidget* m_pane;
    PassTimeBuffer m_buffer{};
    bool m_running = false;
};
