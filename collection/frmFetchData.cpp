#include "frmFetchData.h"
#include "AppError.h"
#include "DataSettings.h"
#include "Database.h"
#include "DeviceLogReaders.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "Module1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Kept for the whole run of the program, as the window's fields outlive its closing.
int g_progressCount = 0;
QString g_dayFileFormat;

const QString kNotConnected =
    QStringLiteral("Machine Not Connected Please Check M/C is on or Cable Plugged Properly");

template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLineEdit* shownField(QWidget* parent, const char* name) {
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(true);
    e->setEnabled(false);
    return e;
}

QLabel* boxLabel(QWidget* parent, const char* name) {
    auto* l = named(new QLabel(parent), name);
    l->setFrameShape(QFrame::Box);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    return b;
}

QDateEdit* datePicker(QWidget* parent, const char* name) {
    auto* d = named(new QDateEdit(parent), name);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

// Steps the window's progress counter for each listed punch: an activity sign, not a share of the work.
void stepProgress(QProgressBar* bar) {
    if (g_progressCount > 100)
        g_progressCount = 100;
    bar->setValue(g_progressCount);
    g_progressCount += 1;
    if (g_progressCount > 100)
        g_progressCount = 1;
    g_progressCount += 10;
}

// Lists the punches of the range as they come, a few hundred rows at a time, and keeps the window painting.
class ListFiller : public CollectObserver {
public:
    ListFiller(QTreeWidget* list, QProgressBar* bar) : m_list(list), m_bar(bar) {}
    ~ListFiller() override { flush(); }

    void logLoaded() override { g_progressCount += 10; }
    void listed(qint64 serial, const PunchTexts& texts) override {
        m_pending.append(new QTreeWidgetItem(
            QStringList{QString::number(serial), texts.card, texts.dateText, texts.timeText}));
        stepProgress(m_bar);
        if (m_pending.size() >= 250)
            flush();
    }
    void flush() {
        if (m_pending.isEmpty())
            return;
        m_list->addTopLevelItems(std::exchange(m_pending, {}));
        QCoreApplication::processEvents();
    }

private:
    QTreeWidget* m_list;
    QProgressBar* m_bar;
    QList<QTreeWidgetItem*> m_pending;
};

class EraseProgress : public CollectObserver {
public:
    void logLoaded() override { g_progressCount += 10; }
};

QString storedText(qint64 stored) {
    return QStringLiteral("%1 punches were stored.").arg(stored);
}

} // namespace

