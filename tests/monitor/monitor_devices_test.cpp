/*
 * Tests of the monitor window's door, bell and expired-card commands, each run on both database
 * engines against emulated terminals. A test builds an EmulatorFixture, registers its terminals as
 * machines, opens frmRealLog on a free host port and drives the window's buttons. It then checks
 * the emulator's door states, the journal of operations each terminal received, and the window's
 * message label. The helpers read door states, build FP_CLOCK controller setups with a model text,
 * and count journal entries of one operation.
 */
#include "DeviceLink.h"
#include "FKAttend.h"
#include "MonitorSupport.h"
#include "SBXPC.h"
#include "TestSite.h"
#include "frmRealLog.h"

#include <QCborArray>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using Protocol::Family;

namespace {

// One integer per door of the named terminal, in the emulator's order: 1 for an open door and 0
// for a closed one, e.g. {0, 1} once door index 1 alone was opened.
QList<qint64> doorsOf(EmulatorFixture& emu, const QString& name) {
    QList<qint64> doors;
    for (const QCborValue& v : emu.control().inspect(name).value(QStringLiteral("doors")).toArray())
        doors << v.toInteger();
    return doors;
}

// An FP_CLOCK terminal whose model text is set, so the monitor's door commands treat it as a door
// controller.
EmulatorFixture::TerminalSetup controller(const char* name, int machine, const char* model) {
    auto setup = EmulatorFixture::terminal(Family::FP_CLOCK, name, machine);
    setup.model = model;
    return setup;
}

// Counts exact matches of op only, so "SendDoorCommand" does not match any longer or shorter
// operation name.
int countOf(const QList<QString>& journal, const QString& op) {
    return int(std::count(journal.begin(), journal.end(), op));
}

} // namespace

// Each test is instantiated per engine; GetParam() names the engine the test runs on.
class MonitorDevicesTest : public EngineTest {
protected:
    // The monitor over machine 2 (two doors) and machine 3 (four doors), machine 2 loaded.
    frmRealLog* openOverTwoControllers(EmulatorFixture& emu) {
        registerTerminal(emu, "r3", "2", "R3-MX");
        registerTerminal(emu, "r5", "3", "R5-MX");
        useFreeHostPort();
        return site().open<frmRealLog>("frmRealLog");
    }
};

// Machine 1 is an FKAttend terminal and machine 2 an FP_CLOCK controller, so the same buttons must
// reach one family only.
TEST_P(MonitorDevicesTest, DoorCommandsReachOnlyFpClockMachines) {
    auto r3 = EmulatorFixture::terminal(Family::FP_CLOCK, "r3", 2);
    r3.model = "R3-MX";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "fk", 1), r3});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerTerminal(emu, "fk", "1", "K27-K28-K29-K280");
    registerTerminal(emu, "r3", "2", "R3-MX");
    useFreeHostPort();
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    // Emptying the journal here means later counts cover only the button presses below.
    emu.control().journal(QString(), true);

    // A K27 machine selected: nothing is sent and no message changes.
    w->lblMessage->setText("before");
    // The first listed machine is current, and it is the K27 model.
    QTest::mouseClick(w->cmdOpenDoor, Qt::LeftButton);
    EXPECT_EQ(w->lblMessage->text(), "before");

    // Index 1 is machine 2; pick() loads its row into the panel, as the model text then shows.
    w->panel->cbomachine->setCurrentIndex(1);
    w->panel->pick();
    EXPECT_EQ(w->panel->txtmctype->text(), "R3-MX");
    w->cmbdoor->setCurrentIndex(1);
    QTest::mouseClick(w->cmdOpenDoor, Qt::LeftButton);
    // The command connects, sends and disconnects again, so the connect button reads "Connect"
    // afterwards.
    EXPECT_EQ(w->lblMessage->text(), "DisConnect");
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({0, 1}));
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");

    // Open all loops over the listed machines and leaves the first one selected.
    QTest::mouseClick(w->cmdopenall, Qt::LeftButton);
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({1, 1}));
    EXPECT_EQ(w->panel->cbomachine->currentText(), "1") << "a loop ends on the first machine";
    QTest::mouseClick(w->cmdcloseall, Qt::LeftButton);
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({0, 0}));
    // The FKAttend terminal gets no door command from any of the presses, while r3's count covers
    // the whole sequence since the journal was emptied.
    EXPECT_EQ(countOf(emu.control().journal("r3"), "SendDoorCommand"), 2);
    EXPECT_EQ(countOf(emu.control().journal("fk"), "SendDoorCommand"), 0);
    // The loop re-enables its own button when it ends.
    EXPECT_TRUE(w->cmdopenall->isEnabled());

    // A number typed into the machine list adds no entry: the next loop still reaches r3 once.
    w->panel->cbomachine->lineEdit()->setText("7");
    // Return in the editable combo box must not insert "7" as a third entry.
    QTest::keyClick(w->panel->cbomachine->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w->panel->cbomachine->count(), 2);
    QTest::mouseClick(w->cmdcloseall, Qt::LeftButton);
    // The later close-all still loops over the two real entries, adding exactly one command for
    // r3.
    EXPECT_EQ(countOf(emu.control().journal("r3"), "SendDoorCommand"), 3);
}

