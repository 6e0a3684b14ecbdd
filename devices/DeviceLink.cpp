#include "DeviceLink.h"
#include "AppError.h"
#include "Database.h"
#include "DeviceNumbers.h"
#include "EventWait.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "HostPort.h"
#include "HwDevComm.h"
#include "HwDevText.h"
#include "KeptClose.h"
#include "MachineKeys.h"
#include "MessageSeam.h"
#include "Messages.h"
#include "Module1.h"
#include "OCOM.h"
#include "ProgramExit.h"
#include "SBXPC.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

int g_waitDepth = 0;
// The machine may be held by this workstation's own former session, which the server did not end (it refused,
// or is slow to).
QString formerSession() {
    const QString note = Database::formerSessionNote();
    return note.isEmpty() ? note : QLatin1Char(' ') + note;
}

// While the terminal waits for the database server to answer again, the server is asked this often.
constexpr int kAskServerAgainMs = 250;
// The working window's wait for an owed enable looks this often whether it has gone.
constexpr int kWaitSliceMs = 20;

// The operations whose closing enable waits for the database server to answer again.
QSet<DeviceLink::Operation*>& owedEnables() {
    static QSet<DeviceLink::Operation*> owed;
    return owed;
}
// An exit was asked while an enable was owed: the program ends once none is.
bool g_exitWaits = false;

// Enables handed on past the wait for this workstation's former session, until they have gone.
struct HandedOn {
    QString machine;            // its turns' key
    QString text;               // the number as the operator knows it
    DeviceLink* link = nullptr; // the link to send it on; null once that closed
    bool named = false;         // an exit box named the machine as staying disabled
};
QList<HandedOn>& handedOn() {
    static QList<HandedOn> enables;
    return enables;
}
// A handed-on enable is asked for this often, from a timer that the application owns, not a window: it asks
// while the windows come and go.
constexpr int kAskHandedOnMs = 1000;
QPointer<QTimer>& handedOnTimer() {
    static QPointer<QTimer> timer;
    return timer;
}

// Why a handed-on enable cannot go, after "Machine 03 stays disabled, taking no punches".
QString noLinkText() {
    return QStringLiteral(
        ": Portavo was to enable it once this workstation's own former session, which had it, "
        "has ended, and no window is connected to it now.");
}

// The connection to the database was lost, and this workstation's former session still holds the machine:
// no other workstation can have had it since.
QString lostToFormerSessionText() {
    return QStringLiteral("The connection to the database was lost: nothing more was sent to it");
}

QSet<DeviceLink*>& liveLinks() {
    static QSet<DeviceLink*> links;
    return links;
}

const QString kPasswordRefused =
    QStringLiteral("The machine refused the communication password; check its Password in Machine Setup");

// The family whose error codes the controls of a device family give; none for a family without codes.
std::optional<Protocol::Family> protocolFamily(DeviceFamily family) {
    switch (family) {
    case DeviceFamily::FKAttend:
        return Protocol::Family::FKAttend;
    case DeviceFamily::SBXPC:
        return Protocol::Family::SBXPC;
    case DeviceFamily::FP_CLOCK:
        return Protocol::Family::FP_CLOCK;
    default:
        return std::nullopt;
    }
}

// The link whose connect runs now: told when its machine's key is still being made.
DeviceLink*& connectingLink() {
    static DeviceLink* link = nullptr;
    return link;
}

} // namespace

DeviceLink::DeviceLink(SbxpcInstance sbxpc, bool hasConnectOptions)
    : m_sbxpcInstance(sbxpc), m_hasConnectOptions(hasConnectOptions) {
    static bool hookAdded = false;
    if (!hookAdded) {
        ProgramExit::addGate([] {
            if (owedEnables().isEmpty())
                return true;
            g_exitWaits = true;
            for (Operation* op : std::as_const(owedEnables()))
                op->tellExitWaits();
            return false;
        });
        ProgramExit::addGate(&DeviceLink::exitMayEnd);
        ProgramExit::addHook([] {
            for (DeviceLink* link : liveLinks())
                link->enableIfDisabledAtExit();
        });
        // Text commands wait like the controls do, the window painting.
        HwDevComm::setYieldHook(waitYield);
        MessageSeam::setHeldNote(&DeviceLink::heldDisabledNote);
        Protocol::setProofKeyWaitNotice([] {
            if (DeviceLink* link = connectingLink())
                link->message(QStringLiteral("Preparing the machine's key..."));
        });
        hookAdded = true;
    }
    liveLinks().insert(this);
    if (!m_hasConnectOptions)
        m_mode = ConnectMode::NetConnect;
}

DeviceLink::~DeviceLink() {
    liveLinks().remove(this);
    // A handed-on enable has nothing to go on now; an exit names the machine.
    for (HandedOn& h : handedOn())
        if (h.link == this)
            h.link = nullptr;
    if (connectingLink() == this)
        connectingLink() = nullptr;
    if (m_disabled)
        enableDevice();
    if (sharedUser() == this)
        sharedUser() = nullptr;
}

void DeviceLink::setMessageSink(TextSink sink) {
    m_message = std::move(sink);
}

void DeviceLink::setSerialFailureSink(TextSink sink) {
    m_serialFailure = std::move(sink);
}

void DeviceLink::setStateChanged(std::function<void()> f) {
    m_stateChanged = std::move(f);
}

void DeviceLink::setConnectAction(std::function<void()> f) {
    m_connectAction = std::move(f);
}

void DeviceLink::message(const QString& text) {
    if (m_message)
        m_message(text);
}

void DeviceLink::changed() {
    if (m_stateChanged)
        m_stateChanged();
}

