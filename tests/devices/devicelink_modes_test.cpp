#include "Database.h"
#include "DeviceLink.h"
#include "EmulatorFixture.h"
#include "EvsrvSupport.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "Frame.h"
#include "FrmMachineSeting.h"
#include "HostPort.h"
#include "ListeningHostPort.h"
#include "LiveEvents.h"
#include "Messages.h"
#include "ProgramExit.h"
#include "ProgramSettings.h"
#include "RegisteredSenders.h"
#include "SBXPC.h"
#include "SerialPorts.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "frmFetchData.h"

#include <QCborMap>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageAuthenticationCode>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using Protocol::Family;

namespace {

// Register numbers of the machines below; "6" is a P2S machine that never dials in.
const QString kLan = QStringLiteral("1");
const QString kUsb = QStringLiteral("2");
const QString kP2S = QStringLiteral("3");
const QString kFace = QStringLiteral("4");
const QString kFK = QStringLiteral("5");
const QString kSilent = QStringLiteral("6");

const QString kPulled = QStringLiteral("8");

// A terminal on a pseudo-terminal line of its own that answers every request with ok (and a serial
// number and a challenge; it takes any answer) until it is asked `pullOn`: then the line is pulled (the
// master side closed) without an answer.
class PulledLine {
public:
    explicit PulledLine(const QString& pullOn) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY); // no hang-up before the host opens it
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        m_thread = std::thread([this, pullOn] { serve(pullOn); });
    }
    ~PulledLine() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        closeLine();
    }
    QString path() const { return m_path; }

private:
    void serve(const QString& pullOn) {
        Protocol::FrameDecoder decoder;
        for (int round = 0; round < 1000 && !m_stop && m_master >= 0; ++round) { // at most 10 s
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            decoder.append(QByteArray(buffer, int(n)));
            QCborMap request;
            while (decoder.next(request) == Protocol::FrameDecoder::Status::Frame) {
                if (request.value(Protocol::Key::Op).toString() == pullOn) {
                    closeLine();
                    return;
                }
                QCborMap reply;
                reply.insert(Protocol::Key::Id, request.value(Protocol::Key::Id));
                reply.insert(Protocol::Key::Ok, true);
                reply.insert(QStringLiteral("text"), QStringLiteral("SN-pulled"));
                reply.insert(Protocol::Key::Challenge, QByteArray(Protocol::kChallengeBytes, 'c'));
                const QByteArray bytes = Protocol::encodeFrame(reply);
                if (::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
                    return;
            }
        }
    }
    void closeLine() {
        if (m_slave >= 0)
            ::close(std::exchange(m_slave, -1));
        if (m_master >= 0)
            ::close(std::exchange(m_master, -1));
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// FP_CLOCK terminals reached over the network, over a USB line (a pseudo-terminal) and by dialling in to
// the program's host port, which portavo.ini moves to a free port; an SBXPC and an FKAttend terminal.
class DeviceLinkModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        site = std::make_unique<TestSite>();
        SharedControls::reset();
        SerialPorts::reset();
        hostPort = freeHostPort();
        ASSERT_GT(hostPort, 0);
        ProgramSettings settings = ProgramSettings::load();
        settings.hostPort = hostPort;
        settings.save();

        // Each FP_CLOCK terminal has a password of its own.
        auto lan = EmulatorFixture::terminal(Family::FP_CLOCK, "lan", kLan.toInt());
        lan.password = 4711;
        auto usb = EmulatorFixture::terminal(Family::FP_CLOCK, "usb", kUsb.toInt());
        usb.serialLine = true;
        usb.password = 99;
        auto p2s = EmulatorFixture::terminal(Family::FP_CLOCK, "p2s", kP2S.toInt());
        p2s.p2s = true;
        emu = std::make_unique<EmulatorFixture>(QList<EmulatorFixture::TerminalSetup>{
            lan, usb, p2s, EmulatorFixture::terminal(Family::SBXPC, "face", kFace.toInt()),
            EmulatorFixture::terminal(Family::FKAttend, "fk", kFK.toInt())});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        SerialPorts::setPortName(0, emu->serialLine("usb"));

        addMachine(kLan, "Fingerprint Terminal", QString::number(emu->port("lan")), "Lan", "4711");
        // USB and P2S links need no port.
        addMachine(kUsb, "Fingerprint Terminal", "", "usb", "99");
        addMachine(kP2S, "R3-MX", "", "P2S");
        addMachine(kFace, "Face Terminal", QString::number(emu->port("face")), "");
        addMachine(kFK, "K27-K28-K29-K280", QString::number(emu->port("fk")), "");
        addMachine(kSilent, "Fingerprint Terminal", "", "p2s");
        addMachine(kPulled, "Fingerprint Terminal", "", "usb");
        RegisteredSenders::refresh();
        // Their keys made before, as the register keeps them once made; a first connect's wait is tested
        // apart.
        Protocol::proofKey(kLan.toInt(), QByteArrayView("4711"));
        Protocol::proofKey(kUsb.toInt(), QByteArrayView("99"));

        link.setMessageSink([this](const QString& t) { lines << t; });
    }
    void TearDown() override {
        SharedControls::reset();
        SerialPorts::reset();
        emu.reset();
        site.reset();
    }

    void addMachine(const QString& no, const QString& type, const QString& port, const QString& mode,
                    const QString& password = {}) {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "values (?, ?, ?, ?, ?, ?)",
            {no, type, emu->address(), port, password, mode});
    }

    // The P2S terminal starts dialling the program's host port.
    void dialIn() {
        ASSERT_TRUE(
            emu->control().request("SetEventServer", QCborMap{{QStringLiteral("address"), emu->address()},
                                                              {QStringLiteral("port"), hostPort}}));
    }

    bool deviceEnabled(const char* terminal) {
        return emu->control().inspect(terminal).value("deviceEnabled").toBool();
    }

    std::unique_ptr<TestSite> site;
    std::unique_ptr<EmulatorFixture> emu;
    int hostPort = 0;
    DeviceLink link{DeviceLink::SbxpcInstance::Shared, true};
    QStringList lines; // the window's message line, every text written
};