// Both machines are FP_CLOCK controllers: machine 2 has two doors and machine 3 has four.
TEST_P(MonitorDevicesTest, ADoorCommandGoesToTheMachineWhoseNumberIsInTheBox) {
    EmulatorFixture emu({controller("r3", 2, "R3-MX"), controller("r5", 3, "R5-MX")});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    auto* w = openOverTwoControllers(emu);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->panel->cbomachine->currentText(), "2");
    w->cmbdoor->setCurrentIndex(1);

    // Typed, not picked from the list: the panel loads the machine typed and the door opens there.
    w->panel->cbomachine->setEditText("3");
    EXPECT_EQ(w->panel->txtmctype->text(), "R5-MX");
    QTest::mouseClick(w->cmdOpenDoor, Qt::LeftButton);
    // Door index 1 opens on the four-door r5 only, and r3's doors stay closed.
    EXPECT_EQ(doorsOf(emu, "r5"), QList<qint64>({0, 1, 0, 0}));
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({0, 0}));

    // A number that names no registered machine reaches no terminal.
    emu.control().journal(QString(), true);
    w->panel->cbomachine->setEditText("7");
    QTest::mouseClick(w->cmdOpenDoor, Qt::LeftButton);
    QTest::mouseClick(w->cmdResetDoor, Qt::LeftButton);
    // Open and reset both give the same message, and neither reaches any terminal.
    EXPECT_EQ(w->lblMessage->text(), "Machine 7 is not registered");
    EXPECT_TRUE(emu.control().journal().isEmpty()) << emu.control().journal().join(",").toStdString();
}

// The other link holds machine 3 while the monitor's current machine is 2, so the busy refusal
// comes from sharing the link, not the machine.
TEST_P(MonitorDevicesTest, DoorCommandsWaitForAnotherWindowsWorkOnTheSharedLink) {
    EmulatorFixture emu({controller("r3", 2, "R3-MX"), controller("r5", 3, "R5-MX")});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    auto* w = openOverTwoControllers(emu);
    ASSERT_TRUE(w);
    w->cmbdoor->setCurrentIndex(0);

    // Another window reads machine 3 through the shared link when the monitor's door buttons are pressed.
    DeviceLink other;
    ASSERT_TRUE(other.PickMachine("3"));
    ASSERT_EQ(other.ConnectDevice(), DeviceLink::Outcome::Connected);
    {
        // While this operation object lives, the link is taken; leaving the block releases it.
        DeviceLink::Operation reading(other);
        ASSERT_TRUE(reading);
        emu.control().journal(QString(), true);
        for (QPushButton* b : {w->cmdOpenDoor, w->cmdResetDoor, w->cmdopenall}) {
            QTest::mouseClick(b, Qt::LeftButton);
            // Every button gets the busy message at once, rather than waiting or sending.
            EXPECT_EQ(w->lblMessage->text(), "Device is busy in another window");
        }
        EXPECT_TRUE(emu.control().journal().isEmpty()) << emu.control().journal().join(",").toStdString();
        // The monitor's refusals must not disconnect the other window's link.
        EXPECT_TRUE(other.connected());
    }
    other.DisconnectDevice();
    QTest::mouseClick(w->cmdOpenDoor, Qt::LeftButton);
    // Once released and disconnected, the same press reaches r3: door index 0 opens, giving {1,
    // 0}.
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({1, 0}));
}

