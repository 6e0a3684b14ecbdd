#include "CuttingRelay.h"
#include "DeviceLogReaders.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "HostPort.h"
#include "LiveEventPusher.h"
#include "LogCollection.h"
#include "MachinePanel.h"
#include "MonitorSupport.h"
#include "TestSite.h"
#include "frmFetchData.h"
#include "frmRealLog.h"

#include <QCborMap>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

using Protocol::Family;

namespace {

struct Terminal {
    Family family;
    const char* name;
    const char* machineNo;
    const char* model;
    int firstEnroll;
};
const Terminal kTerminals[] = {
    {Family::FKAttend, "fk", "1", "K27-K28-K29-K280", 1000},
    {Family::FP_CLOCK, "fp", "02", "Fingerprint Terminal", 2000}, // registered as "02": its device id is 2
};

// Inserts into RealSvr fail while it is on, as on a full disk.
void failInserts(bool on) {
    if (Database::engine() == Database::Engine::SQLite)
        Database::exec(on ? "CREATE TRIGGER injected_failure BEFORE INSERT ON RealSvr "
                            "BEGIN SELECT RAISE(ABORT, 'injected_failure'); END"
                          : "DROP TRIGGER injected_failure");
    else
        Database::exec(on ? "ALTER TABLE RealSvr ADD CONSTRAINT injected_failure CHECK (false) NOT VALID"
                          : "ALTER TABLE RealSvr DROP CONSTRAINT injected_failure");
}

qint64 realSvrRows(int firstEnroll) {
    return Database::scalar("SELECT COUNT(*) FROM RealSvr WHERE enrollno >= ? AND enrollno < ?",
                            {QString::number(firstEnroll).rightJustified(8, '0'),
                             QString::number(firstEnroll + 1000).rightJustified(8, '0')})
        .toLongLong();
}

// Lets the terminals send again what they hold (FKAttend every 300 ms, FP_CLOCK on its new connection).
void letTerminalsResend() {
    QDeadlineTimer settle(900);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

class LiveDeliveryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        emu.emplace(QList<EmulatorFixture::TerminalSetup>{
            EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
            EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 2),
            EmulatorFixture::terminal(Family::FKAttend, "stranger", 9),
            EmulatorFixture::terminal(Family::FP_CLOCK, "fpstranger", 8)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        for (const Terminal& t : kTerminals)
            registerTerminal(*emu, t.name, t.machineNo, t.model);
        ASSERT_GT(useFreeHostPort(), 0);
        beforeWindow();
        w = site().open<frmRealLog>("frmRealLog");
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->ServersOpen);
        retarget();
    }
    void TearDown() override {
        emu.reset();
        EngineTest::TearDown();
    }
    virtual void beforeWindow() {}
    // Points the terminals at the monitor; a terminal that is already connected dials again.
    void retarget() { ASSERT_TRUE(pointTerminalsAt(*emu, w->txtPortNo->text().toInt())); }
    qint64 answered(const char* name) { return answeredEvents(*emu, QString::fromLatin1(name)); }
    void punch(const Terminal& t, int count, int offset) {
        ASSERT_TRUE(emu->control().addPunches(t.name, count, QDateTime(QDate(2024, 3, 5), QTime(8, 0)), 60,
                                              t.firstEnroll + offset, count));
    }

    std::optional<EmulatorFixture> emu;
    frmRealLog* w = nullptr;
};

TEST_P(LiveDeliveryTest, PunchesWaitForAnOpenTransactionAndAreAcknowledgedAfterTheirCommit) {
    for (const Terminal& t : kTerminals) {
        SCOPED_TRACE(t.name);
        const qint64 listedBefore = w->EventCount;
        {
            // A download holds the connection's transaction.
            Database::Transaction download;
            punch(t, 3, 0);
            ASSERT_TRUE(waitFor([&] { return w->queuedEvents() > 0; }));
            // Sent again on a new connection while they wait: raised once, and listed once stored.
            retarget();
            letTerminalsResend();
            EXPECT_EQ(answered(t.name), 0);
            EXPECT_EQ(realSvrRows(t.firstEnroll), 0);
            EXPECT_LE(w->queuedEvents(), 3);
            EXPECT_EQ(w->EventCount, listedBefore);
            download.commit();
        }
        ASSERT_TRUE(waitFor([&] { return answered(t.name) == 3; }));
        EXPECT_EQ(realSvrRows(t.firstEnroll), 3);
        EXPECT_EQ(w->EventCount, listedBefore + 3);
        EXPECT_TRUE(w->lblStorage->isHidden()) << w->lblStorage->text().toStdString();
    }
    QFile day(QDir(QDir(site().folder()).filePath("DataFile")).filePath("05032401.txt"));
    ASSERT_TRUE(day.open(QIODevice::ReadOnly));
    EXPECT_EQ(day.readAll().count("\r\n"), 3);
}

