#include "frmRealLog.h"
#include "CardValidity.h"
#include "ClockFace.h"
#include "ColumnFit.h"
#include "DataSettings.h"
#include "Database.h"
#include "DateFormats.h"
#include "DeviceFamily.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"
#include "EventServers.h"
#include "EventWait.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "HostPort.h"
#include "LiveEventRows.h"
#include "MachineKeys.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "OCOM.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "RegisteredSenders.h"
#include "SBXPC.h"
#include "Variables.h"
#include "VerifyModes.h"
#include "WindowBusy.h"
#include "WindowParts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <tuple>

namespace {

// The machine type text that marks a bell terminal: CmdSetAlarm_Click and bellRun compare the
// trimmed txtmctype text to it exactly, so any other spelling or extra suffix is skipped.
const QString kFK = QStringLiteral("K27-K28-K29-K280");

// Door commands go only to machines whose trimmed type text is one of these three exact texts;
// doorRoad returns and doorLoop skips the machine for any other type.
bool isFpClockType(const QString& type) {
    const QString t = type.trimmed();
    return t == QLatin1String("Fingerprint Terminal") || t == QLatin1String("R3-MX") ||
           t == QLatin1String("R5-MX");
}

// Converts twips to pixels at 15 twips per pixel with integer division, so remainders are dropped:
// 525 gives 35 and 855 gives 57.
int px(int twips) {
    return twips / 15;
}

// Starting column widths in twips, one per list column in column order; ResetEventList converts
// each through px, so 1800 becomes 120 pixels before ColumnFit adjusts them to the header.
const int kWidths[] = {525, 750, 1800, 750, 1800, 1200, 750, 750, 1500, 1200};

// The widest texts of the columns whose texts have a bound: the last event number the list holds, a date
// and time, an address and a port. The others widen as their events come.
QStringList widestTexts() {
    // Starts with kColumns empty texts; fitColumns skips empty texts, so every column not filled
    // below keeps its width until a listed row's own text needs more.
    QStringList texts(LiveEventRows::kColumns);
    // The list never numbers a row above kCapacity, so that number's text is the widest the first
    // column has to hold.
    texts[0] = QString::number(LiveEventRows::kCapacity);
    // A sample date and time with two-digit day, month, hour, minute and second, formatted the way
    // rows are, so the time column is sized for the widest such text.
    texts[4] = LiveEventRows::EventTimeText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)));
    // Columns 5 and 9 both hold dotted addresses, and column 6 the port, whose widest text is the
    // top of the port range.
    texts[5] = texts[9] = QStringLiteral("255.255.255.255");
    texts[6] = QStringLiteral("65535");
    return texts;
}

// Null gives an empty box; a date or date-time value is shown as its date alone in the program's
// date format, and anything else as its plain text.
QString shown(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDate || v.metaType().id() == QMetaType::QDateTime)
        return DateFormats::dateText(v.toDate());
    return v.toString();
}

// Unlike shown, a value that does not convert to a valid date is kept as its own text, so a stored
// text that is no date still appears in the box as stored.
QString shownDate(const QVariant& v) {
    if (v.isNull())
        return {};
    const QDate d = v.toDate();
    return d.isValid() ? DateFormats::dateText(d) : v.toString();
}

// Draws one clock digit, green and bold on black, on a 41 by 79 pixmap; the clock labels are 14 by
// 27 and scale it down because setScaledContents is on.
QPixmap digitPicture(int digit) {
    QPixmap p(41, 79);
    p.fill(Qt::black);
    QPainter painter(&p);
    QFont f = painter.font();
    f.setPixelSize(64);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(QColor(0, 255, 0));
    painter.drawText(p.rect(), Qt::AlignCenter, QString::number(digit));
    return p;
}

// The note of refused senders is drawn at most this often.
constexpr int kNoteRefreshMs = 250;

} // namespace

// The servers are made first so that buildLayout and the connects below can refer to them;
// Form_Load comes last because it opens the network and so can start raising events into a fully
// built window.
frmRealLog::frmRealLog(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Portavo Log Form"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    FKRealSvr = new ::FKRealSvr(this);
    FKRealSvr->setObjectName(QStringLiteral("FKRealSvr"));
    FPCLOCK_Svr1 = new FPCLOCK_Svr(this);
    FPCLOCK_Svr1->setObjectName(QStringLiteral("FPCLOCK_Svr1"));
    buildLayout();

    // Picks run in the loops too: their errors go to the message line, not a box.
    panel->setPickErrorLine(lblMessage);
    // A serial link failure reported while this window owns the panel replaces the message line
    // text instead of raising a box.
    link().setSerialFailureSink([this](const QString& t) { lblMessage->setText(t); });
    // Only the FP_CLOCK family's connect shows on the (hidden) Connect button here.
    link().setStateChanged([this] {
        // The caption reads DisConnect only while the link is connected and its family is
        // FP_CLOCK; a connected FK or SBXPC link leaves it as Connect.
        panel->cmdConnect->setText(link().connectedFlag() && link().family() == DeviceFamily::FP_CLOCK
                                       ? QStringLiteral("DisConnect")
                                       : QStringLiteral("Connect"));
    });

    connect(FKRealSvr, &::FKRealSvr::OnLogRecord, this, &frmRealLog::FKRealSvr_OnLogRecord);
    connect(FPCLOCK_Svr1, &FPCLOCK_Svr::OnLogRecord, this, &frmRealLog::FPCLOCK_Svr1_OnLogRecord);
    connect(cmdOpenNetWork, &QPushButton::clicked, this, &frmRealLog::cmdOpenNetWork_Click);
    connect(cmdCloseNetWork, &QPushButton::clicked, this, &frmRealLog::cmdCloseNetWork_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmRealLog::cmdClear_Click);
    connect(cmdOpenDoor, &QPushButton::clicked, this, &frmRealLog::cmdOpenDoor_Click);
    connect(cmdOpenCloseDoor, &QPushButton::clicked, this, &frmRealLog::cmdOpenCloseDoor_Click);
    connect(cmdResetDoor, &QPushButton::clicked, this, &frmRealLog::cmdResetDoor_Click);
    connect(cmdcloseall, &QPushButton::clicked, this, &frmRealLog::cmdcloseall_Click);
    connect(cmdopenall, &QPushButton::clicked, this, &frmRealLog::cmdopenall_Click);
    connect(CmdSetAlarm, &QPushButton::clicked, this, &frmRealLog::CmdSetAlarm_Click);
    connect(cmdAlarmON, &QPushButton::clicked, this, &frmRealLog::cmdAlarmON_Click);
    connect(CmdONAll, &QPushButton::clicked, this, &frmRealLog::CmdONAll_Click);
    connect(CmdOffAll, &QPushButton::clicked, this, &frmRealLog::CmdOffAll_Click);
    connect(cmdClearAlarm, &QPushButton::clicked, this, &frmRealLog::cmdClearAlarm_Click);
    // The close button on the bell page only hides that page; the bell schedule and ticks stay as
    // they are.
    connect(OsenXPButton1, &QPushButton::clicked, frmalarm, &QWidget::hide);
    connect(OsenXPButton2, &QPushButton::clicked, this, &QWidget::close);
    connect(CmdExit, &QPushButton::clicked, this, &QWidget::close);
    // The signals' arguments are dropped: the check handler rereads every row, and the
    // double-click handler takes the current row itself.
    connect(lvAlarmTime, &QTreeWidget::itemChanged, this, [this] { lvAlarmTime_ItemCheck(); });
    connect(gridLogView, &QTableView::doubleClicked, this, [this] { gridLogView_DblClick(); });
    connect(timTime, &QTimer::timeout, this, &frmRealLog::timTime_Timer);
    // A single-shot timer that is started again only when a change arrived during its round, so
    // after a quiet round it stays stopped and the next change is drawn at once by noteChanged.
    m_noteTimer = new QTimer(this);
    m_noteTimer->setSingleShot(true);
    m_noteTimer->setInterval(kNoteRefreshMs);
    connect(m_noteTimer, &QTimer::timeout, this, [this] {
        if (m_noteDue) {
            refreshRefusedNote();
            m_noteTimer->start();
        }
    });
    // Both servers feed the same two note maps; the family name added to each key keeps their
    // senders apart.
    for (EventServerBase* server :
         {static_cast<EventServerBase*>(FKRealSvr), static_cast<EventServerBase*>(FPCLOCK_Svr1)}) {
        const QString family = Protocol::familyName(server->family());
        // Each sender is keyed by a pair whose first member is !registered, so in the ordered map
        // false, that is registered, sorts first; each reason keeps the latest count the server
        // reports, assigned and not added.
        connect(server, &EventServerBase::senderRefused, this,
                [this, family](const QString& address, int devId, qint64 count, const QString& reason,
                               EventServerBase::NotRaised what, bool registered) {
                    // Registered machines sort before strangers.
                    m_notRaised[int(what)][{
                        !registered, QStringLiteral("%1 device %2, %3").arg(address).arg(devId).arg(family)}]
                               [reason] = count;
                    noteChanged();
                });
        // Senders the server does not name one by one are counted per family, again keeping only
        // the latest count for each kind.
        connect(server, &EventServerBase::othersNotRaised, this,
                [this, family](qint64 count, EventServerBase::NotRaised what) {
                    m_othersNotRaised[int(what)][family] = count;
                    noteChanged();
                });
        // The note says what waits now: nothing of the family waits for the register once it reads.
        connect(server, &EventServerBase::heldOver, this, [this, family] {
            // Removes every Held entry whose key text ends in this family's name, registered or
            // not, together with the family's count of unnamed held senders.
            const int held = int(EventServerBase::NotRaised::Held);
            m_notRaised[held].removeIf([&](const auto& sender) {
                return sender.key().second.endsWith(QLatin1String(", ") + family);
            });
            m_othersNotRaised[held].remove(family);
            noteChanged();
        });
        // Only the entry filed with first member false, that is under a registered sender with
        // this address and device number, is removed from the Left part.
        connect(server, &EventServerBase::leftGone, this, [this, family](const QString& address, int devId) {
            m_notRaised[int(EventServerBase::NotRaised::Left)].remove(
                {false, QStringLiteral("%1 device %2, %3").arg(address).arg(devId).arg(family)});
            noteChanged();
        });
    }
    // Must exist before Form_Load, whose getpath gives the queue its store and whose
    // cmdClear_Click clears its fault.
    m_queue = new LiveEventQueue(this);
    // Each change of the queue's fault redraws the storage line, which hides itself once no punch
    // waits and no line is owed or missing.
    connect(m_queue, &LiveEventQueue::faultChanged, this, &frmRealLog::showStorage);
    // A lost connection told on the message line goes once the store works again, as the storage line does.
    connect(m_queue, &LiveEventQueue::stored, this, [this] {
        // The message line is cleared only while it still shows the remembered lost-connection
        // text, so a newer message written after it stays.
        if (!m_lostShown.isEmpty() && lblMessage->text() == m_lostShown)
            lblMessage->clear();
        m_lostShown.clear();
    });

    Form_Load();
}

