/*
 * Moves time zones between the database and a machine. The list shows a snapshot from
 * ReadAllZones. Uploads load each zone's stored rows into the PeriodRows editor, turn them into
 * bytes with BytesOfRows and send them through the subclass's deviceWrite; GET and download come
 * back through deviceRead and RowsOfBytes into the editor. The hidden txtPassTimeID holds the zone
 * number the read and write helpers use, so callers set it before each call. Clicks run under
 * WindowBusy, and each device step runs under a DeviceLink::Operation claimed by beginDevice.
 */
#include "ZoneTransferWindow.h"
#include "DeviceNumbers.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "MachinePanel.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "OCOM.h"
#include "PeriodRows.h"
#include "WindowBusy.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

// Only builds and wires the widgets; no data is read until the subclass calls Form_Load.
ZoneTransferWindow::ZoneTransferWindow(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
    setWindowTitle(m_config.heading);
    // Returns the pointer with its own type, so each member gets its name without a cast.
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    lblHeading = named(new QLabel(m_config.heading, this), "lblHeading");
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);
    Option1 = named(new QRadioButton(QStringLiteral("Upload From Database"), this), "Option1");
    Option2 = named(new QRadioButton(QStringLiteral("Upload from Machine"), this), "Option2");
    Option3 = named(new QRadioButton(QStringLiteral("Upload Manual"), this), "Option3");
    Option1->setChecked(true);
    lblTimeMessage = named(new QLabel(QStringLiteral("Message"), this), "lblTimeMessage");
    lblTimeMessage->setFrameShape(QFrame::Box);
    lblTimeMessage->setAlignment(Qt::AlignCenter);
    auto* top = new QHBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(Option1), static_cast<QWidget*>(Option2), static_cast<QWidget*>(Option3)})
        top->addWidget(w);
    top->addWidget(lblTimeMessage, 1);

    fraList = named(new QGroupBox(this), "fraList");
    lvTimeZone = named(new QTreeWidget(fraList), "lvTimeZone");
    lvTimeZone->setRootIsDecorated(false);
    lvTimeZone->setHeaderLabels({QStringLiteral("SNo"), QStringLiteral("TimeZone")});
    auto* listLayout = new QVBoxLayout(fraList);
    listLayout->addWidget(lvTimeZone);

    fraEdit = named(new QGroupBox(this), "fraEdit");
    CbotimeZone = WindowParts::comboField(fraEdit, "CbotimeZone", true);
    // One row per label: seven for TimeZoneTable, five for TimeZoneV95Table.
    rows = new PeriodRows(m_config.zoneTable->labels, fraEdit);
    cmdRead = named(new QPushButton(QStringLiteral("GET"), fraEdit), "cmdRead");
    cmdWrite = named(new QPushButton(QStringLiteral("SET"), fraEdit), "cmdWrite");
    // Hidden, yet readNumber and writeNumber take the zone from here whenever no number is given.
    txtPassTimeID = named(new QLineEdit(QStringLiteral("1"), fraEdit), "txtPassTimeID");
    txtPassTimeID->hide();
    auto* pick = new QHBoxLayout;
    pick->addWidget(new QLabel(m_config.listCaption, fraEdit));
    pick->addWidget(CbotimeZone);
    pick->addStretch();
    pick->addWidget(cmdRead);
    pick->addWidget(cmdWrite);
    auto* edit = new QVBoxLayout(fraEdit);
    edit->addLayout(pick);
    edit->addWidget(rows);

    // link() reaches the device through this panel; its combo, message label and connect button
    // are only aliased here.
    panel = new MachinePanel({.connectOptions = m_config.connectOptions, .adoptSharedOnPick = true}, this);
    cbomachine = panel->cbomachine;
    lblMessage = panel->lblMessage;
    cmdConnect = panel->cmdConnect;
    const auto button = [&](const char* name, const QString& caption) {
        return named(new QPushButton(caption, this), name);
    };
    cmdselect = button("cmdselect", QStringLiteral("Select All"));
    Cmdtransfer = button("Cmdtransfer", QStringLiteral("Transfer"));
    cmdDownload = button("cmdDownload", QStringLiteral("Download"));
    CmdUpload = button("CmdUpload", QStringLiteral("Upload"));
    CmdClose = button("CmdClose", QStringLiteral("&Exit"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdConnect, cmdselect, Cmdtransfer, cmdDownload, CmdUpload, CmdClose})
        buttons->addWidget(b);

    auto* middle = new QHBoxLayout;
    middle->addWidget(fraList);
    middle->addWidget(fraEdit, 1);
    auto* root = new QVBoxLayout(this);
    root->addWidget(lblHeading);
    root->addLayout(top);
    root->addLayout(middle, 1);
    root->addWidget(panel);
    root->addLayout(buttons);

    connect(Option1, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { Option2_Click(); });
    connect(Option3, &QRadioButton::clicked, this, [this] { Option3_Click(); });
    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(cmdselect, &QPushButton::clicked, this, [this] { cmdselect_Click(); });
    connect(Cmdtransfer, &QPushButton::clicked, this, [this] { Cmdtransfer_Click(); });
    connect(cmdDownload, &QPushButton::clicked, this, [this] { cmdDownload_Click(); });
    connect(CmdUpload, &QPushButton::clicked, this, [this] { CmdUpload_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdClose_Click(); });
    connect(cmdRead, &QPushButton::clicked, this, [this] { cmdRead_Click(); });
    connect(cmdWrite, &QPushButton::clicked, this, [this] { cmdWrite_Click(); });
    connect(CbotimeZone, &QComboBox::activated, this, [this] { CbotimeZone_Click(); });
    // A typed zone is the zone GET and SET work on, as the box shows it.
    connect(CbotimeZone, &QComboBox::editTextChanged, this, [this] { CbotimeZone_Click(); });
    connect(lvTimeZone, &QTreeWidget::itemDoubleClicked, this, [this] { lvTimeZone_DblClick(); });
}

