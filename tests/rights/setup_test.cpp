/*
 * Runs the user-rights windows FrmSetup and FrmSetupV72 against an emulator that has an
 * FKAttend-family terminal as machine 1 and an SBXPC-family terminal as machine 3. The tests check
 * the window's messages, the operations each terminal received and the EmpMast statuses
 * afterwards. openOn picks a machine in the shared panel and connects. The emulator's journal
 * lists the operations a terminal received, and inspect reads back what the terminal holds. The
 * tests cover writing, reading, blocking and unblocking ticked users, and checks on input that
 * must send nothing. They also cover refusals by the terminal, cards whose validity ended, and
 * database failures in the middle of a run.
 */
#include "Database.h"
#include "DeviceLink.h"
#include "EmulatorFixture.h"
#include "FrmSetup.h"
#include "HeldData.h"
#include "MachinePanel.h"
#include "MachineTurn.h"
#include "Methods.h"
#include "SharedControls.h"
#include "TestSite.h"

#include <QCborArray>
#include <QCborMap>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <optional>

using Protocol::Family;

class SetupTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        // The emulator starts before the machines are added, because addMachine needs its address
        // and the ports of its terminals.
        emu = std::make_unique<EmulatorFixture>(
            QList<EmulatorFixture::TerminalSetup>{EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
                                                  EmulatorFixture::terminal(Family::SBXPC, "face", 3)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        addMachine("1", "K27-K28-K29-K280 ", emu->port("fk")); // a trailing blank still connects
        addMachine("3", "Face Terminal", emu->port("face"));
        // Card 11 is active (A), in group 2 with zones 1, 2 and 3. Card 12 is blocked (B), in
        // group 1 with zones 4, 5 and 6.
        Database::exec("insert into EmpMast (CardNo, GroupNo, TZ1, TZ2, TZ3, Status) values "
                       "('00000011', 2, 1, 2, 3, 'A'), ('00000012', 1, 4, 5, 6, 'B')");
    }
    void TearDown() override {
        // The base fixture tears down while the emulator is still running, and the emulator is
        // reset after it.
        EngineTest::TearDown();
        emu.reset();
    }
    void addMachine(const QString& no, const QString& type, int port) {
        Database::exec("insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password) "
                       "values (?, ?, ?, ?, '')",
                       {no, type, emu->address(), QString::number(port)});
    }
    // The machine is picked by its text in the panel's combo and then connected. The window is
    // returned even when the connection failed, so callers check that the connect button reads
    // "DisConnect".
    template <typename W> W* openOn(const char* name, const QString& machine) {
        auto* w = site().open<W>(name);
        if (!w)
            return nullptr;
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(machine));
        w->panel->pick();
        w->cmdConnect_Click();
        return w;
    }
    // Returns the text of the first six columns of grid row r.
    static QStringList gridRow(UserRightsWindow* w, int r) {
        QStringList t;
        for (int c = 0; c < 6; ++c)
            t << CellText(w->GridGetWrite, r, c);
        return t;
    }
    static QString status(const QString& card) {
        return Database::scalar("select Status from EmpMast where CardNo = ?", {card}).toString();
    }
    std::unique_ptr<EmulatorFixture> emu;
};