// The queue's giveBack runs before the servers close; each server is closed on the port it reports
// it listens on.
frmRealLog::~frmRealLog() {
    m_queue->giveBack();
    // The servers stop before the window's parts go.
    int port = FKRealSvr->listeningPort();
    FKRealSvr->CloseNetwork(port);
    port = FPCLOCK_Svr1->listeningPort();
    FPCLOCK_Svr1->CloseNetwork(port);
}

void frmRealLog::buildLayout() {
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    // Each helper gives the widget its object name, so the parts can be found by name as well as
    // through their members.
    const auto button = [&](const char* name, const QString& caption, QWidget* parent) {
        return named(new QPushButton(caption, parent), name);
    };
    const auto box = [&](const char* name, QWidget* parent) {
        auto* e = named(new QLineEdit(parent), name);
        e->setReadOnly(true);
        return e;
    };

    auto* outer = new QVBoxLayout(this);

    // Device panel
    auto* devices = new QGroupBox(this);
    auto* devicesLayout = new QGridLayout(devices);
    panel = new MachinePanel(
        {.connectOptions = true, .ownMessageLine = false, .arrangement = MachinePanel::Arrangement::Row},
        devices);
    // The machine box is editable, and each edit change is checked by the handler below; a text
    // that matches no loaded machine is later refused by connectSelected.
    panel->cbomachine->setEditable(true);
    // A typed number is no entry of the register: the machine loops walk registered machines only.
    panel->cbomachine->setInsertPolicy(QComboBox::NoInsert);
    // A number typed into the box is the machine the panel works on, as if picked from the list.
    connect(panel->cbomachine, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // Fires on every keystroke, so pick runs only when the trimmed text differs from the
        // machine the link already holds, not again for the same number.
        if (text.trimmed() != link().machineText())
            panel->pick();
    });
    panel->hideField(panel->txtpassword);
    // Auto exclusivity is turned off first, since an exclusive group would not let the checked
    // button be cleared.
    for (QRadioButton* r : {panel->optNetconncet, panel->chkusb, panel->OptP2S, panel->optCom}) {
        r->setAutoExclusive(false); // none is chosen until a machine is picked
        r->setChecked(false);
        r->hide();
    }
    panel->cmdConnect->hide();
    cmbdoor = named(new QComboBox(devices), "cmbdoor");
    cmbdoor->setEditable(true);
    cmbdoor->addItems(
        {QStringLiteral("door1"), QStringLiteral("door2"), QStringLiteral("door3"), QStringLiteral("door4")});
    // With no current item and the edit text "all door", cmdOpenDoor_Click computes gate 0 until a
    // door is picked from the list.
    cmbdoor->setCurrentIndex(-1);
    cmbdoor->setEditText(QStringLiteral("all door"));
    cmdOpenDoor = button("cmdOpenDoor", QStringLiteral("Open Door"), devices);
    cmdOpenCloseDoor = button("cmdOpenCloseDoor", QStringLiteral("Restart"), devices);
    cmdResetDoor = button("cmdResetDoor", QStringLiteral("Reset"), devices);
    cmdopenall = button("cmdopenall", QStringLiteral("Open All"), devices);
    cmdcloseall = button("cmdcloseall", QStringLiteral("Close All"), devices);
    devicesLayout->addWidget(panel, 0, 0, 2, 5);
    auto* doors = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{cmbdoor, cmdOpenDoor, cmdOpenCloseDoor, cmdResetDoor,
                                                      cmdopenall, cmdcloseall})
        doors->addWidget(w);
    devicesLayout->addLayout(doors, 2, 0, 1, 5);

    // Clock face
    ClockFace = named(new QFrame(devices), "ClockFace");
    ClockFace->setStyleSheet(QStringLiteral("background: black; color: rgb(0, 255, 0);"));
    auto* clock = new QHBoxLayout(ClockFace);
    const auto digit = [&](const char* name) {
        auto* l = named(new QLabel(ClockFace), name);
        l->setFixedSize(14, 27);
        l->setScaledContents(true);
        return l;
    };
    Hour1 = digit("Hour1");
    Hour2 = digit("Hour2");
    Min1 = digit("Min1");
    Min2 = digit("Min2");
    Sec1 = digit("Sec1");
    Sec2 = digit("Sec2");
    lblAMPM = named(new QLabel(ClockFace), "lblAMPM");
    lblDate = named(new QLabel(ClockFace), "lblDate");
    CmdSetAlarm = button("CmdSetAlarm", QStringLiteral("SET"), ClockFace);
    CmdSetAlarm->setStyleSheet(QString());
    clock->addWidget(Hour1);
    clock->addWidget(Hour2);
    clock->addWidget(new QLabel(QStringLiteral(":"), ClockFace));
    clock->addWidget(Min1);
    clock->addWidget(Min2);
    clock->addWidget(new QLabel(QStringLiteral(":"), ClockFace));
    clock->addWidget(Sec1);
    clock->addWidget(Sec2);
    clock->addWidget(lblAMPM);
    clock->addWidget(lblDate);
    clock->addWidget(CmdSetAlarm);
    devicesLayout->addWidget(ClockFace, 0, 5, 3, 1);
    // The clock timer is created here and started at one-second intervals by Form_Load.
    timTime = named(new QTimer(this), "timTime");
    // Entry n-1 holds the picture of digit n mod 10, so indexes 0 to 8 show 1 to 9 and index 9
    // shows 0; timTime_Timer reads ImgNum[picture - 1], so a picture number runs from 1 to 10.
    for (int n = 1; n <= 10; ++n)
        ImgNum.append(digitPicture(n % 10));
    outer->addWidget(devices);

    // Message and tabs
    auto* middle = new QWidget(this);
    auto* middleLayout = new QGridLayout(middle);
    lblMessage = WindowParts::messageLabel(middle, "lblMessage", QStringLiteral("Message"));
    lblMessage->setFrameShape(QFrame::Box);
    lblMessage->setAlignment(Qt::AlignCenter);
    lblConnectDissconnect =
        WindowParts::messageLabel(middle, "lblConnectDissconnect", QStringLiteral("Message :"));
    lblfoldername = named(new QLabel(middle), "lblfoldername");
    lblfoldername->hide();
    Combo1 = named(new QComboBox(middle), "Combo1");
    Combo1->setEditable(true);
    Combo1->hide();
    SSTab1 = named(new QTabWidget(middle), "SSTab1");
    auto* tab0 = new QWidget;
    auto* tabLayout = new QGridLayout(tab0);
    lblEnrollData = named(new QLabel(QStringLiteral("Log Data :"), tab0), "lblEnrollData");
    lblTotal = named(new QLabel(QStringLiteral("Total :"), tab0), "lblTotal");
    // Made without a parent because linesBox takes it into a two-line scrolling box, which is what
    // gets placed and hidden.
    lblRefused = named(new QLabel, "lblRefused");
    lblRefused->setWordWrap(true);
    lblRefused->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    // Two lines above the event list; a longer note scrolls inside.
    m_refusedNote = WindowParts::linesBox(lblRefused, 2);
    m_refusedNote->hide();
    auto* pageArea = new QWidget(tab0);
    m_pageLayout = new QVBoxLayout(pageArea);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    // Every page is a table with its own LiveEventModel; pages after the first hide their header
    // and themselves until writeRow first writes to them, so the pages read as one list under the
    // first header.
    for (int i = 0; i < LiveEventRows::kPages; ++i) {
        auto* page = new QTableView(pageArea);
        page->setModel(new LiveEventModel(page));
        page->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Fixed row heights of the font height plus 4 pixels keep every page's rows the same
        // height.
        page->verticalHeader()->setDefaultSectionSize(page->fontMetrics().height() + 4);
        page->setWordWrap(false);
        page->horizontalHeader()->setStretchLastSection(true); // no empty strip beside the columns
        page->setObjectName(i == 0 ? QStringLiteral("gridLogView")
                                   : QStringLiteral("EventPage%1").arg(i + 1));
        page->setEditTriggers(QAbstractItemView::NoEditTriggers);
        page->setSelectionBehavior(QAbstractItemView::SelectRows);
        page->verticalHeader()->hide();
        if (i > 0) {
            page->horizontalHeader()->hide();
            page->hide();
        }
        m_pageLayout->addWidget(page, 1);
        EventPages.append(page);
    }
    // Only this first page is hooked to the double click, so details by double click come from
    // page 1 alone.
    gridLogView = EventPages[0];
    // px(4800) is 320 pixels, so the first page is never shorter than 160 pixels.
    gridLogView->setMinimumHeight(px(4800) / 2);
    lblPortNo = named(new QLabel(QStringLiteral("Host Port :"), tab0), "lblPortNo");
    // The port box starts with the program's configured port; cmdOpenNetWork_Click reads it again
    // on every open.
    txtPortNo = named(new QLineEdit(QString::number(HostPort::programPort()), tab0), "txtPortNo");
    txtPortNo->setMaximumWidth(px(855));
    cmdOpenNetWork = button("cmdOpenNetWork", QStringLiteral("Open Network"), tab0);
    cmdCloseNetWork = button("cmdCloseNetWork", QStringLiteral("Close Network"), tab0);
    cmdClear = button("cmdClear", QStringLiteral("Clear List"), tab0);
    tabLayout->addWidget(lblEnrollData, 0, 0);
    tabLayout->addWidget(lblTotal, 0, 1);
    tabLayout->addWidget(m_refusedNote, 0, 2, 1, 4);
    tabLayout->addWidget(pageArea, 1, 0, 1, 6);
    tabLayout->addWidget(lblPortNo, 2, 0);
    tabLayout->addWidget(txtPortNo, 2, 1);
    tabLayout->addWidget(cmdOpenNetWork, 2, 2);
    tabLayout->addWidget(cmdCloseNetWork, 2, 3);
    tabLayout->addWidget(cmdClear, 2, 4);
    SSTab1->addTab(tab0, QStringLiteral("Entry/Exit Monitor"));
    // Three more tabs with a blank title and an empty page.
    for (int i = 0; i < 3; ++i)
        SSTab1->addTab(new QWidget, QStringLiteral(" "));

    // Bell page, hidden until "SET"
    frmalarm = named(new QGroupBox(middle), "frmalarm");
    auto* bells = new QGridLayout(frmalarm);
    auto* heading = named(new QLabel(QStringLiteral("Alarm Clock Setting"), frmalarm), "Label14");
    lvAlarmTime = named(new QTreeWidget(frmalarm), "lvAlarmTime");
    lvAlarmTime->setHeaderLabels(
        {QStringLiteral("Sr."), QStringLiteral("Hour"), QStringLiteral("Min"), QStringLiteral("Time")});
    lvAlarmTime->setRootIsDecorated(false);
    Lsttime = named(new QListWidget(frmalarm), "Lsttime");
    txtBellCount = named(new QLineEdit(QStringLiteral("3"), frmalarm), "txtBellCount");
    cmdAlarmON = button("cmdAlarmON", QStringLiteral("Alarm ON"), frmalarm);
    ChkAlarmOn = named(new QCheckBox(frmalarm), "ChkAlarmOn");
    ChkAlarmOn->setToolTip(QStringLiteral("Alarm ON"));
    ChkAlarmOn->setChecked(true);
    CmdONAll = button("CmdONAll", QStringLiteral("ON"), frmalarm);
    CmdOffAll = button("CmdOffAll", QStringLiteral("OFF"), frmalarm);
    cmdClearAlarm = button("cmdClearAlarm", QStringLiteral("Reset"), frmalarm);
    OsenXPButton1 = button("OsenXPButton1", QString(), frmalarm);
    OsenXPButton1->setToolTip(QStringLiteral("Close"));
    bells->addWidget(heading, 0, 0, 1, 4);
    bells->addWidget(lvAlarmTime, 1, 0, 1, 2);
    bells->addWidget(Lsttime, 1, 2, 1, 2);
    bells->addWidget(named(new QLabel(QStringLiteral("No. of Bell"), frmalarm), "Label16"), 2, 0);
    bells->addWidget(txtBellCount, 2, 1);
    bells->addWidget(ChkAlarmOn, 2, 2);
    bells->addWidget(cmdAlarmON, 2, 3);
    bells->addWidget(named(new QLabel(QStringLiteral("All Alarm"), frmalarm), "Label17"), 3, 0);
    auto* allRow = new QHBoxLayout;
    allRow->addWidget(CmdONAll);
    allRow->addWidget(CmdOffAll);
    allRow->addWidget(cmdClearAlarm);
    allRow->addWidget(OsenXPButton1);
    bells->addLayout(allRow, 3, 1, 1, 3);
    frmalarm->hide();

    // Red and hidden until showStorage has at least one line to show.
    lblStorage = named(new QLabel(middle), "lblStorage");
    lblStorage->setWordWrap(true);
    lblStorage->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    lblStorage->hide();
    middleLayout->addWidget(WindowParts::linesBox(lblMessage, WindowParts::kMessageLines), 0, 0, 1, 2);
    middleLayout->addWidget(lblStorage, 1, 0, 1, 2);
    middleLayout->addWidget(WindowParts::linesBox(lblConnectDissconnect, WindowParts::kMessageLines), 2, 0, 1,
                            2);
    middleLayout->addWidget(SSTab1, 3, 0);
    middleLayout->addWidget(frmalarm, 3, 1);
    outer->addWidget(middle, 1);

    // Person panel
    auto* person = new QGroupBox(this);
    auto* personLayout = new QGridLayout(person);
    picphoto = named(new QLabel(person), "picphoto");
    picphoto->setFixedSize(px(1500), px(1700));
    picphoto->setScaledContents(true);
    picphoto->setFrameShape(QFrame::Box);
    personLayout->addWidget(picphoto, 0, 0, 4, 1);
    // Fields fill rows 0 to 3 of one label and box column pair, then the next pair: the field
    // numbered at goes to row at % 4, its label to column 1 + (at / 4) * 2; Validity (at 4) lands
    // in row 0, columns 3 and 4.
    int at = 0;
    const auto field = [&](const QString& label, QLineEdit* e) {
        personLayout->addWidget(new QLabel(label, person), at % 4, 1 + (at / 4) * 2);
        personLayout->addWidget(e, at % 4, 2 + (at / 4) * 2);
        ++at;
    };
    txtCardno = box("txtCardno", person);
    txtSwipeCardNo = box("txtSwipeCardNo", person);
    txtempname = box("txtempname", person);
    txtDepartment = box("txtDepartment", person);
    txtvalidfrom = box("txtvalidfrom", person);
    txtregdate = box("txtregdate", person);
    txtgroup = box("txtgroup", person);
    txtTZ1 = box("txtTZ1", person);
    txtTZ2 = box("txtTZ2", person);
    txtTZ3 = box("txtTZ3", person);
    txtcontact = box("txtcontact", person);
    field(QStringLiteral("Card No"), txtCardno);
    field(QStringLiteral("Swipe Card No"), txtSwipeCardNo);
    field(QStringLiteral("Emp Name"), txtempname);
    field(QStringLiteral("Department"), txtDepartment);
    field(QStringLiteral("Validity"), txtvalidfrom);
    field(QStringLiteral("Reg. Date"), txtregdate);
    field(QStringLiteral("Group"), txtgroup);
    field(QStringLiteral("Contact"), txtcontact);
    auto* zones = new QHBoxLayout;
    zones->addWidget(txtTZ1);
    zones->addWidget(txtTZ2);
    zones->addWidget(txtTZ3);
    // Time Zone takes row 0 of columns 5 and 6, beside the fields' second pair, with its three
    // boxes in one row.
    personLayout->addWidget(new QLabel(QStringLiteral("Time Zone"), person), 0, 5);
    personLayout->addLayout(zones, 0, 6);
    CmdExit = button("CmdExit", QStringLiteral("&Exit"), person);
    OsenXPButton2 = button("OsenXPButton2", QStringLiteral("X"), person);
    personLayout->addWidget(CmdExit, 3, 6);
    personLayout->addWidget(OsenXPButton2, 3, 5);
    outer->addWidget(person);
    // 11745 and 9750 twips give a starting size of 783 by 650 pixels.
    resize(px(11745), px(9750));
}

