/*
 * Builds the main window: a fixed-width scrolling side panel of buttons, an MDI area for the
 * program's windows, and a status bar whose first panel is a running clock. Every opening button
 * and every AccessSetup menu item carries the registry name of its window in an "opens" property.
 * refreshButtons enables each one only when WindowRegistry has that name, and it runs again on
 * every show. The groups in kPanels open one at a time through TogglePanel. Window-wide shortcuts
 * escape, close and cycle the MDI windows, and Timer1, once started by the login's validity check,
 * recolours the alert label.
 */
#include "frmMainMenu.h"
#include "DateFormats.h"
#include "Module1.h"
#include "ProgramExit.h"
#include "WindowRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Set by the constructor and cleared by the destructor only while it still points there, so
// instance() is null before the window exists and after it is gone.
frmMainMenu* g_instance = nullptr;

const QString kButtonColour = QStringLiteral("background-color: rgb(255, 255, 192);");
const QString kBoxClosed = QStringLiteral("background-color: rgb(192, 192, 192);");
const QString kBoxOpen = QStringLiteral("background-color: rgb(255, 255, 192);");

// One window-opening button: its object name, its caption and the registry name passed to
// WindowRegistry::open.
struct Opener {
    const char* objectName;
    const char* caption;
    const char* window;
};

// Buttons placed directly in the side panel, always visible, above the Exit button.
const Opener kLooseButtons[] = {
    {"OsenXPButton1", "Machine Setup", "frmMcSetup"},
    {"OsenXPButton2", "User Master", "frmEmpMst"},
    {"OsenXPButton7", "Show Log", "frmRealLog"},
    {"OsenXPButton27", "Download Data", "frmFetchData"},
    {"cmdfpredear", "FP Reader", "Form1"},
};

// A collapsible group: a +/- box and a header button in one row, both toggling a group box that
// holds the buttons.
struct PanelSpec {
    const char* frame;
    const char* frameCaption;
    const char* header;
    const char* headerCaption;
    const char* box;
    std::initializer_list<Opener> buttons;
};

// Groups are indexed by their position in this array; the panels vector and TogglePanel use the
// same order. A window may appear in several groups, and each button connects on its own.
const PanelSpec kPanels[] = {
    {"FrmMaster",
     "Master Setup",
     "CmdMaster",
     "Master Setup",
     "CmdMasterPop",
     {{"OsenXPButton8", "Machine Setup", "frmMcSetup"},
      {"OsenXPButton9", "User Master", "frmEmpMst"},
      {"OsenXPButton10", "Department Master", "frmCategoryMast"},
      {"Btndoorauthority", "Door Authority", "Form2"},
      {"OsenXPButton11", "Office Parameter", "frmCompMst"},
      {"OsenXPButton14", "Set Data Format", "frmSetDataFormat"},
      {"OsenXPButton17", "Set Data Path", "FrmDataPath"},
      {"OsenXPButton19", "Set Temp Data Path", "FrmTempDataPath"},
      {"OsenXPButton20", "Change Password", "frmChangePassword"}}},
    {"FrmHardwareSetup",
     "Hardware Setup",
     "CmdHardware",
     " Hardware Setup",
     "CmdHardwarePop",
     {{"OsenXPButton3", "Name Upload", "frmNameUpload"},
      {"OsenXPButton6", "Card Enroll", "FrmCardEnroll"},
      {"OsenXPButton5", "Finger Print Download", "FrmFPDownload"},
      {"OsenXPButton4", "Finger Print Upload", "FrmFPUpload"},
      {"OsenXPButton12", "HardWare Settings", "FrmMachineSeting"},
      {"OsenXPButton31", "EnableDisable Status", "frmEnableDisableStatus"}}},
    {"frmAccess",
     "Portavo",
     "CmdPortavo",
     "      Portavo Fingerprint Terminal",
     "CmdPortavoPop",
     {{"OsenXPButton32", "Show Log", "frmRealLog"},
      {"Command2", "Pass/TimeZone", "FrmTimeZoneV95"},
      {"Command3", "UploadPass/TimeZone", "FrmTimeZoneUploadV95"},
      {"Command4", "Weekly PassTime Creation", "frmWeekPassTime"},
      {"Command1", "Upload User Rights.", "FrmSetupV95"}}},
    {"FrmReports",
     "Reports",
     "CmdReport",
     "Reports",
     "CmdReportPop",
     {{"OsenXPButton22", "User Reports", "frmCardStatusReport"},
      {"OsenXPButton23", "Access Reports", "FrmAttendanceReport"},
      {"OsenXPButton24", "Door Wise Access Reports", "frmDoorWiseAccessReport"},
      {"OsenXPButton26", "Attendance Reports", "FrmDateWiseAttendanceReport"}}},
    {"frmAccessV72",
     "Portavo V72",
     "CmdPortavoV72",
     "      Portavo Face Terminal",
     "CmdPortavoPopV72",
     {{"OsenXPButton25", "Download Data", "frmFetchData"},
      {"OsenXPButton29", "Create Time Zone", "FrmTimeZoneV72"},
      {"OsenXPButton30", "Upload Time Zone", "frmTimezoneUpload_V71"},
      {"OsenXPButton28", "Upload User Rights", "FrmSetupV72"}}},
};