void DeviceLink::setConnected(bool on) {
    m_connected = on;
    if (!on)
        m_openTo = {};
    changed();
}

LinkTarget DeviceLink::shownTarget() const {
    return LinkTarget{m_machineText.trimmed(), m_row.ipAddress, m_row.portNo};
}

bool DeviceLink::PickMachine(const QString& machineNo) {
    const std::optional<MachineRow> row = ReadMachineRow(machineNo);
    if (!row)
        return false;
    const LinkTarget next{machineNo.trimmed(), row->ipAddress, row->portNo};
    if (connected() && !(m_openTo == next))
        DisconnectDevice();
    m_row = *row;
    m_machineText = machineNo.trimmed();
    m_family = FamilyOfMachineType(row->machineType);
    // The key this machine's link proves with: the stored one, else made in the background from now.
    MachineKeys::takeStored(m_row.proofKey, m_row.proofKeyFor);
    if (const std::optional<qint32> number = WholeNumber(m_machineText);
        number && m_family != DeviceFamily::None)
        Protocol::requestProofKey(*number, MachineKeys::passwordOf(m_family, m_row.password));
    if (m_hasConnectOptions)
        m_mode = ConnectModeOfText(row->connectMode);
    return true;
}

void DeviceLink::setMachineText(const QString& text) {
    if (text.trimmed() == m_machineText)
        return;
    if (connected())
        DisconnectDevice();
    m_machineText = text.trimmed();
}

bool DeviceLink::sharedStillOurs() const {
    switch (m_openFamily) {
    case DeviceFamily::SBXPC:
        return m_sbxpcInstance == SbxpcInstance::Own || SharedControls::sbxpcOpenTo() == m_openTo;
    case DeviceFamily::FP_CLOCK:
        return SharedControls::fpClockOpenTo() == m_openTo;
    default:
        return true;
    }
}

bool DeviceLink::connected() {
    if (m_connected && (!sharedStillOurs() || !(m_openTo == shownTarget()) || !controlOpen()))
        setConnected(false);
    return m_connected;
}

template <typename Ask> bool DeviceLink::askControl(DeviceFamily family, Ask ask, bool otherwise) {
    switch (family) {
    case DeviceFamily::FKAttend:
        return ask(fk());
    case DeviceFamily::SBXPC:
        return ask(realSbxpc());
    case DeviceFamily::FP_CLOCK:
        return ask(SharedControls::FP_CLOCK1());
    default:
        return otherwise;
    }
}

bool DeviceLink::controlOpen() {
    // A link that failed (a pulled line, a timeout) is closed by its control; the window offers Connect.
    return askControl(
        m_openFamily, [](const auto& control) { return control.isOpen(); }, true);
}

DeviceLink::Outcome DeviceLink::Toggle() {
    if (m_family == DeviceFamily::None)
        return Outcome::Nothing;
    // "Face-ID": an empty port stops the disconnect too.
    if (m_family == DeviceFamily::HwDevComm && m_row.portNo.isEmpty())
        return Outcome::Nothing;
    if (connected()) {
        DisconnectDevice();
        return Outcome::Disconnected;
    }
    return ConnectDevice();
}

bool DeviceLink::numbersFor(bool needPort, bool needWholePassword, qint32& port, qint32& password) {
    const std::optional<qint32> machine = WholeNumber(m_machineText);
    if (!machine) {
        message(QStringLiteral("Machine No. is not a number"));
        return false;
    }
    m_machineNumber = *machine;
    if (needPort) {
        const std::optional<qint32> p = WholeNumber(m_row.portNo);
        if (!p) {
            message(QStringLiteral("Port No. is not a number"));
            return false;
        }
        port = *p;
    }
    const std::optional<qint32> pw =
        needWholePassword ? WholeNumber(m_row.password) : NumericValue(m_row.password);
    if (!pw) {
        message(QStringLiteral("Password is not a number"));
        return false;
    }
    password = *pw;
    return true;
}

DeviceLink::Outcome DeviceLink::ConnectDevice() {
    // A control that waits for its key still being made says so on this link's line, the window painting.
    DeviceLink* const outer = std::exchange(connectingLink(), this);
    const auto restore = qScopeGuard([outer] { connectingLink() = outer; });
    const auto connectFamily = [this] {
        switch (m_family) {
        case DeviceFamily::FKAttend:
            return connectFK();
        case DeviceFamily::SBXPC:
            return connectSBXPC();
        case DeviceFamily::FP_CLOCK:
            return connectFPClock();
        case DeviceFamily::HwDevComm:
            return connectHwDev();
        case DeviceFamily::None:
            break;
        }
        return Outcome::Nothing;
    };
    // Whether the control the connect used (open or not) refused it for the password.
    const auto passwordRefused = [this] {
        return askControl(
            m_family, [](const auto& control) { return control.passwordRefused(); }, m_hwDevPasswordRefused);
    };
    // The password the register holds for the machine now, when it is another than the one the window read.
    const auto newerPassword = [this]() -> std::optional<MachineRow> {
        try {
            std::optional<MachineRow> row = ReadMachineRow(m_machineText);
            if (row && row->password != m_row.password)
                return row;
        } catch (const AppError&) {
            // the refusal stands as it came
        }
        return std::nullopt;
    };
    // The message line and the operations' boxes name a refused password, not a machine out of reach; and a
    // key that could not be made, without which the terminal could not be answered, not a refused password.
    const auto outcomeOf = [&](Outcome outcome) {
        const std::optional<qint32> number = WholeNumber(m_machineText);
        const QString keyFailure =
            outcome == Outcome::Failed && number
                ? Protocol::proofKeyFailure(*number, MachineKeys::passwordOf(m_family, m_row.password))
                : QString();
        m_passwordRefused = outcome == Outcome::Failed && keyFailure.isEmpty() && passwordRefused();
        m_failureText = !keyFailure.isEmpty()
                            ? QStringLiteral("The machine's key could not be made: %1").arg(keyFailure)
                        : m_passwordRefused ? kPasswordRefused
                                            : QString();
        if (!m_failureText.isEmpty())
            message(m_failureText);
        return outcome;
    };
    const Outcome outcome = connectFamily();
    if (outcome != Outcome::Failed || !passwordRefused())
        return outcomeOf(outcome);
    const std::optional<MachineRow> row = newerPassword();
    if (!row)
        return outcomeOf(outcome);
    m_row.password = row->password;
    m_row.proofKey = row->proofKey;
    m_row.proofKeyFor = row->proofKeyFor;
    MachineKeys::takeStored(m_row.proofKey, m_row.proofKeyFor);
    return outcomeOf(connectFamily());
}