// The widgets handed to WindowBusy together with m_running whenever a device operation runs.
QList<QWidget*> frmRealLog::operationWidgets() const {
    return {cmdOpenDoor,       cmdOpenCloseDoor, cmdResetDoor, cmdopenall, cmdcloseall,
            CmdSetAlarm,       cmdAlarmON,       CmdONAll,     CmdOffAll,  cmdClearAlarm,
            panel->cbomachine, CmdExit,          OsenXPButton2};
}

void frmRealLog::closeEvent(QCloseEvent* event) {
    // A device operation yields to the window while it waits; it must not lose its window under it.
    if (m_running) {
        // The close is refused and the window stays; the operator can close again once m_running
        // is cleared.
        lblMessage->setText(QStringLiteral("Please wait: a device operation is running."));
        event->ignore();
        return;
    }
    // Closing the window closes the network first, which also hands back what the queue holds.
    cmdCloseNetWork_Click();
    event->accept();
}

// ---- Load, list and network -------------------------------------------------------------------------

void frmRealLog::Form_Load() {
    // getpath runs before cmdClear_Click and the open, and cmdOpenNetWork_Click calls both again,
    // so a store and a cleared list exist whether or not the open succeeds.
    SSTab1->setCurrentIndex(0);
    getpath();
    cmdClear_Click();
    // The servers count as closed, so SetNetworkControls(true) enables the open controls and
    // disables Close Network until an open succeeds.
    ServersOpen = false;
    SetNetworkControls(true);
    lblMessage->setText(QString());
    panel->loadMachines();
    // With no registered machine the box holds no current item, and the loops that walk machines
    // return at once.
    if (panel->cbomachine->count() == 0)
        panel->cbomachine->setCurrentIndex(-1);
    cmdOpenNetWork_Click();
    // Clock face
    const QDateTime now = QDateTime::currentDateTime();
    // The first label shows the time and the long date; from the first tick timTime_Timer replaces
    // it with the long date alone.
    lblDate->setText(QLocale().toString(now.time(), QLocale::ShortFormat) + QStringLiteral(" - ") +
                     QLocale().toString(now.date(), QLocale::LongFormat));
    timTime->start(1000);
    addBellRows();
    // The blocking talks to machines: it starts once the window is shown and taking events.
    QTimer::singleShot(0, this, [this] { EventWait::whenFree(this, [this] { BlockExpiredCards(); }); });
}

