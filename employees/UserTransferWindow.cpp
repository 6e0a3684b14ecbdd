/*
 * Holds the shared window that sends ticked employees to a terminal or removes them from it. The
 * constructor lays out the machine panel, the employee list and the buttons, and Form_Load fills
 * the list and then the machines. Transfer and Delete both go to run, which checks the link and
 * every ticked row before sending anything. It then calls the subclass's transferRow or removeRow
 * for each row inside a busy state and reports what was done, failed or passed over. run returns
 * at once while m_busy is set.
 */
#include "UserTransferWindow.h"
#include "ColumnFit.h"
#include "Database.h"
#include "DeviceNumbers.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowBusy.h"
#include "WindowParts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

const QString UserTransferWindow::kFaceId = QStringLiteral("Face-ID");

namespace {

using WindowParts::button;

// Positions in lvempenrolldel, matching the header labels set in the constructor; column 1 (Emp
// Code) is always filled with empty text.
constexpr int kCardColumn = 2;
constexpr int kNameColumn = 3;
constexpr int kSwipeColumn = 4;

} // namespace

UserTransferWindow::UserTransferWindow(const QString& caption, const QString& heading) {
    setWindowTitle(caption);
    Label2 = new QLabel(heading, this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignCenter);
    QFont font = Label2->font();
    font.setBold(true);
    font.setPointSizeF(12);
    Label2->setFont(font);

    panel = new MachinePanel({.connectOptions = true}, this);
    lblprocessname = new QLabel("Processing For Employee :", this);
    lblprocessname->setObjectName("lblprocessname");

    lvempenrolldel = new QTreeWidget(this);
    lvempenrolldel->setObjectName("lvempenrolldel");
    lvempenrolldel->setRootIsDecorated(false);
    lvempenrolldel->setColumnCount(5);
    lvempenrolldel->setHeaderLabels({"SNo", "Emp Code", "Card No.", "Employee Name", "Swipe Card No"});
    lvempenrolldel->header()->setSectionsClickable(true);
    lvempenrolldel->setMinimumHeight(220);
    ColumnFit::apply(lvempenrolldel, {50, 70, 90, 220, 110});

    cmdselect = button(this, "cmdselect", "Select All");
    Cmdtransfer = button(this, "Cmdtransfer", "Transfer");
    cmdDelete = button(this, "cmdDelete", "Delete");
    CmdClose = button(this, "CmdClose", "&Exit");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {panel->cmdConnect, cmdselect, Cmdtransfer, cmdDelete, CmdClose})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addWidget(panel);
    layout->addWidget(lblprocessname);
    layout->addWidget(lvempenrolldel, 1);
    layout->addLayout(buttons);

    // The link is handed the same handler as the Connect button, so the machine type check in
    // cmdConnect_Click applies to both.
    link().setConnectAction([this] { cmdConnect_Click(); });

    connect(panel->cmdConnect, &QPushButton::clicked, this, &UserTransferWindow::cmdConnect_Click);
    connect(cmdselect, &QPushButton::clicked, this, &UserTransferWindow::cmdselect_Click);
    connect(Cmdtransfer, &QPushButton::clicked, this, &UserTransferWindow::Cmdtransfer_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &UserTransferWindow::cmdDelete_Click);
    connect(CmdClose, &QPushButton::clicked, this, &UserTransferWindow::CmdClose_Click);
    connect(lvempenrolldel->header(), &QHeaderView::sectionClicked, this,
            &UserTransferWindow::lvempenrolldel_ColumnClick);
}

void UserTransferWindow::Form_Load() {
    panel->optCom->setChecked(true);
    lblprocessname->clear();
    // When the employee query fails, the machine list is not loaded and the panel message is
    // cleared.
    try {
        FillEmployeeList();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        panel->lblMessage->clear();
        return;
    }
    panel->loadMachines();
}