TEST_F(DeviceLinkModesTest, EachConnectModeConnectsReadsAndDisconnects) {
    dialIn();
    const struct {
        QString machine;
        ConnectMode mode;
        const char* terminal;
    } cases[] = {
        // USB first: the control keeps UsbMode on, and the later P2S and network links still work. After
        // the network link with its password, the USB and P2S links send their machines' own.
        {kUsb, ConnectMode::USB, "usb"},        {kP2S, ConnectMode::P2S, "p2s"},
        {kLan, ConnectMode::NetConnect, "lan"}, {kUsb, ConnectMode::USB, "usb"},
        {kP2S, ConnectMode::P2S, "p2s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        ASSERT_TRUE(link.PickMachine(c.machine));
        EXPECT_EQ(link.connectMode(), c.mode);
        lines.clear();
        ASSERT_EQ(link.Toggle(), DeviceLink::Outcome::Connected);
        EXPECT_EQ(lines, QStringList{"connect successful"});
        const QString serial = QStringLiteral("SN-%1").arg(c.terminal);
        EXPECT_EQ(link.serial(), serial);
        QString read;
        EXPECT_TRUE(link.fpClock().GetSerialNumber(c.machine.toInt(), read));
        EXPECT_EQ(read, serial);
        EXPECT_TRUE(SharedControls::FP_CLOCK1().UsbMode());

        EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Disconnected);
        EXPECT_EQ(lines.last(), "DisConnect");
        EXPECT_FALSE(link.connected());
        EXPECT_TRUE(SharedControls::fpClockOpenTo().isEmpty());
        EXPECT_FALSE(link.fpClock().GetSerialNumber(c.machine.toInt(), read)) << "the link is closed";
    }
}