TEST_P(SetupTest, K27UsersZonesAndGroups) {
    auto* w = openOn<FrmSetup>("FrmSetup", "1");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect") << w->lblMessage->text().toStdString();
    EXPECT_EQ(w->windowTitle(), "Hardware Setup");
    w->SetAllTicked(true);

    // Card 12 is blocked and skipped, so only card 11 is written, with group 2 and zones 1, 2 and
    // 3.
    w->CmdSetUserWrite_Click(); // the blocked user is skipped
    EXPECT_EQ(w->lblUserMessag->text(), "Already Blocked!");
    EXPECT_EQ(gridRow(w, 1), QStringList({"1", "00000011", "2", "1", "2", "3"}));
    EXPECT_EQ(w->GridGetWrite->rowCount(), 3);

    // This Yes answers the question that Block asks before it runs.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    EXPECT_EQ(status("00000011"), "B");
    // After the block, reading card 11 back shows its zones as 0.
    w->CmdGetUserWrite_Click();
    EXPECT_EQ(gridRow(w, 1), QStringList({"1", "00000011", "2", "0", "0", "0"}));
    // Unblock sets both users to A. Card 12 was never written because it was skipped, yet its
    // zones 4, 5 and 6 read back afterwards.
    w->cmdUnBlock_Click();
    EXPECT_EQ(status("00000011"), "A");
    EXPECT_EQ(status("00000012"), "A");
    w->CmdGetUserWrite_Click();
    EXPECT_EQ(gridRow(w, 2), QStringList({"2", "00000012", "1", "4", "5", "6"}));

    // Group zones; the read refreshes the manual boxes from the kept values too.
    w->txtGroupNum->setText("2");
    for (int i = 0; i < 3; ++i)
        w->txtGroupPassTime[i]->setText(QString::number(7 + i));
    // Group 2 is given the zones 7, 8 and 9.
    w->cmdSetGroupPassTime_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Success!");
    w->txtGroupPassTime[0]->setText("0");
    // The read refills the first box from the terminal, replacing the 0 typed into it.
    w->cmdGetGroupPassTime_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Success!");
    EXPECT_EQ(w->txtGroupPassTime[0]->text(), "7");
    // Each group zone must be within 0 to 255.
    w->txtGroupPassTime[2]->setText("256");
    w->cmdSetGroupPassTime_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Group TZ3 must be a number from 0 to 255");

    // A Face Terminal shown: the K27 operations say it is of another family.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("3"));
    w->panel->pick();
    w->cmdGetGroupPassTime_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Machine 3 is not a K27-K28-K29-K280");
    w->CmdSetUserWrite_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "Machine 3 is not a K27-K28-K29-K280");
}

TEST_P(SetupTest, FaceTerminalUsersAreWrittenBlockedAndUnblocked) {
    auto* w = openOn<FrmSetupV72>("FrmSetupV72", "3");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect") << w->lblMessage->text().toStdString();
    EXPECT_EQ(w->windowTitle(), "Form1");
    // This window's Get User Write is disabled and stays disabled after Option2_Click.
    EXPECT_FALSE(w->CmdGetUserWrite->isEnabled());
    w->Option2_Click();
    EXPECT_FALSE(w->CmdGetUserWrite->isEnabled());
    w->SetAllTicked(true);

    w->CmdSetUserWrite_Click(); // the blocked user is skipped
    EXPECT_EQ(w->lblUserMessag->text(), "Already Blocked!");
    // A face-terminal user shows group 0 and blank zone columns in the grid.
    EXPECT_EQ(gridRow(w, 1), QStringList({"1", "00000011", "0", "", "", ""}));
    EXPECT_EQ(w->GridGetWrite->rowCount(), 3);

    // Card 12 is unticked, so the block reaches card 11 only.
    w->lvempenrolldel->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "Success!");
    EXPECT_EQ(status("00000011"), "B");
    // The first user the emulator holds is expected to be disabled.
    const QCborArray users = emu->control().inspect("face").value(QStringLiteral("users")).toArray();
    ASSERT_FALSE(users.isEmpty());
    EXPECT_FALSE(users.at(0).toMap().value(QStringLiteral("enabled")).toBool());

    // The user never written is refused; the other is unblocked.
    w->SetAllTicked(true);
    // Card 12 was never written to this terminal, so its unblock is refused and it stays B.
    w->cmdUnBlock_Click();
    EXPECT_FALSE(w->lblUserMessag->text().isEmpty());
    EXPECT_NE(w->lblUserMessag->text(), "Success!");
    EXPECT_EQ(status("00000011"), "A");
    EXPECT_EQ(status("00000012"), "B");

    // Bells go through the K27 link only.
    w->cmdGet_Click();
    EXPECT_EQ(w->lblAlarmMessage->text(), "Machine 3 is not a K27-K28-K29-K280");
    w->CmdClose_Click();
}