// A door command needs no database: with the server gone every door button still reaches its controllers
// (the machines' rows as the monitor read them), and no enable is sent without the database's turn.
TEST_P(MonitorDevicesTest, DoorCommandsGoWhileTheDatabaseCannotBeReached) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite database is never out of reach";
    EmulatorFixture emu({controller("r3", 2, "R3-MX"), controller("r5", 3, "R5-MX")});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    auto* w = openOverTwoControllers(emu);
    ASSERT_TRUE(w);
    w->cmbdoor->setCurrentIndex(1);
    // From here the database is out of reach; the rows read while the window opened are all the
    // monitor has.
    site().endProgramSession(true);
    emu.control().journal(QString(), true);

    QTest::mouseClick(w->cmdOpenDoor, Qt::LeftButton);
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({0, 1}));
    QTest::mouseClick(w->cmdopenall, Qt::LeftButton);
    EXPECT_EQ(doorsOf(emu, "r3"), QList<qint64>({1, 1}));
    EXPECT_EQ(doorsOf(emu, "r5"), QList<qint64>({1, 1, 1, 1}));
    QTest::mouseClick(w->cmdcloseall, Qt::LeftButton);
    EXPECT_EQ(doorsOf(emu, "r5"), QList<qint64>({0, 0, 0, 0}));
    for (QPushButton* b : {w->cmdOpenCloseDoor, w->cmdResetDoor})
        QTest::mouseClick(b, Qt::LeftButton);
    const QList<QString> sent = emu.control().journal();
    // Six door commands over both controllers, and no EnableDevice at all.
    EXPECT_EQ(countOf(sent, "SendDoorCommand"), 6) << sent.join(",").toStdString();
    EXPECT_EQ(countOf(sent, "EnableDevice"), 0) << sent.join(",").toStdString();
    EXPECT_NE(w->lblMessage->text().toStdString(), "Database cannot be reached");
    site().acceptConnections();
}

// Two reachable FKAttend bell terminals and one registered machine that is not.
TEST_P(MonitorDevicesTest, BellRunsWriteEveryBellTerminal) {
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
                         EmulatorFixture::terminal(Family::FKAttend, "fk2", 2)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerTerminal(emu, "fk", "1", "K27-K28-K29-K280");
    registerTerminal(emu, "fk2", "2", "K27-K28-K29-K280");
    // Machine 3 is a bell terminal that cannot be reached.
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
                   "VALUES ('3', 'K27-K28-K29-K280', '127.0.0.1', '1', '0', 'Lan')");
    useFreeHostPort();
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_EQ(w->lvAlarmTime->topLevelItemCount(), 24);
    // Row 13 is the fourteenth row and shows hour 13; BellRules::RowTimeText(14) gives the same
    // text.
    EXPECT_EQ(w->lvAlarmTime->topLevelItem(13)->text(3), "13 : 00");

    QTest::mouseClick(w->CmdSetAlarm, Qt::LeftButton);
    EXPECT_FALSE(w->frmalarm->isHidden());
    // A run names the bell terminals that did not take the schedule, though the last one did.
    ASSERT_TRUE(emu.control().refuse("fk", "SetBellTime", 1, -6));
    w->CmdONAll->click(); // the page is laid out only once the window shows
    // A failure in the middle does not stop the run: fk2 after it still takes the schedule once.
    EXPECT_EQ(w->lblMessage->text(), "Bells not written to machine 1 (execution of command failed), "
                                     "machine 3 (connect fail)");
    EXPECT_EQ(countOf(emu.control().journal("fk2"), "SetBellTime"), 1);
    // The refusal was for one call, so the second run leaves only the unreachable machine 3 in the
    // message.
    w->CmdONAll->click();
    EXPECT_EQ(w->lblMessage->text(), "Bells not written to machine 3 (connect fail)");
    Database::exec("DELETE FROM Machines WHERE MachineNo = '3'");
    // The deleted row takes effect only once the panel reloads its machines.
    w->panel->loadMachines();
    w->CmdONAll->click();
    EXPECT_EQ(w->lblMessage->text(), "Successful!");

    // "Alarm ON" without a ticked row only asks for one.
    w->cmdAlarmON->click();
    EXPECT_EQ(site().messages.lastText(), "Select Time To Set Alarm!");
    w->lvAlarmTime->topLevelItem(7)->setCheckState(0, Qt::Checked);
    // Ticking a row adds it to Lsttime, the list alarm-on writes from.
    EXPECT_EQ(w->Lsttime->count(), 1);
    w->ChkAlarmOn->setChecked(false);
    // With ChkAlarmOn unticked, the ticked row 7 is written as a bell turned off.
    w->cmdAlarmON->click();

    FKAttend fk;
    ASSERT_EQ(fk.ConnectNet(1, emu.address(), emu.port("fk"), 5000, 0, 0), 1);
    int count = 0;
    std::array<qint32, BellSchedule::kWords> words{};
    // Reads the schedule back straight from the terminal, bypassing the monitor.
    ASSERT_EQ(fk.GetBellTime(count, words), 1);
    const BellSchedule s = BellSchedule::fromWords(words);
    EXPECT_EQ(count, 3);
    // Bell 0 is still on from the all-on runs, bell 7 was turned off by the alarm, and bell 7
    // keeps hour 7.
    EXPECT_EQ(s.BellOn[0], 1);
    EXPECT_EQ(s.BellOn[7], 0);
    EXPECT_EQ(s.BellHour[7], 7);
    fk.Disconnect();
}

