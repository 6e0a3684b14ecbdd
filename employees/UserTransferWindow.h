#pragma once

#include "MachinePanel.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What the name upload and card enrolment windows share: the machine fields, the connect toggle, the
// employee list with its check boxes and sorting, the checks before a run and the busy state during one.
class UserTransferWindow : public QWidget {
    Q_OBJECT
public:
    QLabel* Label2;
    MachinePanel* panel; // cbomachine, the machine's fields, the connect options, lblMessage, cmdConnect
    QLabel* lblprocessname;
    QTreeWidget* lvempenrolldel;
    QPushButton* cmdselect;
    QPushButton* Cmdtransfer;
    QPushButton* cmdDelete;
    QPushButton* CmdClose;

    void Form_Load();
    void FillEmployeeList();
    void cmdConnect_Click();
    void cmdselect_Click();
    void CheckAllRows(bool ticked);
    void lvempenrolldel_ColumnClick(int column);
    void Cmdtransfer_Click();
    void cmdDelete_Click();
    void CmdClose_Click();

    DeviceLink& link() const { return panel->link(); }

    // PassedOver: nothing was sent for the row; Stop ends the run at this row without a summary.
    enum class RowResult { Done, Failed, PassedOver, Stop };

protected:
    UserTransferWindow(const QString& caption, const QString& heading);
    void closeEvent(QCloseEvent* event) override;

    // One ticked row as a run takes it.
    struct Row {
        qint32 enrollNumber = 0;
        QString cardText; // as listed
        QString name;     // trimmed
        QString swipeText;
    };
    // Whether this window connects machines of this type.
    virtual bool serves(const QString& machineType) const = 0;
    static RowResult resultOf(bool ok) { return ok ? RowResult::Done : RowResult::Failed; }
    // Writes (transfer) or clears (remove) one row.
    virtual RowResult transferRow(const Row& row, qint32 machine) = 0;
    virtual RowResult removeRow(const Row& row, qint32 machine) = 0;
    // Why a ticked row cannot go at all (checked for every row before anything is sent); empty when it can.
    virtual QString rowRefusal(const Row&, bool /*transfer*/) const { return {}; }
    // The words before the names of the rows passed over, at the end of a run.
    virtual QString passedOverText() const { return {}; }
    // Around a transfer's rows; false from afterTransfer: the rows counted as done were not written.
    virtual void beforeTransfer() {}
    virtual bool afterTransfer() { return true; }

    static const QString kFaceId;

private:
    void run(bool transfer);
    // Disabled while a connect or a run goes on.
    QList<QWidget*> operationWidgets() const;
    Row rowOf(QTreeWidgetItem* item);

    bool m_busy = false;
};