void frmRealLog::getpath() {
    // Defaults used when the settings cannot be read: the program folder's data file folder and
    // "dat".
    QString folder = QDir(ProgramFolder::path()).filePath(DataSettings::DataFileFolder);
    QString format = QStringLiteral("dat");
    try {
        // When ::getpath throws both defaults stay; when only getDataFormat throws, the folder
        // already read is kept with the default format.
        folder = ::getpath().folder;
        format = getDataFormat().value_or(QStringLiteral("dat"));
    } catch (const AppError& e) {
        showDatabaseError(e);
    }
    lblfoldername->setText(folder);
    Combo1->setEditText(format);
    // Each call gives the queue a new store for the folder and format read now, so a changed
    // setting is used from the next open on.
    m_queue->setStore(std::make_unique<LiveEventStore>(folder, format));
}

// True means the network is closed: the port and open controls work and Close Network does not;
// false reverses every one of them.
void frmRealLog::SetNetworkControls(bool enabled) {
    lblPortNo->setEnabled(enabled);
    txtPortNo->setEnabled(enabled);
    cmdOpenNetWork->setEnabled(enabled);
    cmdCloseNetWork->setEnabled(!enabled);
}

void frmRealLog::cmdClear_Click() {
    // The count restarts, so the next listed event is numbered 1 and starts again on the first
    // page.
    EventCount = 0;
    lblTotal->setText(QStringLiteral("Total : 0"));
    ResetEventList();
    // A storage failure stays shown while it lasts; lines no layout makes until the list is cleared.
    m_queue->clearFault();
    // The note counts from here, as the list does.
    for (EventServerBase* server :
         {static_cast<EventServerBase*>(FKRealSvr), static_cast<EventServerBase*>(FPCLOCK_Svr1)})
        server->clearCounts();
    // Both maps are cleared for every kind, and the refresh below then hides the note since it has
    // no lines.
    for (auto& senders : m_notRaised)
        senders.clear();
    for (auto& others : m_othersNotRaised)
        others.clear();
    // A pending round is dropped, so no stale redraw follows the clear.
    m_noteTimer->stop();
    m_noteDue = false;
    refreshRefusedNote();
}

LiveEventModel* frmRealLog::pageModel(int i) const {
    // Every page's model is the LiveEventModel that buildLayout set on it.
    return static_cast<LiveEventModel*>(EventPages[i]->model());
}

void frmRealLog::ResetEventList() {
    // Forgets the newest row, so a showNewest still queued finds no page and does nothing.
    m_newestPage = nullptr;
    m_newestRow = -1;
    // The pages show one list: their columns line up under the first page's header.
    QList<int> widths;
    for (int twips : kWidths)
        widths << px(twips);
    // The first page's header adjusts the converted widths, and the same widths are then set on
    // every page.
    widths = ColumnFit::headerWidths(EventPages[0]->horizontalHeader(), widths);
    for (int i = 0; i < EventPages.size(); ++i) {
        QTableView* page = EventPages[i];
        pageModel(i)->clear();
        for (int c = 0; c < LiveEventRows::kColumns; ++c)
            page->setColumnWidth(c, widths[c]);
        if (i > 0)
            page->hide();
    }
    // A cell draws its text inside a margin on either side, beside the grid line.
    m_cellMargin =
        2 * (gridLogView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, gridLogView) + 1) + 3;
    fitColumns(widestTexts());
}

// Only widens, never narrows, and widens every page together: a text 90 pixels wide with a 7-pixel
// margin sets each page's column to 97 when the column is narrower; empty texts and texts that fit
// change nothing.
void frmRealLog::fitColumns(const QStringList& texts) {
    const QFontMetrics metrics = gridLogView->fontMetrics();
    for (int c = 0; c < texts.size() && c < LiveEventRows::kColumns; ++c) {
        const int need = metrics.horizontalAdvance(texts[c]) + m_cellMargin;
        if (texts[c].isEmpty() || need <= gridLogView->columnWidth(c))
            continue;
        for (QTableView* page : EventPages)
            page->setColumnWidth(c, need);
    }
}

void frmRealLog::cmdOpenNetWork_Click() {
    // The store is rebuilt from the current settings before the servers open, so events raised
    // after the open go to the current folder and format.
    getpath();
    cmdOpenNetWork->setEnabled(false);
    // The typed text must be a whole number from 1 to 65535; "0", "70000" or "abc" show the box
    // and re-enable the open button without touching the servers.
    const std::optional<qint32> port = WholeNumber(txtPortNo->text());
    if (!port || *port <= 0 || *port > 65535) {
        MsgBox(QStringLiteral("Host Port must be a number from 1 to 65535."), MsgIcon::Exclamation,
               QStringLiteral("error"), this);
        cmdOpenNetWork->setEnabled(true);
        return;
    }
    // Both servers take the host address and the minutes an event may be ahead before either
    // opens.
    const ProgramSettings settings = ProgramSettings::current();
    for (EventServerBase* server :
         {static_cast<EventServerBase*>(FKRealSvr), static_cast<EventServerBase*>(FPCLOCK_Svr1)}) {
        server->setHostAddress(settings.hostAddress);
        server->setAheadMinutes(settings.eventAheadMinutes);
    }
    // The port goes in through a local variable that is reset to the typed port before the second
    // open, so whatever value the first call leaves in it does not reach the FP_CLOCK server.
    int hostPort = *port;
    const int fk = FKRealSvr->OpenNetwork(hostPort);
    // A result of 1 is success; any other result is shown as its text in a box and the FP_CLOCK
    // server is still tried.
    if (fk == 1) {
        ServersOpen = true;
        SetNetworkControls(false);
    } else {
        MsgBox(ResultCodeText(fk), MsgIcon::None, QStringLiteral("error"), this);
        cmdOpenNetWork->setEnabled(true);
    }
    hostPort = *port;
    // The servers count as open when either opened: the open button stays enabled only when
    // neither did, since a later success disables it again through SetNetworkControls(false).
    if (FPCLOCK_Svr1->OpenNetwork(hostPort) == 1) {
        ServersOpen = true;
        SetNetworkControls(false);
    } else {
        cmdOpenNetWork->setEnabled(true);
        if (fk == 1)
            SetNetworkControls(false);
    }
    // When neither opened, the message line shows the port and the FK server's last error, while
    // an FP_CLOCK failure raises no box.
    if (!ServersOpen)
        lblMessage->setText(
            QStringLiteral("Host port %1 cannot be opened: %2").arg(*port).arg(FKRealSvr->lastError()));
    else
        MachineKeys::prepare(true); // the first events find their keys made
    // Each open restarts the list, counts and note whatever its result.
    cmdClear_Click();
}

