#pragma once

#include "DeviceLink.h"
#include "ZoneTables.h"

#include <QWidget>
#include <optional>
#include <span>

class MachinePanel;
class PeriodRows;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// Moves stored zones (or pass times) between the table and one machine: the ticked or all listed ones,
// and one by hand with "GET" and "SET". FrmTimeZoneUpload (K27-K28-K29-K280) and FrmTimeZoneUploadV95
// (FP_CLOCK family) supply the device calls.
class ZoneTransferWindow : public QWidget {
    Q_OBJECT
public:
    QLabel* lblHeading;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QRadioButton* Option3;
    QLabel* lblTimeMessage;
    QGroupBox* fraList;
    QTreeWidget* lvTimeZone;
    QGroupBox* fraEdit;
    QComboBox* CbotimeZone;
    PeriodRows* rows;
    QPushButton* cmdRead;
    QPushButton* cmdWrite;
    QLineEdit* txtPassTimeID;
    MachinePanel* panel;
    QComboBox* cbomachine;
    QLabel* lblMessage;
    QPushButton* cmdConnect;
    QPushButton* cmdselect;
    QPushButton* Cmdtransfer;
    QPushButton* cmdDownload;
    QPushButton* CmdUpload;
    QPushButton* CmdClose;

    void Form_Load();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void cmdConnect_Click();
    void cmdselect_Click();
    void Cmdtransfer_Click();
    void CmdUpload_Click();
    void cmdDownload_Click();
    void CmdClose_Click();
    void cmdRead_Click();
    void cmdWrite_Click();
    void CbotimeZone_Click();
    void lvTimeZone_DblClick();

    bool ReadTimeZone();
    bool WriteTimeZone();
    void Findtimezone(int zone);
    void enableButtons(const QString& seltype);
    void FillTimeZoneList();
    void SetAllTicked(bool flag);

protected:
    struct Config {
        const ZoneTableSpec* zoneTable;
        QString heading;
        QString listCaption;
        QString noTicksText;
        QStringList machineTypes;
        bool connectOptions;
        bool manualByList; // GET/SET take the list's text ("Please Select PassTime" when empty)
    };
    ZoneTransferWindow(Config config, QWidget* parent);

    // After the machine was disabled: one zone between machine and bytes. failText on false.
    virtual bool deviceRead(int number, std::span<quint8> bytes, QString& failText) = 0;
    virtual bool deviceWrite(int number, std::span<const quint8> bytes, QString& failText) = 0;

    DeviceLink& link();

private:
    // No number: the zone named by txtPassTimeID, worked out once the machine is disabled.
    bool readNumber(std::optional<int> given, const QString& progress);
    bool writeNumber(std::optional<int> given, const QString& progress, bool& invalid);
    int passTimeNumber();
    bool listNumber(int& number);
    bool beginDevice(DeviceLink::Operation& op);
    bool sendListed(bool tickedOnly);
    bool readStoredZones();
    QList<QWidget*> operationWidgets() const;

    Config m_config;
    QMap<int, QList<PeriodRow>> m_snapshot;
    bool m_running = false;
    bool m_lastWriteInvalid = false;
    QList<PeriodRow> m_lastRead;
};

class FrmTimeZoneUpload : public ZoneTransferWindow {
    Q_OBJECT
public:
    explicit FrmTimeZoneUpload(QWidget* parent = nullptr);

protected:
    bool deviceRead(int number, std::span<quint8> bytes, QString& failText) override;
    bool deviceWrite(int number, std::span<const quint8> bytes, QString& failText) override;

private:
    PassTimeBuffer m_buffer{};
};

class FrmTimeZoneUploadV95 : public ZoneTransferWindow {
    Q_OBJECT
public:
    explicit FrmTimeZoneUploadV95(QWidget* parent = nullptr);

protected:
    bool deviceRead(int number, std::span<quint8> bytes, QString& failText) override;
    bool deviceWrite(int number, std::span<const quint8> bytes, QString& failText) override;
};
