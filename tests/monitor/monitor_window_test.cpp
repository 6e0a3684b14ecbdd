#include "MailPassword.h"
#include "MonitorSupport.h"
#include "ProgramSettings.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmRealLog.h"
#include "frmalert.h"

#include "EventServers.h"
#include "FKAttend.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "Messages.h"

#include <QBuffer>
#include <QCborArray>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>

using Protocol::Family;

namespace {

QStringList rowTexts(QTableView* page, int row) {
    QStringList texts;
    for (int c = 0; c < page->model()->columnCount(); ++c)
        texts << page->model()->index(row, c).data().toString();
    return texts;
}

int rows(QTableView* page) {
    return page->model()->rowCount();
}

bool setEventServer(EmulatorFixture& emu, int port) {
    return emu.control().request(
        "SetEventServer",
        QCborMap{{QStringLiteral("address"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), port}});
}

void setHostPort(int port) {
    ProgramSettings settings = ProgramSettings::load();
    settings.hostPort = port;
    settings.save();
}

QByteArray pngBytes() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Machine 1 of the FKAttend family and machine 2 of the FP_CLOCK family, both on loopback with password 4711.
void RegisterOneTerminalOfEachPushingFamily() {
    for (const char* row : {"1|K27-K28-K29-K280", "2|Fingerprint Terminal"})
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, password, ConnectMode) "
            "VALUES (?, ?, ?, ?, ?)",
            {QString(row).section('|', 0, 0), QString(row).section('|', 1), "127.0.0.1", "4711", "Lan"});
    RegisteredSenders::refresh();
}

// Genuine events of the machines registered above, sent to the monitor's host port as their terminals
// send them (FKAttend datagrams, FP_CLOCK one event per connection), and sent again as often as asked.
class Pushed {
public:
    explicit Pushed(int port) : m_port(port) {}
    void fk(qint32 device, qint64 session, qint64 seq, qint32 enroll, qint32 verify, qint32 inOut,
            const QDateTime& t) {
        LiveEvents::Event e;
        e.family = Family::FKAttend;
        e.device = device;
        e.enroll = enroll;
        e.verify = verify;
        e.inOut = inOut;
        e.time = t;
        e.serialText = "SN";
        e.session = session;
        e.seq = seq;
        e.base = seq;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 4711));
        m_datagrams << Protocol::encodeFrame(LiveEvents::toMap(e));
        m_lastSeq[session] = qMax(m_lastSeq.value(session), seq);
    }
    void fp(qint32 device, qint32 serial, qint32 enroll, const QDateTime& t) {
        LiveEvents::Event e;
        e.family = Family::FP_CLOCK;
        e.device = device;
        e.enroll = enroll;
        e.time = t;
        e.serial = serial;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, 4711));
        m_frames << Protocol::encodeFrame(LiveEvents::toMap(e));
    }
    // Sends every event (again) and waits until each is answered.
    bool send() {
        QHash<qint64, qint64> acked;
        QUdpSocket udp;
        for (const QByteArray& d : std::as_const(m_datagrams))
            udp.writeDatagram(d, QHostAddress::LocalHost, quint16(m_port));
        std::vector<std::unique_ptr<QTcpSocket>> connections;
        for (const QByteArray& f : std::as_const(m_frames)) {
            connections.push_back(std::make_unique<QTcpSocket>());
            connections.back()->connectToHost(QHostAddress::LocalHost, quint16(m_port));
            connections.back()->write(f);
        }
        return waitFor([&] {
            while (udp.hasPendingDatagrams()) {
                Protocol::FrameDecoder decoder;
                decoder.append(udp.receiveDatagram().data());
                QCborMap ack;
                if (decoder.next(ack) == Protocol::FrameDecoder::Status::Frame && ack.value("ok").toBool())
                    acked[ack.value("session").toInteger()] = ack.value("seq").toInteger();
            }
            for (auto it = m_lastSeq.cbegin(); it != m_lastSeq.cend(); ++it)
                if (acked.value(it.key()) < it.value())
                    return false;
            for (const auto& c : connections)
                if (c->bytesAvailable() == 0)
                    return false;
            return true;
        });
    }

private:
    int m_port;
    QList<QByteArray> m_datagrams;
    QList<QByteArray> m_frames;
    QHash<qint64, qint64> m_lastSeq;
};

// Events sent once each, every one new, with the proof the given password makes, as anyone may send them to
// the monitor's host port: FKAttend events as datagrams of one socket, FP_CLOCK ones on a connection each.
class OneOffEvents {
public:
    explicit OneOffEvents(int port) : m_port(port) {}
    void send(Family family, qint32 device, const QDateTime& t, qint32 password, qint32 enroll = 1234) {
        LiveEvents::Event e;
        e.family = family;
        e.device = device;
        e.enroll = enroll;
        e.time = t;
        if (family == Family::FKAttend) {
            e.serialText = "SN";
            e.session = ++m_session;
            e.seq = 1;
        } else {
            e.serial = int(++m_session);
        }
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::proofKey(e.device, password));
        const QByteArray frame = Protocol::encodeFrame(LiveEvents::toMap(e));
        if (family == Family::FKAttend) {
            m_udp.writeDatagram(frame, QHostAddress::LocalHost, quint16(m_port));
            return;
        }
        m_connections.push_back(std::make_unique<QTcpSocket>());
        m_connections.back()->connectToHost(QHostAddress::LocalHost, quint16(m_port));
        m_connections.back()->write(frame);
    }

private:
    int m_port;
    QUdpSocket m_udp;
    std::vector<std::unique_ptr<QTcpSocket>> m_connections;
    qint64 m_session = 0;
};