DeviceLink& ZoneTransferWindow::link() {
    return panel->link();
}

// These are the widgets handed to WindowBusy for a device or list operation; cmdRead and cmdWrite
// add themselves in their own clicks.
QList<QWidget*> ZoneTransferWindow::operationWidgets() const {
    return {Option1,    Option2,   Option3,     fraList,     fraEdit,   cbomachine,
            cmdConnect, cmdselect, Cmdtransfer, cmdDownload, CmdUpload, CmdClose};
}

void ZoneTransferWindow::Form_Load() {
    panel->loadMachines();
    CbotimeZone->clear();
    // Offers 1 to maxZone, for example 1 to 8 for pass times.
    for (int z = 1; z <= m_config.zoneTable->maxZone; ++z)
        CbotimeZone->addItem(QString::number(z));
    // No zone is selected at first, so a list-driven GET or SET asks for one.
    CbotimeZone->setCurrentIndex(-1);
    readStoredZones();
    enableButtons(QStringLiteral("Database"));
}

// The stored zones and their list, keeping the ticks of the zones still stored. False (after the error
// box) when the table cannot be read.
bool ZoneTransferWindow::readStoredZones() {
    QSet<QString> ticked;
    // Ticks are remembered by zone number, not position, so they follow a zone when the rebuilt
    // list shifts.
    for (int i = 0; i < lvTimeZone->topLevelItemCount(); ++i)
        if (lvTimeZone->topLevelItem(i)->checkState(0) == Qt::Checked)
            ticked << lvTimeZone->topLevelItem(i)->text(1);
    bool read = true;
    try {
        // On failure m_snapshot keeps its previous contents, and the list is rebuilt from that.
        m_snapshot = ReadAllZones(*m_config.zoneTable);
    } catch (const AppError& e) {
        // The caller learns of the failure only through the false result.
        ShowErrorBox(e, this);
        read = false;
    }
    FillTimeZoneList();
    for (int i = 0; i < lvTimeZone->topLevelItemCount(); ++i)
        if (ticked.contains(lvTimeZone->topLevelItem(i)->text(1)))
            lvTimeZone->topLevelItem(i)->setCheckState(0, Qt::Checked);
    return read;
}

void ZoneTransferWindow::FillTimeZoneList() {
    // Rebuilding drops every tick; readStoredZones puts them back.
    lvTimeZone->clear();
    int n = 0;
    for (auto it = m_snapshot.cbegin(); it != m_snapshot.cend(); ++it) {
        // SNo is a running count from 1, and the zones arrive in ascending order from the map.
        auto* item = new QTreeWidgetItem({QString::number(++n), QString::number(it.key())});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        lvTimeZone->addTopLevelItem(item);
    }
}