QString DeviceLink::notConnectedText(const QString& otherwise) const {
    if (!m_failureText.isEmpty() && !m_connected)
        return m_failureText;
    return otherwise.isEmpty()
               ? QStringLiteral("Machine Not Connected Please Check M/C is on or Cable Plugged Properly")
               : otherwise;
}

DeviceLink::Outcome DeviceLink::connectFK() {
    if (m_row.portNo.isEmpty())
        return Outcome::Nothing;
    qint32 port = 0, password = 0;
    if (!numbersFor(true, false, port, password))
        return Outcome::Failed;
    FKAttend& control = fk();
    if (control.ConnectNet(m_machineNumber, m_row.ipAddress, port, 5000, 0, password) != 1) {
        message(QStringLiteral("connect fail"));
        return Outcome::Failed;
    }
    QString text;
    const int result = control.GetProductData(1, text);
    if (result != 1) {
        const QString resultText = ResultCodeText(result);
        if (m_serialFailure)
            m_serialFailure(resultText);
        else
            message(resultText);
        control.EnableDevice(1);
        control.Disconnect();
        message(QStringLiteral("Invalid Serial"));
        return Outcome::Failed;
    }
    m_serial = text.trimmed();
    m_openFamily = DeviceFamily::FKAttend;
    m_openTo = shownTarget();
    setConnected(true);
    message(QStringLiteral("connect successful"));
    return Outcome::Connected;
}

SBXPC& DeviceLink::realSbxpc() {
    if (m_sbxpcInstance == SbxpcInstance::Shared)
        return SharedControls::SBXPC1();
    if (!m_ownSbxpc) {
        m_ownSbxpc = std::make_unique<SBXPC>();
        m_ownSbxpc->setYieldHook(waitYield);
    }
    return *m_ownSbxpc;
}

DeviceLink::Outcome DeviceLink::connectSBXPC() {
    if (m_row.password.trimmed().isEmpty())
        m_row.password = QStringLiteral("0");
    if (m_row.portNo.isEmpty())
        return Outcome::Nothing;
    qint32 port = 0, password = 0;
    if (!numbersFor(true, true, port, password))
        return Outcome::Failed;
    SBXPC& control = realSbxpc();
    const bool shared = m_sbxpcInstance == SbxpcInstance::Shared;
    if (shared)
        SharedControls::sbxpcOpenTo() = {}; // the connect closes whatever it had open
    if (!control.ConnectTcpip(m_machineNumber, m_row.ipAddress, port, password)) {
        message(QStringLiteral("connect fail"));
        return Outcome::Failed;
    }
    QString text;
    if (!control.GetSerialNumber(m_machineNumber, text)) {
        control.Disconnect();
        message(QStringLiteral("Invalid Serial"));
        return Outcome::Failed;
    }
    m_serial = text;
    m_openFamily = DeviceFamily::SBXPC;
    m_openTo = shownTarget();
    if (shared)
        SharedControls::sbxpcOpenTo() = m_openTo;
    setConnected(true);
    message(QStringLiteral("connect successful"));
    return Outcome::Connected;
}

DeviceLink::Outcome DeviceLink::connectFPClock() {
    const ConnectMode mode = m_hasConnectOptions ? m_mode : ConnectMode::NetConnect;
    if (mode == ConnectMode::None)
        return Outcome::Nothing;
    if (mode == ConnectMode::Com) {
        MsgBox(QStringLiteral("Com. Connect Not Available For this Device!!"), MsgIcon::None);
        return Outcome::Nothing;
    }
    const bool network = mode == ConnectMode::NetConnect;
    if (network && m_row.portNo.isEmpty())
        return Outcome::Nothing;
    qint32 port = 0, password = 0;
    if (!numbersFor(network, network, port, password))
        return Outcome::Failed;
    FP_CLOCK& control = SharedControls::FP_CLOCK1();
    // Every link kind sends this machine's password, not the one of the machine linked before.
    control.setPassword(password);
    switch (mode) {
    case ConnectMode::USB:
        control.setUsbMode(true);
        break;
    case ConnectMode::NetConnect:
        control.SetIPAddress(m_row.ipAddress, port, password);
        break;
    case ConnectMode::P2S: {
        const ProgramSettings settings = ProgramSettings::current();
        control.SetP2SMode(settings.hostPort, 5, settings.hostAddress);
        break;
    }
    default:
        break;
    }
    SharedControls::fpClockOpenTo() = {}; // the open closes whatever it had open
    if (!control.OpenCommPort(m_machineNumber)) {
        message(QStringLiteral("connect fail"));
        return Outcome::Failed;
    }
    QString text;
    if (!control.GetSerialNumber(m_machineNumber, text)) {
        control.EnableDevice(m_machineNumber, -1);
        control.CloseCommPort();
        message(QStringLiteral("connect fail"));
        return Outcome::Failed;
    }
    m_serial = text;
    m_openFamily = DeviceFamily::FP_CLOCK;
    m_openTo = shownTarget();
    SharedControls::fpClockOpenTo() = m_openTo;
    setConnected(true);
    message(QStringLiteral("connect successful"));
    return Outcome::Connected;
}