TEST_P(LiveDeliveryTest, AFailedInsertIsShownAndThePunchIsStoredOnceAfterItClears) {
    for (const Terminal& t : kTerminals) {
        SCOPED_TRACE(t.name);
        const qint64 listedBefore = w->EventCount;
        const qint64 dataBefore = Database::scalar("SELECT COUNT(*) FROM data").toLongLong();
        failInserts(true);
        punch(t, 2, 0);
        ASSERT_TRUE(waitFor([&] { return w->lblStorage->text().startsWith("Punches not stored: "); }));
        EXPECT_TRUE(w->lblStorage->isVisible() || !w->isVisible());
        EXPECT_TRUE(w->lblStorage->text().contains("injected_failure"))
            << w->lblStorage->text().toStdString();
        letTerminalsResend();
        EXPECT_EQ(answered(t.name), 0) << "nothing is acknowledged before it is stored";
        failInserts(false);
        ASSERT_TRUE(waitFor([&] { return answered(t.name) == 2; }));
        EXPECT_EQ(realSvrRows(t.firstEnroll), 2);
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toLongLong(), dataBefore + 2);
        EXPECT_EQ(w->EventCount, listedBefore + 2);
        // The failure is shown while it lasts, not after.
        EXPECT_TRUE(w->lblStorage->isHidden()) << w->lblStorage->text().toStdString();
    }
}

// While the database server is away the storage line says so, however often the store is tried; once the
// server answers and the punches that waited are stored, the line goes. Before, it went on saying that the
// server could not be reached, with every punch stored, until Clear List.
// So does the message line where it told that the server could not be reached (the person of a listed
// punch looked up meanwhile): before, it kept saying so with every punch stored.
TEST_P(LiveDeliveryTest, TheStorageLineGoesOnceTheServerIsBackAndThePunchesStored) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is never away";
    const Terminal& t = kTerminals[0];
    punch(t, 1, 0);
    ASSERT_TRUE(waitFor([&] { return answered(t.name) == 1; }));
    site().endProgramSession(true);
    punch(t, 2, 1);
    ASSERT_TRUE(waitFor([&] { return w->lblStorage->text().contains("cannot be reached"); }, 15000))
        << w->lblStorage->text().toStdString() << " / " << w->lblRefused->text().toStdString();
    w->gridLogView_DblClick();
    ASSERT_TRUE(w->lblMessage->text().startsWith("The database server cannot be reached: "))
        << w->lblMessage->text().toStdString();
    // Tried again and again while the server stays away: the lines stay, and nothing is acknowledged.
    QDeadlineTimer away(3000);
    while (!away.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(!w->lblStorage->isHidden() && w->lblStorage->text().contains("cannot be reached"))
            << w->lblStorage->text().toStdString();
        ASSERT_TRUE(w->lblMessage->text().startsWith("The database server cannot be reached: "))
            << w->lblMessage->text().toStdString();
    }
    EXPECT_EQ(answered(t.name), 1);
    site().acceptConnections();
    ASSERT_TRUE(waitFor([&] { return answered(t.name) == 3; }, 30000)) << answered(t.name);
    EXPECT_EQ(realSvrRows(t.firstEnroll), 3);
    EXPECT_EQ(w->queuedEvents(), 0);
    EXPECT_TRUE(w->lblStorage->isHidden()) << w->lblStorage->text().toStdString();
    EXPECT_EQ(w->lblMessage->text(), QString());
    EXPECT_TRUE(waitFor([&] { return w->lblRefused->text().isEmpty(); }))
        << w->lblRefused->text().toStdString();
}