// A horizontal line separating sections of the side panel.
QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

} // namespace

frmMainMenu::frmMainMenu(QWidget* parent) : QMainWindow(parent) {
    g_instance = this;
    setObjectName("frmMainMenu");
    setWindowTitle("Portavo System");

    // The menus stay switched off; only "Portavo" leads to the windows that have no button.
    const char* menus[][2] = {{"MasterSetup", "Master Setup "},
                              {"TransactionLog", "Transaction Log"},
                              {"HardwareSetup", "Hardware Setup"},
                              {"AccessSetup", "Portavo"},
                              {"Reports", "Reports"}};
    for (auto& m : menus) {
        QMenu* menu = menuBar()->addMenu(m[1]);
        menu->setObjectName(m[0]);
        menu->setEnabled(false);
        // The pointer kept here is what the item loop below adds to, so AccessSetup must stay in
        // the list.
        if (QString(m[0]) == "AccessSetup")
            AccessSetup = menu;
    }
    QAction* exitMenu = menuBar()->addAction("Exit");
    exitMenu->setObjectName("Exit");
    exitMenu->setEnabled(false);
    const char* accessItems[][2] = {{"FrmTimeZone", "Create Time Zone"},
                                    {"FrmTimeZoneUpload", "Upload Time Zone"},
                                    {"FrmSetup", "Upload User Access Writes"}};
    for (auto& item : accessItems) {
        QAction* a = AccessSetup->addAction(item[1]);
        a->setObjectName(QString("mnu") + item[0]);
        // Like the buttons, each item carries its window name in "opens" so that refreshButtons
        // can enable it.
        a->setProperty("opens", QString(item[0]));
        // The name is captured as a QString copy, so each action still opens its own window after
        // the local array is gone.
        connect(a, &QAction::triggered, this, [w = QString(item[0])] { WindowRegistry::open(w); });
        m_menuOpeners << a;
    }
    // Re-enabled once its items exist; the enabled state of each item is then set by
    // refreshButtons.
    AccessSetup->setEnabled(true);

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The side panel scrolls when an open group is taller than the screen leaves it: its content never
    // sets the main window's least height, which would push a maximised window past the screen.
    auto* sideArea = new QScrollArea(central);
    sideArea->setObjectName("Picture1");
    sideArea->setFrameShape(QFrame::NoFrame);
    sideArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sideArea->setWidgetResizable(true);
    sideArea->setStyleSheet(
        "#Picture1, #sideBody { background-color: rgb(58, 84, 140); } #Picture1 QGroupBox { color: white; }");
    Picture1 = sideArea;
    auto* sideBody = new QWidget;
    sideBody->setObjectName("sideBody");
    // WA_StyledBackground lets the style sheet paint the plain QWidget's background.
    sideBody->setAttribute(Qt::WA_StyledBackground);
    auto* side = new QVBoxLayout(sideBody);
    side->setContentsMargins(6, 8, 6, 8);
    side->setSpacing(4);

    Label3 = new QLabel("New Alert", sideBody);
    Label3->setObjectName("Label3");
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    Label3->setStyleSheet("color: rgb(255, 255, 128); background: transparent;");
    Label3->setCursor(Qt::PointingHandCursor);
    // The label becomes clickable through eventFilter, which opens the alert window when a mouse
    // button is released over it.
    Label3->installEventFilter(this);
    side->addWidget(Label3);

    for (const Opener& o : kLooseButtons)
        side->addWidget(addOpener(sideBody, o.objectName, o.caption, o.window));
    auto* exitButton = new QPushButton("Exit", sideBody);
    exitButton->setObjectName("OsenXPButton13");
    exitButton->setStyleSheet(kButtonColour);
    connect(exitButton, &QPushButton::clicked, this, &frmMainMenu::OsenXPButton13_Click);
    side->addWidget(exitButton);
    side->addWidget(rule(sideBody));

    // Each group's header row is added to the layout now. Its group box is only created here and
    // is added after all rows, so every header stacks above whichever group is open.
    for (int i = 0; i < int(std::size(kPanels)); ++i) {
        const PanelSpec& def = kPanels[i];
        auto* row = new QWidget(sideBody);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        auto* box = new QPushButton("+", row);
        box->setObjectName(def.box);
        box->setFixedWidth(26);
        box->setStyleSheet(kBoxClosed);
        auto* header = new QPushButton(def.headerCaption, row);
        header->setObjectName(def.header);
        header->setStyleSheet(kButtonColour + " text-align: left;");
        rowLayout->addWidget(box);
        rowLayout->addWidget(header, 1);
        side->addWidget(row);
        // The box and the header toggle the same index, which is captured by value.
        connect(box, &QPushButton::clicked, this, [this, i] { TogglePanel(i); });
        connect(header, &QPushButton::clicked, this, [this, i] { TogglePanel(i); });

        auto* frame = new QGroupBox(def.frameCaption, sideBody);
        frame->setObjectName(def.frame);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setSpacing(3);
        for (const Opener& o : def.buttons) {
            QPushButton* b = addOpener(frame, o.objectName, o.caption, o.window);
            if (QString(o.objectName) == "Btndoorauthority")
                b->setStyleSheet("background-color: white;");
            frameLayout->addWidget(b);
        }
        // Groups start closed, matching the "+" text that TogglePanel tests.
        frame->hide();
        panels.push_back(Panel{frame, header, box});
    }
    side->addWidget(rule(sideBody));
    for (const Panel& p : panels)
        side->addWidget(p.frame);
    side->addStretch(1);
    // As wide as the widest button needs with every panel open (at least the usual 215) and room for the
    // scroll bar, so no caption is cut and opening a panel never moves the client area.
    for (const Panel& p : panels)
        p.frame->setVisible(true);
    // invalidate makes minimumSize recompute with every group visible. For example, a widest row
    // of 240 and a 16-pixel scroll bar give 256, while a total below 215 stays at 215.
    side->invalidate();
    const int bar = sideArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sideArea);
    Picture1->setFixedWidth(qMax(215, side->minimumSize().width() + bar));
    // The groups are hidden again before the body goes into the scroll area, so the window starts
    // with all groups closed.
    for (const Panel& p : panels)
        p.frame->setVisible(false);
    sideArea->setWidget(sideBody);

    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setObjectName("mdiArea");
    m_mdiArea->setBackground(Qt::white);
    // A window moved or left beyond the client area (a smaller main window) stays reachable.
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(Picture1);
    layout->addWidget(m_mdiArea, 1);
    setCentralWidget(central);

    StatusBar1 = statusBar();
    StatusBar1->setObjectName("StatusBar1");
    // Only the second text is empty, so its panel gets stretch 0 while the other four share
    // stretch 1.
    const QString texts[] = {DateFormats::dateTimeText(QDateTime::currentDateTime()), QString(),
                             " Portavo Ver. 2.0", "For All Device  ", "Revision : 17.07.1"};
    for (const QString& t : texts) {
        auto* panel = new QLabel(t, StatusBar1);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(panel, t.isEmpty() ? 0 : 1);
        // statusPanels[0] is the clock panel that the timer below updates.
        statusPanels << panel;
    }

    // The first panel keeps the time as the program runs; it shows minutes, and is set every second so it
    // turns with the minute.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this,
            [this] { statusPanels[0]->setText(DateFormats::dateTimeText(QDateTime::currentDateTime())); });
    clock->start();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Created but not started here; the login's validity check starts it, and each timeout
    // recolours Label3.
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, &frmMainMenu::Timer1_Timer);

    addMdiKeys();
    refreshButtons();
}