DeviceLink::Outcome DeviceLink::connectHwDev() {
    m_hwDevPasswordRefused = false;
    QString password = m_row.password;
    if (password.trimmed() == QLatin1String("0"))
        password.clear();
    if (m_row.portNo.isEmpty())
        return Outcome::Nothing;
    const std::optional<qint32> machine = WholeNumber(m_machineText);
    if (!machine) {
        message(QStringLiteral("Machine No. is not a number"));
        return Outcome::Failed;
    }
    m_machineNumber = *machine;
    const QString info = funGetDeviceInfo(m_machineText, QStringLiteral("HW_HDCP"), QStringLiteral("ip"),
                                          m_row.ipAddress, password, m_row.portNo);
    QString reply;
    const int status = HwDevComm::execute(info, QStringLiteral("GetDeviceInfo()"), reply);
    if ((status & 0xFFFF) != 0) {
        m_hwDevPasswordRefused = ReplyReason(reply) == HwDevText::InvalidPassword;
        message(QStringLiteral("connect fail"));
        return Outcome::Failed;
    }
    m_openFamily = DeviceFamily::HwDevComm;
    m_openTo = shownTarget();
    setConnected(true);
    message(QStringLiteral("connect successful"));
    return Outcome::Connected;
}

void DeviceLink::DisconnectDevice() {
    const bool ours = sharedStillOurs();
    // Inside an operation the close ends its work on the link: the enable that ends it goes first, whatever
    // the family. Outside one the FKAttend close enables the terminal too, on a turn of its own.
    std::optional<Operation> own;
    if (m_opDepth == 0 && m_openFamily == DeviceFamily::FKAttend)
        own.emplace(*this, MachineTurn::Kind::KeepsEnabled);
    if (m_opDepth > 0 && m_outerOp)
        m_outerOp->enableAtEnd();
    switch (m_openFamily) {
    case DeviceFamily::FKAttend:
        fk().Disconnect();
        yieldOnce();
        break;
    case DeviceFamily::SBXPC:
        // A shared control reopened by another window to its machine is left alone.
        if (ours) {
            realSbxpc().Disconnect();
            if (m_sbxpcInstance == SbxpcInstance::Shared)
                SharedControls::sbxpcOpenTo() = {};
        }
        break;
    case DeviceFamily::FP_CLOCK:
        if (ours) {
            SharedControls::FP_CLOCK1().CloseCommPort();
            SharedControls::fpClockOpenTo() = {};
        }
        yieldOnce();
        break;
    case DeviceFamily::HwDevComm:
    case DeviceFamily::None:
        break;
    }
    own.reset(); // what it says comes before the line below
    m_disabled = false;
    setConnected(false);
    message(QStringLiteral("DisConnect"));
}

void DeviceLink::EnsureConnected() {
    if (connected())
        return;
    if (m_connectAction)
        m_connectAction();
    else
        Toggle();
}

bool DeviceLink::adoptShared() {
    if (connected())
        return true;
    const LinkTarget shown = shownTarget();
    if (shown.isEmpty())
        return false;
    bool open = false;
    if (m_family == DeviceFamily::FP_CLOCK)
        open = SharedControls::fpClockOpenTo() == shown;
    else if (m_family == DeviceFamily::SBXPC && m_sbxpcInstance == SbxpcInstance::Shared)
        open = SharedControls::sbxpcOpenTo() == shown;
    const std::optional<qint32> machine = WholeNumber(m_machineText);
    if (!open || !machine)
        return false;
    m_machineNumber = *machine;
    m_openFamily = m_family;
    m_openTo = shown;
    setConnected(true);
    return true;
}

FKAttend& DeviceLink::fk() {
    if (!m_fk) {
        m_fk = std::make_unique<FKAttend>();
        m_fk->setYieldHook(waitYield);
    }
    return *m_fk;
}

SBXPC& DeviceLink::sbxpc() {
    if (m_sbxpcInstance == SbxpcInstance::Own)
        return realSbxpc();
    if (connected() && m_openFamily == DeviceFamily::SBXPC)
        return SharedControls::SBXPC1();
    if (!m_closedSbxpc)
        m_closedSbxpc = std::make_unique<SBXPC>();
    return *m_closedSbxpc;
}

FP_CLOCK& DeviceLink::fpClock() {
    if (connected() && m_openFamily == DeviceFamily::FP_CLOCK)
        return SharedControls::FP_CLOCK1();
    if (!m_closedFpClock)
        m_closedFpClock = std::make_unique<FP_CLOCK>();
    return *m_closedFpClock;
}

bool DeviceLink::disableDevice() {
    bool ok = false;
    switch (m_family) {
    case DeviceFamily::FKAttend:
        ok = fk().EnableDevice(0) == 1;
        break;
    case DeviceFamily::SBXPC:
        ok = sbxpc().EnableDevice(m_machineNumber, 0);
        break;
    case DeviceFamily::FP_CLOCK:
        ok = fpClock().EnableDevice(m_machineNumber, 0);
        break;
    default:
        break;
    }
    if (ok)
        m_disabled = true;
    m_enabledInOperation = false;
    return ok;
}