void frmRealLog::cmdCloseNetWork_Click() {
    // Does nothing while neither server is open, so closeEvent may call it every time.
    if (!ServersOpen)
        return;
    m_queue->giveBack();
    // One port serves both: the FK server's when it listens, else the FP_CLOCK server's; both are
    // then closed on that port.
    int port = FKRealSvr->isListening() ? FKRealSvr->listeningPort() : FPCLOCK_Svr1->listeningPort();
    // The port is copied into p before each close, so whatever value the first call leaves in p
    // does not reach the second.
    int p = port;
    FKRealSvr->CloseNetwork(p);
    p = port;
    FPCLOCK_Svr1->CloseNetwork(p);
    ServersOpen = false;
    SetNetworkControls(true);
}

namespace {
// The event's time to the second; a time that is already whole is kept as it is, since making a local
// time anew consults the system's zone file.
QDateTime toTheSecond(const QDateTime& dateTime) {
    // Drops the milliseconds: 10:15:30.250 becomes 10:15:30, and 10:15:30.000 is returned
    // unchanged.
    const QTime t = dateTime.time();
    return t.msec() == 0 ? dateTime : QDateTime(dateTime.date(), QTime(t.hour(), t.minute(), t.second()));
}

// The machine number as the register writes it ("01" for device 1), as downloads store it, so that the
// reports' machine filter and door names find live punches too.
QString registeredNumber(const QString& ip, int devId) {
    // Falls back to the plain device number, "1" for device 1, when the sender is not registered
    // or its register number text is empty.
    const std::optional<RegisteredMachine> machine = RegisteredSenders::find(ip, devId);
    return machine && !machine->numberText.isEmpty() ? machine->numberText : QString::number(devId);
}
} // namespace

// An event is counted and listed once it is stored: one stored before (sent again, or replayed after a
// restart) is acknowledged again but not listed as a new event.
void frmRealLog::FKRealSvr_OnLogRecord(const QString& rootIP, const QString& ip, int port, int devId,
                                       int enrollNo, int verifyMode, int inOut, const QDateTime& dateTime,
                                       const QString& serialNo) {
    // Every FK event is taken, whatever its enrolment number: the store decides whether it is a
    // punch.
    if (!takeEvent(true))
        return;
    // The fields follow LiveEvent's order; the event number comes from m_raising, which takeEvent
    // has just filled.
    StoreLiveEvent({enrollNo, FkVerifyModeText(verifyMode), toTheSecond(dateTime), ip, QString::number(port),
                    registeredNumber(ip, devId), serialNo, rootIP, false, verifyMode, inOut,
                    m_raising.eventNo},
                   [=, this] {
                       // Runs only when the queue lists the event, so EventCount counts stored
                       // events and is raised in the order they are listed.
                       AddFkEventRow(++EventCount, enrollNo, verifyMode, inOut, dateTime, ip, port, devId,
                                     serialNo, rootIP);
                   });
}

void frmRealLog::FPCLOCK_Svr1_OnLogRecord(const QString& ip, int port, int devId, int enrollNo,
                                          int verifyMode, int inOut, const QDateTime& dateTime,
                                          int serialNo) {
    if (enrollNo <= 0) {
        // Nothing to store: answered at once.
        int s = serialNo, d = devId, e = enrollNo, one = 1;
        FPCLOCK_Svr1->SendEventReply(s, d, e, one);
        return;
    }
    if (!takeEvent(false))
        return;
    // FP_CLOCK events are stored with fpClock set, the serial number as text and no root address.
    StoreLiveEvent({enrollNo, FpVerifyModeText(verifyMode), toTheSecond(dateTime), ip, QString::number(port),
                    registeredNumber(ip, devId), QString::number(serialNo), QString(), true, verifyMode,
                    inOut, m_raising.eventNo},
                   [=, this] {
                       AddFpEventRow(++EventCount, enrollNo, verifyMode, inOut, dateTime, ip, port, devId,
                                     serialNo);
                   });
}

// Holds the raised event's acknowledgement until it is stored; while too many wait (storage has failed
// for long), the event goes back to its terminal unlisted, to come again.
bool frmRealLog::takeEvent(bool fk) {
    // The acknowledgement is held before the queue is checked, so a refused event still has a
    // ticket to settle as not stored.
    EventServerBase* server = fk ? static_cast<EventServerBase*>(FKRealSvr) : FPCLOCK_Svr1;
    const quint64 ticket = server->holdAcknowledgement();
    if (m_queue->full()) {
        // Settled as not stored at once: the terminal keeps the event and it is neither stored nor
        // listed now.
        server->settle(ticket, false);
        return false;
    }
    // The next StoreLiveEvent takes this by std::exchange, so each ticket reaches exactly one
    // stored event and m_raising is empty afterwards.
    m_raising = {server, ticket, server->raisedNumber()};
    return true;
}

bool frmRealLog::writeRow(LiveEventModel::Row r, QTableView*& page, int& at) {
    const qint64 n = r.n;
    // The total line shows the number even when Place leaves the row unlisted, so the count keeps
    // rising past what the pages hold.
    const LiveEventRows::Placement place = LiveEventRows::Place(n, CurrentPage);
    lblTotal->setText(QStringLiteral("Total : ") + QString::number(n));
    if (!place.listed)
        return false;
    CurrentPage = place.page;
    page = EventPages[place.page - 1];
    // A page is shown when Place starts it, and page 1 always, since ResetEventList leaves only
    // page 1 visible.
    if (place.newPage || place.page == 1)
        page->show();
    LiveEventModel* model = pageModel(place.page - 1);
    // The row's index on its page is its row count before the append.
    at = model->rowCount();
    model->append(std::move(r));
    // Widens every page's columns as soon as this row's texts need it.
    fitColumns(model->texts(at));
    m_newestPage = page;
    m_newestRow = at;
    // Many rows written before the event loop runs schedule one showNewest, which shows whichever
    // row was written last.
    if (!m_newestDue) {
        m_newestDue = true;
        // Its details are read from the database: never inside a wait of the store's own statement.
        QTimer::singleShot(0, this, [this] { EventWait::whenFree(this, [this] { showNewest(); }); });
    }
    return true;
}

void frmRealLog::showNewest() {
    // Cleared first, so a row written during the details' database read schedules a new showing.
    m_newestDue = false;
    QTableView* page = m_newestPage;
    // The list may have been cleared or its page emptied since the showing was scheduled; then
    // nothing is shown.
    if (!page || m_newestRow < 0 || m_newestRow >= page->model()->rowCount())
        return;
    const QModelIndex cell = page->model()->index(m_newestRow, 1);
    page->setCurrentIndex(cell);
    // The newest row is brought to the bottom only once the page holds more than 14 rows.
    if (page->model()->rowCount() > 14)
        page->scrollTo(cell, QAbstractItemView::PositionAtBottom);
    // Reading details can fail; viewDetails catches the error and writes it to the message line.
    viewDetails(page, m_newestRow);
}

namespace {
// Keeps the date and the time to the second; milliseconds are dropped here as in toTheSecond.
LiveEventModel::Row compactRow(qint64 n, bool fk, int enrollNo, int verifyMode, int inOut,
                               const QDateTime& dateTime, const QString& ip, int port, int devId) {
    LiveEventModel::Row r;
    r.n = n;
    r.fk = fk;
    r.enrollNo = enrollNo;
    r.verifyMode = verifyMode;
    r.inOut = inOut;
    r.date = dateTime.date();
    const QTime t = dateTime.time();
    r.clock = QTime(t.hour(), t.minute(), t.second());
    r.ip = ip;
    r.port = port;
    r.devId = devId;
    return r;
}
} // namespace

bool frmRealLog::AddFkEventRow(qint64 n, int enrollNo, int verifyMode, int inOut, const QDateTime& dateTime,
                               const QString& ip, int port, int devId, const QString& serialNo,
                               const QString& rootIP) {
    LiveEventModel::Row r = compactRow(n, true, enrollNo, verifyMode, inOut, dateTime, ip, port, devId);
    r.serialText = serialNo;
    r.rootIP = rootIP;
    // writeRow reports where it wrote through these; the callers here do not use them.
    QTableView* page = nullptr;
    int row = 0;
    return writeRow(r, page, row);
}