// "At once" is told from "at the timeout" with a timeout far beyond what a busy machine adds.
TEST_F(DeviceLinkModesTest, PulledUsbLineFailsTheCallAtOnceAndTheWindowOffersConnect) {
    constexpr int kTimeoutMs = 60000;
    {
        PulledLine line(QStringLiteral("GetDeviceTime"));
        ASSERT_FALSE(line.path().isEmpty());
        SerialPorts::setPortName(0, line.path());
        FP_CLOCK fp;
        fp.setTimeout(kTimeoutMs);
        fp.setUsbMode(true);
        ASSERT_TRUE(fp.OpenCommPort(kPulled.toInt()));
        QElapsedTimer clock;
        clock.start();
        int y, mo, d, h, mi, dow;
        EXPECT_FALSE(fp.GetDeviceTime(kPulled.toInt(), y, mo, d, h, mi, dow));
        EXPECT_LT(clock.elapsed(), kTimeoutMs / 2);
        int code = 0;
        fp.GetLastError(code);
        EXPECT_EQ(code, 3) << "the read code";
        EXPECT_FALSE(fp.isOpen());
    }
    // The download window, whose machine pane offers the USB link.
    PulledLine line(QStringLiteral("ReadGeneralLogData"));
    SerialPorts::setPortName(0, line.path());
    auto* w = site->open<frmFetchData>("frmFetchData");
    ASSERT_TRUE(w);
    SharedControls::FP_CLOCK1().setTimeout(kTimeoutMs);
    const auto usualTimeout = qScopeGuard([] { SharedControls::FP_CLOCK1().setTimeout(10000); });
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(kPulled));
    w->panel->pick();
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect") << w->lblmessage->text().toStdString();

    QElapsedTimer clock;
    clock.start();
    site->messages.answers.enqueue(MsgAnswer::Yes);
    w->Cmdtransfer_Click(); // the line is pulled while the log read waits
    EXPECT_LT(clock.elapsed(), kTimeoutMs / 2);
    EXPECT_FALSE(SharedControls::FP_CLOCK1().isOpen());
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
}

TEST_F(DeviceLinkModesTest, UsbLineThatCannotOpenFails) {
    SerialPorts::setPortName(0, QDir(emu->folder()).filePath("no-such-line"));
    ASSERT_TRUE(link.PickMachine(kUsb));
    EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Failed);
    EXPECT_EQ(lines, QStringList{"connect fail"});
    EXPECT_FALSE(link.connectedFlag());
}

// A connect whose key could not be made says so, naming why; once the key maker works again the next
// connect makes the key at once (someone waits for it) and connects.
TEST_F(DeviceLinkModesTest, AConnectWhoseKeyCannotBeMadeSaysSo) {
    QTemporaryDir dir;
    const QString noMemory = WriteScript(dir.filePath("no-memory"), "exit 3\n");
    ASSERT_FALSE(noMemory.isEmpty());
    const auto usual = qScopeGuard([] { Protocol::setProofKeyMaker({}); });
    const struct {
        QString maker;
        const char* said;
    } cases[] = {
        {noMemory, "The machine's key could not be made: not enough memory to make it (64 MiB)"},
        {dir.filePath("missing"), "The machine's key could not be made: the key maker "},
    };
    for (const auto& c : cases) {
        Protocol::setProofKeyMaker(c.maker);
        Protocol::forgetProofKeys();
        lines.clear();
        ASSERT_TRUE(link.PickMachine(kLan));
        EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Failed);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(c.said)) << lines.join(" | ").toStdString();
        EXPECT_FALSE(link.connected());
    }
    Protocol::setProofKeyMaker({});
    EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Connected) << lines.join(" | ").toStdString();
}