// "Close Network" and "Open Network": the servers forget what they took, as after a restart.
bool restartServers(frmRealLog* w) {
    QTest::mouseClick(w->cmdCloseNetWork, Qt::LeftButton);
    QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
    return w->ServersOpen;
}

QByteArray dayFile(const TestSite& site, const QString& name) {
    QFile f(QDir(site.filePath("DataFile")).filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class MonitorWindowTest : public EngineTest {
protected:
    // The monitor over the terminals of RegisterOneTerminalOfEachPushingFamily, taking event times up to a
    // minute ahead, on a free host port; null when its servers did not open.
    frmRealLog* openOverRegisteredTerminals(int& port) {
        RegisterOneTerminalOfEachPushingFamily();
        port = useFreeHostPort();
        ProgramSettings settings = ProgramSettings::load();
        settings.eventAheadMinutes = 1;
        settings.save();
        auto* w = port > 0 ? site().open<frmRealLog>("frmRealLog") : nullptr;
        return w && w->ServersOpen ? w : nullptr;
    }
};

TEST_P(MonitorWindowTest, LoadsWithoutMachinesAndReportsABusyHostPort) {
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::Any, 0));
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::Any, tcp.serverPort()));
    const int busyPort = tcp.serverPort();
    setHostPort(busyPort);
    Database::exec("DELETE FROM SetDataFormat");

    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Portavo Log Form");
    ASSERT_EQ(site().messages.boxes.size(), 1);
    EXPECT_EQ(site().messages.boxes[0].title, "error");
    EXPECT_FALSE(w->ServersOpen);
    EXPECT_TRUE(w->cmdOpenNetWork->isEnabled());
    EXPECT_TRUE(w->txtPortNo->isEnabled());
    EXPECT_FALSE(w->cmdCloseNetWork->isEnabled());
    EXPECT_EQ(w->lblTotal->text(), "Total : 0");
    EXPECT_EQ(w->SSTab1->currentIndex(), 0);
    EXPECT_EQ(rows(w->gridLogView), 0);
    EXPECT_EQ(w->gridLogView->model()->headerData(1, Qt::Horizontal).toString(), "EnrollNo");
    ASSERT_EQ(w->EventPages.size(), 7);
    for (int i = 1; i < 7; ++i)
        EXPECT_TRUE(w->EventPages[i]->isHidden());
    EXPECT_EQ(w->panel->cbomachine->count(), 0);
    EXPECT_EQ(w->lblfoldername->text(), QDir(site().folder()).filePath("DataFile"));
    EXPECT_EQ(w->Combo1->currentText(), "dat");

    // Once the port is free the servers open, at the address the settings name; closing and the window's
    // close stop them.
    tcp.close();
    udp.close();
    auto listenAt = [](const QString& address) {
        ProgramSettings settings = ProgramSettings::load();
        settings.hostAddress = address;
        settings.save();
    };
    listenAt("no address");
    QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
    EXPECT_FALSE(w->ServersOpen);
    EXPECT_TRUE(w->lblMessage->text().contains("invalid host address"))
        << w->lblMessage->text().toStdString();
    listenAt("127.0.0.1");
    QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
    ASSERT_TRUE(w->ServersOpen);
    QUdpSocket elsewhere;
    EXPECT_TRUE(elsewhere.bind(QHostAddress("127.0.0.2"), quint16(busyPort))) << "only 127.0.0.1 is taken";
    elsewhere.close();
    QTest::mouseClick(w->cmdCloseNetWork, Qt::LeftButton);
    listenAt("");
    QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
    EXPECT_TRUE(w->ServersOpen);
    EXPECT_FALSE(w->cmdOpenNetWork->isEnabled());
    EXPECT_FALSE(w->txtPortNo->isEnabled());
    EXPECT_TRUE(w->cmdCloseNetWork->isEnabled());
    QTest::mouseClick(w->cmdCloseNetWork, Qt::LeftButton);
    EXPECT_FALSE(w->ServersOpen);
    EXPECT_TRUE(w->cmdOpenNetWork->isEnabled());
    QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
    ASSERT_TRUE(w->ServersOpen);
    QTest::mouseClick(w->OsenXPButton2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(WindowRegistry::find("frmRealLog"));
    int port = busyPort;
    FKRealSvr probe;
    EXPECT_EQ(probe.OpenNetwork(port), 1) << "the closed window gave the port back";
}

// A key takes a slow derivation: the monitor makes the keys of the pushing machines in the background as
// its servers open, so no machine's first event waits for one on the window's thread.
TEST_P(MonitorWindowTest, PushingMachinesKeysAreMadeBeforeTheirFirstEvent) {
    useFreeHostPort();
    for (const char* row : {"7|K27-K28-K29-K280|918273", "8|R5-MX|918274", "9|Face Terminal|918275"})
        Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, password, ConnectMode) "
                       "VALUES (?, ?, ?, ?, ?)",
                       {QString(row).section('|', 0, 0), QString(row).section('|', 1, 1), "127.0.0.1",
                        QString(row).section('|', 2), "Lan"});
    RegisteredSenders::refresh();
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w && w->ServersOpen);
    // The face terminal's too: the monitor's door and clock commands connect to the machines it lists.
    EXPECT_TRUE(waitFor(
        [] {
            return Protocol::proofKeyKept(7, "918273") && Protocol::proofKeyKept(8, "918274") &&
                   Protocol::proofKeyKept(9, "918275");
        },
        60000));
}