bool frmRealLog::AddFpEventRow(qint64 n, int enrollNo, int verifyMode, int inOut, const QDateTime& dateTime,
                               const QString& ip, int port, int devId, int serialNo) {
    LiveEventModel::Row r = compactRow(n, false, enrollNo, verifyMode, inOut, dateTime, ip, port, devId);
    r.serialNo = serialNo;
    QTableView* page = nullptr;
    int row = 0;
    return writeRow(r, page, row);
}

// Takes the held ticket out of m_raising; an event stored without a preceding takeEvent gets no
// acknowledge callback.
void frmRealLog::StoreLiveEvent(const LiveEvent& event, std::function<void()> list) {
    const Raising r = std::exchange(m_raising, {});
    LiveEventQueue::Acknowledge acknowledge;
    if (r.ticket) {
        // By its ticket, not its number: a restarted terminal may reuse the number of an event that waits.
        acknowledge = [server = QPointer<EventServerBase>(r.server), ticket = r.ticket](bool stored) {
            if (server)
                server->settle(ticket, stored);
        };
    }
    // The listing callback goes with the event, so a row is listed only when the queue stores the
    // event, never for a failed store.
    m_queue->add(event, std::move(acknowledge), std::move(list));
}

bool frmRealLog::StoreQueued() {
    return m_queue->storeNow();
}

int frmRealLog::queuedEvents() const {
    return m_queue->waiting();
}

void frmRealLog::showStorage() {
    const LiveEventQueue::Fault& f = m_queue->fault();
    QStringList lines;
    // One line for punches still waiting, e.g. "Punches not stored: 3, waiting since 14:02:11: "
    // followed by the reason.
    if (f.waiting > 0) {
        const QString at = f.since.toString(QStringLiteral("HH:mm:ss"));
        lines << QStringLiteral("Punches not stored: %1, waiting since %2: %3")
                     .arg(f.waiting)
                     .arg(at, f.reason);
    }
    // Owed and missing lines are shown as one count with the line reason.
    if (f.linesOwed + f.linesMissing > 0)
        lines << QStringLiteral("Day-file lines not written: %1: %2")
                     .arg(f.linesOwed + f.linesMissing)
                     .arg(f.lineReason);
    lblStorage->setText(lines.join('\n'));
    lblStorage->setVisible(!lines.isEmpty());
}

void frmRealLog::noteChanged() {
    // Drawn at once, then at most once a timer's round however many come meanwhile.
    if (m_noteTimer->isActive()) {
        m_noteDue = true;
        return;
    }
    refreshRefusedNote();
    m_noteTimer->start();
}

void frmRealLog::refreshRefusedNote() {
    m_noteDue = false;
    using N = EventServerBase::NotRaised;
    struct Part {
        N what;
        QString heading, verdict;
    };
    // What waits now goes first, in view of the note's first lines; then what was refused or left.
    const Part parts[] = {
        {N::Held, QStringLiteral("Events kept in the terminals until the database can be read: "),
         QStringLiteral("waiting")},
        {N::Refused, QStringLiteral("Events refused: "), QStringLiteral("refused")},
        {N::Left, QStringLiteral("Events left in the terminals for the download: "), QStringLiteral("left")},
    };
    QStringList lines;
    // Each kind gives one line when it has any sender: a named sender "X device 2, F" with reason
    // r counted 4 reads "X device 2, F (4 refused: r)", and senders are joined with "; ".
    for (const Part& part : parts) {
        const auto& senders = m_notRaised[int(part.what)];
        QStringList named;
        for (auto it = senders.cbegin(); it != senders.cend(); ++it) {
            QStringList reasons;
            for (auto r = it->cbegin(); r != it->cend(); ++r)
                reasons << QStringLiteral("%1 %2: %3").arg(r.value()).arg(part.verdict, r.key());
            named << QStringLiteral("%1 (%2)").arg(it.key().second, reasons.join(QStringLiteral(", ")));
        }
        const auto& others = m_othersNotRaised[int(part.what)];
        // Unnamed senders follow the named ones of each kind, one entry per family with its latest
        // count.
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            named << QStringLiteral("other senders, %1 (%2 %3)")
                         .arg(it.key())
                         .arg(it.value())
                         .arg(part.verdict);
        if (!named.isEmpty())
            lines << part.heading + named.join(QStringLiteral("; "));
    }
    lblRefused->setText(lines.join('\n'));
    // Hidden when no kind has any sender, as after cmdClear_Click.
    m_refusedNote->setVisible(!lines.isEmpty());
}

// ---- Person details ---------------------------------------------------------------------------------

void frmRealLog::gridLogView_DblClick() {
    // Uses the first page's current row; with none, the row is -1 and viewDetails returns at once.
    viewDetails(gridLogView, gridLogView->currentIndex().row());
}

void frmRealLog::clearPerson(const QString& cardText) {
    // The card box gets the given text and every other field and the photo are cleared, so no
    // earlier person's details remain.
    txtCardno->setText(cardText);
    for (QLineEdit* e : {txtempname, txtSwipeCardNo, txtvalidfrom, txtregdate, txtcontact, txtDepartment,
                         txtgroup, txtTZ1, txtTZ2, txtTZ3})
        e->clear();
    picphoto->clear();
}

void frmRealLog::viewDetails(QTableView* page, int row) {
    if (!page || row < 0 || row >= page->model()->rowCount())
        return;
    // Column 1 holds the enrolment number; a text that is no whole number shows no details and
    // leaves the fields as they were.
    const std::optional<qint32> enroll = WholeNumber(page->model()->index(row, 1).data().toString());
    if (!enroll)
        return;
    // The card number is padded to 8 digits as the employee table holds it: 123 becomes
    // "00000123".
    const QString card = ZeroPad(*enroll, 8);
    try {
        Database::Query q = Database::exec(
            QStringLiteral(
                "SELECT RowId, CardNo, EmpName, SwipeCardNo, ContactNo, CatMast_CategoryCode, Validfrom, "
                "ValidTo, GroupNo, TZ1, TZ2, TZ3, RegistrationDate FROM EmpMast WHERE CardNo = ? "
                "ORDER BY RowId"),
            {card});
        // When no employee holds the card, the fields are cleared and the card box says so.
        if (!q.next()) {
            clearPerson(QStringLiteral("Not Available!"));
            return;
        }
        // The first match by RowId is shown when several rows share the card number.
        txtCardno->setText(shown(q.value(1)));
        txtempname->setText(shown(q.value(2)));
        txtSwipeCardNo->setText(shown(q.value(3)));
        txtcontact->setText(shown(q.value(4)));
        txtDepartment->setText(shown(q.value(5)));
        // The validity box reads "from-to"; a missing date leaves its side empty, as in "-" when
        // both are null.
        txtvalidfrom->setText(shownDate(q.value(6)) + QStringLiteral("-") + shownDate(q.value(7)));
        txtgroup->setText(shown(q.value(8)));
        txtTZ1->setText(shown(q.value(9)));
        txtTZ2->setText(shown(q.value(10)));
        txtTZ3->setText(shown(q.value(11)));
        txtregdate->setText(shownDate(q.value(12)));
        picphoto->clear();
        // The photo is looked up by the card number as the row stores it, in a second query whose
        // errors are caught here too.
        showPhoto(q.value(1).toString());
    } catch (const AppError& e) {
        showDatabaseError(e);
    }
}

void frmRealLog::showDatabaseError(const AppError& e) {
    // A lost-connection error's text is remembered, so the queue's stored signal can clear it; any
    // other error forgets it, and its text stays until replaced.
    lblMessage->setText(e.description);
    m_lostShown = e.number == AppError::LostConnection ? e.description : QString();
}

void frmRealLog::showPhoto(const QString& cardNo) {
    Database::Query q =
        Database::exec(QStringLiteral("SELECT Image, ImageSize FROM EmpMast WHERE CardNo = ? ORDER BY RowId"),
                       {cardNo.trimmed()});
    // A row without image or size shows no photo; the caller has already cleared the previous one.
    if (!q.next() || q.value(0).isNull() || q.value(1).isNull())
        return;
    const qint64 size = q.value(1).toLongLong();
    const QByteArray bytes = q.value(0).toByteArray();
    // Only the first ImageSize bytes are decoded; a size of zero or one larger than the stored
    // bytes shows no photo.
    if (size <= 0 || size > bytes.size())
        return;
    QPixmap photo;
    if (photo.loadFromData(bytes.left(size)))
        picphoto->setPixmap(photo);
}

// ---- Device panel -----------------------------------------------------------------------------------

void frmRealLog::selectMachine(int index) {
    // Picks the machine at this list index and loads it into the panel and the link.
    panel->cbomachine->setCurrentIndex(index);
    panel->pick();
}

// FP_CLOCK connects report on the message line, the others beside the connect state.
void frmRealLog::useMessageLine() {
    // Set before every connect and disconnect, since the link's family changes as the loops pick
    // machines.
    panel->setMessageLine(link().family() == DeviceFamily::FP_CLOCK ? lblMessage : lblConnectDissconnect);
}