TEST_P(SetupTest, BulkRunsSendNothingForACardThatIsNoNumberOrABlockNotConfirmed) {
    Database::exec("insert into EmpMast (CardNo, GroupNo, TZ1, TZ2, TZ3, Status) values "
                   "('A0000013', 1, 1, 1, 1, 'A')");
    const struct {
        const char* window;
        const char* machine;
        const char* terminal;
    } windows[] = {{"FrmSetup", "1", "fk"}, {"FrmSetupV72", "3", "face"}};
    for (const auto& win : windows) {
        SCOPED_TRACE(win.window);
        auto* w = openOn<FrmSetup>(win.window, win.machine);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        w->SetAllTicked(true); // the card that is no number comes last
        // The journal is reset here, so it can be checked afterwards for anything sent by the four
        // runs.
        emu->control().journal(win.terminal, true);
        site().messages.clear();
        // All four runs are called through the base class. Get User Write is exempt from the
        // message check only when it is disabled.
        for (const auto& run :
             {&UserRightsWindow::CmdSetUserWrite_Click, &UserRightsWindow::CmdGetUserWrite_Click,
              &UserRightsWindow::CmdDelete_Click, &UserRightsWindow::cmdUnBlock_Click}) {
            w->lblUserMessag->setText("Message");
            (w->*run)();
            // The face terminal's window has no read-back: its "Get User Write" does nothing at all.
            if (w->CmdGetUserWrite->isEnabled() || run != &UserRightsWindow::CmdGetUserWrite_Click) {
                EXPECT_EQ(w->lblUserMessag->text(), "Card No A0000013 is not a number");
            }
        }
        // No run raised a box, so even Block stopped before its question, and the terminal
        // received nothing.
        EXPECT_TRUE(site().messages.boxes.isEmpty());
        EXPECT_TRUE(emu->control().journal(win.terminal).isEmpty());
        EXPECT_EQ(status("00000011"), "A");
        EXPECT_EQ(status("00000012"), "B");

        // Without it, Block asks first, and No sends nothing.
        w->lvempenrolldel->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        site().messages.answers.enqueue(MsgAnswer::No);
        w->CmdDelete_Click();
        EXPECT_EQ(site().messages.lastText(),
                  QString("Are you sure you want to block access for the 2 ticked users on machine %1?")
                      .arg(win.machine));
        EXPECT_TRUE(emu->control().journal(win.terminal).isEmpty());
        EXPECT_EQ(status("00000011"), "A");
    }

    // The group box of a group's zones is a number too.
    auto* w = site().open<FrmSetup>("FrmSetup");
    ASSERT_NE(w, nullptr);
    emu->control().journal("fk", true);
    w->txtGroupNum->setText("x");
    w->cmdSetGroupPassTime_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Group is not a number");
    w->cmdGetGroupPassTime_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Group is not a number");
    EXPECT_TRUE(emu->control().journal("fk").isEmpty());
}

namespace {
// A user-rights window, the machine it works on and one terminal operation of the test.
struct RightsCase {
    const char* window;
    const char* machine;
    const char* terminal;
    // The journal name of the terminal operation that the test looks for.
    const char* operation;
};
} // namespace

TEST_P(SetupTest, SetAfterBlockInTheSameViewLeavesTheUserBlocked) {
    for (const RightsCase& c : {RightsCase{"FrmSetup", "1", "fk", "SetUserPassTime"},
                                RightsCase{"FrmSetupV72", "3", "face", "SetEnrollData"}}) {
        SCOPED_TRACE(c.window);
        // Card 11 is set back to A at the start of each case, since the previous case left it
        // blocked.
        Database::exec("update EmpMast set Status = 'A' where CardNo = '00000011'");
        auto* w = openOn<FrmSetup>(c.window, c.machine);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        w->lvempenrolldel->topLevelItem(0)->setCheckState(0, Qt::Checked);
        w->CmdSetUserWrite_Click();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->CmdDelete_Click();
        ASSERT_EQ(status("00000011"), "B");
        ASSERT_EQ(w->lvempenrolldel->topLevelItem(0)->text(6), "A"); // the list as it was filled

        emu->control().journal(c.terminal, true);
        // The list still shows A because it was filled before the block, yet this write refuses
        // card 11 as blocked and does not send the operation.
        w->CmdSetUserWrite_Click();
        EXPECT_EQ(w->lblUserMessag->text(), "Already Blocked!");
        EXPECT_FALSE(emu->control().journal(c.terminal).contains(c.operation));
        if (QLatin1String(c.terminal) == QLatin1String("fk")) {
            const QCborMap held =
                emu->control().inspect("fk").value("userPassTimes").toMap().value("11").toMap();
            // The low 24 bits of the first word that the terminal holds for card 11 must be zero.
            EXPECT_EQ(held.value("words").toArray().at(0).toInteger() & 0xFFFFFF, 0) << "zones stay shut";
        }
        w->CmdClose_Click();
    }
}