// The monitor's thread never makes a key nor waits for one. Registered machines whose keys are not made
// yet: a flood of datagrams naming them with wrong proofs makes no key on the window's thread nor freezes
// it (their keys are made in the background meanwhile), and a genuine first event, left unanswered until
// its key is made, is stored once.
TEST_P(MonitorWindowTest, NoKeyIsMadeOnTheMonitorsThread) {
    Protocol::forgetProofKeys();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    constexpr int kMachines = 16;
    for (int m = 1; m <= kMachines; ++m)
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, password, ConnectMode) "
            "VALUES (?, ?, ?, ?, ?)",
            {QString::number(200 + m), "K27-K28-K29-K280", "127.0.0.1", QString::number(7000 + m), "Lan"});
    Database::exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {"txt"});
    RegisteredSenders::refresh();
    auto event = [](qint32 device, qint64 session) {
        LiveEvents::Event e;
        e.family = Family::FKAttend;
        e.device = device;
        e.enroll = 77;
        e.time = QDateTime::currentDateTime().addSecs(-60);
        e.serialText = "SN";
        e.session = session;
        e.seq = e.base = 1;
        return e;
    };
    // Made here without keeping it: the host has to make its own.
    LiveEvents::Event genuine = event(201, 1);
    // One key's cost on this machine now, loaded or not: the control the window's stalls are judged by.
    QElapsedTimer deriving;
    deriving.start();
    genuine.proof = LiveEvents::proofOf(LiveEvents::toMap(genuine), Protocol::deriveProofKey(201, "7001"));
    const qint64 oneKey = deriving.elapsed();
    const quint64 onWindowThread = Protocol::proofKeyDerivationsOnMainThread();
    const quint64 inThisProcess = Protocol::proofKeyDerivationsInThisProcess();
    QList<QByteArray> forged;
    for (int m = 1; m <= kMachines; ++m) {
        LiveEvents::Event e = event(200 + m, 1000 + m);
        e.proof = QByteArray(Protocol::kProofBytes, 'x');
        forged << Protocol::encodeFrame(LiveEvents::toMap(e));
    }

    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w && w->ServersOpen);
    QElapsedTimer turn;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = qMax(longest, turn.restart()); });
    turn.start();
    tick.start(5);
    QUdpSocket terminal;
    ASSERT_TRUE(terminal.bind(QHostAddress::LocalHost, 0));
    bool stored = false;
    QElapsedTimer sending;
    sending.start();
    while (!stored && sending.elapsed() < 60000) {
        terminal.writeDatagram(Protocol::encodeFrame(LiveEvents::toMap(genuine)), QHostAddress::LocalHost,
                               quint16(port));
        for (const QByteArray& f : std::as_const(forged))
            terminal.writeDatagram(f, QHostAddress::LocalHost, quint16(port));
        waitFor([] { return false; }, 20);
        while (terminal.hasPendingDatagrams()) {
            const QNetworkDatagram d = terminal.receiveDatagram();
            Protocol::FrameDecoder decoder;
            decoder.append(d.data());
            QCborMap ack;
            if (decoder.next(ack) != Protocol::FrameDecoder::Status::Frame ||
                ack.value(QStringLiteral("session")).toInteger() != 1)
                continue;
            stored = stored || ack.value(QStringLiteral("ok")).toBool();
        }
    }
    tick.stop();
    ASSERT_TRUE(stored);
    // Counted, not timed: made on the window's thread, 16 keys held it for seconds; made on threads of this
    // process, their memory's mapping held it for up to a few hundred milliseconds each.
    EXPECT_EQ(Protocol::proofKeyDerivationsOnMainThread(), onWindowThread);
    EXPECT_EQ(Protocol::proofKeyDerivationsInThisProcess(), inThisProcess) << "keys made in this process";
    // Made here, 16 keys held the window for 16 keys' time. A busy machine slows the window and the key
    // alike, so the stall is judged against one key made in this run, not against a fixed time.
    EXPECT_LT(longest, qMax<qint64>(1000, 4 * oneKey))
        << "the window's longest stall, ms; one key took " << oneKey;
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 1);
}

// A key that cannot be made (its maker cannot start, or has no memory) is named in the note with the
// machine, its events counted as refused; they stay in the terminal, unanswered, as nothing could prove an
// answer.
TEST_P(MonitorWindowTest, AMachineWhoseKeyCannotBeMadeIsNamed) {
    RegisterOneTerminalOfEachPushingFamily();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    QTemporaryDir dir;
    const QString noMemory = WriteScript(dir.filePath("no-memory"), "exit 3\n");
    ASSERT_FALSE(noMemory.isEmpty());
    const auto usual = qScopeGuard([] { Protocol::setProofKeyMaker({}); });
    LiveEvents::Event e;
    e.family = Family::FKAttend;
    e.device = 1;
    e.enroll = 77;
    e.time = QDateTime::currentDateTime().addSecs(-60);
    e.serialText = "SN";
    e.seq = e.base = 1;
    // Failing from the start: the monitor's opening has its machines' keys made.
    Protocol::setProofKeyMaker(noMemory);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w && w->ServersOpen);
    const struct {
        QString maker;
        const char* shown;
    } cases[] = {
        {noMemory, "refused: its key could not be made: not enough memory to make it (64 MiB)"},
        {dir.filePath("missing"), "refused: its key could not be made: the key maker"},
    };
    QUdpSocket terminal;
    ASSERT_TRUE(terminal.bind(QHostAddress::LocalHost, 0));
    for (const auto& c : cases) {
        Protocol::setProofKeyMaker(c.maker);
        Protocol::forgetProofKeys();
        e.session = QDateTime::currentMSecsSinceEpoch();
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), Protocol::deriveProofKey(1, "4711"));
        bool answered = false;
        const bool named = waitFor([&] {
            terminal.writeDatagram(Protocol::encodeFrame(LiveEvents::toMap(e)), QHostAddress::LocalHost,
                                   quint16(port));
            QTest::qWait(50);
            for (QNetworkDatagram d = terminal.receiveDatagram(); d.isValid(); d = terminal.receiveDatagram())
                answered = answered || !d.data().isEmpty();
            return w->lblRefused->text().contains("127.0.0.1 device 1, FKAttend (") &&
                   w->lblRefused->text().contains(c.shown);
        });
        EXPECT_TRUE(named) << c.shown << "\n" << w->lblRefused->text().toStdString();
        EXPECT_FALSE(answered);
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 0);
}