bool frmRealLog::connectSelected() {
    const QString shown = panel->cbomachine->currentText().trimmed();
    // Compares the trimmed box text with the machine the link holds; a typed number that picked
    // nothing is refused here with a message.
    if (shown != link().machineText()) {
        // The fields still show the machine loaded before: never act on it under another number.
        lblMessage->setText(QStringLiteral("Machine %1 is not registered").arg(shown));
        return false;
    }
    useMessageLine();
    // An open connection is reused: no second connect is made.
    if (link().connected())
        return true;
    return link().ConnectDevice() == DeviceLink::Outcome::Connected;
}

void frmRealLog::disconnectSelected() {
    useMessageLine();
    // Disconnects only when the link says it is connected, so it can follow a failed connect.
    if (link().connectedFlag())
        link().DisconnectDevice();
}

// ---- Door commands ----------------------------------------------------------------------------------

void frmRealLog::doorRoad(const std::function<void()>& send) {
    // Returns before claiming the link when the machine's type is not one of the FP_CLOCK texts.
    if (!isFpClockType(panel->txtmctype->text()))
        return;
    // The FP_CLOCK link is the program's one: never reopen it under another window's running work. A door
    // command leaves the terminal enabled, so it goes ahead while the database cannot be reached.
    DeviceLink::Operation op(link(), MachineTurn::Kind::KeepsEnabled);
    // When the claim fails the reason goes to the message line and nothing is sent.
    if (!MachinePanel::claim(op, lblMessage))
        return;
    if (connectSelected() && link().connected())
        send();
    // Disconnects even when the connect failed and nothing was sent.
    disconnectSelected();
}

void frmRealLog::cmdOpenDoor_Click() {
    WindowBusy running(m_running, operationWidgets());
    // A device operation that is already running makes this click do nothing.
    if (!running.outer())
        return;
    // The door number is the picked entry's index plus one only while the box text is that entry's
    // text; "door2" gives 2, while "all door" or any edited text gives 0.
    const qint16 gate = qint16(cmbdoor->currentIndex() >= 0 &&
                                       cmbdoor->currentText() == cmbdoor->itemText(cmbdoor->currentIndex())
                                   ? cmbdoor->currentIndex() + 1
                                   : 0);
    WaitCursor wait;
    // The lambda captures gate by reference; it runs inside doorRoad, while gate still lives.
    doorRoad([&] { Door_OpenClose(qint16(link().machineNumber()), gate); });
}

void frmRealLog::Door_OpenClose(qint16 mno, qint16 gate) {
    lblMessage->setText(QStringLiteral("Setting Door ..."));
    // Lets the window draw "Setting Door ..." before the call waits on the terminal.
    DeviceLink::yieldOnce();
    if (link().fpClock().OpenDoor(mno, gate))
        lblMessage->setText(QStringLiteral("Success!"));
    else
        lblMessage->setText(ResultCodeText(0));
}

void frmRealLog::cmdOpenCloseDoor_Click() {
    WindowBusy running(m_running, operationWidgets());
    if (!running.outer())
        return;
    WaitCursor wait;
    doorRoad([this] { link().fpClock().SendDoorCommand(link().machineNumber(), 5); });
}

void frmRealLog::cmdResetDoor_Click() {
    WindowBusy running(m_running, operationWidgets());
    if (!running.outer())
        return;
    WaitCursor wait;
    doorRoad([this] { link().fpClock().SendDoorCommand(link().machineNumber(), 4); });
}

void frmRealLog::doorLoop(int code) {
    // No machine in the list: nothing runs and no busy state is taken.
    if (panel->cbomachine->count() == 0)
        return;
    WindowBusy running(m_running, operationWidgets());
    if (!running.outer())
        return;
    WaitCursor wait;
    gLoopIndex = 0;
    // Walks every listed machine by index in the shared gLoopIndex until a stop is asked, then
    // reselects the first machine.
    while (gLoopIndex < panel->cbomachine->count() && !DeviceLink::stopRequested()) {
        selectMachine(gLoopIndex);
        // Made for each machine and ended with the loop's turn, so the link is released before the
        // next machine is picked.
        DeviceLink::Operation op(link(), MachineTurn::Kind::KeepsEnabled);
        // Machines whose type is no FP_CLOCK text, or whose link cannot be claimed, are skipped
        // without a connect.
        if (isFpClockType(panel->txtmctype->text()) && MachinePanel::claim(op, lblMessage)) {
            const bool open = connectSelected();
            DeviceLink::yieldOnce();
            // The command is sent only after a connect that leaves the link connected; the
            // disconnect follows either way.
            if (open && link().connected())
                link().fpClock().SendDoorCommand(link().machineNumber(), code);
            DeviceLink::yieldOnce();
            disconnectSelected();
        }
        DeviceLink::yieldOnce();
        ++gLoopIndex;
    }
    gLoopIndex = 0;
    selectMachine(0);
}

void frmRealLog::cmdcloseall_Click() {
    doorLoop(2);
}

void frmRealLog::cmdopenall_Click() {
    doorLoop(3);
}

// ---- Clock face -------------------------------------------------------------------------------------

void frmRealLog::timTime_Timer() {
    const QDateTime now = QDateTime::currentDateTime();
    // ReadClock gives the six digits and the AM/PM text; DigitPicture maps each digit to a picture
    // numbered from 1, which picks ImgNum[picture - 1].
    const ClockReading r = ReadClock(now.time());
    lblAMPM->setText(r.amPm);
    QLabel* const images[] = {Hour1, Hour2, Min1, Min2, Sec1, Sec2};
    for (int i = 0; i < 6; ++i) {
        const int picture = DigitPicture(r.digits[i]);
        images[i]->setPixmap(ImgNum[picture - 1]);
        // The picture number is also kept on the label as a property.
        images[i]->setProperty("picture", picture);
    }
    lblDate->setText(QLocale().toString(now.date(), QLocale::LongFormat));
}

// ---- Bell page --------------------------------------------------------------------------------------