TEST_P(LiveDeliveryTest, APunchReceivedLiveAndThenDownloadedIsOneRealSvrRow) {
    for (const Terminal& t : kTerminals) {
        SCOPED_TRACE(t.name);
        punch(t, 1, 0);
        ASSERT_TRUE(waitFor([&] { return answered(t.name) == 1; }));
        ASSERT_EQ(realSvrRows(t.firstEnroll), 1);

        const bool fp = t.family == Family::FP_CLOCK;
        DownloadRequest r;
        r.machine.family = fp ? CollectFamily::FpClock : CollectFamily::FKAttend;
        r.machine.number = QString(t.machineNo).toInt();
        r.machine.numberText = t.machineNo;
        r.machine.address = emu->address();
        r.machine.portText = QString::number(emu->port(t.name));
        r.machine.machineType = fp ? "R3-MX" : "";
        r.machine.cardWidth = 8;
        r.from = r.to = QDate(2024, 3, 5);
        r.dataFolder = QDir(site().folder()).filePath("DataFile");
        r.tempFolder = QDir(site().folder()).filePath("TempDataFile");
        QDir().mkpath(r.tempFolder);
        FKAttend fk;
        FP_CLOCK clock;
        std::unique_ptr<LogReader> reader;
        if (fp) {
            clock.SetIPAddress(emu->address(), emu->port(t.name), 0);
            ASSERT_TRUE(clock.OpenCommPort(r.machine.number));
            reader = std::make_unique<FpClockLogReader>(clock, r.machine.number);
        } else {
            ASSERT_EQ(fk.ConnectNet(r.machine.number, emu->address(), emu->port(t.name), 5000, 0, 0), 1);
            reader = std::make_unique<FkAttendLogReader>(fk);
        }
        const CollectOutcome out = DownloadLog(r, *reader);
        EXPECT_EQ(out.result, CollectOutcome::Result::Completed) << out.reason.toStdString();
        EXPECT_EQ(out.stored, 1) << "the attendance table keeps its own row";
        EXPECT_EQ(realSvrRows(t.firstEnroll), 1);
        // The door and direction only the download knows reach the row the live road stored.
        const QString card = QString::number(t.firstEnroll).rightJustified(8, '0');
        const auto doorOf = [&](const char* table, const char* cardColumn) {
            Database::Query q = Database::exec(
                QStringLiteral("SELECT Doorid, Enty_exit FROM %1 WHERE %2 = ?").arg(table, cardColumn),
                {card});
            const auto text = [&](int i) {
                return q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString();
            };
            return q.next() ? text(0) + '|' + text(1) : QStringLiteral("<none>");
        };
        EXPECT_EQ(doorOf("RealSvr", "enrollno"), doorOf("EmpAttendance", "ECode"));
        // Stored under the register's machine number, which the reports' machine filter names.
        EXPECT_EQ(Database::scalar("SELECT machineid FROM RealSvr WHERE enrollno = ?", {card}).toString(),
                  QString(t.machineNo));
    }
}

// Each refused event is counted once however often its terminal sends it again, and Clear List clears the
// count with the list. Before, every sending counted ("217 refused" for 3 events) and the count stayed.
TEST_P(LiveDeliveryTest, RefusedSendersAreNamedWithTheirCount) {
    ASSERT_TRUE(emu->control().addPunches("stranger", 2, QDateTime(QDate(2024, 3, 5), QTime(8, 0))));
    ASSERT_TRUE(emu->control().addPunches("fpstranger", 3, QDateTime(QDate(2024, 3, 5), QTime(8, 0))));
    const QStringList counted{"127.0.0.1 device 9, FKAttend (2 refused: not in the machine register)",
                              "127.0.0.1 device 8, FP_CLOCK (1 refused: not in the machine register)"};
    const auto shown = [&] {
        return std::all_of(counted.begin(), counted.end(),
                           [&](const QString& text) { return w->lblRefused->text().contains(text); });
    };
    ASSERT_TRUE(waitFor(shown)) << w->lblRefused->text().toStdString();
    // An FP_CLOCK terminal sends one event at a time: its first, again and again.
    for (int round = 0; round < 2; ++round) {
        letTerminalsResend();
        EXPECT_TRUE(shown()) << w->lblRefused->text().toStdString();
    }
    EXPECT_EQ(w->EventCount, 0);
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), 0);

    QTest::mouseClick(w->cmdClear, Qt::LeftButton);
    EXPECT_EQ(w->lblRefused->text(), QString());
    EXPECT_FALSE(w->lblRefused->isVisibleTo(w));
    // Still refused, they are counted anew, once.
    letTerminalsResend();
    ASSERT_TRUE(waitFor(shown)) << w->lblRefused->text().toStdString();
    letTerminalsResend();
    EXPECT_TRUE(shown()) << w->lblRefused->text().toStdString();
}