TEST_P(MonitorWindowTest, ListsStoresAndShowsLiveEvents) {
    auto fkSpec = EmulatorFixture::terminal(Family::FKAttend, "fk", 1);
    auto fpSpec = EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 2);
    EmulatorFixture emu({fkSpec, fpSpec});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerTerminal(emu, "fk", "1", "K27-K28-K29-K280");
    registerTerminal(emu, "fp", "2", "Fingerprint Terminal");
    Database::exec("INSERT INTO Machines (MachineNo, MachineType) VALUES (?, ?)", {"10", "R5-MX"});
    Database::exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {"txt"});
    ASSERT_GT(useFreeHostPort(), 0);
    const QByteArray photo = pngBytes();
    Database::exec(
        "INSERT INTO EmpMast (CardNo, EmpName, Validfrom, ValidTo, GroupNo, Image, ImageSize) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {"00001234", "Ann O'Neil", QDate(2024, 1, 1), QDate(2030, 12, 31), 2, photo + "extra", photo.size()});

    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    EXPECT_TRUE(site().messages.boxes.isEmpty()) << site().messages.lastText().toStdString();
    ASSERT_TRUE(w->ServersOpen);
    EXPECT_EQ(w->Combo1->currentText(), "txt");
    ASSERT_EQ(w->panel->cbomachine->count(), 3);
    EXPECT_EQ(w->panel->cbomachine->itemText(1), "10");
    EXPECT_EQ(w->panel->cbomachine->currentText(), "1");
    EXPECT_EQ(w->panel->txtmctype->text(), "K27-K28-K29-K280");
    EXPECT_EQ(w->panel->txtpassword->text(), "0");
    ASSERT_TRUE(setEventServer(emu, w->txtPortNo->text().toInt()));

    const QDateTime start(QDate(2024, 3, 5), QTime(9, 7, 45));
    ASSERT_TRUE(emu.control().addPunches("fk", 2, start, 60, 1234, 1, 1, 0));
    ASSERT_TRUE(waitFor([&] { return w->EventCount == 2; }));
    const QStringList first = rowTexts(w->gridLogView, 0);
    EXPECT_EQ(first.mid(0, 5), QStringList({"1", "1234", "Fp", "IN", "2024/03/05 09:07:45"}));
    EXPECT_EQ(first[5], "127.0.0.1");
    EXPECT_EQ(first[7], "1");
    EXPECT_EQ(first[8], "SN-fk");
    EXPECT_EQ(w->lblTotal->text(), "Total : 2");
    ASSERT_TRUE(waitFor([&] { return w->txtCardno->text() == "00001234"; }));
    EXPECT_EQ(w->txtempname->text(), "Ann O'Neil");
    EXPECT_EQ(w->txtvalidfrom->text(), "01/01/2024-31/12/2030");
    EXPECT_FALSE(w->picphoto->pixmap().isNull());

    // FP_CLOCK events: one of an unknown card, and a door event that is answered but not listed.
    Protocol::LogRecord door;
    door.v = {2, 0, 2, 0, 0, 1, 2024, 3, 5, 10, 0, 0};
    Protocol::LogRecord punch;
    punch.v = {2, 77, 2, 37, 2, 0, 2024, 3, 5, 10, 0, 5};
    ASSERT_TRUE(emu.control().addPunches("fp", QList<Protocol::LogRecord>{door, punch}));
    ASSERT_TRUE(waitFor([&] { return w->EventCount == 3; }));
    const QStringList third = rowTexts(w->gridLogView, 2);
    EXPECT_EQ(third.mid(0, 5), QStringList({"3", "77", "IN & Open Door", "--", "2024/03/05 10:00:05"}));
    EXPECT_EQ(third[9], "");
    ASSERT_TRUE(waitFor([&] { return w->txtCardno->text() == "Not Available!"; }));
    EXPECT_TRUE(w->picphoto->pixmap().isNull());

    ASSERT_TRUE(waitFor([&] { return w->queuedEvents() == 0; }));
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 3);
    EXPECT_EQ(Database::scalar("SELECT rootip FROM RealSvr WHERE enrollno = ?", {"00000077"}).toString(), "");
    QFile day(QDir(QDir(site().folder()).filePath("DataFile")).filePath("05032401.txt"));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    EXPECT_EQ(day.readAll(), "00001234\t09:07\t05/03/2024\r\n00001234\t09:08\t05/03/2024\r\n");

    // A double click shows the person of the first page's current row; "Clear List" empties the list.
    w->gridLogView->setCurrentIndex(w->gridLogView->model()->index(0, 1));
    w->gridLogView_DblClick();
    EXPECT_EQ(w->txtCardno->text(), "00001234");
    QTest::mouseClick(w->cmdClear, Qt::LeftButton);
    EXPECT_EQ(w->lblTotal->text(), "Total : 0");
    EXPECT_EQ(rows(w->gridLogView), 0);
    ASSERT_TRUE(emu.control().addPunches("fk", 1, start, 60, 5, 1));
    ASSERT_TRUE(waitFor([&] { return w->EventCount == 1; }));
    EXPECT_EQ(rowTexts(w->gridLogView, 0)[0], "1");
    ASSERT_TRUE(waitFor([&] { return w->queuedEvents() == 0; }));
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 4);
}

