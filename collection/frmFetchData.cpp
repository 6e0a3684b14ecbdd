/*
 * Runs the data download window: the operator picks a machine, connects, then either downloads its
 * punches for a date range into the database and day files, or backs up and erases its whole log.
 * Both command handlers check the form, open a DeviceLink::Operation on the shared link and
 * connect. They build a request from the window and the link and hand it, with a family-specific
 * LogReader, to DownloadLog or BackupAndEraseLog inside a WindowBusy scope that is given m_busy.
 * The outcome is then turned into messages. The progress counter and the day-file format live in
 * globals, so they outlast the window.
 */
#include "frmFetchData.h"
#include "AppError.h"
#include "ColumnFit.h"
#include "DataSettings.h"
#include "Database.h"
#include "DeviceLogReaders.h"
#include "DownloadList.h"
#include "EventServers.h"
#include "HeldFileWait.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "Module1.h"
#include "WindowBusy.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

using WindowParts::button;

// Kept for the whole run of the program, as the window's fields outlive its closing.
int g_progressCount = 0;
// The day-file format text as the settings last gave it; getDataFormat leaves it unchanged when no
// format comes back, and dayFileFormat refuses any text it cannot parse.
QString g_dayFileFormat;

// Sets the object name and returns the same widget, so creating and naming fit in one expression.
template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* boxLabel(QWidget* parent, const char* name) {
    auto* l = named(new QLabel(parent), name);
    l->setFrameShape(QFrame::Box);
    return l;
}

QDateEdit* datePicker(QWidget* parent, const char* name) {
    auto* d = named(new QDateEdit(parent), name);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

// Steps the window's progress counter for a listed punch and returns the value the bar shows for it: an
// activity sign, not a share of the work.
int stepProgress() {
    // The counter climbs by 11 per punch and wraps, so the bar keeps moving however long the log
    // is. Trace from 95: 95 is shown, the count becomes 96 and then 106. The next call clamps 106
    // to 100 and shows it, 101 wraps to 1, and 11 is stored for the punch after. logLoaded's extra
    // 10 can also push it past 100, which the first clamp absorbs.
    if (g_progressCount > 100)
        g_progressCount = 100;
    const int shown = g_progressCount;
    g_progressCount += 1;
    if (g_progressCount > 100)
        g_progressCount = 1;
    g_progressCount += 10;
    return shown;
}

// Lists the punches of the range as they come and keeps the window painting. The list and the bar take
// what came in a batch a few times a second: a repaint per punch would cost more than the download.
class ListFiller : public CollectObserver {
public:
    // The timer starts at construction, so the first batch is shown at the first punch that comes
    // 50 ms or more after the filler was made.
    ListFiller(DownloadListModel* rows, QProgressBar* bar) : m_rows(rows), m_bar(bar) {
        m_sinceShown.start();
    }
    // Shows whatever arrived after the last timed flush, so the list ends complete when
    // DownloadLog returns and the filler leaves scope.
    ~ListFiller() override { flush(); }

    // The load adds 10 to the counter without touching the bar; the next listed punch shows it.
    void logLoaded() override { g_progressCount += 10; }
    void listed(qint64, const LogRecord& record) override {
        m_pending.push_back(record);
        // Only the last bar value of a batch is kept; the values between are never shown.
        m_barValue = stepProgress();
        if (m_sinceShown.elapsed() >= kShowEveryMs)
            flush();
    }
    void flush() {
        if (m_pending.empty())
            return;
        m_rows->append(m_pending);
        m_bar->setValue(m_barValue);
        // Lets the window repaint and take input while DownloadLog, called synchronously from the
        // click handler, is still running.
        QCoreApplication::processEvents();
        m_sinceShown.restart();
    }

private:
    static constexpr qint64 kShowEveryMs = 50;

    DownloadListModel* m_rows;
    QProgressBar* m_bar;
    std::vector<LogRecord> m_pending;
    int m_barValue = 0;
    QElapsedTimer m_sinceShown;
};

// Overrides only logLoaded: the records an erase lists are ignored here, so neither the list nor
// the bar takes them.
class EraseProgress : public CollectObserver {
public:
    void logLoaded() override { g_progressCount += 10; }
};

QString storedText(qint64 stored) {
    return QStringLiteral("%1 punches were stored.").arg(stored);
}

// A reason may be the database's own text, which ends without a full stop: what follows it must not read
// as part of it.
QString asSentence(const QString& reason) {
    // Example: "disk full" becomes "disk full."; "Done!" and an empty text come back as they are,
    // after trimming.
    const QString text = reason.trimmed();
    if (text.isEmpty() || text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!')) ||
        text.endsWith(QLatin1Char('?')))
        return text;
    return text + QLatin1Char('.');
}

// The first records of impossible times by card and clock as read, and whether there are more.
QString namedImpossible(const CollectOutcome& outcome) {
    // Example: 12 impossible records with 10 named give the ten joined by commas and then ", ...";
    // when every one is named, nothing is added.
    return outcome.impossibleNamed.join(QStringLiteral(", ")) +
           (outcome.impossible > outcome.impossibleNamed.size() ? QStringLiteral(", ...") : QString());
}

} // namespace