void frmMainMenu::addMdiKeys() {
    // Each shortcut belongs to the main window, so with the default window context it fires while
    // focus is in any of the main window's MDI children.
    auto key = [this](const QKeySequence& keys, void (frmMainMenu::*handler)()) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    key(QKeySequence(Qt::Key_Escape), &frmMainMenu::EscapeActiveWindow);
    key(CloseWindowKey(), &frmMainMenu::CloseActiveWindow);
    key(QKeySequence(Qt::CTRL | Qt::Key_Tab), &frmMainMenu::NextWindow);
    // Ctrl+Shift+Tab is bound both as Backtab and as Tab, since keyboards report Shift+Tab as
    // either key.
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &frmMainMenu::PreviousWindow);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &frmMainMenu::PreviousWindow);
}

QMdiSubWindow* frmMainMenu::focusedSubWindow() const {
    QMdiSubWindow* sub = m_mdiArea->activeSubWindow();
    QWidget* focus = QApplication::focusWidget();
    // Returns the active subwindow only when focus is inside it or nowhere, so a key pressed while
    // focus is in the side panel does not act on an MDI window.
    return sub && (!focus || focus == sub || sub->isAncestorOf(focus)) ? sub : nullptr;
}

void frmMainMenu::EscapeActiveWindow() {
    QWidget* window = nullptr;
    QWidget* active = QApplication::activeWindow();
    // The keys of an active stand-alone window of the main window's reach the main window's shortcuts.
    if (active && active->windowType() == Qt::Tool && active->parentWidget() == this)
        window = active;
    else if (QMdiSubWindow* sub = focusedSubWindow())
        window = WindowRegistry::windowIn(sub);
    // While an entry is open only the window's own buttons may end it.
    if (!window || IsCloseGuarded(window))
        return;
    // A window with an exit button is closed by clicking that button, so its own exit handling
    // runs; if the button is disabled or hidden, Escape does nothing. Only a window without one
    // has its frame closed directly.
    if (QAbstractButton* exit = WindowRegistry::exitButtonOf(window)) {
        if (exit->isEnabled() && exit->isVisible())
            exit->click();
        return;
    }
    WindowRegistry::frameOf(window)->close();
}