bool DeviceLink::enableDevice() {
    bool ok = false;
    switch (m_family) {
    case DeviceFamily::FKAttend:
        ok = fk().EnableDevice(1) == 1;
        break;
    case DeviceFamily::SBXPC:
        ok = sbxpc().EnableDevice(m_machineNumber, -1);
        break;
    case DeviceFamily::FP_CLOCK:
        ok = fpClock().EnableDevice(m_machineNumber, -1);
        break;
    default:
        break;
    }
    m_disabled = false;
    m_enabledInOperation = true;
    // Work on the machine enabled it on a turn of its own: an enable handed on for it has gone.
    if (ok && m_outerOp && m_outerOp->m_turn && !m_outerOp->m_turn->unreachable()) {
        const QString machine = MachineTurn::key(turnMachine());
        handedOn().removeIf([&machine](const HandedOn& h) { return h.machine == machine; });
    }
    return ok;
}

int DeviceLink::lastErrorCode() {
    int code = 0;
    switch (m_family) {
    case DeviceFamily::FKAttend:
        fk().GetLastError(code);
        break;
    case DeviceFamily::SBXPC:
        sbxpc().GetLastError(code);
        break;
    case DeviceFamily::FP_CLOCK:
        fpClock().GetLastError(code);
        break;
    default:
        break;
    }
    return code;
}

namespace {

// Whether the last call of the link's control failed for this reason; false for a family without codes.
bool lastFaultIs(DeviceLink& link, Protocol::Fault fault) {
    const std::optional<Protocol::Family> f = protocolFamily(link.family());
    return f && link.lastErrorCode() == Protocol::familyCode(*f, fault);
}

} // namespace

bool DeviceLink::endOfData() {
    if (m_family != DeviceFamily::FKAttend && m_family != DeviceFamily::SBXPC &&
        m_family != DeviceFamily::FP_CLOCK)
        return true;
    return lastFaultIs(*this, Protocol::Fault::EndOfData);
}

bool DeviceLink::noSuchUser() {
    return lastFaultIs(*this, Protocol::Fault::NotFound);
}

void DeviceLink::enableIfDisabledAtExit() {
    // A terminal in the middle of a device call is enabled by its operation, which stops at once.
    if (m_disabled && g_waitDepth == 0)
        enableDevice();
}

void DeviceLink::setSendGate(DeviceFamily family, TerminalLink::SendGate gate) {
    switch (family) {
    case DeviceFamily::FKAttend:
        fk().setSendGate(std::move(gate));
        break;
    case DeviceFamily::SBXPC:
        realSbxpc().setSendGate(std::move(gate));
        break;
    case DeviceFamily::FP_CLOCK:
        SharedControls::FP_CLOCK1().setSendGate(std::move(gate));
        break;
    default:
        break;
    }
}

DeviceLink*& DeviceLink::sharedUser() {
    static DeviceLink* sbxpcUser = nullptr;
    static DeviceLink* fpClockUser = nullptr;
    static DeviceLink* none = nullptr;
    if (m_family == DeviceFamily::FP_CLOCK)
        return fpClockUser;
    if (m_family == DeviceFamily::SBXPC && m_sbxpcInstance == SbxpcInstance::Shared)
        return sbxpcUser;
    none = nullptr;
    return none;
}

DeviceLink::Operation::Operation(DeviceLink& link, MachineTurn::Kind turn)
    : m_link(link), m_kind(turn), m_ok(true) {
    if (m_link.m_opDepth == 0) {
        if (!take()) {
            m_ok = false;
            return;
        }
        m_link.m_outerOp = this;
        m_link.m_enabledInOperation = false;
    } else if (m_link.m_enablingHandedOn) {
        // A click that the enable's wait on the terminal lets through would work without a turn of its own.
        m_ok = false;
        return;
    }
    ++m_link.m_opDepth;
}

bool DeviceLink::Operation::take() {
    DeviceLink*& user = m_link.sharedUser();
    if (user && user != &m_link) {
        m_heldElsewhere = false;
        m_heldByFormerSession = false;
        m_unreachable = false;
        return false;
    }
    m_turn = std::make_unique<MachineTurn>(m_link.turnMachine(), m_kind);
    if (!*m_turn) {
        m_unreachable = m_turn->unreachable();
        m_heldElsewhere = !m_turn->refusedWithin() && !m_unreachable;
        m_heldByFormerSession = m_heldElsewhere && m_turn->heldByFormerSession();
        m_turn.reset();
        return false;
    }
    if (m_link.m_family == DeviceFamily::FP_CLOCK ||
        (m_link.m_family == DeviceFamily::SBXPC && m_link.m_sbxpcInstance == SbxpcInstance::Shared))
        user = &m_link;
    m_gated = m_link.m_family;
    m_link.setSendGate(
        m_gated, [this](const QString& request, const QCborMap& args) { return maySend(request, args); });
    return true;
}

void DeviceLink::Operation::release() {
    m_link.setSendGate(std::exchange(m_gated, DeviceFamily::None), {});
    m_turn.reset();
    DeviceLink*& user = m_link.sharedUser();
    if (user == &m_link)
        user = nullptr;
}