void ZoneTransferWindow::SetAllTicked(bool flag) {
    for (int i = 0; i < lvTimeZone->topLevelItemCount(); ++i)
        lvTimeZone->topLevelItem(i)->setCheckState(0, flag ? Qt::Checked : Qt::Unchecked);
}

void ZoneTransferWindow::enableButtons(const QString& seltype) {
    bool select = false, transfer = false, download = false;
    // Database enables select and transfer, Machine enables download and upload, and Manual
    // disables all four; any other text changes nothing.
    if (seltype == QLatin1String("Database"))
        select = transfer = true;
    else if (seltype == QLatin1String("Machine"))
        download = true;
    else if (seltype != QLatin1String("Manual"))
        return;
    cmdConnect->setEnabled(true);
    cmdselect->setEnabled(select);
    Cmdtransfer->setEnabled(transfer);
    cmdDownload->setEnabled(download);
    CmdUpload->setEnabled(download);
    CmdClose->setEnabled(true);
}

void ZoneTransferWindow::Option1_Click() {
    // In database mode the list is usable and the editor is not.
    fraList->setEnabled(true);
    fraEdit->setEnabled(false);
    enableButtons(QStringLiteral("Database"));
}

void ZoneTransferWindow::Option2_Click() {
    fraList->setEnabled(false);
    fraEdit->setEnabled(false);
    enableButtons(QStringLiteral("Machine"));
}

void ZoneTransferWindow::Option3_Click() {
    fraList->setEnabled(true);
    // Manual mode opens both the list and the editor.
    fraEdit->setEnabled(true);
    enableButtons(QStringLiteral("Manual"));
}

void ZoneTransferWindow::cmdConnect_Click() {
    // The click is ignored while busy.outer() is false.
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    DeviceLink::Operation op(link());
    if (!beginDevice(op))
        return;
    panel->toggle(m_config.machineTypes);
}

void ZoneTransferWindow::cmdselect_Click() {
    // The caption doubles as the state: "Select All" ticks every zone and flips the caption, while
    // the other caption clears all ticks.
    const bool select = cmdselect->text() == QLatin1String("Select All");
    cmdselect->setText(select ? QStringLiteral("Unselect All") : QStringLiteral("Select All"));
    SetAllTicked(select);
}

void ZoneTransferWindow::CbotimeZone_Click() {
    // Copies the box text as it stands; it is checked only when a read or write takes the number.
    txtPassTimeID->setText(CbotimeZone->currentText());
}

void ZoneTransferWindow::lvTimeZone_DblClick() {
    QTreeWidgetItem* item = lvTimeZone->currentItem();
    if (!item)
        return;
    // A non-numeric text gives zone 0. When the box holds no "0" item, findText returns -1 and the
    // box shows no selection.
    const int zone = item->text(1).trimmed().toInt();
    // SET writes the zone whose rows are shown, so the number follows the list.
    CbotimeZone->setCurrentIndex(CbotimeZone->findText(QString::number(zone)));
    // Changing the box fires editTextChanged, which copies the box text into this field, so the
    // number is set again afterwards.
    txtPassTimeID->setText(QString::number(zone));
    Findtimezone(zone);
}

void ZoneTransferWindow::Findtimezone(int zone) {
    // A zone absent from the snapshot fills the rows with "00".
    const QList<PeriodRow> stored = m_snapshot.value(zone);
    if (stored.isEmpty())
        rows->fill(QStringLiteral("00"));
    else
        rows->showRows(stored);
}

bool ZoneTransferWindow::beginDevice(DeviceLink::Operation& op) {
    if (!MachinePanel::claim(op, lblMessage))
        return false;
    panel->adoptShared();
    return true;
}

int ZoneTransferWindow::passTimeNumber() {
    // Text that is no number, or lies outside 1 to 50, becomes 1: "abc" and "60" both give 1. The
    // field is then rewritten to match.
    const int number = ZoneNumberOf(txtPassTimeID->text());
    txtPassTimeID->setText(QString::number(number));
    return number;
}