TEST_F(DeviceLinkModesTest, P2SWithNobodyDiallingInFailsAfterTheWaitWhileTheWindowPaints) {
    dialIn(); // terminal 3 dials in; machine 6 does not
    ASSERT_TRUE(link.PickMachine(kSilent));
    ASSERT_EQ(link.connectMode(), ConnectMode::P2S);
    int ticks = 0;
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
    painter.start(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Failed);
    const qint64 waited = clock.elapsed();
    EXPECT_EQ(lines, QStringList{"connect fail"});
    EXPECT_FALSE(link.connected());
    EXPECT_GE(waited, 4800);
    // A blocking wait would let the timer run once at most, after it; how often it runs depends on how
    // busy the machine is.
    EXPECT_GE(ticks, 2) << "events ran while the link waited for the dial-in";

    // The host port was let go: the next P2S connect, to the machine that dials in, works.
    ASSERT_TRUE(link.PickMachine(kP2S));
    EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Connected);
}

TEST_F(DeviceLinkModesTest, ComOptionShowsItsBoxAndNoOptionDoesNothing) {
    ASSERT_TRUE(link.PickMachine(kLan));
    const struct {
        ConnectMode mode;
        QStringList boxes;
    } cases[] = {
        {ConnectMode::Com, {"Com. Connect Not Available For this Device!!"}},
        {ConnectMode::None, {}},
    };
    for (const auto& c : cases) {
        site->messages.clear();
        emu->control().journal({}, true);
        lines.clear();
        link.setConnectMode(c.mode);
        EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Nothing);
        EXPECT_EQ(site->messages.texts(), c.boxes);
        if (!c.boxes.isEmpty()) {
            EXPECT_EQ(site->messages.boxes.last().buttons, MsgButtons::Ok);
        }
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_FALSE(link.connectedFlag());
        EXPECT_TRUE(emu->control().journal().isEmpty()) << "no terminal was called";
    }
}

TEST_F(DeviceLinkModesTest, QuittingEnablesTerminalsLeftDisabled) {
    DeviceLink face{DeviceLink::SbxpcInstance::Shared, false};
    DeviceLink fk;
    DeviceLink enabledAgain{DeviceLink::SbxpcInstance::Own, false};
    const struct {
        DeviceLink* link;
        QString machine;
        const char* terminal;
    } cases[] = {{&link, kLan, "lan"}, {&face, kFace, "face"}, {&fk, kFK, "fk"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.link->PickMachine(c.machine));
        ASSERT_EQ(c.link->Toggle(), DeviceLink::Outcome::Connected) << c.terminal;
        ASSERT_TRUE(c.link->disableDevice()) << c.terminal;
        ASSERT_FALSE(deviceEnabled(c.terminal)) << c.terminal;
    }
    EXPECT_FALSE(DeviceLink::stopRequested());

    ProgramExit::exitProgram();

    EXPECT_TRUE(DeviceLink::stopRequested());
    for (const auto& c : cases) {
        EXPECT_TRUE(deviceEnabled(c.terminal)) << c.terminal;
        EXPECT_FALSE(c.link->deviceDisabled()) << c.terminal;
    }
    // The exit leaves every later event loop returning at once; a run of the application's own loop
    // clears that for the tests that follow in this process.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST_F(DeviceLinkModesTest, SecondWindowOnTheSharedControlIsTurnedAwayWhileTheFirstWorks) {
    auto* w = site->open<FrmMachineSeting>("FrmMachineSeting");
    ASSERT_TRUE(w);
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(kLan));
    w->panel->pick();
    ASSERT_TRUE(link.PickMachine(kP2S));

    // While this link waits for the P2S dial-in, the maintenance window's Connect is pressed.
    QString windowMessage, windowCaption;
    QStringList windowCalls{"not run"};
    QTimer::singleShot(300, [&] {
        emu->control().journal({}, true);
        w->cmdConnect_Click();
        windowMessage = w->lblmessage->text();
        windowCaption = w->panel->cmdConnect->text();
        windowCalls = emu->control().journal("lan");
        dialIn();
    });
    {
        DeviceLink::Operation op(link);
        ASSERT_TRUE(op);
        link.EnsureConnected();
    }
    EXPECT_EQ(lines, QStringList{"connect successful"});
    EXPECT_EQ(windowMessage, "Device is busy in another window");
    EXPECT_EQ(windowCaption, "Connect");
    EXPECT_TRUE(windowCalls.isEmpty()) << windowCalls.join(',').toStdString();

    // Once the operation is over the window connects; the shared control now serves its machine only.
    w->cmdConnect_Click();
    EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    EXPECT_FALSE(link.connected());
    DeviceLink::Operation mine(link);
    EXPECT_TRUE(mine) << "the window's operation ended";
    QString serial;
    EXPECT_FALSE(link.fpClock().GetSerialNumber(kP2S.toInt(), serial));
}