frmFetchData::frmFetchData(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFetchData"));
    setWindowTitle(QStringLiteral("Data Download"));
    resize(575, 576);

    auto* heading = new QLabel(QStringLiteral("Select Machine to Download Data"), this);
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    cbomachine = named(new QComboBox(this), "cbomachine");
    cbomachine->setEditable(false); // only registered machines can be chosen
    txtIP = shownField(this, "txtIP");
    txtPort = shownField(this, "txtPort");
    txtmctype = shownField(this, "txtmctype");
    txtcomportno = shownField(this, "txtcomportno");
    txtpassword = shownField(this, "txtpassword");
    txtpassword->setEchoMode(QLineEdit::Password);
    Label4 = named(new QLabel(QStringLiteral("Password :"), this), "Label4");
    optNetconncet = named(new QRadioButton(QStringLiteral("NetConnect"), this), "optNetconncet");
    chkusb = named(new QRadioButton(QStringLiteral("USB Connect"), this), "chkusb");
    OptP2S = named(new QRadioButton(QStringLiteral("P2S Connect"), this), "OptP2S");
    optCom = named(new QRadioButton(QStringLiteral("ComConnect"), this), "optCom");
    optCom->setVisible(false);
    lblSerial = named(new QLabel(this), "lblSerial");
    lblSerial->setVisible(false);
    lblfoldername = boxLabel(this, "lblfoldername");
    lblTempfoldername = boxLabel(this, "lblTempfoldername");
    DtFrom = datePicker(this, "DtFrom");
    Dtpto = datePicker(this, "Dtpto");
    lblmessage = named(new QLabel(this), "lblmessage");
    lblmessage->setStyleSheet(QStringLiteral("color: blue;"));
    lblprocessname = named(new QLabel(QStringLiteral("Processing For Employee :"), this), "lblprocessname");
    prgBarEmp = named(new QProgressBar(this), "prgBarEmp");
    lvX = named(new QTreeWidget(this), "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setUniformRowHeights(true);
    cmdConnect = button(this, "cmdConnect", QStringLiteral("Connect"));
    Cmdtransfer = button(this, "Cmdtransfer", QStringLiteral("Transfer"));
    cmdDelete = button(this, "cmdDelete", QStringLiteral("Delete"));
    CmdClose = button(this, "CmdClose", QStringLiteral("&Exit"));

    auto* fields = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* w, QLabel* label = nullptr) {
        fields->addWidget(label ? label : new QLabel(caption, this), row, 0);
        fields->addWidget(w, row++, 1);
    };
    addRow(QStringLiteral("Machine No :"), cbomachine);
    addRow(QStringLiteral("IP Address :"), txtIP);
    addRow(QStringLiteral("Port No :"), txtPort);
    addRow(QStringLiteral("Machine Type :"), txtmctype);
    addRow(QStringLiteral("Com Port No :"), txtcomportno);
    addRow(QString(), txtpassword, Label4);
    auto* options = new QHBoxLayout;
    for (QRadioButton* option : {optNetconncet, chkusb, OptP2S, optCom})
        options->addWidget(option);
    fields->addLayout(options, row++, 1);
    addRow(QStringLiteral("Data Path :"), lblfoldername);
    addRow(QStringLiteral("Temp Data Path :"), lblTempfoldername);

    auto* dates = new QGroupBox(QStringLiteral("Select Date:"), this);
    auto* dateRow = new QHBoxLayout(dates);
    dateRow->addWidget(new QLabel(QStringLiteral("From Date :"), dates));
    dateRow->addWidget(DtFrom);
    dateRow->addWidget(new QLabel(QStringLiteral("To Date :"), dates));
    dateRow->addWidget(Dtpto);

    auto* message = new QHBoxLayout;
    message->addWidget(new QLabel(QStringLiteral("Message :"), this));
    message->addWidget(lblmessage, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {cmdConnect, Cmdtransfer, cmdDelete, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(fields);
    layout->addWidget(dates);
    layout->addLayout(message);
    layout->addWidget(lblprocessname);
    layout->addWidget(prgBarEmp);
    layout->addWidget(lvX, 1);
    layout->addLayout(buttons);

    m_link.setMessageSink([this](const QString& text) { lblmessage->setText(text); });
    m_link.setStateChanged([this] { showConnectState(); });
    m_link.setConnectAction([this] { cmdConnect_Click(); });

    connect(cbomachine, qOverload<int>(&QComboBox::activated), this, &frmFetchData::cbomachine_Click);
    connect(cmdConnect, &QPushButton::clicked, this, &frmFetchData::cmdConnect_Click);
    connect(Cmdtransfer, &QPushButton::clicked, this, &frmFetchData::Cmdtransfer_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmFetchData::cmdDelete_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmFetchData::CmdClose_Click);

    Form_Load();
}

void frmFetchData::getpath() {
    lblfoldername->setText(QDir::toNativeSeparators(::getpath().folder));
}

void frmFetchData::getTemppath() {
    lblTempfoldername->setText(QDir::toNativeSeparators(::getTemppath().folder));
}

void frmFetchData::getDataFormat() {
    if (const std::optional<QString> format = ::getDataFormat())
        g_dayFileFormat = *format;
}

void frmFetchData::Form_Load() {
    optCom->setChecked(true);
    DtFrom->setDate(QDate::currentDate());
    Dtpto->setDate(QDate::currentDate());
    resetList();
    lblprocessname->clear();
    prgBarEmp->setRange(0, 100);
    prgBarEmp->setValue(0);
    try {
        getpath();
        getTemppath();
        getDataFormat();
        QSqlQuery q = Database::exec(QStringLiteral("SELECT MachineNo FROM Machines ORDER BY MachineNo"));
        cbomachine->clear();
        while (q.next())
            cbomachine->addItem(q.value(0).toString());
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
    if (cbomachine->count() > 0) {
        cbomachine->setCurrentIndex(0);
        cbomachine_Click();
    }
    lblmessage->clear();
}

void frmFetchData::resetList() {
    lvX->clear();
    lvX->setColumnCount(4);
    lvX->setHeaderLabels({QStringLiteral("Sl No."), QStringLiteral("Card No."), QStringLiteral("Punch Date"),
                          QStringLiteral("Punch Time")});
    // Widths of 1150, 1500, 1500 and 1300 twips.
    const int widths[] = {77, 100, 100, 87};
    for (int i = 0; i < 4; ++i)
        lvX->setColumnWidth(i, widths[i]);
}

void frmFetchData::cbomachine_Click() {
    const QString number = cbomachine->currentText().trimmed();
    if (number.isEmpty())
        return;
    try {
        // Another machine closes a link open to the previous one first.
        if (!m_link.PickMachine(number))
            return;
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    const MachineRow& row = m_link.machine();
    txtIP->setText(row.ipAddress);
    txtPort->setText(row.portNo);
    txtpassword->setText(row.password);
    txtmctype->setText(row.machineType);
    txtcomportno->setText(QString::number(row.comPort));
    m_dataLength = row.dataLength;
    switch (ConnectModeOfText(row.connectMode)) {
    case ConnectMode::USB:
        chkusb->setChecked(true);
        break;
    case ConnectMode::P2S:
        OptP2S->setChecked(true);
        break;
    default:
        optNetconncet->setChecked(true);
        break;
    }
    showConnectState();
}

void frmFetchData::showConnectState() {
    cmdConnect->setText(m_link.connectedFlag() ? QStringLiteral("DisConnect") : QStringLiteral("Connect"));
    lblSerial->setText(m_link.serial());
}

frmFetchData::Served frmFetchData::servedFamily() const {
    const QString type = txtmctype->text().trimmed();
    if (type == QLatin1String("K27-K28-K29-K280"))
        return Served::FKAttend;
    if (type == QLatin1String("Face Terminal"))
        return Served::SBXPC;
    if (type == QLatin1String("Fingerprint Terminal") || type == QLatin1String("R3-MX") ||
        type == QLatin1String("R5-MX"))
        return Served::FpClock;
    return Served::None;
}

void frmFetchData::cmdConnect_Click() {
    if (servedFamily() == Served::None || m_busy)
        return;
    if (optCom->isChecked())
        m_link.setConnectMode(ConnectMode::Com);
    else if (chkusb->isChecked())
        m_link.setConnectMode(ConnectMode::USB);
    else if (OptP2S->isChecked())
        m_link.setConnectMode(ConnectMode::P2S);
    else
        m_link.setConnectMode(ConnectMode::NetConnect);
    m_link.Toggle();
    showConnectState();
}

std::optional<DayFileFormat> frmFetchData::dayFileFormat() {
    const std::optional<DayFileFormat> format = DayFileFormatFromText(g_dayFileFormat);
    if (!format)
        MsgBox(
            QStringLiteral("The day file format \"%1\" is not one of txt, dat and ddd. Please set the data "
                           "format first.")
                .arg(g_dayFileFormat),
            MsgIcon::Exclamation, ProgramTitle(), this);
    return format;
}

bool frmFetchData::prepareFolder(const QString& folder) {
    try {
        EnsureFolder(QDir::fromNativeSeparators(folder));
        return true;
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Exclamation, ProgramTitle(), this);
        return false;
    }
}

bool frmFetchData::connectForOperation() {
    if (!m_link.connected())
        m_link.EnsureConnected();
    if (m_link.connected())
        return true;
    MsgBox(kNotConnected, MsgIcon::None, ProgramTitle(), this);
    return false;
}

CollectMachine frmFetchData::chosenMachine(Served family) const {
    CollectMachine m;
    m.family = family == Served::FKAttend ? CollectFamily::FKAttend
               : family == Served::SBXPC  ? CollectFamily::SBXPC
                                          : CollectFamily::FpClock;
    // The number the link was opened with: punches are stored under the machine they came from.
    m.number = m_link.machineNumber();
    m.numberText = m_link.machineText();
    m.address = m_link.machine().ipAddress;
    m.portText = m_link.machine().portNo;
    m.machineType = m_link.machine().machineType;
    m.cardWidth = m_dataLength;
    return m;
}

std::unique_ptr<LogReader> frmFetchData::readerFor(Served family) {
    switch (family) {
    case Served::FKAttend:
        return std::make_unique<FkAttendLogReader>(m_link.fk());
    case Served::SBXPC:
        return std::make_unique<SbxpcLogReader>(m_link.sbxpc(), m_link.machineNumber());
    case Served::FpClock:
        return std::make_unique<FpClockLogReader>(m_link.fpClock(), m_link.machineNumber());
    case Served::None:
        break;
    }
    return nullptr;
}

void frmFetchData::setBusy(bool busy) {
    m_busy = busy;
    for (QPushButton* b : {cmdConnect, Cmdtransfer, cmdDelete, CmdClose})
        b->setEnabled(!busy);
    cbomachine->setEnabled(!busy);
}

void frmFetchData::Cmdtransfer_Click() {
    if (m_busy)
        return;
    if (lblfoldername->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please Select Folder"), MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    const Served family = servedFamily();
    if (family == Served::None)
        return;
    DayFileFormat format = DayFileFormat::Dat;
    if (family != Served::FpClock) {
        const std::optional<DayFileFormat> setting = dayFileFormat();
        if (!setting)
            return;
        format = *setting;
    }
    SetLocaleFormats();
    prgBarEmp->setRange(0, 100);
    prgBarEmp->setValue(0);
    lblprocessname->setVisible(true);
    if (family != Served::FKAttend)
        Label4->setVisible(false);
    const QDate today = QDate::currentDate();
    if (Dtpto->date() > today) {
        MsgBox(QStringLiteral("Process Date Can not Greater than Current Date"), MsgIcon::None,
               ProgramTitle(), this);
        return;
    }
    if (DtFrom->date() > Dtpto->date()) {
        MsgBox(QStringLiteral("Date From cant not greater than to Date"), MsgIcon::None, ProgramTitle(),
               this);
        return;
    }
    if (MsgAsk(QStringLiteral("Are You Want to Download Data for Selected Dates."), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;
    // The folders are there before any device work, or the operator learns why they cannot be.
    if (!prepareFolder(lblfoldername->text()) ||
        (family == Served::FpClock && !prepareFolder(lblTempfoldername->text())))
        return;
    DeviceLink::Operation operation(m_link);
    if (!operation) {
        MsgBox(QStringLiteral(
                   "Another window is working with this machine. Please try again when it has finished."),
               MsgIcon::Exclamation, ProgramTitle(), this);
        return;
    }
    if (!connectForOperation())
        return;

    DownloadRequest request;
    request.machine = chosenMachine(family);
    request.format = format;
    request.from = DtFrom->date();
    request.to = Dtpto->date();
    request.dataFolder = QDir::fromNativeSeparators(lblfoldername->text());
    request.tempFolder = QDir::fromNativeSeparators(lblTempfoldername->text());
    resetList();
    setBusy(true);
    CollectOutcome outcome;
    {
        ListFiller filler(lvX, prgBarEmp);
        const std::unique_ptr<LogReader> reader = readerFor(family);
        outcome = DownloadLog(request, *reader, &filler);
    }
    setBusy(false);
    if (outcome.result == CollectOutcome::Result::Completed) {
        prgBarEmp->setValue(100);
        lblprocessname->setText(QStringLiteral("Data Download Complete."));
        MsgBox(QStringLiteral("Data Download Successfully"), MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    lblprocessname->setText(QStringLiteral("Data Download Failed."));
    MsgBox(QStringLiteral("Data Download Failed. %1 %2").arg(outcome.reason, storedText(outcome.stored)),
           MsgIcon::Critical, ProgramTitle(), this);
}

void frmFetchData::cmdDelete_Click() {
    if (m_busy)
        return;
    if (MsgAsk(QStringLiteral("Are You Want to Delete All Punch From Machine."), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;
    const Served family = servedFamily();
    if (family == Served::None)
        return;
    DayFileFormat format = DayFileFormat::Dat;
    if (family != Served::FpClock) {
        const std::optional<DayFileFormat> setting = dayFileFormat();
        if (!setting)
            return;
        format = *setting;
    }
    Label4->setVisible(false);
    if (!prepareFolder(lblTempfoldername->text()))
        return;
    DeviceLink::Operation operation(m_link);
    if (!operation) {
        MsgBox(QStringLiteral(
                   "Another window is working with this machine. Please try again when it has finished."),
               MsgIcon::Exclamation, ProgramTitle(), this);
        return;
    }
    if (!connectForOperation())
        return;

    EraseRequest request{chosenMachine(family), format,
                         QDir::fromNativeSeparators(lblTempfoldername->text())};
    setBusy(true);
    EraseProgress progress;
    const std::unique_ptr<LogReader> reader = readerFor(family);
    const CollectOutcome outcome = BackupAndEraseLog(request, *reader, &progress);
    setBusy(false);
    if (outcome.cleared) {
        lblmessage->setText(family == Served::FpClock
                                ? QStringLiteral("Data Delete Successfully from Device")
                                : QStringLiteral("Delete All Punch From Machine Successfully "));
        return;
    }
    QString why = outcome.reason;
    if (outcome.result != CollectOutcome::Result::ClearFailed)
        why += QStringLiteral(" The punches stay on the machine.");
    lblmessage->setText(QStringLiteral("Deletion Fail. Please Try Again. ") + why);
}

void frmFetchData::CmdClose_Click() {
    if (m_busy)
        return;
    close();
}