// Builds every widget and layout, wires the buttons and the link's connect action, then fills the
// window through Form_Load.
frmFetchData::frmFetchData(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFetchData"));
    setWindowTitle(QStringLiteral("Data Download"));
    resize(575, 576);

    auto* heading = new QLabel(QStringLiteral("Select Machine to Download Data"), this);
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    // The panel's text boxes here only show the chosen machine's stored values, so they are
    // disabled. The panel writes its messages to lblmessage, which is handed to it once the layout
    // is built.
    panel = new MachinePanel({.connectOptions = true, .ownMessageLine = false}, this);
    for (QLineEdit* box : panel->boxes())
        box->setEnabled(false);
    // Label4 is the caption beside the password box, kept so that the command handlers can hide
    // it.
    Label4 = named(panel->captionOf(panel->txtpassword), "Label4");
    lblfoldername = boxLabel(this, "lblfoldername");
    lblTempfoldername = boxLabel(this, "lblTempfoldername");
    DtFrom = datePicker(this, "DtFrom");
    Dtpto = datePicker(this, "Dtpto");
    lblmessage = WindowParts::messageLabel(this, "lblmessage", QString());
    lblprocessname = named(new QLabel(QStringLiteral("Processing For Employee :"), this), "lblprocessname");
    prgBarEmp = named(new QProgressBar(this), "prgBarEmp");
    lvX = named(new QTreeView(this), "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setItemsExpandable(false);
    lvX->setUniformRowHeights(true);
    m_rows = new DownloadListModel(lvX);
    lvX->setModel(m_rows);
    Cmdtransfer = button(this, "Cmdtransfer", QStringLiteral("Transfer"));
    cmdDelete = button(this, "cmdDelete", QStringLiteral("Delete"));
    CmdClose = button(this, "CmdClose", QStringLiteral("&Exit"));

    auto* fields = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* w) {
        fields->addWidget(new QLabel(caption, this), row, 0);
        fields->addWidget(w, row++, 1);
    };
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
    message->addWidget(WindowParts::linesBox(lblmessage, WindowParts::kMessageLines), 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {panel->cmdConnect, Cmdtransfer, cmdDelete, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(panel);
    layout->addLayout(fields);
    layout->addWidget(dates);
    layout->addLayout(message);
    layout->addWidget(lblprocessname);
    layout->addWidget(prgBarEmp);
    layout->addWidget(lvX, 1);
    layout->addLayout(buttons);

    panel->setMessageLine(lblmessage);
    // The link can ask for a connect through the same handler as the Connect button, so both go
    // through its family and busy checks.
    link().setConnectAction([this] { cmdConnect_Click(); });

    connect(panel->cmdConnect, &QPushButton::clicked, this, &frmFetchData::cmdConnect_Click);
    connect(Cmdtransfer, &QPushButton::clicked, this, &frmFetchData::Cmdtransfer_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmFetchData::cmdDelete_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmFetchData::CmdClose_Click);

    // Runs last, once every widget it fills exists.
    Form_Load();
}

// The folder comes from the settings function of the same name. The label shows it with native
// separators, and prepareFolder and the requests convert it back.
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
    panel->optCom->setChecked(true);
    DtFrom->setDate(QDate::currentDate());
    Dtpto->setDate(QDate::currentDate());
    resetList();
    lblprocessname->clear();
    prgBarEmp->setRange(0, 100);
    prgBarEmp->setValue(0);
    // A settings failure shows its error and returns before loadMachines, so no machines are
    // loaded. A folder label read before the failure keeps its text.
    try {
        getpath();
        getTemppath();
        getDataFormat();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        lblmessage->clear();
        return;
    }
    panel->loadMachines();
    lblmessage->clear();
}

void frmFetchData::resetList(CollectFamily family, int cardWidth) {
    m_rows->start(family, cardWidth);
    // Widths of 1150, 1500, 1500 and 1300 twips.
    ColumnFit::apply(lvX, {77, 100, 100, 87});
}

// Any machine type text other than these five gives Served::None, and then Connect, Transfer and
// Delete return without a word.
frmFetchData::Served frmFetchData::servedFamily() const {
    const QString type = panel->txtmctype->text().trimmed();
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
    // Ignored while an operation holds the window, so the link is not toggled under it.
    if (servedFamily() == Served::None || m_busy)
        return;
    startCommand();
    panel->toggle();
}

void frmFetchData::startCommand() {
    lblprocessname->clear();
    lblmessage->clear();
}

std::optional<DayFileFormat> frmFetchData::dayFileFormat(Served family) {
    // The FP_CLOCK family writes its one layout whatever the setting.
    if (family == Served::FpClock)
        return DayFileFormat::Dat;
    // An unparsable setting warns and returns nothing, and the caller stops before any device
    // work.
    const std::optional<DayFileFormat> format = DayFileFormatFromText(g_dayFileFormat);
    if (!format)
        MsgBox(
            QStringLiteral("The day file format \"%1\" is not one of txt, dat and ddd. Please set the data "
                           "format first.")
                .arg(g_dayFileFormat),
            MsgIcon::Exclamation, ProgramTitle(), this);
    return format;
}

// Shows the AppError's description and returns false, so a folder that cannot be made stops the
// command before the machine is touched.
bool frmFetchData::prepareFolder(const QString& folder) {
    try {
        EnsureFolder(QDir::fromNativeSeparators(folder));
        return true;
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Exclamation, ProgramTitle(), this);
        return false;
    }
}