TEST(HostPortSetting, DefaultIsWrittenAndAnOlderFileGetsIt) {
    TestSite site;
    {
        QSettings ini(site.filePath("portavo.ini"), QSettings::IniFormat);
        // Test sites write a free port of their own; a fresh setting is 7005.
        EXPECT_TRUE(ini.contains("devices/host_port"));
        EXPECT_EQ(ProgramSettings().hostPort, 7005);
        ini.remove("devices/host_port"); // a file from before the setting
    }
    EXPECT_EQ(HostPort::programPort(), 7005);
    QSettings(site.filePath("portavo.ini"), QSettings::IniFormat).setValue("devices/host_port", 7123);
    EXPECT_EQ(HostPort::programPort(), 7123);
}

namespace {
// Dials the host port as a P2S terminal of machine `machine`, answers the host's challenge with `password`
// (or, `replayed`, with the answer of another challenge, as one captured earlier) and returns the welcome
// (empty on none).
QCborMap dialIn(QTcpSocket& socket, int port, qint32 machine, qint32 password = 0, bool replayed = false) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    socket.write(Protocol::encodeFrame(LiveEvents::p2sHello(machine)));
    Protocol::FrameDecoder decoder;
    // The answer's key is made here, in the loop, and takes seconds on a busy machine: the deadline only
    // ends a dial-in the host never answers.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        decoder.append(socket.readAll());
        QCborMap frame;
        while (decoder.next(frame) == Protocol::FrameDecoder::Status::Frame) {
            QByteArray challenge;
            if (!LiveEvents::readP2SChallenge(frame, challenge))
                return frame;
            socket.write(Protocol::encodeFrame(
                LiveEvents::p2sAnswer(machine, replayed ? Protocol::newChallenge() : challenge,
                                      Protocol::proofKey(machine, password))));
        }
        if (socket.state() == QAbstractSocket::UnconnectedState && !socket.bytesAvailable())
            break;
    }
    return {};
}
} // namespace

TEST(HostPortP2S, SecondDialInForAParkedNumberIsRefusedWhileTheFirstLives) {
    int port = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    host->setP2SCheck([](const QString&, qint32) {
        return RegisteredMachine{DeviceFamily::FP_CLOCK, 0, ConnectMode::P2S};
    });

    QTcpSocket first, impostor, later;
    EXPECT_TRUE(dialIn(first, port, 3).value(Protocol::Key::Ok).toBool());
    ASSERT_TRUE(host->hasP2SSession(3));
    const QCborMap refused = dialIn(impostor, port, 3);
    EXPECT_FALSE(refused.value(Protocol::Key::Ok).toBool(true));
    EXPECT_EQ(host->refusedP2SCount(), 1);

    // The link that asks for machine 3 gets the first session.
    std::unique_ptr<QTcpSocket> session = host->takeP2SSession(3, 1000);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->peerPort(), first.localPort());
    // Once the slot is free, the machine may dial in again.
    EXPECT_TRUE(dialIn(later, port, 3).value(Protocol::Key::Ok).toBool());
}