bool ZoneTransferWindow::readNumber(std::optional<int> given, const QString& progress) {
    lblTimeMessage->setText(progress);
    DeviceLink::yieldOnce();
    // When the device cannot be disabled, nothing is read and enableDevice is not called.
    if (!link().disableDevice()) {
        lblTimeMessage->setText(link().notConnectedText(QStringLiteral("No Device")));
        return false;
    }
    // txtPassTimeID shows the number only once the machine answered.
    const int number = given ? *given : passTimeNumber();
    // Four bytes per editor row: 28 for seven rows, 20 for five.
    std::vector<quint8> bytes(4 * size_t(rows->count()));
    QString failText;
    const bool ok = deviceRead(number, bytes, failText);
    if (ok) {
        // Kept in m_lastRead so cmdDownload can collect each zone after the call.
        m_lastRead = RowsOfBytes(bytes);
        rows->showRows(m_lastRead);
        lblTimeMessage->setText(QStringLiteral("Success!"));
    } else {
        lblTimeMessage->setText(failText);
    }
    // Re-enabled whether or not the read succeeded.
    link().enableDevice();
    return ok;
}

bool ZoneTransferWindow::writeNumber(std::optional<int> given, const QString& progress, bool& invalid) {
    lblTimeMessage->setText(progress);
    DeviceLink::yieldOnce();
    // A zone outside the table is refused, never written as zone 1.
    const std::optional<qint32> shown = WholeNumber(txtPassTimeID->text().trimmed());
    const int maxZone = m_config.zoneTable->maxZone;
    // When a number is given, as on the list-driven path, the hidden field is not checked at all.
    if (!given && (!shown || *shown < 1 || *shown > maxZone)) {
        invalid = true;
        lblTimeMessage->setText(QStringLiteral("Time zone must be a number from 1 to %1").arg(maxZone));
        return false;
    }
    std::vector<quint8> bytes(4 * size_t(rows->count()));
    QString error;
    // invalid also covers bad cell texts. sendListed sees it through m_lastWriteInvalid and shows
    // this text instead of a communication error.
    invalid = !BytesOfRows(rows->rows(), rows->labels(), bytes, error);
    if (invalid) {
        lblTimeMessage->setText(error); // nothing goes to the machine
        return false;
    }
    // Both checks come before disableDevice, so refused input never reaches the device.
    if (!link().disableDevice()) {
        lblTimeMessage->setText(link().notConnectedText(QStringLiteral("No Device")));
        return false;
    }
    const int number = given ? *given : passTimeNumber();
    QString failText;
    const bool ok = deviceWrite(number, bytes, failText);
    lblTimeMessage->setText(ok ? QStringLiteral("Success!") : failText);
    link().enableDevice();
    return ok;
}

bool ZoneTransferWindow::ReadTimeZone() {
    // An empty progress text clears the message label.
    return readNumber(std::nullopt, QString());
}

bool ZoneTransferWindow::WriteTimeZone() {
    // The refusal flag lands in m_lastWriteInvalid for sendListed's failure message.
    return writeNumber(std::nullopt, QString(), m_lastWriteInvalid);
}

bool ZoneTransferWindow::listNumber(int& number) {
    const QString text = CbotimeZone->currentText().trimmed();
    const std::optional<qint32> n = WholeNumber(text);
    // Empty or non-numeric text, or a number outside the 16-bit signed range, prompts for a pass
    // time; any number inside that range is accepted.
    if (text.isEmpty() || !n || *n < -32768 || *n > 32767) {
        MsgBox(QStringLiteral("Please Select PassTime"), MsgIcon::None, ProgramTitle(), this);
        return false;
    }
    number = *n;
    return true;
}

void ZoneTransferWindow::cmdRead_Click() {
    WindowBusy busy(this, m_running, operationWidgets() + QList<QWidget*>{cmdRead, cmdWrite});
    if (!busy.outer())
        return;
    // The list-driven windows pass the box's number straight to the helpers; the others go through
    // the hidden field.
    if (m_config.manualByList) {
        int number = 0;
        if (!listNumber(number))
            return;
        DeviceLink::Operation op(link());
        if (beginDevice(op))
            readNumber(number, QStringLiteral("Waiting..."));
        return;
    }
    DeviceLink::Operation op(link());
    if (beginDevice(op))
        ReadTimeZone();
}