bool frmFetchData::connectForOperation(DeviceLink::Operation& operation) {
    // Connects only when the link is not already up, then checks again. On failure the operation
    // is ended here and the reason shown, so callers just return.
    if (!link().connected())
        link().EnsureConnected();
    if (link().connected())
        return true;
    operation.end();
    MsgBox(link().notConnectedText(), MsgIcon::None, ProgramTitle(), this);
    return false;
}

CollectMachine frmFetchData::chosenMachine(Served family) const {
    CollectMachine m;
    // Served::None does not reach here, since every caller returns on it first; each other value
    // maps to its own family.
    m.family = family == Served::FKAttend ? CollectFamily::FKAttend
               : family == Served::SBXPC  ? CollectFamily::SBXPC
                                          : CollectFamily::FpClock;
    // The number the link was opened with: punches are stored under the machine they came from.
    m.number = link().machineNumber();
    m.numberText = link().machineText();
    m.address = link().machine().ipAddress;
    m.portText = link().machine().portNo;
    m.machineType = link().machine().machineType;
    m.cardWidth = link().machine().dataLength;
    return m;
}

// Each family's reader wraps that family's handle on the open link; the SBXPC and FP_CLOCK readers
// also take the machine number the link was opened with. Served::None gives no reader, and the
// handlers return on it before asking.
std::unique_ptr<LogReader> frmFetchData::readerFor(Served family) {
    switch (family) {
    case Served::FKAttend:
        return std::make_unique<FkAttendLogReader>(link().fk());
    case Served::SBXPC:
        return std::make_unique<SbxpcLogReader>(link().sbxpc(), link().machineNumber());
    case Served::FpClock:
        return std::make_unique<FpClockLogReader>(link().fpClock(), link().machineNumber());
    case Served::None:
        break;
    }
    return nullptr;
}

// The controls that WindowBusy is given for the length of an operation, Exit and the machine list
// among them.
QList<QWidget*> frmFetchData::operationWidgets() const {
    return {panel->cmdConnect, Cmdtransfer, cmdDelete, CmdClose, panel->cbomachine};
}