// While the register cannot be read, punches stay unanswered in their terminals and the note says so, with
// nothing counted as refused; once it reads again they are stored, and the note no longer says they wait.
// Before, each was refused as "not in the machine register", at every sending; then the note said "2
// waiting" with nothing waiting, until Clear List.
TEST_P(LiveDeliveryTest, PunchesWaitInTheTerminalsWhileTheRegisterCannotBeRead) {
    Database::exec("ALTER TABLE Machines RENAME TO MachinesAway");
    RegisteredSenders::refresh();
    for (const Terminal& t : kTerminals)
        punch(t, 2, 0);
    const auto waiting = [&](const char* sender, int count) {
        return w->lblRefused->text().contains(
            QStringLiteral("%1 (%2 waiting: the machine register cannot be read").arg(sender).arg(count));
    };
    ASSERT_TRUE(waitFor([&] {
        return waiting("127.0.0.1 device 1, FKAttend", 2) && waiting("127.0.0.1 device 2, FP_CLOCK", 1);
    })) << w->lblRefused->text().toStdString();
    letTerminalsResend();
    EXPECT_TRUE(waiting("127.0.0.1 device 1, FKAttend", 2)) << w->lblRefused->text().toStdString();
    EXPECT_TRUE(
        w->lblRefused->text().startsWith("Events kept in the terminals until the database can be read: "))
        << w->lblRefused->text().toStdString();
    EXPECT_FALSE(w->lblRefused->text().contains("refused")) << w->lblRefused->text().toStdString();
    EXPECT_EQ(answered("fk") + answered("fp"), 0);
    EXPECT_EQ(w->EventCount, 0);

    Database::exec("ALTER TABLE MachinesAway RENAME TO Machines");
    RegisteredSenders::refresh();
    for (const Terminal& t : kTerminals) {
        SCOPED_TRACE(t.name);
        EXPECT_TRUE(waitFor([&] { return answered(t.name) == 2; })) << answered(t.name);
        EXPECT_EQ(realSvrRows(t.firstEnroll), 2);
    }
    EXPECT_EQ(w->EventCount, 4);
    EXPECT_TRUE(waitFor([&] { return w->lblRefused->text().isEmpty(); }))
        << w->lblRefused->text().toStdString();
    EXPECT_FALSE(w->lblRefused->isVisibleTo(w));
}

// The note's first lines, which its box shows, say what waits now: events kept while the register cannot
// be read come before the older counts of refused events and of events left for the download. An erase of
// a terminal's log by Data Download takes its events left there out of the note; the other terminal's stay,
// and so do the refused ones. Before, the waiting events were named third, out of view, and "left" stayed
// after the erase, counting on from there.
TEST_P(LiveDeliveryTest, TheNoteNamesWhatWaitsFirstAndForgetsWhatAnEraseCleared) {
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(10 * 60);
    const QDateTime past(QDate(2024, 3, 5), QTime(8, 0));
    ASSERT_TRUE(emu->control().addPunches("stranger", 2, past));
    ASSERT_TRUE(emu->control().addPunches("fk", 3, ahead, 60, kTerminals[0].firstEnroll, 3));
    ASSERT_TRUE(emu->control().addPunches("fp", 1, ahead, 60, kTerminals[1].firstEnroll));
    const auto note = [&] { return w->lblRefused->text(); };
    const QString fkLeft("127.0.0.1 device 1, FKAttend (3 left: its clock runs ahead of this computer's)");
    const QString fpLeft("127.0.0.1 device 2, FP_CLOCK (1 left: its clock runs ahead of this computer's)");
    const QString refused("127.0.0.1 device 9, FKAttend (2 refused: not in the machine register)");
    ASSERT_TRUE(waitFor([&] {
        return note().contains(fkLeft) && note().contains(fpLeft) && note().contains(refused);
    })) << note().toStdString();

    Database::exec("ALTER TABLE Machines RENAME TO MachinesAway");
    RegisteredSenders::refresh();
    punch(kTerminals[0], 1, 10);
    ASSERT_TRUE(waitFor([&] {
        return note().startsWith("Events kept in the terminals until the database can be read: 127.0.0.1 "
                                 "device 1, FKAttend (1 waiting: the machine register cannot be read");
    })) << note().toStdString();
    Database::exec("ALTER TABLE MachinesAway RENAME TO Machines");
    RegisteredSenders::refresh();
    ASSERT_TRUE(waitFor([&] { return realSvrRows(kTerminals[0].firstEnroll) == 1; }));
    ASSERT_TRUE(waitFor([&] { return !note().contains("waiting"); })) << note().toStdString();

    auto* download = site().open<frmFetchData>("frmFetchData");
    ASSERT_TRUE(download);
    download->panel->cbomachine->setCurrentText(kTerminals[0].machineNo);
    download->panel->pick();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    QTest::mouseClick(download->cmdDelete, Qt::LeftButton);
    ASSERT_EQ(emu->control().inspect("fk").value(QStringLiteral("logs")).toInteger(), 0)
        << download->lblmessage->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return !note().contains("device 1, FKAttend ("); })) << note().toStdString();
    EXPECT_TRUE(note().contains(fpLeft)) << note().toStdString();
    EXPECT_TRUE(note().startsWith("Events refused: " + refused)) << note().toStdString();
    EXPECT_EQ(w->FKRealSvr->leftCount(), 0);
    // Left there again, an event counts from nothing.
    ASSERT_TRUE(emu->control().addPunches("fk", 1, ahead.addSecs(3600), 60, kTerminals[0].firstEnroll + 20));
    EXPECT_TRUE(waitFor([&] {
        return note().contains(
            "127.0.0.1 device 1, FKAttend (1 left: its clock runs ahead of this computer's)");
    })) << note().toStdString();
}