bool DeviceLink::Operation::maySend(const QString& request, const QCborMap& args) {
    const bool state = request == QLatin1String("EnableDevice");
    if (m_kind == MachineTurn::Kind::KeepsEnabled && !state)
        return true;
    const bool enable = state && args.value(QStringLiteral("flag")).toBool();
    // Asked anew each time: the session may end between any two requests.
    bool may = m_turn && m_turn->unbroken();
    // After a break only the enable that ends the work goes, and only while this workstation holds the
    // machine again on its new session: no other can be between its backup and its clear then.
    if (!may && m_closing && enable && m_turn && !m_turn->unreachable()) {
        // Taken again should no session hold the machine now: one that held it as the session was opened
        // again (this workstation's former one, left running) may have ended since.
        using HeldBy = MachineTurn::HeldBy;
        const std::optional<HeldBy> held = m_turn->takeAgain();
        m_afterBreak = !held                            ? AfterBreak::Unknown
                       : *held == HeldBy::This          ? AfterBreak::HeldAgain
                       : *held == HeldBy::FormerSession ? AfterBreak::HeldByFormerSession
                                                        : AfterBreak::HeldElsewhere;
        // A server restart, a failover or an update ends the session most often, and the server answers
        // again within seconds; this workstation's own former session, which the server is slow to end, goes
        // at last too, and nothing else would enable the terminal then. The terminal this work disabled is
        // not left so for either: the enable is owed.
        m_owed = m_leftDisabled &&
                 (m_afterBreak == AfterBreak::Unknown || m_afterBreak == AfterBreak::HeldByFormerSession);
        may = held == HeldBy::This;
    }
    if (may) {
        if (state)
            m_leftDisabled = !enable;
        return true;
    }
    // A turn granted without the database breaks nothing when it keeps its enable back.
    m_stopped = m_stopped || !m_turn || !m_turn->unreachable();
    return false;
}

DeviceLink::Operation::~Operation() {
    end();
}

void DeviceLink::Operation::end() {
    if (!m_ok)
        return;
    m_ok = false;
    enableAtEnd();
    if (m_stopped) {
        // Whatever it left, the link's own enables (at its end, at the program's exit) ask for no turn.
        m_link.m_disabled = false;
        m_link.message(brokenTurnNote() + QStringLiteral(" Please try again."));
    }
    m_link.setSendGate(std::exchange(m_gated, DeviceFamily::None), {});
    m_turn.reset();
    if (m_link.m_outerOp == this)
        m_link.m_outerOp = nullptr;
    if (--m_link.m_opDepth == 0) {
        m_link.connected(); // a link the operation lost shows Connect again
        DeviceLink*& user = m_link.sharedUser();
        if (user == &m_link)
            user = nullptr;
    }
}

void DeviceLink::Operation::tellOwed() {
    QString line;
    if (g_exitWaits)
        line = QStringLiteral("Portavo closes once machine %1 is enabled again, at most %2 s.")
                   .arg(m_link.m_machineText)
                   .arg(secondsOwed());
    else if (m_closeAsked)
        line = QStringLiteral("This window closes once machine %1 is enabled again, at most %2 s.")
                   .arg(m_link.m_machineText)
                   .arg(secondsOwed());
    else if (m_afterBreak == AfterBreak::HeldByFormerSession)
        line = QStringLiteral("The machine is disabled, taking no punches: this workstation's own former "
                              "session still has it, not another workstation, and Portavo enables it once "
                              "that session has ended, at most %1 s. ")
                   .arg(secondsOwed()) +
               lostToFormerSessionText() + QLatin1Char('.') + formerSession();
    else
        line = QStringLiteral("The machine is disabled, taking no punches: Portavo waits up to %1 seconds "
                              "for the database server to answer, and enables it once this workstation "
                              "has the machine again. ")
                   .arg(kServerBackWaitMs / 1000) +
               lostText() + QLatin1Char('.');
    if (line == m_toldOwed)
        return;
    m_toldOwed = line;
    m_link.message(line);
}

qint64 DeviceLink::Operation::secondsOwed() const {
    return (qMax<qint64>(0, m_owedUntil.remainingTime()) + 999) / 1000;
}

void DeviceLink::Operation::owedUntilFormerSessionEnds() {
    m_waitedForServer = m_waitedForServer || m_afterBreak == AfterBreak::Unknown;
    // The wait for that session is no shorter than the one for a server that does not answer.
    if (m_afterBreak != AfterBreak::HeldByFormerSession)
        return;
    const QDeadlineTimer ends = Database::formerSessionWaitEnds();
    if (m_owedUntil < ends)
        m_owedUntil = ends;
}

void DeviceLink::Operation::enableOnceServerAnswers() {
    // The enable is asked for again from a timer of its own, not from this wait: a box that another window
    // opens meanwhile holds this wait under its own loop, which runs the timer all the same. Only the working
    // window is busy (its operation buttons disabled) until the enable has gone or the bound has passed.
    m_owedUntil = QDeadlineTimer(kServerBackWaitMs);
    m_toldOwed.clear();
    owedUntilFormerSessionEnds();
    // Its busy window refuses a close; one asked now closes it once the terminal is enabled.
    KeptClose close(m_link.m_windowPart, [this] {
        m_closeAsked = true;
        tellOwed();
    });
    tellOwed();
    bool concluded = false;
    QTimer again;
    again.setSingleShot(true); // not again while a try waits on the terminal
    QObject::connect(&again, &QTimer::timeout, [&] {
        m_owed = false; // a link lost meanwhile sends nothing, and asks nothing of the server
        const bool enabled = m_link.enableDevice();
        owedUntilFormerSessionEnds();
        if (m_owed && !m_owedUntil.hasExpired()) {
            tellOwed(); // its seconds counted down
            again.start(kAskServerAgainMs);
            return;
        }
        m_owed = false;
        settle(enabled);
        m_link.message(brokenTurnNote());
        concluded = true;
        owedEnables().remove(this);
        if (m_afterBreak == AfterBreak::HeldByFormerSession && m_leftDisabled)
            m_link.handOnEnable(g_exitWaits);
        if (m_closeAsked && m_afterBreak == AfterBreak::HeldAgain)
            close.closeWhenFree();
        if (!g_exitWaits)
            return;
        // An exit asked meanwhile goes once every owed enable has gone; one that did not go stops it, told.
        if (m_afterBreak != AfterBreak::HeldAgain) {
            g_exitWaits = false;
            MsgBox(brokenTurnNote() + QStringLiteral("\n\nPortavo did not close, so that this is known: Exit "
                                                     "closes it with machine %1 disabled.")
                                          .arg(m_link.m_machineText),
                   MsgIcon::Exclamation);
        } else if (owedEnables().isEmpty()) {
            g_exitWaits = false;
            ProgramExit::exitProgram();
        }
    });
    owedEnables().insert(this);
    again.start(kAskServerAgainMs);
    while (!concluded)
        EventWait::handlingAll(kWaitSliceMs);
}