TEST_P(MonitorWindowTest, FullPagesSplitTheAreaAndAFullListStillStores) {
    setHostPort(0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    site().messages.clear();
    const QDateTime t(QDate(2024, 3, 5), QTime(8, 0));
    // Number the list as if it already held 30,000 events; the next one opens page 2.
    w->CurrentPage = 1;
    EXPECT_TRUE(w->AddFkEventRow(1, 9, 1, 0, t, "127.0.0.1", 5005, 1, "S", "R"));
    EXPECT_TRUE(w->AddFkEventRow(30001, 9, 1, 0, t.addSecs(1), "127.0.0.1", 5005, 1, "S", "R"));
    EXPECT_EQ(w->CurrentPage, 2);
    EXPECT_FALSE(w->EventPages[1]->isHidden());
    EXPECT_EQ(rows(w->EventPages[1]), 1);
    w->CurrentPage = 7;
    EXPECT_FALSE(w->AddFkEventRow(210001, 9, 1, 0, t.addSecs(2), "127.0.0.1", 5005, 1, "S", "R"));
    EXPECT_EQ(w->lblTotal->text(), "Total : 210001");
    // A full list only stops listing: the event is stored and goes to its day file.
    w->EventCount = 210001;
    w->FKRealSvr_OnLogRecord("R", "127.0.0.1", 5005, 1, 9, 1, 0, t.addSecs(3), "S");
    ASSERT_TRUE(w->StoreQueued());
    EXPECT_EQ(w->lblTotal->text(), "Total : 210002");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 1);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 1);
    QFile day(QDir(QDir(site().folder()).filePath("DataFile")).filePath("05032401.txt"));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    EXPECT_EQ(day.readAll().count("\r\n"), 1);
}

// The monitor takes the allowance for event times from the settings, and shows events refused for their
// proof or their family with the refused senders, per family and with the real reason, and events left in
// the terminals for their time apart: a registered terminal whose clock runs ahead is not said to be
// refused, a machine registered with the other family not to be missing from the register, and one family's
// refusals never overwrite the other's count.
TEST_P(MonitorWindowTest, RefusedEventsAreShownPerFamilyWithTheirReason) {
    int port = 0;
    auto* w = openOverRegisteredTerminals(port);
    ASSERT_TRUE(w);

    const QDateTime now = QDateTime::currentDateTime();
    OneOffEvents events(port);
    const auto send = [&](Family family, qint32 device, const QDateTime& t, qint32 password,
                          qint32 enroll = 1234) { events.send(family, device, t, password, enroll); };
    const struct {
        Family family;
        qint32 device;
        QDateTime time;
        qint32 password;
        qint32 enroll;
        const char* shown;
    } cases[] = {
        {Family::FKAttend, 1, now.addSecs(3 * 60), 4711, 1234,
         "Events left in the terminals for the download: 127.0.0.1 device 1, FKAttend (1 left: its clock "
         "runs ahead of this computer's)"},
        // Another reason of the same sender is counted beside the first, which stays in view.
        {Family::FKAttend, 1, now, 4711, -5,
         "127.0.0.1 device 1, FKAttend (1 left: its clock runs ahead of this computer's, 1 left: negative "
         "enrol number)"},
        {Family::FKAttend, 1, now, 4711, -6,
         "127.0.0.1 device 1, FKAttend (1 left: its clock runs ahead of this computer's, 2 left: negative "
         "enrol number)"},
        {Family::FKAttend, 1, now, 0, 1234,
         "127.0.0.1 device 1, FKAttend (1 refused: wrong communication password)"},
        {Family::FP_CLOCK, 1, now, 4711, 1234,
         "127.0.0.1 device 1, FP_CLOCK (1 refused: registered with a model that sends no FP_CLOCK events)"},
        {Family::FKAttend, 2, now, 4711, 1234,
         "127.0.0.1 device 2, FKAttend (1 refused: registered with a model that sends no FKAttend events)"},
        {Family::FP_CLOCK, 2, QDateTime(QDate(10000, 1, 1), QTime(8, 0)), 4711, 1234,
         "127.0.0.1 device 2, FP_CLOCK (1 left: its time is no day and time of the years 1 to 9999)"},
    };
    for (const auto& c : cases) {
        send(c.family, c.device, c.time, c.password, c.enroll);
        ASSERT_TRUE(waitFor([&] { return w->lblRefused->text().contains(c.shown); }))
            << c.shown << "\n"
            << w->lblRefused->text().toStdString();
    }
    // The other family's refusals of device 1 left the FKAttend count as it was.
    EXPECT_TRUE(w->lblRefused->text().startsWith(
        "Events refused: 127.0.0.1 device 1, FKAttend (1 refused: wrong communication password); "))
        << w->lblRefused->text().toStdString();
    send(Family::FKAttend, 1, now, 4711);
    ASSERT_TRUE(waitFor([&] { return w->EventCount == 1; }));
}