void ZoneTransferWindow::cmdWrite_Click() {
    WindowBusy busy(this, m_running, operationWidgets() + QList<QWidget*>{cmdRead, cmdWrite});
    if (!busy.outer())
        return;
    if (m_config.manualByList) {
        int number = 0;
        if (!listNumber(number))
            return;
        DeviceLink::Operation op(link());
        // The refusal flag is not read on this path; the message label already shows the reason.
        bool invalid = false;
        if (beginDevice(op))
            writeNumber(number, QStringLiteral("Waiting..."), invalid);
        return;
    }
    DeviceLink::Operation op(link());
    if (beginDevice(op))
        WriteTimeZone();
}

// Sends the ticked zones, or every listed zone, re-reading the table first. Returns false when it
// stops early.
bool ZoneTransferWindow::sendListed(bool tickedOnly) {
    // Zones saved in the editor since this window opened go as they are stored now, never as they were.
    if (!readStoredZones())
        return false;
    if (tickedOnly) {
        // Ticks are counted before the device is claimed, so an empty selection never touches it.
        int ticked = 0;
        for (int i = 0; i < lvTimeZone->topLevelItemCount(); ++i)
            ticked += lvTimeZone->topLevelItem(i)->checkState(0) == Qt::Checked;
        if (ticked == 0) {
            MsgBox(m_config.noTicksText, MsgIcon::Information, ProgramTitle(), this);
            return false;
        }
    }
    DeviceLink::Operation op(link());
    if (!beginDevice(op))
        return false;
    WaitCursor cursor;
    // Ends the operation and restores the cursor before the box. When the last write was refused
    // for its input, the box shows that validation text.
    const auto failed = [&] {
        op.end();
        cursor.restore();
        MsgBox(m_lastWriteInvalid ? lblTimeMessage->text() : QStringLiteral("Communication Failed!"),
               MsgIcon::Information, ProgramTitle(), this);
        return false;
    };
    // Cleared so that a refusal from an earlier run cannot change this run's message.
    m_lastWriteInvalid = false;
    // A read of the zone in the hidden field serves as a link test. It overwrites the editor,
    // which each loop step refills anyway.
    const bool tested = ReadTimeZone();
    DeviceLink::yieldOnce();
    if (!tested)
        return failed();
    for (int i = 0; i < lvTimeZone->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTimeZone->topLevelItem(i);
        if (tickedOnly && item->checkState(0) != Qt::Checked)
            continue;
        const int zone = item->text(1).trimmed().toInt();
        // Each zone goes from snapshot to editor to bytes: Findtimezone shows its stored rows, and
        // WriteTimeZone reads them back from the editor.
        txtPassTimeID->setText(QString::number(zone));
        Findtimezone(zone);
        // The first failure or stop request ends the run; zones written before it stay on the
        // machine.
        const bool ok = WriteTimeZone() && !DeviceLink::stopRequested();
        DeviceLink::yieldOnce();
        if (!ok)
            return failed();
    }
    op.end();
    cursor.restore();
    MsgBox(QStringLiteral("Time Zone Uploaded SucessFully!"), MsgIcon::Information, ProgramTitle(), this);
    return true;
}

void ZoneTransferWindow::Cmdtransfer_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    // Only a Yes answer goes on to send the ticked zones.
    if (MsgAsk(QStringLiteral("Are you sure you want to Upload Time Zone ?"), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;
    sendListed(true);
}

void ZoneTransferWindow::CmdUpload_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    // Sends every listed zone, ticked or not.
    sendListed(false);
}

void ZoneTransferWindow::cmdDownload_Click() {
    WindowBusy busy(this, m_running, operationWidgets());
    if (!busy.outer())
        return;
    DeviceLink::Operation op(link());
    if (!beginDevice(op))
        return;
    WaitCursor cursor;
    QMap<int, QList<PeriodRow>> zones;
    bool complete = true;
    // Always reads zones 1 to 50, whatever maxZone is, and stops at the first failed read or stop
    // request.
    for (int zone = 1; zone <= 50 && complete; ++zone) {
        txtPassTimeID->setText(QString::number(zone));
        complete = ReadTimeZone() && !DeviceLink::stopRequested();
        DeviceLink::yieldOnce();
        // A failed zone is left out of the map.
        if (complete)
            zones.insert(zone, m_lastRead);
    }
    // The device is released before the database write.
    op.end();
    try {
        // The zones read before a failure are kept.
        ReplaceAllZones(TempTimeZoneTable(), zones);
    } catch (const AppError& e) {
        // The cursor goes back before the error box.
        cursor.restore();
        ShowErrorBox(e, this);
        return;
    }
    cursor.restore();
    // A partial download is still saved, and then reported as a failure.
    MsgBox(complete ? QStringLiteral("Time Zone Download SucessFully!")
                    : QStringLiteral("Communication Failed!"),
           MsgIcon::Information, ProgramTitle(), this);
}