// A dial-in is welcomed only for an FP_CLOCK machine registered to dial in, that answers the host's fresh
// challenge with its password.
TEST(HostPortP2S, DialInNeedsAP2SMachineAndItsPasswordProof) {
    int port = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    // 1 dials in (password 4711), 2 is reached over the network, 3 is an SBXPC machine marked P2S.
    host->setP2SCheck([](const QString&, qint32 machine) -> std::optional<RegisteredMachine> {
        switch (machine) {
        case 1:
            return RegisteredMachine{DeviceFamily::FP_CLOCK, 4711, ConnectMode::P2S};
        case 2:
            return RegisteredMachine{DeviceFamily::FP_CLOCK, 4711, ConnectMode::NetConnect};
        case 3:
            return RegisteredMachine{DeviceFamily::SBXPC, 4711, ConnectMode::P2S};
        default:
            return std::nullopt;
        }
    });
    struct Case {
        const char* what;
        qint32 machine, password;
        bool replayed;
        bool welcomed;
    } cases[] = {
        {"not registered", 4, 4711, false, false},          {"not a P2S machine", 2, 4711, false, false},
        {"not an FP_CLOCK machine", 3, 4711, false, false}, {"wrong password", 1, 0, false, false},
        {"a replayed answer", 1, 4711, true, false},        {"the machine itself", 1, 4711, false, true},
    };
    Protocol::proofKey(1, 4711); // kept, as the monitor has it made when it opens the host port
    qint64 refused = 0;
    for (const Case& c : cases) {
        QTcpSocket socket;
        EXPECT_EQ(dialIn(socket, port, c.machine, c.password, c.replayed).value(Protocol::Key::Ok).toBool(),
                  c.welcomed)
            << c.what;
        refused += c.welcomed ? 0 : 1;
        EXPECT_EQ(host->refusedP2SCount(), refused) << c.what;
        EXPECT_EQ(host->hasP2SSession(c.machine), c.welcomed) << c.what;
    }
}