void UserTransferWindow::FillEmployeeList() {
    lvempenrolldel->clear();
    Database::Query q =
        Database::exec("SELECT CardNo,EmpName,SwipeCardNo FROM EmpMast ORDER BY CardNo, RowId");
    int n = 0;
    QList<QTreeWidgetItem*> items;
    while (q.next()) {
        // Column 0 holds a running number from 1 in query order. A null swipe card shows as empty
        // text.
        auto* item = new QTreeWidgetItem(
            QStringList{QString::number(++n), QString(), q.value(0).toString(), q.value(1).toString(),
                        q.value(2).isNull() ? QString() : q.value(2).toString()});
        // The check box sits in column 0; run collects only rows whose column 0 is Checked.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    lvempenrolldel->addTopLevelItems(items);
}

void UserTransferWindow::cmdConnect_Click() {
    // A machine type this window does not serve leaves the connection untouched, with no message.
    if (!serves(panel->txtmctype->text().trimmed()))
        return;
    // The widgets from operationWidgets stay disabled for as long as the toggle takes.
    WindowBusy busy(this, m_busy, operationWidgets());
    panel->toggle();
}

void UserTransferWindow::cmdselect_Click() {
    // The caption is the state: "Select All" ticks every row and turns into "Unselect All", which
    // unticks them again.
    const bool tick = cmdselect->text() == QLatin1String("Select All");
    cmdselect->setText(tick ? "Unselect All" : "Select All");
    CheckAllRows(tick);
}

void UserTransferWindow::CheckAllRows(bool ticked) {
    for (int i = 0; i < lvempenrolldel->topLevelItemCount(); ++i)
        lvempenrolldel->topLevelItem(i)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void UserTransferWindow::lvempenrolldel_ColumnClick(int column) {
    // Always ascending, so a second click on the same header does not reverse it. The cells hold
    // text, so SNo 10 sorts before 2.
    lvempenrolldel->sortItems(column, Qt::AscendingOrder);
}

void UserTransferWindow::Cmdtransfer_Click() {
    run(true);
}

void UserTransferWindow::cmdDelete_Click() {
    run(false);
}

// A card that is not a number yields 0 here; run refuses such rows before transferRow or removeRow
// can see them.
UserTransferWindow::Row UserTransferWindow::rowOf(QTreeWidgetItem* item) {
    // The card was checked before the run.
    return Row{WholeNumber(item->text(kCardColumn)).value_or(0), item->text(kCardColumn),
               item->text(kNameColumn).trimmed(), item->text(kSwipeColumn)};
}

void UserTransferWindow::run(bool transfer) {
    if (m_busy)
        return;
    // When the link grants no operation, its refusal text is shown and nothing else happens.
    DeviceLink::Operation operation(link());
    if (!operation) {
        MsgBox(operation.refusal(), MsgIcon::Exclamation, ProgramTitle(), this);
        return;
    }
    // The run ends before any box that stops it: a box left open holds not the machine.
    const auto stop = [&](const QString& text, MsgIcon icon) {
        operation.end();
        MsgBox(text, icon, ProgramTitle(), this);
    };
    // One connect attempt is made when the link is down; if it is still down, the run stops with
    // the link's own text.
    if (!link().connected())
        link().EnsureConnected();
    if (!link().connected())
        return stop(link().notConnectedText(), MsgIcon::None);
    const int count = lvempenrolldel->topLevelItemCount();
    // Only this message differs between transfer and delete.
    if (count == 0)
        return stop(transfer ? "Please Select Employee Transfer" : "Please Select Employee ",
                    MsgIcon::Information);
    QList<QTreeWidgetItem*> ticked;
    for (int i = 0; i < count; ++i)
        if (lvempenrolldel->topLevelItem(i)->checkState(0) == Qt::Checked)
            ticked << lvempenrolldel->topLevelItem(i);
    if (ticked.isEmpty())
        return stop("Please Select Employee", MsgIcon::Information);
    // A card that is no enrol number would reach the terminal as user 0: nothing is sent then.
    for (const QTreeWidgetItem* item : std::as_const(ticked)) {
        if (!WholeNumber(item->text(kCardColumn)))
            return stop("Card No " + item->text(kCardColumn).trimmed() + " is not a number",
                        MsgIcon::Exclamation);
    }
    // rowRefusal sees every ticked row before the first one is sent, so a refusal at the fifth row
    // leaves the first four untouched.
    for (QTreeWidgetItem* item : std::as_const(ticked)) {
        if (const QString refusal = rowRefusal(rowOf(item), transfer); !refusal.isEmpty())
            return stop(refusal, MsgIcon::Exclamation);
    }

    // Read once; every row of this run goes to this machine number.
    const qint32 machine = link().machineNumber();
    int done = 0;
    QStringList failed;
    QStringList passedOver;
    // Only what the terminal took is counted; the rest is named, also when a row ends the run.
    const auto nameFailed = [&] {
        operation.end();
        if (!passedOver.isEmpty())
            MsgBox(passedOverText() + passedOver.join(", "), MsgIcon::Information, ProgramTitle(), this);
        if (!failed.isEmpty())
            MsgBox("The terminal did not take these card numbers: " + failed.join(", "), MsgIcon::Exclamation,
                   ProgramTitle(), this);
    };
    {
        WindowBusy busy(this, m_busy, operationWidgets());
        if (transfer)
            beforeTransfer();
        // Rows go in list order. For example, 3 Done, 1 Failed and 1 PassedOver give a count of 3,
        // the failed card named in one box and the passed-over row in another.
        for (QTreeWidgetItem* item : std::as_const(ticked)) {
            const Row row = rowOf(item);
            lblprocessname->setText((transfer ? "Adding " : "Removing ") + row.name + ".....");
            const RowResult result = transfer ? transferRow(row, machine) : removeRow(row, machine);
            // Stop shows the failed and passed-over lists gathered so far, with no count of done
            // rows.
            if (result == RowResult::Stop) {
                nameFailed();
                return;
            }
            if (result == RowResult::Failed)
                failed << item->text(kCardColumn);
            else if (result == RowResult::PassedOver)
                passedOver << row.name + " (" + row.cardText + ")";
            else
                ++done;
        }
        // When afterTransfer reports failure, the summary counts 0 even though some rows returned
        // Done.
        if (transfer && !afterTransfer())
            done = 0;
        // Its end may wait for the database server, to enable the terminal: the window stays busy.
        operation.end();
    }
    // This runs after the busy scope has closed, so the boxes come up with the widgets enabled
    // again.
    nameFailed();
    MsgBox(QString::number(done) +
               (transfer ? " Employee Transfer Successfully" : " Employee Remove Successfully"),
           MsgIcon::Information, ProgramTitle(), this);
    // Reached only by a run that gets to its summary; a Stop leaves the last name on the label.
    lblprocessname->clear();
}

// The connect button and the machine combo belong to the panel; disabling them with the list keeps
// the machine from changing during a run.
QList<QWidget*> UserTransferWindow::operationWidgets() const {
    return {panel->cmdConnect, cmdselect,         Cmdtransfer,   cmdDelete,
            CmdClose,          panel->cbomachine, lvempenrolldel};
}

void UserTransferWindow::CmdClose_Click() {
    close();
}

void UserTransferWindow::closeEvent(QCloseEvent* event) {
    // Refused while a device run is on its way (WindowBusy); the window's own SBXPC link closes with it.
    if (link().family() == DeviceFamily::SBXPC && link().connectedFlag())
        link().DisconnectDevice();
    QWidget::closeEvent(event);
}
