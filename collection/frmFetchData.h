#pragma once

#include "DeviceLink.h"
#include "LogCollection.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// "Data Download": reads the punch log of one registered machine into the database and the day files,
// and erases the log after backing it up.
class frmFetchData : public QWidget {
    Q_OBJECT
public:
    explicit frmFetchData(QWidget* parent = nullptr);

    void getpath();
    void getTemppath();
    void getDataFormat();

    QComboBox* cbomachine;
    QLineEdit* txtIP;
    QLineEdit* txtPort;
    QLineEdit* txtmctype;
    QLineEdit* txtcomportno;
    QLineEdit* txtpassword;
    QLabel* Label4;
    QRadioButton* optNetconncet;
    QRadioButton* chkusb;
    QRadioButton* OptP2S;
    QRadioButton* optCom;
    QLabel* lblSerial;
    QLabel* lblfoldername;
    QLabel* lblTempfoldername;
    QDateEdit* DtFrom;
    QDateEdit* Dtpto;
    QLabel* lblmessage;
    QLabel* lblprocessname;
    QProgressBar* prgBarEmp;
    QTreeWidget* lvX;
    QPushButton* cmdConnect;
    QPushButton* Cmdtransfer;
    QPushButton* cmdDelete;
    QPushButton* CmdClose;

    DeviceLink& link() { return m_link; }

public slots:
    void Form_Load();
    void cbomachine_Click();
    void cmdConnect_Click();
    void Cmdtransfer_Click();
    void cmdDelete_Click();
    void CmdClose_Click();

private:
    enum class Served { None, FKAttend, SBXPC, FpClock };
    Served servedFamily() const;
    CollectMachine chosenMachine(Served family) const;
    std::optional<DayFileFormat> dayFileFormat();
    bool prepareFolder(const QString& folder);
    bool connectForOperation();
    std::unique_ptr<LogReader> readerFor(Served family);
    void setBusy(bool busy);
    void showConnectState();
    void resetList();

    DeviceLink m_link{DeviceLink::SbxpcInstance::Own, true};
    int m_dataLength = 0;
    bool m_busy = false;
};