void frmMainMenu::CloseActiveWindow() {
    QMdiSubWindow* sub = focusedSubWindow();
    QWidget* window = sub ? WindowRegistry::windowIn(sub) : nullptr;
    // Unlike Escape, this closes the subwindow without going through an exit button, but a
    // close-guarded window is still left open.
    if (!window || IsCloseGuarded(window))
        return;
    sub->close();
}

void frmMainMenu::NextWindow() {
    m_mdiArea->activateNextSubWindow();
    // After activation, focus moves into the new subwindow unless it already holds it, so the next
    // keys reach that window.
    focusActiveWindow();
}

void frmMainMenu::PreviousWindow() {
    m_mdiArea->activatePreviousSubWindow();
    focusActiveWindow();
}

void frmMainMenu::focusActiveWindow() {
    QMdiSubWindow* sub = m_mdiArea->activeSubWindow();
    if (sub && !sub->isAncestorOf(QApplication::focusWidget()))
        sub->setFocus(Qt::TabFocusReason);
}

frmMainMenu::~frmMainMenu() {
    if (g_instance == this)
        g_instance = nullptr;
}

frmMainMenu* frmMainMenu::instance() {
    return g_instance;
}

QPushButton* frmMainMenu::addOpener(QWidget* parent, const char* objectName, const QString& caption,
                                    const QString& window) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(objectName);
    b->setStyleSheet(kButtonColour);
    // The window name is stored on the button for refreshButtons and captured by value for the
    // click.
    b->setProperty("opens", window);
    connect(b, &QPushButton::clicked, this, [window] { WindowRegistry::open(window); });
    m_openers << b;
    return b;
}

void frmMainMenu::refreshButtons() {
    // A window that is not built yet has no way in.
    for (QPushButton* b : m_openers)
        b->setEnabled(WindowRegistry::has(b->property("opens").toString()));
    for (QAction* a : m_menuOpeners)
        a->setEnabled(WindowRegistry::has(a->property("opens").toString()));
}

void frmMainMenu::showEvent(QShowEvent* event) {
    // Rechecks on every show, so windows registered after construction become reachable.
    refreshButtons();
    QMainWindow::showEvent(event);
}

void frmMainMenu::TogglePanel(int index) {
    for (int i = 0; i < panels.size(); ++i) {
        Panel& p = panels[i];
        // Clicking a closed group opens it and closes all others. Clicking the open group finds
        // "-" and so closes it too; for example, with group 1 open, TogglePanel(1) leaves no group
        // open.
        const bool open = i == index && p.box->text() == "+";
        p.box->setText(open ? "-" : "+");
        p.box->setStyleSheet(open ? kBoxOpen : kBoxClosed);
        p.frame->setVisible(open);
    }
}

void frmMainMenu::Timer1_Timer() {
    // Each channel lies between 100 and 249: generateDouble gives a value in [0, 1), which times
    // 150 truncates to 0..149, plus 100.
    auto channel = [] { return 100 + int(QRandomGenerator::global()->generateDouble() * 150); };
    const int r = channel(), g = channel(), b = channel();
    Label3->setStyleSheet(QString("color: rgb(%1, %2, %3); background: transparent;").arg(r).arg(g).arg(b));
}

void frmMainMenu::Label3_Click() {
    WindowRegistry::open("frmalert");
}

void frmMainMenu::OsenXPButton13_Click() {
    ProgramExit::exitProgram();
}

void frmMainMenu::closeEvent(QCloseEvent* event) {
    // Stand-alone windows end with the program rather than keeping it alive. An exit that waits (a terminal
    // is owed its enable) keeps the window, or the last window's close would end the program all the same.
    ProgramExit::exitProgram();
    if (!ProgramExit::requested()) {
        event->ignore();
        return;
    }
    // The base close runs, and the window closes, only when the exit was actually carried out.
    QMainWindow::closeEvent(event);
}

bool frmMainMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label3 && event->type() == QEvent::MouseButtonRelease) {
        Label3_Click();
        // Returning true consumes the release, so only Label3_Click acts on it; other events, and
        // other watched objects, go to the base filter.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