PORTAVO_ON_BOTH_ENGINES(LiveDeliveryTest);

// The monitor over the program's PostgreSQL connection through a relay that can cut it.
class LiveLostCommitTest : public LiveDeliveryTest {
protected:
    void SetUp() override {
        if (GetParam() != TestEngine::PostgreSQL)
            GTEST_SKIP() << "a SQLite file is not lost";
        LiveDeliveryTest::SetUp();
    }
    void beforeWindow() override { relay = &RelayProgramConnection(); }
    CuttingRelay* relay = nullptr;
};

// A batch whose commit ran but whose answer was lost while the server took no new connection is found
// stored once the server answers: its punches are listed then, once, and the punches that waited in the
// terminals meanwhile (the register could not be read) are stored and listed, and the note no longer says
// anything waits. Before, the list and its total lacked the lost batch (28 listed for 30 stored) and the
// note said events waited, with none waiting, until Clear List.
TEST_P(LiveLostCommitTest, APunchOfACommitLostWhileTheServerIsAwayIsListedOnce) {
    ASSERT_TRUE(relay);
    const Terminal& fk = kTerminals[0];
    const Terminal& fp = kTerminals[1];
    punch(fk, 3, 0);
    ASSERT_TRUE(waitFor([&] { return answered("fk") == 3; }));
    // The session through the relay goes on; a new one is refused.
    site().refuseConnections();
    relay->cutAfterAnswer(QByteArray("COMMIT", 7));
    punch(fk, 2, 3);
    ASSERT_TRUE(waitFor([&] { return relay->cuts() == 1; }));
    punch(fk, 3, 5);
    punch(fp, 2, 0);
    ASSERT_TRUE(waitFor([&] {
        return w->lblRefused->text().contains("waiting: the machine register cannot be read");
    })) << w->lblRefused->text().toStdString();
    site().acceptConnections();
    ASSERT_TRUE(waitFor([&] { return answered("fk") == 8 && answered("fp") == 2; }, 30000))
        << answered("fk") << " " << answered("fp");
    EXPECT_EQ(realSvrRows(fk.firstEnroll), 8);
    EXPECT_EQ(realSvrRows(fp.firstEnroll), 2);
    EXPECT_EQ(w->EventCount, 10);
    EXPECT_EQ(w->lblTotal->text().toStdString(), "Total : 10");
    EXPECT_EQ(w->queuedEvents(), 0);
    EXPECT_TRUE(waitFor([&] { return w->lblRefused->text().isEmpty(); }))
        << w->lblRefused->text().toStdString();
}

PORTAVO_ON_BOTH_ENGINES(LiveLostCommitTest);

class LiveLoadTest : public EngineTest {};