// A machine on password 0 has no proof: anyone may dial in for it. A dial-in that then keeps silent is
// closed once it leaves a ping unanswered, and the machine itself gets the slot; a parked session that
// answers the pings is kept, and a link takes it between two pings.
TEST(HostPortP2S, SilentParkedSessionFreesTheSlotAndALiveOneIsKept) {
    int port = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(port, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    HostPort::Limits limits;
    limits.p2sKeepAliveMs = 100;
    host->setLimits(limits);
    host->setP2SCheck([](const QString&, qint32 machine) -> std::optional<RegisteredMachine> {
        if (machine == 3)
            return RegisteredMachine{DeviceFamily::FP_CLOCK, 0, ConnectMode::P2S};
        return std::nullopt;
    });

    QTcpSocket impostor;
    ASSERT_TRUE(dialIn(impostor, port, 3).value(Protocol::Key::Ok).toBool());
    auto p2s = EmulatorFixture::terminal(Family::FP_CLOCK, "p2s", 3);
    p2s.p2s = true;
    EmulatorFixture emu({p2s});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    ASSERT_TRUE(emu.control().request("SetEventServer", QCborMap{{QStringLiteral("address"), emu.address()},
                                                                 {QStringLiteral("port"), port}}));
    EXPECT_TRUE(waitUntil([&] { return impostor.state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "the silent dial-in still holds the slot";

    FP_CLOCK fp;
    fp.setTimeout(2000);
    fp.SetP2SMode(port, 10);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The machine itself waits parked through many pings; it never leaves the slot.
        ASSERT_TRUE(waitUntil([&] { return host->hasP2SSession(3); }, 5000));
        QElapsedTimer parked;
        parked.start();
        bool kept = true;
        waitUntil([&] {
            kept = kept && host->hasP2SSession(3);
            return parked.elapsed() > 10 * limits.p2sKeepAliveMs;
        });
        EXPECT_TRUE(kept);
        ASSERT_TRUE(fp.OpenCommPort(3));
        QString serial;
        EXPECT_TRUE(fp.GetSerialNumber(3, serial));
        EXPECT_EQ(serial, QStringLiteral("SN-p2s"));
        fp.CloseCommPort();
    }
}

// Every link kind proves the password by answering the terminal's fresh challenge: the right password
// connects, a wrong one fails, and the password crosses the wire in neither direction, neither on a link
// over the network nor on a P2S dial-in and the link that runs on it.
TEST(LinkGreeting, ProvesThePasswordWithoutSendingIt) {
    constexpr qint32 kPassword = 27182818;
    QList<EmulatorFixture::TerminalSetup> setups{EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
                                                 EmulatorFixture::terminal(Family::SBXPC, "face", 2),
                                                 EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 3),
                                                 EmulatorFixture::terminal(Family::FP_CLOCK, "p2s", 4)};
    setups[2].serialLine = true;
    setups[3].p2s = true;
    for (auto& setup : setups)
        setup.password = kPassword;
    EmulatorFixture emu(setups);
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    int hostPort = 0;
    QString refusal;
    std::shared_ptr<HostPort> host = listeningHostPort(hostPort, &refusal);
    ASSERT_TRUE(host) << refusal.toStdString();
    host->setP2SCheck([](const QString&, qint32 machine) -> std::optional<RegisteredMachine> {
        if (machine == 4)
            return RegisteredMachine{DeviceFamily::FP_CLOCK, kPassword, ConnectMode::P2S};
        return std::nullopt;
    });

    // Taps in front of the network terminals and of the host port, where the P2S terminal dials in.
    TerminalThread tapThread;
    QList<WireTap*> taps;
    tapThread.run([&] {
        for (quint16 target : {emu.port("fk"), emu.port("face"), emu.port("fp"), quint16(hostPort)})
            taps.append(new WireTap(target, tapThread.context()));
    });
    ASSERT_TRUE(emu.control().request("SetEventServer", QCborMap{{QStringLiteral("address"), emu.address()},
                                                                 {QStringLiteral("port"), taps[3]->port()}}));

    for (const qint32 password : {kPassword + 1, kPassword}) {
        const bool right = password == kPassword;
        SCOPED_TRACE(right ? "right password" : "wrong password");
        FKAttend fk;
        EXPECT_EQ(fk.ConnectNet(1, emu.address(), taps[0]->port(), 5000, 0, password) == 1, right);
        SBXPC face;
        EXPECT_EQ(face.ConnectTcpip(2, emu.address(), taps[1]->port(), password), right);
        FP_CLOCK fp;
        fp.SetIPAddress(emu.address(), taps[2]->port(), password);
        EXPECT_EQ(fp.OpenCommPort(3), right) << "network";
        SerialPorts::setPortName(0, emu.serialLine("fp"));
        fp.setUsbMode(true);
        EXPECT_EQ(fp.OpenCommPort(3), right) << "serial line";
        SerialPorts::reset();
        fp.SetP2SMode(hostPort, 5);
        EXPECT_EQ(fp.OpenCommPort(4), right) << "P2S";
        QString serial;
        EXPECT_EQ(fp.GetSerialNumber(4, serial), right);
        fp.CloseCommPort();
    }

    const QByteArray asNumber = QCborValue(kPassword).toCbor();
    const QByteArray asText = QByteArray::number(kPassword);
    QList<QByteArray> captured;
    tapThread.run([&] {
        for (WireTap* tap : std::as_const(taps))
            captured.append(tap->bytes());
    });
    for (const QByteArray& bytes : std::as_const(captured)) {
        EXPECT_TRUE(bytes.contains("Prove")) << "the greeting went through the tap";
        EXPECT_FALSE(bytes.contains(asNumber));
        EXPECT_FALSE(bytes.contains(asText));
    }
    EXPECT_TRUE(captured[3].contains("P2SAnswer")) << "the dial-in went through the tap";
}

namespace {
// This thread's processor time, in milliseconds: what one guess costs a guesser's core.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The proof as it was first made: HMAC-SHA256 keyed with the password's decimal text, over the message
// without its proof, its keys in the order of their encoded bytes.
QByteArray plainPasswordProof(const QCborMap& message, qint32 password) {
    QList<QByteArray> keys;
    for (auto it = message.cbegin(); it != message.cend(); ++it)
        if (it.key().toString() != QLatin1String("proof"))
            keys.append(it.key().toCbor());
    std::sort(keys.begin(), keys.end());
    QCborMap ordered;
    for (const QByteArray& key : std::as_const(keys))
        ordered.insert(QCborValue::fromCbor(key), message.value(QCborValue::fromCbor(key)));
    return QMessageAuthenticationCode::hash(QCborValue(ordered).toCbor(), QByteArray::number(password),
                                            QCryptographicHash::Sha256)
        .left(Protocol::kProofBytes);
}
} // namespace

// A guesser who recorded one greeting or one live event checks a password against it only by deriving
// that password's key: the proof is no HMAC keyed with the password itself, and each guess costs at least
// 50 ms of one core.
TEST(LinkGreeting, ARecordedProofCostsEachGuessAKeyDerivation) {
    constexpr qint32 kMachine = 7;
    constexpr qint32 kPassword = 4711;
    auto setup = EmulatorFixture::terminal(Family::FKAttend, "fk", kMachine);
    setup.password = kPassword;
    EmulatorFixture emu({setup});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();

    // The greeting, recorded on the wire.
    TerminalThread tapThread;
    WireTap* tap = nullptr;
    tapThread.run([&] { tap = new WireTap(emu.port("fk"), tapThread.context()); });
    FKAttend fk;
    ASSERT_EQ(fk.ConnectNet(kMachine, emu.address(), tap->port(), 5000, 0, kPassword), 1);
    QByteArray wire;
    tapThread.run([&] { wire = tap->bytes(); });
    Protocol::FrameDecoder frames;
    frames.append(wire);
    QCborMap frame, greeting;
    QByteArray answer;
    while (frames.next(frame) == Protocol::FrameDecoder::Status::Frame) {
        if (frame.contains(Protocol::Key::Challenge))
            greeting = {{Protocol::Key::Op, QStringLiteral("Hello")},
                        {Protocol::Key::Machine, kMachine},
                        {Protocol::Key::Challenge, frame.value(Protocol::Key::Challenge)}};
        if (frame.contains(Protocol::Key::Answer))
            answer = frame.value(Protocol::Key::Answer).toByteArray();
    }
    ASSERT_FALSE(greeting.isEmpty());
    ASSERT_FALSE(answer.isEmpty());

    // A live event, recorded where its terminal sends it.
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(
        emu.control().request("SetEventServer", QCborMap{{QStringLiteral("address"), emu.address()},
                                                         {QStringLiteral("port"), listener.localPort()}}));
    ASSERT_TRUE(emu.control().addPunches("fk", 1, QDateTime::currentDateTime().addSecs(-60)));
    ASSERT_TRUE(waitUntil([&] { return listener.hasPendingDatagrams(); }));
    Protocol::FrameDecoder datagram;
    datagram.append(listener.receiveDatagram().data());
    QCborMap event;
    ASSERT_EQ(datagram.next(event), Protocol::FrameDecoder::Status::Frame);

    struct Recorded {
        const char* what;
        QCborMap message;
        QByteArray proof;
    };
    const Recorded recorded[] = {{"greeting", greeting, answer},
                                 {"live event", event, event.value(QStringLiteral("proof")).toByteArray()}};
    for (const Recorded& r : recorded) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(r.proof == plainPasswordProof(r.message, kPassword))
            << "the password itself keys the proof";
        for (const qint32 guess : {kPassword + 1, kPassword}) {
            const double before = threadCpuMs();
            const bool holds = Protocol::sameProof(
                r.proof,
                Protocol::proofOf(r.message, Protocol::deriveProofKey(kMachine, QByteArray::number(guess))));
            const double spent = threadCpuMs() - before;
            EXPECT_EQ(holds, guess == kPassword);
            EXPECT_GE(spent, 50.0) << "one guess cost " << spent << " ms";
        }
    }
}