TEST_P(SetupTest, ABlockRefusedForOneUserIsNamedWhenTheRunEnds) {
    // Every card starts as A, so that both users are blocked by the run.
    Database::exec("update EmpMast set Status = 'A'");
    for (const RightsCase& c : {RightsCase{"FrmSetup", "1", "fk", "SetUserPassTime"},
                                RightsCase{"FrmSetupV72", "3", "face", "EnableUser"}}) {
        SCOPED_TRACE(c.window);
        auto* w = openOn<FrmSetup>(c.window, c.machine);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        w->SetAllTicked(true);
        w->CmdSetUserWrite_Click();
        // From here on, the emulator refuses the named operation as set by these arguments. The
        // test expects card 11's block to fail and card 12's to succeed.
        ASSERT_TRUE(emu->control().refuse(c.terminal, c.operation, 1, 5));
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->CmdDelete_Click(); // the second user's success comes after the first user's refusal
        // Card 12's success comes after card 11's failure, yet the final message still names card
        // 11.
        EXPECT_TRUE(w->lblUserMessag->text().endsWith(" - not done for Card No 00000011"))
            << w->lblUserMessag->text().toStdString();
        EXPECT_EQ(status("00000011"), "A");
        EXPECT_EQ(status("00000012"), "B");
        // Both cards are set back to A before the next window's case.
        Database::exec("update EmpMast set Status = 'A'");
        w->CmdClose_Click();
    }
}

// A card whose validity ended (valid to today or earlier) gets no access from any rights run, whatever its
// status: one terminal may still hold the block that the monitor's load sent.
TEST_P(SetupTest, ARightsRunSendsNoAccessToACardWhoseValidityEnded) {
    // Card 11 ended yesterday and card 12 ends today, which also counts as ended. Card 13 runs
    // until tomorrow and is the only card that may be sent.
    const QDate today = QDate::currentDate();
    Database::exec("update EmpMast set ValidTo = ? where CardNo = '00000011'", {today.addDays(-1)});
    Database::exec("update EmpMast set ValidTo = ? where CardNo = '00000012'", {today});
    Database::exec("insert into EmpMast (CardNo, GroupNo, TZ1, TZ2, TZ3, Status, ValidTo) "
                   "values ('00000013', 1, 1, 1, 1, 'A', ?)",
                   {today.addDays(1)});
    const struct {
        RightsCase run;
        const char* unblockOperation;
    } cases[] = {{{"FrmSetup", "1", "fk", "SetUserPassTime"}, "SetUserPassTime"},
                 {{"FrmSetupV72", "3", "face", "SetEnrollData"}, "EnableUser"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.window);
        auto* w = openOn<FrmSetup>(c.run.window, c.run.machine);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        w->SetAllTicked(true);
        emu->control().journal(c.run.terminal, true);
        w->CmdSetUserWrite_Click();
        EXPECT_EQ(w->lblUserMessag->text(), "validity ended - no access for Card No 00000011, 00000012");
        w->cmdUnBlock_Click();
        EXPECT_EQ(w->lblUserMessag->text(), "validity ended - no access for Card No 00000011, 00000012");
        const QList<QString> journal = emu->control().journal(c.run.terminal);
        // Over the write and the unblock, exactly two matching operations are sent, one per run
        // and both for card 13. The statuses stay as they were.
        EXPECT_EQ(std::count_if(
                      journal.begin(), journal.end(),
                      [&](const QString& op) { return op == c.run.operation || op == c.unblockOperation; }),
                  2)
            << "card 13 only";
        EXPECT_EQ(status("00000011"), "A");
        EXPECT_EQ(status("00000012"), "B");
        EXPECT_EQ(status("00000013"), "A");
        w->CmdClose_Click();
    }
    // Each terminal ends up holding card 13 alone.
    const QCborMap zones = emu->control().inspect("fk").value("userPassTimes").toMap();
    EXPECT_TRUE(zones.contains(QStringLiteral("13")));
    EXPECT_FALSE(zones.contains(QStringLiteral("11")));
    EXPECT_FALSE(zones.contains(QStringLiteral("12")));
    QList<qint64> faceUsers;
    for (const QCborValue& u : emu->control().inspect("face").value(QStringLiteral("users")).toArray())
        faceUsers << u.toMap().value(QStringLiteral("e")).toInteger();
    EXPECT_EQ(faceUsers, QList<qint64>({13}));
}