void frmRealLog::addBellRows() {
    // Signals are blocked so that setting each row's check state does not rebuild the time list
    // once per row.
    const QSignalBlocker block(lvAlarmTime);
    lvAlarmTime->clear();
    // One row per bell of the schedule, each unchecked and with its minute text "00".
    for (int n = 1; n <= BellSchedule::kBells; ++n) {
        auto* item = new QTreeWidgetItem(lvAlarmTime, {QString::number(n), BellRules::RowHourText(n),
                                                       QStringLiteral("00"), BellRules::RowTimeText(n)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

void frmRealLog::lvAlarmTime_ItemCheck() {
    // Rebuilds the time list from every checked row in row order, so unticking a row removes its
    // time.
    Lsttime->clear();
    for (int i = 0; i < lvAlarmTime->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvAlarmTime->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            Lsttime->addItem(item->text(3).trimmed());
    }
}

void frmRealLog::CmdSetAlarm_Click() {
    WindowBusy running(m_running, operationWidgets());
    if (!running.outer())
        return;
    {
        WaitCursor wait;
        // Only a bell terminal is asked for its bells.
        DeviceLink::Operation op(link());
        // Only a machine of the bell terminal type is asked; any other type just shows the bell
        // page.
        if (panel->txtmctype->text().trimmed() == kFK && MachinePanel::claim(op, lblMessage) &&
            connectSelected()) {
            lblMessage->setText(QStringLiteral("Working..."));
            DeviceLink::yieldOnce();
            // A terminal that cannot be disabled is not read; its not-connected text is shown.
            if (!link().disableDevice()) {
                lblMessage->setText(link().notConnectedText(QStringLiteral("No Device")));
            } else {
                qint32 count = BellCount;
                std::array<qint32, BellSchedule::kWords> words{};
                // count starts as the bell count held now; it and the words become the working
                // schedule only when the result is 1.
                const int result = link().fk().GetBellTime(count, words);
                lblMessage->setText(ResultCodeText(result));
                if (result == 1) {
                    WorkingBells = BellSchedule::fromWords(words);
                    BellCount = count;
                }
                // The terminal is enabled again whether or not the read succeeded.
                link().enableDevice();
            }
            disconnectSelected();
        }
    }
    // The bell page is shown whether or not any schedule was read, after the wait cursor's scope
    // has ended.
    frmalarm->show();
}

void frmRealLog::bellRun(QPushButton* button, BellRules::Rule rule) {
    if (panel->cbomachine->count() == 0)
        return;
    WindowBusy running(m_running, operationWidgets());
    if (!running.outer())
        return;
    WaitCursor wait;
    // The ticked rows are collected once, before the loop, with each row's index, hour text and
    // minute text, and every machine gets the same set.
    QVector<BellRules::TickedRow> ticked;
    for (int i = 0; i < lvAlarmTime->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvAlarmTime->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            ticked.append({i, item->text(1), item->text(2)});
    }
    gLoopIndex = 0;
    bool early = false;
    // The bell terminals that did not take the schedule, with why: the last result alone would hide them.
    QStringList unwritten;
    // Walks every listed machine until the end of the list, a stop request, or an early end set
    // below.
    while (gLoopIndex < panel->cbomachine->count() && !early && !DeviceLink::stopRequested()) {
        selectMachine(gLoopIndex);
        if (panel->txtmctype->text().trimmed() == kFK) {
            const QString machine = panel->cbomachine->currentText().trimmed();
            DeviceLink::Operation op(link());
            // A connect is tried only when the link was claimed.
            const bool open = op && connectSelected();
            DeviceLink::yieldOnce();
            // A machine that could not be opened is recorded with the reason the claim or connect
            // gave.
            if (!open)
                unwritten << QStringLiteral("machine %1 (%2)")
                                 .arg(machine, op ? QStringLiteral("connect fail")
                                               : op.databaseUnreachable()
                                                   ? QStringLiteral("database cannot be reached")
                                               : op.heldElsewhere()
                                                   ? QStringLiteral("busy on another workstation")
                                                   : QStringLiteral("busy in another window"));
            if (open) {
                // With Take Ticked Bells and no time ticked, the claim is ended before the message
                // box so the link is not held while the box waits, and the run ends at this
                // machine.
                if (rule == BellRules::Rule::TakeTickedBells && Lsttime->count() == 0) {
                    op.end();
                    MsgBox(QStringLiteral("Select Time To Set Alarm!"), MsgIcon::None, ProgramTitle(), this);
                    early = true;
                } else {
                    lblMessage->setText(QStringLiteral("Working..."));
                    DeviceLink::yieldOnce();
                    // A terminal that cannot be disabled ends the whole run at once.
                    if (!link().disableDevice()) {
                        lblMessage->setText(link().notConnectedText(QStringLiteral("No Device")));
                        early = true;
                    } else {
                        // The rule is applied to the one working schedule for every machine in
                        // turn, and the bell count is taken from the box only when it reads as a
                        // count; otherwise the count held before is sent.
                        BellRules::Apply(rule, WorkingBells, ticked, ChkAlarmOn->isChecked());
                        if (const std::optional<qint32> count = BellRules::BellCountOf(txtBellCount->text()))
                            BellCount = *count;
                        std::array<qint32, BellSchedule::kWords> words = WorkingBells.toWords();
                        qint32 count = BellCount;
                        const int result = link().fk().SetBellTime(count, words);
                        lblMessage->setText(ResultCodeText(result));
                        // A result other than 1 is recorded with its text; the run goes on to the
                        // next machine.
                        if (result != 1)
                            unwritten
                                << QStringLiteral("machine %1 (%2)").arg(machine, ResultCodeText(result));
                        link().enableDevice();
                    }
                }
            }
            DeviceLink::yieldOnce();
            disconnectSelected();
        }
        DeviceLink::yieldOnce();
        // After an early end the index is not advanced, so the loop stops at the machine that
        // ended it.
        if (!early)
            ++gLoopIndex;
    }
    // After an early end the machine that ended it stays selected and the message it left is not
    // replaced by the failure list.
    if (!early) {
        selectMachine(0);
        if (!unwritten.isEmpty())
            lblMessage->setText(QStringLiteral("Bells not written to ") +
                                unwritten.join(QStringLiteral(", ")));
    }
    gLoopIndex = 0;
    Q_UNUSED(button);
}

void frmRealLog::cmdAlarmON_Click() {
    bellRun(cmdAlarmON, BellRules::Rule::TakeTickedBells);
}

void frmRealLog::CmdONAll_Click() {
    bellRun(CmdONAll, BellRules::Rule::SetAllBellsOn);
}

void frmRealLog::CmdOffAll_Click() {
    bellRun(CmdOffAll, BellRules::Rule::SetAllBellsOff);
}

void frmRealLog::cmdClearAlarm_Click() {
    bellRun(cmdClearAlarm, BellRules::Rule::ClearAllBells);
}

// ---- Expired-card blocking --------------------------------------------------------------------------

void frmRealLog::BlockExpiredCards() {
    QList<CardValidity::ExpiredCard> cards;
    try {
        // An error reading the expired cards is shown in a box and nothing is sent.
        cards = CardValidity::ExpiredActiveCards(QDate::currentDate());
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // Without expired cards or registered machines nothing is claimed or sent.
    if (cards.isEmpty() || panel->cbomachine->count() == 0)
        return;
    WindowBusy running(m_running, operationWidgets());
    if (!running.outer())
        return;
    WaitCursor wait;
    // A card is blocked only once every machine that could let it in has taken the block; the others are
    // tried again at the next load.
    QList<int> acceptedBy(cards.size(), 0);
    // A card that is no whole number was never sent as a user (the transfers refuse it); its leading digits
    // would name someone else's user.
    QList<std::optional<qint32>> enrolls;
    // One entry per card, in the cards' order, so the two lists share indexes.
    for (const CardValidity::ExpiredCard& card : std::as_const(cards))
        enrolls.append(WholeNumber(card.cardNo));
    int targets = 0;
    bool stopped = false;
    QString note; // what stopped the run, shown with the count of cards still to be blocked
    for (int i = 0; i < panel->cbomachine->count() && !DeviceLink::stopRequested(); ++i) {
        selectMachine(i);
        // Every face terminal model holds its users as the "Face Terminal" does.
        const DeviceFamily family = FamilyOfMachineType(panel->txtmctype->text());
        if (family != DeviceFamily::FKAttend && family != DeviceFamily::SBXPC)
            continue;
        // Counted before the stop check, so the machines after a stop still raise the number every
        // card must reach.
        ++targets;
        // After a machine that could not be disabled the rest are counted, not visited.
        if (stopped)
            continue;
        panel->setMessageLine(lblConnectDissconnect);
        // A machine that another workstation has alone (the erase of its log) keeps its cards for the next
        // load.
        DeviceLink::Operation op(link());
        // A machine that cannot be claimed or connected takes no block, so its cards stay short of
        // the target.
        if (op && connectSelected()) {
            DeviceLink::yieldOnce();
            for (qsizetype c = 0; c < cards.size(); ++c) {
                const CardValidity::ExpiredCard& card = cards[c];
                // A card that is no whole number is sent to no machine; by the check after the
                // loop it is then marked blocked, since only cards with a number are held back.
                if (!enrolls[c])
                    continue;
                // The terminal is disabled around each card; one that cannot be disabled stops the
                // run and the remaining machines are only counted.
                if (!link().disableDevice()) {
                    stopped = true;
                    // Only an SBXPC failure leaves its not-connected text in the note.
                    if (family == DeviceFamily::SBXPC)
                        note = link().notConnectedText(QStringLiteral("No Device"));
                    break;
                }
                const qint32 enroll = *enrolls[c];
                bool accepted = false;
                if (family == DeviceFamily::FKAttend) {
                    qint32 e = enroll;
                    // A group that is not a number is sent as 0, together with a pass time array
                    // of zeros.
                    qint32 group = NumericValue(card.groupNo.toString()).value_or(0);
                    std::array<qint32, 29> passTime{};
                    accepted = link().fk().SetUserPassTime(e, group, passTime, 28) == 1;
                } else {
                    qint32 m = link().machineNumber(), e = enroll, em = link().machineNumber();
                    accepted = link().sbxpc().EnableUser(m, e, em, 0, 0);
                }
                // A terminal that does not hold the user has nothing to let in: done there.
                if (!accepted && link().noSuchUser())
                    accepted = true;
                if (accepted)
                    ++acceptedBy[c];
                // Enabled again after each card, so the terminal is never left disabled between
                // cards.
                link().enableDevice();
            }
            DeviceLink::yieldOnce();
            disconnectSelected();
        }
        DeviceLink::yieldOnce();
    }
    selectMachine(0);
    // After a stop request, or when no machine could hold users, no card is marked.
    if (DeviceLink::stopRequested() || targets == 0)
        return;
    int pending = 0;
    for (qsizetype c = 0; c < cards.size(); ++c) {
        // A card is marked blocked only when every counted machine took it: with 3 machines, a
        // card taken by 2 stays pending.
        if (enrolls[c] && acceptedBy[c] < targets) {
            ++pending;
            continue;
        }
        try {
            CardValidity::MarkBlocked(cards[c].cardNo);
        } catch (const AppError& e) {
            // A card that every machine took but whose marking fails stays pending, and the last
            // such error becomes the note.
            ++pending;
            note = e.description;
        }
    }
    if (pending > 0) {
        const QString count = QStringLiteral("%1 expired cards still to be blocked").arg(pending);
        // The message shows the pending count alone, or after the note when one was left: the
        // disable failure or the last marking error.
        lblMessage->setText(note.isEmpty() ? count : note + QStringLiteral(" - ") + count);
    }
}