void ZoneTransferWindow::CmdClose_Click() {
    close();
}

// The K27-K28-K29-K280 family, through the window's own control.
FrmTimeZoneUpload::FrmTimeZoneUpload(QWidget* parent)
    : ZoneTransferWindow({&TimeZoneTable(),
                          QStringLiteral("Upload Time Zone"),
                          QStringLiteral("Time Zone "),
                          QStringLiteral("Please Select Employee"),
                          {QStringLiteral("K27-K28-K29-K280")},
                          false,
                          false},
                         parent) {
    setObjectName(QStringLiteral("FrmTimeZoneUpload"));
    // The rows carry the download's labels ("Thu").
    for (int i = 0; i < rows->count(); ++i)
        rows->lblWeek[i]->setText(TempTimeZoneTable().labels[i]);
    // Form_Load runs after the row labels are changed. Option1_Click then puts the window in
    // database mode with the editor disabled.
    Form_Load();
    Option1_Click();
}

bool FrmTimeZoneUpload::deviceRead(int number, std::span<quint8> bytes, QString& failText) {
    // Reads into the member buffer; 1 is the only result treated as success.
    const int result = link().fk().GetPassTime(number, m_buffer, 28);
    if (result != 1) {
        failText = ResultCodeText(result);
        return false;
    }
    // Takes only as many bytes as the editor has rows for.
    TakeBytes(m_buffer, bytes);
    return true;
}

bool FrmTimeZoneUpload::deviceWrite(int number, std::span<const quint8> bytes, QString& failText) {
    // Only the first bytes.size() bytes are replaced; the rest of m_buffer keeps whatever the last
    // read or write left there.
    PutBytes(m_buffer, bytes);
    // The size passed is always 28, whatever the editor sent.
    const int result = link().fk().SetPassTime(number, m_buffer, 28);
    if (result != 1)
        failText = ResultCodeText(result);
    return result == 1;
}

// The FP_CLOCK family, through the program's shared control.
FrmTimeZoneUploadV95::FrmTimeZoneUploadV95(QWidget* parent)
    : ZoneTransferWindow(
          {&TimeZoneV95Table(),
           QStringLiteral("Upload   PassTime/Time Zone "),
           QStringLiteral("Select PassTime (1~8)"),
           QStringLiteral("Please Select PassTime"),
           {QStringLiteral("Fingerprint Terminal"), QStringLiteral("R3-MX"), QStringLiteral("R5-MX")},
           true,
           true},
          parent) {
    setObjectName(QStringLiteral("FrmTimeZoneUploadV95"));
    // Machine mode is not offered here, and no Option1_Click runs after Form_Load.
    Option2->setEnabled(false);
    // Fills the zone box with 1 to 8 from the V95 spec.
    Form_Load();
}

bool FrmTimeZoneUploadV95::deviceRead(int number, std::span<quint8> bytes, QString& failText) {
    std::array<qint32, FP_CLOCK::kRecordWords> words{};
    // A false result takes its text from the link's last error code.
    if (!link().fpClock().GetPassTime(link().machineNumber(), number, words)) {
        failText = LastErrorText(link().lastErrorCode());
        return false;
    }
    TakeBytes(words, bytes);
    return true;
}

bool FrmTimeZoneUploadV95::deviceWrite(int number, std::span<const quint8> bytes, QString& failText) {
    // The record starts zeroed on each call, so the bytes past the copied ones go out as 0.
    std::array<qint32, FP_CLOCK::kRecordWords> words{};
    PutBytes(words, bytes);
    if (!link().fpClock().SetPassTime(link().machineNumber(), number, words)) {
        failText = LastErrorText(link().lastErrorCode());
        return false;
    }
    return true;
}