void DeviceLink::Operation::tellExitWaits() {
    tellOwed();
}

void DeviceLink::Operation::settle(bool enabled) {
    m_concluded = true;
    if (m_afterBreak == AfterBreak::HeldAgain && !enabled)
        m_afterBreak = AfterBreak::EnableFailed;
    else if (m_afterBreak == AfterBreak::HeldAgain)
        m_enabledAt = QTime::currentTime();
}

void DeviceLink::Operation::enableAtEnd() {
    // The terminal is left enabled, whatever this operation found: one left disabled by a program that died
    // in the middle of its work would otherwise stay so until someone reads its clock. An enable of its own
    // that a broken turn kept back is asked for again here.
    if (!m_turn || m_turn->unreachable() || stopRequested() || !m_link.connected() ||
        (m_link.m_enabledInOperation && !m_stopped))
        return;
    m_closing = true;
    const bool enabled = m_link.enableDevice();
    if (m_owed)
        enableOnceServerAnswers();
    else
        settle(enabled);
    m_closing = false;
}

QString DeviceLink::Operation::lostText() {
    return QStringLiteral("The connection to the database was lost, so another workstation may have worked "
                          "with this machine meanwhile: nothing more was sent to it");
}

QString DeviceLink::Operation::brokenTurnNote() const {
    if (!m_stopped)
        return {};
    const QString note = brokenTurnText(m_afterBreak, m_leftDisabled, m_enabledAt, m_waitedForServer);
    // A close asked while the enable was owed waits for the enable; without it, the window stays open.
    return m_closeAsked && m_concluded && m_afterBreak != AfterBreak::HeldAgain
               ? note + QStringLiteral(" The window did not close, so that this is known.")
               : note;
}

QString DeviceLink::Operation::brokenTurnText(AfterBreak afterBreak, bool leftDisabled,
                                              const QTime& enabledAt, bool waitedForServer) {
    // The terminal's state first: a device window's line shows a few lines of it without scrolling.
    const QString lost = QLatin1Char(' ') + lostText();
    switch (afterBreak) {
    case AfterBreak::HeldAgain:
        return QStringLiteral("The machine was enabled again at %1.")
                   .arg(enabledAt.toString(QStringLiteral("HH:mm:ss"))) +
               lost + QStringLiteral(" but the enable, since this workstation has the machine again.");
    case AfterBreak::EnableFailed:
        return QStringLiteral(
                   "The machine may stay disabled, taking no punches, until it is worked again: it "
                   "did not take the enable.") +
               lost + QStringLiteral(" but the enable, since this workstation has the machine again.");
    case AfterBreak::HeldByFormerSession:
        // Past the wait's bound the enable is sent on this window's link, which must stay open for it.
        if (leftDisabled)
            return QStringLiteral("The machine stays disabled, taking no punches, as this workstation's own "
                                  "former session still has it, not another workstation; Portavo enables it "
                                  "once that session has ended, while this window stays connected to it. ") +
                   lostToFormerSessionText() + QLatin1Char('.') + formerSession();
        break;
    case AfterBreak::HeldElsewhere:
        if (leftDisabled)
            return QStringLiteral("The machine stays disabled, taking no punches, as another workstation has "
                                  "the machine now; that workstation enables it when it has finished.") +
                   lost + QLatin1Char('.') + formerSession();
        break;
    case AfterBreak::Unknown:
        if (leftDisabled)
            return QStringLiteral(
                       "The machine stays disabled, taking no punches, as the database cannot be "
                       "reached to tell whether another workstation has the machine now%1; any work "
                       "on the machine enables it once the database server is back.")
                       .arg(waitedForServer ? QStringLiteral(" (Portavo waited %1 seconds for its server)")
                                                  .arg(kServerBackWaitMs / 1000)
                                            : QString()) +
                   lost + QLatin1Char('.');
        break;
    case AfterBreak::NotAsked:
        break;
    }
    return lostText() + QLatin1Char('.');
}

QString DeviceLink::turnMachine() const {
    return m_row.machineNo.isEmpty() ? m_machineText : m_row.machineNo;
}

void DeviceLink::handOnEnable(bool named) {
    const QString machine = MachineTurn::key(turnMachine());
    handedOn().removeIf([this](const HandedOn& h) { return h.link == this; });
    handedOn().append({machine, m_machineText, this, named});
    QPointer<QTimer>& timer = handedOnTimer();
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(kAskHandedOnMs);
        QObject::connect(timer, &QTimer::timeout, [] { askHandedOn(); });
    }
    timer->start();
}