// One terminal of each of FKAttend and FP_CLOCK, and two SBXPC face terminals, one of the camera
// model.
TEST_P(MonitorDevicesTest, LoadBlocksEveryExpiredCardOnlyOnceEveryMachineTookIt) {
    auto camera = EmulatorFixture::terminal(Family::SBXPC, "camera", 4);
    camera.model = "K41-K45 (with Camera)";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
                         EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 2),
                         EmulatorFixture::terminal(Family::SBXPC, "face", 3), camera});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerTerminal(emu, "fk", "1", "K27-K28-K29-K280");
    registerTerminal(emu, "fp", "2", "Fingerprint Terminal");
    registerTerminal(emu, "face", "3", "Face Terminal");
    registerTerminal(emu, "camera", "4", "K41-K45 (with Camera)");
    const QDate today = QDate::currentDate();
    // Each card has its number, its validity end, its status before the load, and the status
    // expected after; B marks a card blocked.
    const struct {
        const char* card;
        QDate validTo;
        const char* status;
        const char* after;
    } cards[] = {
        {"00000005", today.addDays(-7), "A", "A"}, // the face terminal refuses it: tried again next time
        {"00000006", today, "A", "B"},
        {"00000007", today.addDays(-400), "A", "B"}, // ended long before this load
        {"00000008", today.addDays(1), "A", "A"},
        {"00000009", today.addDays(-3), "B", "B"},
        {"0000008X", today.addDays(-2), "A", "B"},  // never a user: user 8 is someone else
        {"00000010", today.addDays(-40), "A", "B"}, // no face terminal holds it: nothing to block there
        {"00000011", today.addDays(-1), "A", "B"},
    };
    // All cards go in group 2 with the given status.
    for (const auto& c : cards)
        Database::exec("INSERT INTO EmpMast (CardNo, ValidTo, GroupNo, Status) VALUES (?, ?, ?, ?)",
                       {c.card, c.validTo, 2, c.status});
    // The face terminals know the users they are to block.
    for (const auto& [name, machine] : {std::pair{"face", 3}, std::pair{"camera", 4}}) {
        SBXPC face;
        ASSERT_TRUE(face.ConnectTcpip(machine, emu.address(), emu.port(name), 0));
        for (int user : {5, 6, 7})
            ASSERT_TRUE(face.SetEnrollData(machine, user, machine, 14, 0, QVariant(), 0));
        face.Disconnect();
    }
    // The cards go by validity end: 00000007, 00000010, 00000005, 00000011, 00000006; a refusal is no
    // missing user.
    ASSERT_TRUE(emu.control().refuse("face", "EnableUser", 3, 5));

    useFreeHostPort();
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    // The load runs on its own after the window opens; the wait ends when card 00000006 is blocked
    // and no operation is running.
    ASSERT_TRUE(waitFor([&] {
        return Database::scalar("SELECT Status FROM EmpMast WHERE CardNo = ?", {"00000006"}).toString() ==
                   "B" &&
               !w->operationRunning();
    }));
    for (const auto& c : cards)
        EXPECT_EQ(Database::scalar("SELECT Status FROM EmpMast WHERE CardNo = ?", {c.card}).toString(),
                  c.after)
            << c.card;
    // Only 00000005 is left, because the face terminal refused it.
    EXPECT_EQ(w->lblMessage->text(), "1 expired cards still to be blocked");
    // Five expired active cards reach the FKAttend terminal: 00000007, 00000010, 00000005,
    // 00000011 and 00000006.
    EXPECT_EQ(countOf(emu.control().journal("fk"), "SetUserPassTime"), 5);
    EXPECT_EQ(countOf(emu.control().journal("face"), "EnableUser"), 5);
    // A face terminal of the camera model is a terminal of the same kind: its expired users are blocked.
    EXPECT_EQ(countOf(emu.control().journal("camera"), "EnableUser"), 5);
    // Every user the camera terminal holds ends up disabled.
    for (const QCborValue& u : emu.control().inspect("camera").value(QStringLiteral("users")).toArray())
        EXPECT_FALSE(u.toMap().value(QStringLiteral("enabled")).toBool()) << u.toMap().value("e").toInteger();
    // The FP_CLOCK terminal receives nothing from the load.
    EXPECT_TRUE(emu.control().journal("fp").isEmpty());
    EXPECT_EQ(w->panel->cbomachine->currentText(), "1");
    EXPECT_TRUE(w->CmdExit->isEnabled());
}

// Instantiates every test above once per database engine.
PORTAVO_ON_BOTH_ENGINES(MonitorDevicesTest);