// Datagrams naming machines the register does not hold, a hundred from one address, never hide a
// registered terminal: it is named first in its part of the note, whether its event came before or after
// the flood and before or after Clear List, and while the register cannot be read a machine of the last
// register read is named so; the strangers beyond the first few are folded into one count. Before, a
// terminal whose events waited for the register came after 64 strangers, folded into "other senders".
TEST_P(MonitorWindowTest, StrangersNeverHideARegisteredTerminalInTheNote) {
    int port = 0;
    auto* w = openOverRegisteredTerminals(port);
    ASSERT_TRUE(w);

    // Sent once, the terminal's events are judged only once its key is made (a real terminal sends again).
    ASSERT_TRUE(waitFor([] { return Protocol::keptProofKey(1, "4711").has_value(); }));
    ASSERT_TRUE(RegisteredSenders::find("127.0.0.1", 1));
    const QDateTime now = QDateTime::currentDateTime();
    OneOffEvents events(port);
    constexpr int kStrangers = 100, kNamed = 64;
    const auto flood = [&] {
        for (int device = 1001; device < 1001 + kStrangers; ++device)
            events.send(Family::FKAttend, device, now, 0);
    };
    const QString unreadable = QStringLiteral("the machine register cannot be read");
    const struct {
        const char* name;
        bool floodFirst;
        bool registerAway;
        Family family;
        QDateTime time;
        qint32 password;
        const char* shown; // the line of the note that names the terminal, up to the terminal's reasons
    } cases[] = {
        {"refused for its password after the flood", true, false, Family::FKAttend, now, 0,
         "Events refused: 127.0.0.1 device 1, FKAttend (1 refused: wrong communication password); "},
        {"refused for its family before the flood", false, false, Family::FP_CLOCK, now, 4711,
         "Events refused: 127.0.0.1 device 1, FP_CLOCK (1 refused: registered with a model that sends no "
         "FP_CLOCK events); "},
        {"left for its clock after the flood", true, false, Family::FKAttend, now.addSecs(10 * 60), 4711,
         "Events left in the terminals for the download: 127.0.0.1 device 1, FKAttend (1 left: its clock "
         "runs ahead of this computer's)"},
        {"waiting for the register after the flood", true, true, Family::FKAttend, now, 4711,
         "Events kept in the terminals until the database can be read: 127.0.0.1 device 1, FKAttend (1 "
         "waiting: the machine register cannot be read ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case after the first starts from Clear List, while the senders keep sending.
        QTest::mouseClick(w->cmdClear, Qt::LeftButton);
        ASSERT_TRUE(w->lblRefused->text().isEmpty());
        if (c.registerAway) {
            Database::exec("ALTER TABLE Machines RENAME TO MachinesAway");
            RegisteredSenders::refresh();
        }
        const QString verdict = c.registerAway ? QStringLiteral("waiting") : QStringLiteral("refused");
        const QRegularExpression stranger(
            QStringLiteral("device 1\\d\\d\\d, FKAttend \\(1 %1: %2")
                .arg(verdict,
                     QRegularExpression::escape(
                         c.registerAway ? unreadable : QStringLiteral("not in the machine register"))));
        const QString folded =
            QStringLiteral("; other senders, FKAttend (%1 %2)").arg(kStrangers - kNamed).arg(verdict);
        EventServerBase* strangers = w->FKRealSvr;
        const auto counted = [&] {
            return c.registerAway ? strangers->refusedCount() == 0 && w->lblRefused->text().contains(folded)
                                  : strangers->refusedCount() == kStrangers;
        };
        if (c.floodFirst) {
            flood();
            ASSERT_TRUE(waitFor(counted));
        }
        events.send(c.family, 1, c.time, c.password);
        if (!c.floodFirst)
            flood();
        const auto note = [&] { return w->lblRefused->text(); };
        EXPECT_TRUE(waitFor([&] {
            return note().contains(QLatin1String(c.shown)) && note().contains(folded);
        })) << note().toStdString();
        const QStringList lines = note().split('\n');
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(),
                                [&](const QString& l) { return l.startsWith(QLatin1String(c.shown)); }))
            << "not named first: " << note().toStdString();
        EXPECT_EQ(note().count(stranger), kNamed) << note().toStdString();
        EXPECT_TRUE(lines.first().endsWith(folded)) << lines.first().toStdString();
        if (c.registerAway) {
            Database::exec("ALTER TABLE MachinesAway RENAME TO Machines");
            RegisteredSenders::refresh();
        }
    }
}

