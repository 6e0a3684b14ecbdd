#pragma once

#include "MachinePanel.h"
#include "MessageSeam.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The device maintenance window: pick a machine, connect, list its enrolled entries, delete the ticked
// ones, remove every administrator right, erase all data, read and set the clock.
class FrmMachineSeting : public QWidget {
    Q_OBJECT
public:
    explicit FrmMachineSeting(QWidget* parent = nullptr);
    ~FrmMachineSeting() override;

    QLabel* Label2;
    MachinePanel* panel; // cbomachine, the machine's fields, lblSerial, cmdConnect
    QLabel* lblmessage;
    QCheckBox* ChkAll;
    QTreeWidget* lvX;
    QPushButton* cmdDeleteF;
    QPushButton* Command1;
    QPushButton* Cmdtransfer;
    QPushButton* cmdgettime;
    QPushButton* cmdSetTime;
    QPushButton* CmdClose;
    QPushButton* cmdDownload;

    DeviceLink& link() const { return panel->link(); }

    void Form_Load();
    void cmdConnect_Click();
    void ChkAll_Click();
    void cmdDownload_Click();
    void cmdDeleteF_Click();
    void Command1_Click();
    void Cmdtransfer_Click();
    void cmdgettime_Click();
    void cmdSetTime_Click();
    void CmdClose_Click();

private:
    // What the list shows: the delete acts only on the download's layout.
    enum class ListLayout { LoadTime, Download, AdminRemoval, OperationLog };
    enum class Routine { FK, SBXPC, Camera, FPClock, None };

    Routine routine() const;
    void setMessage(const QString& text);
    // Disabled while an operation runs.
    QList<QWidget*> operationWidgets() const;
    bool beginDeviceWork(class DeviceLink::Operation& op);
    // Runs work with the window busy and the link's operation held; says so when another window has it.
    // A question is asked first, before the machine's turn is taken: a question left open holds nothing.
    // A wipe's question passes No as the answer Enter gives. The box of a database error the work throws
    // comes once the machine has been given back.
    void deviceWork(const std::function<void()>& work, const QString& question = {},
                    MsgAnswer defaultAnswer = MsgAnswer::Yes);
    // The machine's own routine (the camera model goes with SBXPC); nothing for an unknown family.
    void perFamily(const std::function<void()>& fk, const std::function<void()>& sbxpc,
                   const std::function<void()>& fpClock);
    bool disableOrSayNoDevice();
    // Lists the entries with a manager's privilege (any but 0) that next() reads.
    void listAdministrators(const std::function<bool(int& e, int& b, int& p)>& next, bool withBackup = false);
    // SBXPC and FP_CLOCK clock reads and writes around a disabled device; read() gives no text on failure.
    void readClock(const std::function<std::optional<QString>()>& read);
    void setClock(const std::function<bool()>& set);
    void setColumns(ListLayout layout, const QStringList& headers, const QList<int>& twips);
    void addRow(const QStringList& texts);

    // Throws AppError when the entries read cannot be stored.
    void downloadEnrolled(Routine r);
    void deleteEnrolled(Routine r);
    void removeAdminFK();
    void removeAdminSBXPC();
    void removeAdminFPClock();
    void eraseFK();
    void eraseAllSBXPC();
    void eraseAllFPClock();
    void getTimeFK();
    void getTimeSBXPC();
    void getTimeFPClock();
    void setTimeFK();

    ListLayout m_layout = ListLayout::LoadTime;
    bool m_running = false;
};
