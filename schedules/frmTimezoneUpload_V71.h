#pragma once

#include "ZoneRecords.h"

#include <QWidget>
#include <optional>

class MachinePanel;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimeEdit;

// The whole time-zone table of one face terminal: read on connect, edited entry by entry in memory,
// written back whole with "Transfer". Nothing is stored in the database.
class frmTimezoneUpload_V71 : public QWidget {
    Q_OBJECT
public:
    explicit frmTimezoneUpload_V71(QWidget* parent = nullptr);

    QLabel* lblHeading;
    MachinePanel* panel;
    QComboBox* cbomachine;
    QLabel* lblMessage;
    QPushButton* cmdConnect;
    QPushButton* cmdWrite;
    QPushButton* CmdClose;
    QPushButton* cmdselect;
    QPushButton* cmdDownload;
    QPushButton* CmdUpload;
    QTimeEdit* dtpStart;
    QTimeEdit* dtpEnd;
    QPushButton* cmdUpdate;
    QLabel* lblTimeMessage;
    QListWidget* lstTzone;

    const TimeZoneBlock& block() const { return m_block; }

    void Form_Load();
    void cmdConnect_Click();
    void ShowTimeZoneBlock();
    void lstTzone_Click();
    void cmdUpdate_Click();
    void cmdWrite_Click();
    void CmdClose_Click();

private:
    QList<QWidget*> operationWidgets() const;

    TimeZoneBlock m_block{};
    std::optional<qint32> m_readFrom; // the machine whose table this window read last, on the open link
    int m_verifyMode = 5;
    bool m_running = false;
};