void frmFetchData::Cmdtransfer_Click() {
    if (m_busy)
        return;
    // The checks all come before any device work: a data folder shown, a known family, a usable
    // format, valid dates and the operator's consent. Then the folders are created, and only after
    // that is the machine's turn asked for.
    if (lblfoldername->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please Select Folder"), MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    const Served family = servedFamily();
    if (family == Served::None)
        return;
    // FP_CLOCK always gets the dat layout, so a bad format setting stops only the other families.
    const std::optional<DayFileFormat> setting = dayFileFormat(family);
    if (!setting)
        return;
    const DayFileFormat format = *setting;
    SetLocaleFormats();
    prgBarEmp->setRange(0, 100);
    prgBarEmp->setValue(0);
    lblprocessname->setVisible(true);
    if (family != Served::FKAttend)
        Label4->setVisible(false);
    const QDate today = QDate::currentDate();
    // A To date after today is refused, and so is a From date after the To date; equal dates give
    // a single day.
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
    // A refused download leaves the line as it was: it may tell of a machine left disabled.
    DeviceLink::Operation operation(link());
    // A refused operation shows why and returns before startCommand, so the message line keeps its
    // earlier text.
    if (!operation) {
        MsgBox(operation.refusal(), MsgIcon::Exclamation, ProgramTitle(), this);
        return;
    }
    // The process and message lines are cleared only once the turn is granted.
    startCommand();
    if (!connectForOperation(operation))
        return;

    DownloadRequest request;
    request.machine = chosenMachine(family);
    request.format = format;
    request.from = DtFrom->date();
    request.to = Dtpto->date();
    request.dataFolder = QDir::fromNativeSeparators(lblfoldername->text());
    request.tempFolder = QDir::fromNativeSeparators(lblTempfoldername->text());
    // The list is restarted for this machine's family and card width before reading, so its rows
    // take that family's texts.
    resetList(request.machine.family, request.machine.cardWidth);
    CollectOutcome outcome;
    {
        // Everything in this scope runs with the window busy. At the closing brace the reader goes
        // first, then the filler with its last flush, then the held-file wait and the busy mark;
        // the operation has already ended by then.
        WindowBusy busy(this, m_busy, operationWidgets());
        const HeldFileWait held([this] { return lblmessage->text(); },
                                [this](const QString& text) { lblmessage->setText(text); });
        ListFiller filler(m_rows, prgBarEmp);
        const std::unique_ptr<LogReader> reader = readerFor(family);
        outcome = DownloadLog(request, *reader, &filler);
        // Its end may wait for the database server, to enable the terminal: the window stays busy.
        operation.end();
    }
    // Impossible records are reported whatever the result, and this text stays on the message line
    // under the boxes that follow.
    if (outcome.impossible > 0)
        lblmessage->setText(
            QStringLiteral(
                "%1 punches on the machine have an impossible date or time and were not stored: %2.")
                .arg(outcome.impossible)
                .arg(namedImpossible(outcome)));
    if (outcome.result == CollectOutcome::Result::Completed && outcome.logEmpty) {
        // Nothing to read: only the FP_CLOCK family says so, and the bar and status stay as they are.
        if (family == Served::FpClock)
            MsgBox(QStringLiteral("Data Download Successfully"), MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    // A completed download that read punches sets the bar full, whatever value it last showed.
    if (outcome.result == CollectOutcome::Result::Completed) {
        prgBarEmp->setValue(100);
        lblprocessname->setText(QStringLiteral("Data Download Complete."));
        MsgBox(QStringLiteral("Data Download Successfully"), MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    // Any other result is a failure. The box joins the reason, made a sentence, the day files
    // already written and how many punches were stored; those stay stored.
    lblprocessname->setText(QStringLiteral("Data Download Failed."));
    // A day file the disk stopped: what was stored is in the database, and the download cleared nothing.
    const QString stored =
        outcome.noRoom
            ? QStringLiteral(
                  "%1 punches were stored in the database, and all are still in the terminal: make "
                  "room and download again.")
                  .arg(outcome.stored)
            : storedText(outcome.stored);
    // The lines that did go out are appended again by the next download.
    const QString wrote = outcome.dayFilesWritten.isEmpty()
                              ? QString()
                              : QStringLiteral("This download wrote lines to %1; a new download writes them "
                                               "again.\n")
                                    .arg(outcome.dayFilesWritten.join(QStringLiteral(", ")));
    // Example: the reason "disk full", no day files written and 40 stored read "Data Download
    // Failed. disk full." and then "40 punches were stored.".
    MsgBox(QStringLiteral("Data Download Failed. %1\n%2%3").arg(asSentence(outcome.reason), wrote, stored),
           MsgIcon::Critical, ProgramTitle(), this);
}

void frmFetchData::cmdDelete_Click() {
    if (m_busy)
        return;
    // Unlike Transfer, the question comes first and defaults to No, before the family is even
    // checked.
    if (MsgAsk(QStringLiteral("Are You Want to Delete All Punch From Machine."), MsgButtons::YesNo,
               MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    const Served family = servedFamily();
    if (family == Served::None)
        return;
    const std::optional<DayFileFormat> setting = dayFileFormat(family);
    if (!setting)
        return;
    const DayFileFormat format = *setting;
    // Here Label4 is hidden for every family but FP_CLOCK, whereas Transfer hides it for every
    // family but FKAttend.
    if (family != Served::FpClock)
        Label4->setVisible(false);
    // Only the temp folder is prepared: the backups and the impossible-times file go there, and
    // the erase request carries no data folder.
    if (!prepareFolder(lblTempfoldername->text()))
        return;
    // No other workstation works the machine (and enables it) between the backup and the clear. A refused
    // erase leaves the line as it was.
    DeviceLink::Operation operation(link(), MachineTurn::Kind::Alone);
    if (!operation) {
        MsgBox(operation.refusal(), MsgIcon::Exclamation, ProgramTitle(), this);
        return;
    }
    startCommand();
    if (!connectForOperation(operation))
        return;

    // turnUnbroken captures the operation by reference; it is asked during BackupAndEraseLog,
    // while the operation is still in scope.
    EraseRequest request{chosenMachine(family), format, QDir::fromNativeSeparators(lblTempfoldername->text()),
                         [&operation] { return operation.turnUnbroken(); }};
    CollectOutcome outcome;
    {
        WindowBusy busy(this, m_busy, operationWidgets());
        const HeldFileWait held([this] { return lblmessage->text(); },
                                [this](const QString& text) { lblmessage->setText(text); });
        EraseProgress progress;
        const std::unique_ptr<LogReader> reader = readerFor(family);
        outcome = BackupAndEraseLog(request, *reader, &progress);
        operation.end();
    }
    // When a turn was broken, its note replaces the outcome's reason, so the failure line tells of
    // the broken turn instead.
    if (operation.stoppedByBrokenTurn())
        outcome.reason = operation.brokenTurnNote();
    // Where the records of impossible times went, whether the log was cleared or not; or that they could not
    // be kept there (a full disk), and then the log is not cleared.
    const QString kept =
        outcome.impossible == 0
            ? QString()
            : QStringLiteral(
                  "%1 punches with an impossible date or time %2 apart from the backup files in %3: %4.")
                  .arg(outcome.impossible)
                  .arg(
                      outcome.impossibleKept.isEmpty() ? QStringLiteral("could not be kept")
                                                       : QStringLiteral("are kept"),
                      QDir::toNativeSeparators(
                          QDir(request.tempFolder).filePath(ImpossibleTimesFileName(request.machine.number))),
                      namedImpossible(outcome));
    // A cleared log reports success on the message line only, with the impossible-times sentence
    // after it when any were found. The monitor is told of the clear first.
    if (outcome.cleared) {
        // The events the monitor left in the terminal for the download are gone with its log.
        EventServerBase::logCleared(request.machine.number);
        const QString done = family == Served::FpClock
                                 ? QStringLiteral("Data Delete Successfully from Device")
                                 : QStringLiteral("Delete All Punch From Machine Successfully ");
        // asSentence trims the done text and adds a full stop before the impossible-times
        // sentence; the FKAttend and SBXPC text loses its trailing space this way.
        lblmessage->setText(kept.isEmpty() ? done : asSentence(done) + QLatin1Char(' ') + kept);
        return;
    }
    QString why = asSentence(outcome.reason);
    if (!kept.isEmpty())
        why += QLatin1Char(' ') + kept;
    // Example: a read that broke off gives "Deletion Fail. Please Try Again. " with the reason,
    // then "The punches stay on the machine."; a ClearFailed result leaves that last sentence out.
    if (outcome.result != CollectOutcome::Result::ClearFailed)
        why += QStringLiteral(" The punches stay on the machine.");
    lblmessage->setText(QStringLiteral("Deletion Fail. Please Try Again. ") + why);
}

void frmFetchData::CmdClose_Click() {
    // Ignored while busy, so the window cannot close under a running download or erase.
    if (m_busy)
        return;
    close();
}