bool DeviceLink::enableHandedOn(QString* why) {
    why->clear();
    const auto entry = [this] {
        return std::find_if(handedOn().begin(), handedOn().end(),
                            [this](const HandedOn& h) { return h.link == this; });
    };
    if (entry() == handedOn().end())
        return true;
    // Picked for another machine since, the link closed to it.
    if (MachineTurn::key(turnMachine()) != entry()->machine) {
        entry()->link = nullptr;
        *why = noLinkText();
        return false;
    }
    // Work running on the link ends with the enable.
    if (busy())
        return false;
    if (!connected()) {
        *why = noLinkText();
        return false;
    }
    m_enablingHandedOn = true;
    const auto done = qScopeGuard([this] { m_enablingHandedOn = false; });
    Operation op(*this);
    if (!op) {
        if (op.heldByFormerSession())
            *why = QStringLiteral(", as this workstation's own former session still has it, not another "
                                  "workstation: Portavo was to enable it once that session has ended.") +
                   formerSession();
        else if (op.databaseUnreachable())
            *why =
                QStringLiteral(", as the database cannot be reached to tell whether this workstation's own "
                               "former session, which had it, has ended.");
        else if (op.heldElsewhere())
            *why = QStringLiteral(", as another workstation has the machine now; that workstation enables it "
                                  "when it has finished.");
        return false;
    }
    const bool enabled = enableDevice();
    op.end();
    // A turn broken again meanwhile: the operation said so, and its enable is decided as after any break.
    if (op.stoppedByBrokenTurn())
        return false;
    handedOn().removeIf([this](const HandedOn& h) { return h.link == this; });
    message(Operation::brokenTurnText(enabled ? Operation::AfterBreak::HeldAgain
                                              : Operation::AfterBreak::EnableFailed,
                                      true, QTime::currentTime(), false));
    return true;
}

void DeviceLink::askHandedOn() {
    // An ask waits on its terminal, running the windows' events, and with them this timer.
    static bool asking = false;
    if (asking)
        return;
    asking = true;
    const auto done = qScopeGuard([] { asking = false; });
    QList<DeviceLink*> links;
    for (const HandedOn& h : std::as_const(handedOn()))
        if (h.link)
            links << h.link;
    for (DeviceLink* link : std::as_const(links)) {
        // One may have closed during another's ask.
        if (!liveLinks().contains(link))
            continue;
        QString why;
        link->enableHandedOn(&why);
    }
    if (handedOnTimer() && std::none_of(handedOn().cbegin(), handedOn().cend(),
                                        [](const HandedOn& h) { return h.link != nullptr; }))
        handedOnTimer()->stop();
}

bool DeviceLink::exitMayEnd() {
    QStringList notes;
    QStringList machines;
    const QList<HandedOn> asked = handedOn();
    for (const HandedOn& h : asked) {
        QString why = noLinkText();
        if (h.link && liveLinks().contains(h.link) && h.link->enableHandedOn(&why))
            continue;
        const auto still = std::find_if(handedOn().begin(), handedOn().end(), [&h](const HandedOn& e) {
            return e.machine == h.machine && (e.link == h.link || !e.link);
        });
        if (still == handedOn().end() || still->named || why.isEmpty())
            continue;
        still->named = true;
        notes << QStringLiteral("Machine %1 stays disabled, taking no punches").arg(h.text) + why;
        machines << h.text;
    }
    if (notes.isEmpty())
        return true;
    MsgBox(notes.join(QStringLiteral("\n\n")) +
               QStringLiteral("\n\nPortavo did not close, so that this is known: Exit closes it with %1 %2 "
                              "disabled.")
                   .arg(machines.size() == 1 ? QStringLiteral("machine") : QStringLiteral("machines"),
                        machines.join(QStringLiteral(", "))),
           MsgIcon::Exclamation);
    return false;
}

bool DeviceLink::outsideTurn(const std::function<void()>& ask) {
    Operation* op = m_outerOp;
    if (!op || !op->m_turn) {
        ask();
        return true;
    }
    op->release();
    ask();
    if (op->take())
        return true;
    message(op->refusal());
    return false;
}

QString DeviceLink::Operation::refusal() const {
    if (m_unreachable)
        return QStringLiteral(
            "The database cannot be reached, so it cannot tell whether another workstation is "
            "working with this machine. Please try again when the database server is back.");
    if (m_heldByFormerSession)
        return QStringLiteral("This workstation's own former session on the database server still has this "
                              "machine, not another workstation. Please try again once that session has "
                              "ended.") +
               formerSession();
    return m_heldElsewhere
               ? QStringLiteral("Another workstation is working with this machine. Please try again when it "
                                "has finished.") +
                     formerSession()
               : QStringLiteral(
                     "Another window is working with this machine. Please try again when it has finished.");
}

QString DeviceLink::heldDisabledNote() {
    if (g_waitDepth == 0)
        return {};
    QStringList lines;
    // An enable owed after a break is asked for from a timer of its own, which the box does not hold, and
    // one that has concluded is held by nothing: closing the box enables neither.
    for (const DeviceLink* link : std::as_const(liveLinks()))
        if (const Operation* op = link->m_outerOp;
            op && op->m_leftDisabled && !op->m_owed && !op->m_concluded)
            lines << QStringLiteral("Machine %1 stays disabled until this box is closed.")
                         .arg(link->m_machineText);
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

void DeviceLink::yieldOnce() {
    QCoreApplication::processEvents();
}

void DeviceLink::waitYield() {
    ++g_waitDepth;
    QCoreApplication::processEvents();
    --g_waitDepth;
}

bool DeviceLink::stopRequested() {
    return ProgramExit::requested();
}