// A run that a database error ends gives the machine back before the box that tells it: while the box stays
// open, the terminal takes punches and another window may work the machine. Here the data the run writes
// (the user's status, after the terminal took the block) is held by another program.
TEST_P(SetupTest, ADatabaseErrorBoxComesOnceTheMachineIsGivenBack) {
    auto* w = openOn<FrmSetup>("FrmSetup", "1");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    w->lvempenrolldel->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // HeldData keeps the EmpMast table held, so the status update after the terminal's block
    // fails.
    HeldData held(GetParam(), "EmpMast");
    ASSERT_TRUE(held.failure().isEmpty()) << held.failure().toStdString();
    std::optional<bool> enabled, free;
    // The callback runs while a box is open. It records whether the terminal is enabled again and
    // whether the machine's turn can be taken alone at that moment.
    site().messages.whileShown = [&](const ScriptedMessages::Box& box) {
        if (box.buttons != MsgButtons::Ok)
            return; // the question before the run
        enabled = emu->control().inspect("fk").value("deviceEnabled").toBool();
        free = bool(MachineTurn("1", MachineTurn::Kind::Alone));
    };
    // This Yes answers the question box, which the callback ignores.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    site().messages.whileShown = nullptr;
    EXPECT_TRUE(site().messages.lastText().contains("in use by another workstation or program"))
        << site().messages.lastText().toStdString();
    // Both values were captured while the error box was open.
    EXPECT_EQ(enabled, std::optional<bool>(true));
    EXPECT_EQ(free, std::optional<bool>(true)) << "the box held the machine's turn";
}

// The database lost in the middle of Set User Write's rows (its server restarting, back 3 s later): the
// terminal the run disabled is enabled within the operation's own wait for the server, with the box that
// tells of the loss still open, not once that box is closed.
TEST_P(SetupTest, ADatabaseLostInTheRowsLeavesNoTerminalDisabledBehindItsBox) {
    // The test is skipped on SQLite, as the skip message says.
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    auto* w = openOn<FrmSetup>("FrmSetup", "1");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    w->SetAllTicked(true);
    const auto enabled = [&] { return emu->control().inspect("fk").value("deviceEnabled").toBool(); };
    QElapsedTimer clock;
    clock.start();
    qint64 lostAt = -1;
    // Once fired, this single-shot timer lets the database accept connections again, 3 s after the
    // session was ended.
    QTimer back;
    back.setSingleShot(true);
    QObject::connect(&back, &QTimer::timeout, [&] { site().acceptConnections(); });
    // The session ends once the terminal has had the run's disable, at one of the run's waits on it.
    QTimer watch;
    // The watch runs on each pass of the event loop during the run. At the first EnableDevice in
    // the "fk" journal, it ends the program's session, notes the time and starts the 3 s timer.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!emu->control().journal("fk").contains("EnableDevice"))
            return;
        watch.stop();
        site().endProgramSession(true);
        lostAt = clock.elapsed();
        back.start(3000);
    });
    // The box is left open until the terminal is enabled, or well past the operation's bound.
    std::optional<qint64> enabledAfter;
    bool boxShown = false;
    // Only the "Lost Server Connection." box is handled. The callback waits in 20 ms steps until
    // the terminal is enabled or kServerBackWaitMs plus 10 s have passed since the loss, and notes
    // how long that took.
    site().messages.whileShown = [&](const ScriptedMessages::Box& box) {
        if (box.text != "Lost Server Connection.")
            return;
        boxShown = true;
        while (!enabled() && clock.elapsed() - lostAt < DeviceLink::Operation::kServerBackWaitMs + 10000)
            QTest::qWait(20);
        if (enabled())
            enabledAfter = clock.elapsed() - lostAt;
    };
    emu->control().journal("fk", true);
    // An interval of 0 lets the watch fire while CmdSetUserWrite_Click is running.
    watch.start(0);
    w->CmdSetUserWrite_Click();
    watch.stop();
    site().messages.whileShown = nullptr;
    // If the run ended before the 3 s timer fired, connections are accepted now, so that the
    // closing checks can reach the database.
    if (back.isActive()) {
        back.stop();
        site().acceptConnections();
    }
    // A negative lostAt means that the watch never saw EnableDevice and the session was never
    // ended.
    ASSERT_GE(lostAt, 0) << "the terminal never had the disable";
    EXPECT_TRUE(boxShown) << site().messages.texts().join(" | ").toStdString();
    EXPECT_TRUE(enabledAfter) << "the terminal stayed disabled while the box was open";
    EXPECT_TRUE(w->lblMessage->text().startsWith("The machine was enabled again at "))
        << w->lblMessage->text().toStdString();
    // The database must answer again before the test ends.
    ASSERT_TRUE(TestSite::databaseAnswersAgain());
}

PORTAVO_ON_BOTH_ENGINES(SetupTest);
