#pragma once

#include "LogCollection.h"
#include "MachinePanel.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;
class DownloadListModel;

// "Data Download": reads the punch log of one registered machine into the database and the day files,
// and erases the log after backing it up.
class frmFetchData : public QWidget {
    Q_OBJECT
public:
    explicit frmFetchData(QWidget* parent = nullptr);

    void getpath();
    void getTemppath();
    void getDataFormat();

    MachinePanel* panel; // cbomachine, the machine's fields, the connect options, cmdConnect
    QLabel* Label4;      // the password's caption
    QLabel* lblfoldername;
    QLabel* lblTempfoldername;
    QDateEdit* DtFrom;
    QDateEdit* Dtpto;
    QLabel* lblmessage;
    QLabel* lblprocessname;
    QProgressBar* prgBarEmp;
    QTreeView* lvX; // over a list of compact rows
    QPushButton* Cmdtransfer;
    QPushButton* cmdDelete;
    QPushButton* CmdClose;

    DeviceLink& link() const { return panel->link(); }

public slots:
    void Form_Load();
    void cmdConnect_Click();
    void Cmdtransfer_Click();
    void cmdDelete_Click();
    void CmdClose_Click();

private:
    enum class Served { None, FKAttend, SBXPC, FpClock };
    Served servedFamily() const;
    CollectMachine chosenMachine(Served family) const;
    std::optional<DayFileFormat> dayFileFormat(Served family);
    bool prepareFolder(const QString& folder);
    bool connectForOperation(DeviceLink::Operation& operation);
    std::unique_ptr<LogReader> readerFor(Served family);
    // Disabled while a download or an erase runs.
    QList<QWidget*> operationWidgets() const;
    // A command that starts shows its own outcome only: the last one's goes.
    void startCommand();
    void resetList(CollectFamily family = CollectFamily::FKAttend, int cardWidth = 0);

    DownloadListModel* m_rows;
    bool m_busy = false;
};