// A flood of refused events from as many senders as the note names leaves the window's thread free: the
// note is drawn again at most once a short while, not once an event, and then shows every count.
TEST_P(MonitorWindowTest, AFloodOfRefusedEventsRedrawsTheNoteOnlyNowAndThen) {
    ASSERT_GT(useFreeHostPort(), 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    constexpr int kSenders = 60, kEach = 50;
    QElapsedTimer spent;
    spent.start();
    QString shown = w->lblRefused->text();
    int drawn = 0;
    for (int n = 1; n <= kEach; ++n)
        for (int s = 1; s <= kSenders; ++s) {
            emit w->FKRealSvr->senderRefused(QStringLiteral("127.0.1.%1").arg(s), s, n,
                                             QStringLiteral("not in the machine register"),
                                             EventServerBase::NotRaised::Refused, false);
            if (w->lblRefused->text() != shown) {
                shown = w->lblRefused->text();
                ++drawn;
            }
        }
    const qint64 ms = spent.elapsed();
    // Counted, not timed: drawn once an event, the note took over a millisecond each, seconds for these, and
    // a busy machine slows the drawing and the events alike. At most four times a second, and once at the
    // first.
    EXPECT_LE(drawn, 1 + ms / 250) << kSenders * kEach << " refused events took " << ms << " ms";
    for (int s : {1, kSenders})
        EXPECT_TRUE(waitFor([&] {
            return w->lblRefused->text().contains(
                QStringLiteral("127.0.1.%1 device %1, FKAttend (%2 refused: not in the machine register)")
                    .arg(s)
                    .arg(kEach));
        })) << w->lblRefused->text().toStdString();
}

// Genuine events captured on the way and sent again after the program restarted its servers are raised
// again, but stored once: `data`, RealSvr and the day file hold each punch and door event once, for both
// families, and the monitor lists only what it stored.
TEST_P(MonitorWindowTest, EventsReplayedAfterARestartAreStoredOnceAndNotListedAgain) {
    RegisterOneTerminalOfEachPushingFamily();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);

    const QDateTime t = QDateTime::currentDateTime().addSecs(-60);
    Pushed events(port);
    events.fk(1, 77, 1, 1234, 1, 0, t); // a punch
    events.fk(1, 77, 2, 0, 10, 0, t);   // a door event
    events.fp(2, 5, 77, t);
    const QString dayFiles = QDir(site().folder()).filePath("DataFile");
    auto lines = [&] {
        qsizetype n = 0;
        for (const QString& name : QDir(dayFiles).entryList(QDir::Files)) {
            QFile f(QDir(dayFiles).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                n += f.readAll().count("\r\n");
        }
        return n;
    };
    for (int run = 0; run < 3; ++run) {
        if (run == 1) {
            ASSERT_TRUE(restartServers(w));
        }
        ASSERT_TRUE(events.send()) << "run " << run;
        EXPECT_EQ(w->EventCount, run == 0 ? 3 : 0) << "run " << run;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3) << "run " << run;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 2) << "run " << run;
        EXPECT_EQ(lines(), 2) << "run " << run;
    }
}

// Each machine's passage is kept, and each event as its terminal sends it: the same card at two machines
// within one second (FKAttend) or one minute (FP_CLOCK) is a `data` row and a day-file line at each (one
// attendance row in RealSvr), and door events of one terminal in one second are told apart by their verify
// code, direction and the terminal's own numbering. Sent again after a restart, nothing is stored twice.
TEST_P(MonitorWindowTest, EveryMachinesPassageAndEveryDistinctEventIsKeptOnce) {
    RegisterOneTerminalOfEachPushingFamily();
    for (const char* row : {"3|Fingerprint Terminal", "4|K27-K28-K29-K280"})
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, password, ConnectMode) "
            "VALUES (?, ?, ?, ?, ?)",
            {QString(row).section('|', 0, 0), QString(row).section('|', 1), "127.0.0.1", "4711", "Lan"});
    RegisteredSenders::refresh();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);

    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 5));
    Pushed events(port);
    events.fp(2, 1, 77, t);
    events.fp(3, 1, 77, t.addSecs(40)); // the same minute at another controller
    events.fk(1, 71, 1, 1234, 1, 0, t);
    events.fk(4, 74, 1, 1234, 1, 0, t); // the same second at another terminal
    const struct {
        qint32 verify, inOut;
    } doors[] = {{11, 0}, {14, 0}, {10, 0}, {11, 0}, {18, 0}, {20, 0}, {12, 0}, {12, 1}};
    qint64 seq = 1;
    for (const auto& d : doors)
        events.fk(1, 71, ++seq, 0, d.verify, d.inOut, t.addSecs(55));

    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            ASSERT_TRUE(restartServers(w));
        }
        ASSERT_TRUE(events.send()) << "run " << run;
        ASSERT_TRUE(waitFor([&] { return w->queuedEvents() == 0; }));
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data WHERE enrollno = ?", {"00000000"}).toInt(), 8)
            << "run " << run;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 12) << "run " << run;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 2) << "run " << run;
        EXPECT_EQ(dayFile(site(), "05032402.txt"), "00000077\t09:07\t05/03/2024\r\n") << "run " << run;
        EXPECT_EQ(dayFile(site(), "05032403.txt"), "00000077\t09:07\t05/03/2024\r\n") << "run " << run;
        EXPECT_EQ(dayFile(site(), "05032401.txt"), "00001234\t09:07\t05/03/2024\r\n") << "run " << run;
        EXPECT_EQ(dayFile(site(), "05032404.txt"), "00001234\t09:07\t05/03/2024\r\n") << "run " << run;
    }
}

