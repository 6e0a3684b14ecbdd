/*
 * Tests the face terminal zone window against emulated SBXPC terminals. The fixture starts two
 * terminals and registers three machines: face terminals 2 and 5 on separate emulated terminals,
 * and camera model 3, which shares the first terminal's port. The tests drive the window through
 * its click handlers. Connect reads the whole table, updates edit entries of the window's block,
 * and Transfer writes the block back, checked through what the emulator holds. They also check
 * that Transfer is refused unless the machine just connected was read successfully, and that
 * nothing reaches a terminal whose MachineTurn is held elsewhere.
 */
#include "Database.h"
#include "EmulatorFixture.h"
#include "MachinePanel.h"
#include "MachineTurn.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "frmTimezoneUpload_V71.h"

#include <QCborArray>
#include <QCborMap>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTime>
#include <QTimeEdit>

class FaceZoneTest : public EngineTest {
protected:
    // A skipped engine returns before any emulator is started, so TearDown must cope with emu
    // being empty.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        emu = std::make_unique<EmulatorFixture>(QList<EmulatorFixture::TerminalSetup>{
            EmulatorFixture::terminal(Protocol::Family::SBXPC, "face", 2),
            EmulatorFixture::terminal(Protocol::Family::SBXPC, "face5", 5)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        for (const auto& [no, type, terminal] :
             {std::tuple{"2", "Face Terminal", "face"}, std::tuple{"3", "K41-K45 (with Camera)", "face"},
              std::tuple{"5", "Face Terminal", "face5"}})
            Database::exec("insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password) "
                           "values (?, ?, ?, ?, '')",
                           {no, type, emu->address(), QString::number(emu->port(terminal))});
    }
    // Selects the machine by its text and lets the panel take it up, as an operator's choice
    // would.
    static void pickOn(frmTimezoneUpload_V71* w, const QString& machine) {
        w->cbomachine->setCurrentIndex(w->cbomachine->findText(machine));
        w->panel->pick();
    }
    // The table the terminal holds, empty while nothing was ever written to it.
    QCborArray held(const QString& terminal) {
        // Each value, toMap and toArray step yields an empty value on a missing key, so the chain
        // needs no checks.
        return emu->control()
            .inspect(terminal)
            .value(QStringLiteral("timeZoneBlocks"))
            .toMap()
            .value(QStringLiteral("3"))
            .toArray();
    }
    // Shared controls are reset first, and the emulator is destroyed only after the engine
    // teardown has run.
    void TearDown() override {
        SharedControls::reset();
        EngineTest::TearDown();
        emu.reset();
    }
    std::unique_ptr<EmulatorFixture> emu;
};

TEST_P(FaceZoneTest, TableReadEditedAndWrittenWhole) {
    auto* w = site().open<frmTimezoneUpload_V71>("frmTimezoneUpload_V71");
    ASSERT_NE(w, nullptr);
    // The list has 400 entries, eight per zone over 50 zones; entry 8 is therefore zone 2, row 1,
    // as its text shows.
    ASSERT_EQ(w->lstTzone->count(), 400);
    EXPECT_EQ(w->lstTzone->item(8)->text(),
              "[Time Zone] 002 -  Days  1 [Start Hour] 00:00 [End Hour] 23:59  [VM] System Default VM");

    // The camera model does not connect here.
    w->cbomachine->setCurrentIndex(w->cbomachine->findText("3"));
    w->panel->pick();
    // Machine 3 is the camera model: the button stays "Connect" and no message is shown.
    w->cmdConnect_Click();
    EXPECT_EQ(w->cmdConnect->text(), "Connect");
    EXPECT_TRUE(w->lblMessage->text().isEmpty());

    w->cbomachine->setCurrentIndex(w->cbomachine->findText("2"));
    w->panel->pick();
    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    EXPECT_EQ(w->lblMessage->text(), "connect successful!");

    // Zone 1 row 4 keeps its mode; zone 11 row 6 gets mode 0 but still shows the default text.
    const std::pair<int, int> entries[] = {{3, w->block()[5 * 3 + 4]}, {85, 0}};
    for (const auto& [e, mode] : entries) {
        w->lstTzone->setCurrentRow(e);
        w->dtpStart->setTime(QTime(18, 5));
        w->dtpEnd->setTime(QTime(7, 30)); // a start after the end is kept as it is
        w->cmdUpdate_Click();
        // The update leaves the selection on the edited entry.
        EXPECT_EQ(w->lstTzone->currentRow(), e);
        EXPECT_EQ(w->block()[5 * e], 18);
        EXPECT_EQ(w->block()[5 * e + 3], 30);
        EXPECT_EQ(w->block()[5 * e + 4], mode);
    }
    EXPECT_TRUE(w->lstTzone->item(85)->text().endsWith(
        "[Start Hour] 18:05 [End Hour] 07:30  [VM] System Default VM"));

    // The queued Yes answers the upload confirmation that cmdWrite_Click asks.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdWrite_Click();
    EXPECT_EQ(site().messages.lastText(), "Are you sure you want to Upload Time Zone ?");
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    EXPECT_EQ(w->lblMessage->text(), "Waiting...");
    // Kept so the reconnect below can show that the read returns exactly what was written.
    const TimeZoneBlock written = w->block();
    // Value 425 (5*85) on the terminal is entry 85's start hour, 18.
    EXPECT_EQ(held("face").at(5 * 85).toInteger(), 18);

    // Read back on a new connect.
    w->cmdConnect_Click();
    EXPECT_EQ(w->cmdConnect->text(), "Connect");
    w->cmdConnect_Click();
    EXPECT_EQ(w->lblMessage->text(), "connect successful!");
    EXPECT_EQ(w->block(), written);

    // A refused write shows the failure text.
    emu->control().refuse("face", "SetTimeZoneBlock", 1, 2);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "ERR_WRITE_FAIL");
}