// Ten terminals at full rate, counted rather than timed (the milliseconds are the live benchmark's): the
// event loop turns between bounded pieces of work (a read of a socket, a storage batch), events that wait
// together are stored in one transaction, and every punch is stored once, in its terminal's order, in
// data, RealSvr and the day files.
TEST_P(LiveLoadTest, TenTerminalsAtFullRateStoreInBoundedTurnsEveryPunchOnceInOrder) {
    constexpr int kTerminals = 10;
    QList<EmulatorFixture::TerminalSetup> setups;
    for (int m = 1; m <= kTerminals; ++m)
        setups << EmulatorFixture::terminal(m % 2 ? Family::FKAttend : Family::FP_CLOCK,
                                            QString("t%1").arg(m), m);
    EmulatorFixture emu(setups);
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    for (int m = 1; m <= kTerminals; ++m)
        registerTerminal(emu, QString("t%1").arg(m), QString::number(m),
                         m % 2 ? "K27-K28-K29-K280" : "Fingerprint Terminal");
    ASSERT_GT(useFreeHostPort(), 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);
    ASSERT_TRUE(pointTerminalsAt(emu, w->txtPortNo->text().toInt()));

    // A zero timer runs once in each turn of the event loop: the events taken in and stored (then listed)
    // since the turn before are what one turn did.
    const auto taken = [w] { return w->EventCount + w->queuedEvents(); };
    qint64 turns = 0, takenBefore = 0, storedBefore = 0, mostTaken = 0, mostStored = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        mostTaken = qMax(mostTaken, taken() - takenBefore);
        mostStored = qMax(mostStored, w->EventCount - storedBefore);
        takenBefore = taken();
        storedBefore = w->EventCount;
    });
    turn.start(0);

    constexpr int kPerTerminal = 300;
    // Held by a download, the punches wait until every terminal has as many in flight as it may send
    // unanswered: a FKAttend window of datagrams, one FP_CLOCK event.
    constexpr int kInFlight = (kTerminals / 2) * (LiveEventPusher::kWindow + 1);
    {
        Database::Transaction download;
        for (int m = 1; m <= kTerminals; ++m)
            ASSERT_TRUE(emu.control().addPunches(QString("t%1").arg(m), kPerTerminal,
                                                 QDateTime(QDate(2024, 3, 5), QTime(0, 0)), 1, m * 10000,
                                                 kPerTerminal));
        ASSERT_TRUE(waitFor([&] { return w->queuedEvents() == kInFlight; }, 60000)) << w->queuedEvents();
        download.commit();
    }
    // Stored as the event loop turns after the download: the terminals send no more before their answers.
    const auto stored = [] { return Database::scalar("SELECT COUNT(*) FROM data").toInt(); };
    ASSERT_TRUE(waitFor([&] { return stored() > 0; }));
    EXPECT_EQ(stored(), kInFlight) << "what waited together is stored together when the download ends";

    const bool all =
        waitFor([&] { return w->EventCount == kTerminals * kPerTerminal && w->queuedEvents() == 0; }, 120000);
    if (!all) {
        for (int m = 1; m <= kTerminals; ++m) {
            QCborMap reply;
            emu.control().request("EventStats", QCborMap{{QStringLiteral("terminal"), QString("t%1").arg(m)}},
                                  &reply);
            ADD_FAILURE() << m << " "
                          << QJsonDocument(reply.toJsonObject()).toJson(QJsonDocument::Compact).toStdString();
        }
    }
    ASSERT_TRUE(all) << w->EventCount << " queued " << w->queuedEvents();
    turn.stop();

    // Each turn handles at most one read of the datagram socket and its continuation (FKAttend) and one
    // event of each FP_CLOCK connection, and stores at most one batch.
    EXPECT_LE(mostTaken, 2 * HostPort::kEventsPerRead + kTerminals / 2);
    EXPECT_LE(mostStored, LiveEventQueue::kBatch);
    EXPECT_GE(turns, kTerminals * kPerTerminal / (2 * HostPort::kEventsPerRead + kTerminals / 2));

    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), kTerminals * kPerTerminal);
    QHash<int, int> rows, lastEnroll, outOfOrder;
    Database::Query q = Database::exec("SELECT machineid, enrollno FROM data ORDER BY RowId");
    while (q.next()) {
        const int m = q.value(0).toInt(), enroll = q.value(1).toInt();
        ++rows[m];
        if (enroll <= lastEnroll.value(m))
            ++outOfOrder[m];
        lastEnroll[m] = enroll;
    }
    qint64 lines = 0;
    const QDir dayFiles(QDir(site().folder()).filePath("DataFile"));
    for (const QString& name : dayFiles.entryList(QDir::Files)) {
        QFile day(dayFiles.filePath(name));
        ASSERT_TRUE(day.open(QIODevice::ReadOnly));
        lines += day.readAll().count("\r\n");
    }
    EXPECT_EQ(lines, kTerminals * kPerTerminal);
    for (int m = 1; m <= kTerminals; ++m) {
        EXPECT_EQ(rows.value(m), kPerTerminal) << "terminal " << m;
        EXPECT_EQ(outOfOrder.value(m), 0) << "terminal " << m;
    }
}

PORTAVO_ON_BOTH_ENGINES(LiveLoadTest);