// Day-file lines of punches stored while the data folder cannot be used are kept with the punches and
// written once it can, by the running monitor or by the next one opened; the error line goes with them.
// Nothing is written twice.
TEST_P(MonitorWindowTest, DayFileLinesOwedWhileTheFolderIsUnusableAreWrittenOnceWhenItIsBack) {
    RegisterOneTerminalOfEachPushingFamily();
    const QString days = QDir(site().folder()).filePath("Days");
    Database::exec("INSERT INTO SetDataPath (FilePath) VALUES (?)", {days});
    // A file where the folder should be: nothing can be written into it.
    const auto block = [&] {
        QDir().rename(days, days + ".away");
        QFile blocker(days);
        return blocker.open(QIODevice::WriteOnly);
    };
    const auto unblock = [&] {
        return QFile::remove(days) && (!QDir(days + ".away").exists() || QDir().rename(days + ".away", days));
    };
    const auto lines = [&] {
        QFile f(QDir(days).filePath("05032401.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("\r\n") : -1;
    };
    ASSERT_GT(useFreeHostPort(), 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 5));

    ASSERT_TRUE(block());
    Pushed first(w->txtPortNo->text().toInt());
    for (int seq = 1; seq <= 3; ++seq)
        first.fk(1, 71, seq, 1234, 1, 0, t.addSecs(seq));
    ASSERT_TRUE(first.send());
    ASSERT_TRUE(waitFor([&] { return w->lblStorage->text().startsWith("Day-file lines not written: 3"); }))
        << w->lblStorage->text().toStdString();
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 3);
    ASSERT_TRUE(unblock());
    ASSERT_TRUE(waitFor([&] { return lines() == 3 && w->lblStorage->isHidden(); }))
        << lines() << " " << w->lblStorage->text().toStdString();

    // Owed when the window closes: the next one writes them as it opens.
    ASSERT_TRUE(block());
    Pushed second(w->txtPortNo->text().toInt());
    for (int seq = 1; seq <= 2; ++seq)
        second.fk(1, 72, seq, 1234, 1, 0, t.addSecs(10 + seq));
    ASSERT_TRUE(second.send());
    ASSERT_TRUE(waitFor([&] { return w->lblStorage->text().startsWith("Day-file lines not written: 2"); }))
        << w->lblStorage->text().toStdString();
    QTest::mouseClick(w->OsenXPButton2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(unblock());
    EXPECT_EQ(lines(), 3);
    for (int start = 0; start < 2; ++start) {
        w = site().open<frmRealLog>("frmRealLog");
        ASSERT_TRUE(w);
        ASSERT_TRUE(waitFor([&] { return lines() == 5; })) << lines();
        QTest::qWait(1200); // the written lines are forgotten
        EXPECT_EQ(lines(), 5);
        EXPECT_TRUE(w->lblStorage->isHidden()) << w->lblStorage->text().toStdString();
        QTest::mouseClick(w->OsenXPButton2, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// portavo.ini made unreadable while the monitor is open (a folder in its place): Open Network, the alert
// window and the mail key go on with the settings read last, and the operator is told once, the file and
// the reason named.
TEST_P(MonitorWindowTest, ASettingsFileThatCannotBeReadKeepsTheSettingsReadLast) {
    useFreeHostPort();
    ProgramSettings settings = ProgramSettings::load();
    settings.mailServers = {"mail.site.test", "relay.site.test"};
    settings.mailKeyFile = "keys/site.key";
    settings.save();
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);
    QTest::mouseClick(w->cmdCloseNetWork, Qt::LeftButton);
    ASSERT_FALSE(w->ServersOpen);
    const qsizetype before = site().messages.boxes.size();
    const QString path = site().filePath("portavo.ini");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));

    QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
    EXPECT_TRUE(w->ServersOpen);
    auto* alert = site().open<frmalert>("frmalert");
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->txtServer->count(), 2);
    EXPECT_EQ(alert->txtServer->itemText(1), "relay.site.test");
    EXPECT_EQ(MailPassword::keyFile(), site().filePath("keys/site.key"));
    ASSERT_EQ(site().messages.boxes.size(), before + 1);
    const QString told = site().messages.boxes.at(before).text;
    EXPECT_TRUE(told.contains(path) && told.contains("is a directory")) << told.toStdString();
    EXPECT_TRUE(WindowRegistry::find("frmRealLog"));
}

// portavo.ini removed while the monitor is open, or its bytes made no text (written again as UTF-16): the
// file is one that cannot be read, not a first start. Open Network opens the servers, the alert window lists
// the servers read last, the mail key is the one named last, one box names the file, and the file is not
// written again (its defaults would open another site at the next start, on host port 7005).
TEST_P(MonitorWindowTest, ASettingsFileGoneOrNotTextIsNotWrittenAgainWithTheDefaults) {
    const int port = useFreeHostPort();
    ProgramSettings settings = ProgramSettings::load();
    settings.mailServers = {"mail.site.test", "relay.site.test"};
    settings.mailKeyFile = "keys/site.key";
    settings.save();
    const QString path = site().filePath("portavo.ini");
    QByteArray written;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        written = f.readAll();
    }
    QByteArray utf16 = "\xff\xfe";
    for (const char c : written)
        utf16 += QByteArray(1, c) + '\0';
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    const struct {
        const char* what;
        QByteArray bytes; // none: removed
        const char* why;
    } cases[] = {
        {"removed", {}, "No such file"},
        {"written as UTF-16", utf16, "not text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(written), written.size());
        }
        ASSERT_EQ(ProgramSettings::current().hostPort, port);
        if (w->ServersOpen)
            QTest::mouseClick(w->cmdCloseNetWork, Qt::LeftButton);
        ASSERT_FALSE(w->ServersOpen);
        const qsizetype before = site().messages.boxes.size();
        if (c.bytes.isEmpty()) {
            ASSERT_TRUE(QFile::remove(path));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }

        QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
        EXPECT_TRUE(w->ServersOpen);
        auto* alert = site().open<frmalert>("frmalert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->txtServer->count(), 2);
        EXPECT_EQ(alert->txtServer->itemText(1), "relay.site.test");
        alert->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(MailPassword::keyFile(), site().filePath("keys/site.key"));
        EXPECT_EQ(site().messages.boxes.size(), before + 1);
        const QString told = site().messages.boxes.value(before).text;
        EXPECT_TRUE(told.contains(path) && told.contains(c.why) && told.contains("settings read last"))
            << told.toStdString();
        if (c.bytes.isEmpty()) {
            EXPECT_FALSE(QFile::exists(path));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.bytes);
        }
    }
    EXPECT_TRUE(WindowRegistry::find("frmRealLog"));
}

PORTAVO_ON_BOTH_ENGINES(MonitorWindowTest);
