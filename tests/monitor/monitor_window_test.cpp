#include "MonitorSupport.h"
#include "ProgramSettings.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmRealLog.h"

#include "EventServers.h"
#include "FKAttend.h"
#include "Frame.h"
#include "LiveEvents.h"

#include <QBuffer>
#include <QCborArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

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

} // namespace

class MonitorWindowTest : public EngineTest {};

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
    ASSERT_TRUE(w->StoreQueued());
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 3);
    QFile day(QDir(QDir(site().folder()).filePath("DataFile")).filePath("05032401.txt"));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    EXPECT_EQ(day.readAll().count("\r\n"), 3);
}

// The monitor takes the allowance for event times from the settings, and shows events refused for their
// time, their proof or their family with the refused senders, per family and with the real reason: a
// registered terminal whose clock runs ahead, or a machine registered with the other family, is not said to
// be missing from the register, and one family's refusals never overwrite the other's count.
TEST_P(MonitorWindowTest, RefusedEventsAreShownPerFamilyWithTheirReason) {
    RegisterOneTerminalOfEachPushingFamily();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    ProgramSettings settings = ProgramSettings::load();
    settings.eventAheadMinutes = 1;
    settings.save();
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);

    const QDateTime now = QDateTime::currentDateTime();
    QUdpSocket udp;
    std::vector<std::unique_ptr<QTcpSocket>> connections;
    qint64 session = 0;
    auto send = [&](Family family, qint32 device, const QDateTime& t, qint32 password) {
        LiveEvents::Event e;
        e.family = family;
        e.device = device;
        e.enroll = 1234;
        e.time = t;
        if (family == Family::FKAttend) {
            e.serialText = "SN";
            e.session = ++session;
            e.seq = 1;
        } else {
            e.serial = int(++session);
        }
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), password);
        const QByteArray frame = Protocol::encodeFrame(LiveEvents::toMap(e));
        if (family == Family::FKAttend) {
            udp.writeDatagram(frame, QHostAddress::LocalHost, quint16(port));
            return;
        }
        connections.push_back(std::make_unique<QTcpSocket>());
        connections.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        connections.back()->write(frame);
    };
    const struct {
        Family family;
        qint32 device;
        QDateTime time;
        qint32 password;
        const char* shown;
    } cases[] = {
        {Family::FKAttend, 1, now.addSecs(3 * 60), 4711,
         "127.0.0.1 device 1, FKAttend (1 refused: its clock runs ahead of this computer's; the events stay "
         "in the terminal for the download)"},
        {Family::FKAttend, 1, now, 0,
         "127.0.0.1 device 1, FKAttend (2 refused: wrong communication password)"},
        {Family::FP_CLOCK, 1, now, 4711,
         "127.0.0.1 device 1, FP_CLOCK (1 refused: registered with a model that sends no FP_CLOCK events)"},
        {Family::FKAttend, 2, now, 4711,
         "127.0.0.1 device 2, FKAttend (1 refused: registered with a model that sends no FKAttend events)"},
    };
    for (const auto& c : cases) {
        send(c.family, c.device, c.time, c.password);
        ASSERT_TRUE(waitFor([&] { return w->lblRefused->text().contains(c.shown); }))
            << c.shown << "\n"
            << w->lblRefused->text().toStdString();
    }
    // The other family's refusals of device 1 left the FKAttend count as it was.
    EXPECT_TRUE(w->lblRefused->text().startsWith(
        "Events refused: 127.0.0.1 device 1, FKAttend (2 refused: wrong communication password); "))
        << w->lblRefused->text().toStdString();
    send(Family::FKAttend, 1, now, 4711);
    ASSERT_TRUE(waitFor([&] { return w->EventCount == 1; }));
}

// Genuine events captured on the way and sent again after the program restarted its servers are raised
// again, but stored once: `data`, RealSvr and the day file hold each punch and door event once, for both
// families.
TEST_P(MonitorWindowTest, EventsReplayedAfterARestartAreStoredOnce) {
    RegisterOneTerminalOfEachPushingFamily();
    const int port = useFreeHostPort();
    ASSERT_GT(port, 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);

    const QDateTime t = QDateTime::currentDateTime().addSecs(-60);
    QList<QByteArray> datagrams;
    for (int seq = 1; seq <= 2; ++seq) {
        LiveEvents::Event e;
        e.family = Family::FKAttend;
        e.device = 1;
        e.enroll = seq == 1 ? 1234 : 0; // a punch and a door event
        e.verify = seq == 1 ? 1 : 10;
        e.time = t;
        e.serialText = "SN";
        e.session = 77;
        e.seq = seq;
        e.base = seq;
        e.proof = LiveEvents::proofOf(LiveEvents::toMap(e), 4711);
        datagrams << Protocol::encodeFrame(LiveEvents::toMap(e));
    }
    LiveEvents::Event fp;
    fp.family = Family::FP_CLOCK;
    fp.device = 2;
    fp.enroll = 77;
    fp.time = t;
    fp.serial = 5;
    fp.proof = LiveEvents::proofOf(LiveEvents::toMap(fp), 4711);
    const QByteArray fpFrame = Protocol::encodeFrame(LiveEvents::toMap(fp));

    QUdpSocket udp;
    std::vector<std::unique_ptr<QTcpSocket>> connections;
    auto send = [&] {
        for (const QByteArray& d : std::as_const(datagrams))
            udp.writeDatagram(d, QHostAddress::LocalHost, quint16(port));
        connections.push_back(std::make_unique<QTcpSocket>());
        connections.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        connections.back()->write(fpFrame);
    };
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
    for (int run = 0; run < 2; ++run) {
        if (run > 0) {
            QTest::mouseClick(w->cmdCloseNetWork, Qt::LeftButton);
            QTest::mouseClick(w->cmdOpenNetWork, Qt::LeftButton);
            ASSERT_TRUE(w->ServersOpen);
        }
        send();
        ASSERT_TRUE(waitFor([&] { return w->EventCount == 3 && w->queuedEvents() == 0; }))
            << "run " << run << ": " << w->EventCount;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 3) << "run " << run;
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), 2) << "run " << run;
        EXPECT_EQ(lines(), 2) << "run " << run;
    }
}

PORTAVO_ON_BOTH_ENGINES(MonitorWindowTest);