TEST_P(FaceZoneTest, TransferGoesOnlyToTheMachineJustReadAndAfterAYes) {
    auto* w = site().open<frmTimezoneUpload_V71>("frmTimezoneUpload_V71");
    ASSERT_NE(w, nullptr);
    const QString refused = "Connect to read the machine's time zones before Transfer";

    // Nothing read: the load-time defaults never go out.
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblMessage->text(), refused);

    // A read that fails after the connect: still nothing to send.
    pickOn(w, "2");
    // The connect itself succeeds but the table read is refused, so the window must not treat its
    // block as read.
    emu->control().refuse("face", "GetTimeZoneBlock", 1, 2);
    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    EXPECT_EQ(w->lblMessage->text(), "TimeZone Read Fail!!");
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblMessage->text(), refused);
    EXPECT_TRUE(held("face").isEmpty());

    // Machine 2 read; machine 5's read fails: machine 2's table must not land on machine 5.
    w->cmdConnect_Click();
    w->cmdConnect_Click();
    ASSERT_EQ(w->lblMessage->text(), "connect successful!");
    w->cmdConnect_Click();
    pickOn(w, "5");
    emu->control().refuse("face5", "GetTimeZoneBlock", 1, 2);
    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    // Machine 2's table from the earlier read must not go to machine 5, whose own read failed.
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblMessage->text(), refused);
    EXPECT_TRUE(held("face5").isEmpty());
    // Each refusal is shown in the label only; no confirmation box was raised.
    EXPECT_EQ(site().messages.boxes.size(), 0);

    // Read, then answered No: nothing written; Yes writes.
    w->cmdConnect_Click();
    w->cmdConnect_Click();
    ASSERT_EQ(w->lblMessage->text(), "connect successful!");
    // No answer is queued, so the confirmation is not a Yes, and one box is shown with nothing
    // written.
    w->cmdWrite_Click();
    EXPECT_EQ(site().messages.boxes.size(), 1);
    EXPECT_TRUE(held("face5").isEmpty());
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    // The whole table goes out: 400 entries of five values each makes 2000.
    EXPECT_EQ(held("face5").size(), 2000);
}

// A terminal that another workstation backs up and erases (or, within the program, another window) is not
// worked: neither Connect nor Transfer sends anything, and the operator is told.
TEST_P(FaceZoneTest, NothingGoesToATerminalWhoseTurnIsRefused) {
    auto* w = site().open<frmTimezoneUpload_V71>("frmTimezoneUpload_V71");
    ASSERT_NE(w, nullptr);
    pickOn(w, "2");
    w->cmdConnect_Click();
    ASSERT_EQ(w->lblMessage->text(), "connect successful!");
    // On PostgreSQL the turn is taken on a second connection acting as another workstation;
    // otherwise it is taken on the program's own connection, acting as another window. The
    // expected text differs accordingly.
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    {
        QSqlDatabase other = postgres ? TestSite::otherWorkstation("other_workstation") : QSqlDatabase();
        // Machine 2's turn is held alone for the life of this scope; ASSERT_TRUE checks that it
        // was granted.
        MachineTurn erasing("2", MachineTurn::Kind::Alone, postgres ? other : Database::connection());
        ASSERT_TRUE(erasing);
        // Starts recording calls on the face terminal, so the check below can show that neither
        // click reached it.
        emu->control().journal("face", true);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdWrite_Click();
        EXPECT_EQ(w->lblMessage->text(),
                  postgres ? "Device is busy on another workstation" : "Device is busy in another window");
        w->cmdConnect_Click();
        EXPECT_EQ(w->lblMessage->text(),
                  postgres ? "Device is busy on another workstation" : "Device is busy in another window");
        EXPECT_TRUE(emu->control().journal("face").isEmpty()) << "the terminal was worked during the erase";
        EXPECT_TRUE(held("face").isEmpty());
    }
    // The connection is removed only after the scope has ended, so no QSqlDatabase copy of it is
    // still alive.
    QSqlDatabase::removeDatabase("other_workstation");
    // The turn handed back: Transfer goes through.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    EXPECT_EQ(held("face").size(), 2000);
}

PORTAVO_ON_BOTH_ENGINES(FaceZoneTest);
