/*
 * Tests the zone transfer windows against two emulated terminals: an FKAttend terminal registered
 * as machine 1 (K27 type) and an FP_CLOCK terminal registered as machine 4. Zones are stored
 * beforehand with SaveZone. The tests walk the windows through connecting, uploading the stored
 * zones, writing and reading a single zone, and downloading into the database. They check message
 * texts and what the emulator holds under passTimes. openOnZone3 and kBothWindows run the same
 * checks against both the K27 and V95 windows.
 */
#include "Database.h"
#include "EmulatorFixture.h"
#include "FrmTimeZone.h"
#include "MachinePanel.h"
#include "PeriodRows.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "ZoneTransferWindow.h"

#include <QCborMap>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using Protocol::Family;

class ZoneTransferTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        // Shared controls are reset both before and after each test.
        SharedControls::reset();
        emu = std::make_unique<EmulatorFixture>(
            QList<EmulatorFixture::TerminalSetup>{EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
                                         EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 4)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        addMachine("1", "K27-K28-K29-K280", emu->port("fk"));
        addMachine("4", "Fingerprint Terminal", emu->port("fp"));
    }
    void TearDown() override {
        SharedControls::reset();
        EngineTest::TearDown();
        emu.reset();
    }
    // Registers a machine on the emulator's address and the given port with an empty password and
    // a Lan connect mode.
    void addMachine(const QString& no, const QString& type, int port) {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "values (?, ?, ?, ?, '', 'Lan')",
            {no, type, emu->address(), QString::number(port)});
    }
    // Opens the window connected to the machine, zone 3 of the saved zones listed and its row `row` taken
    // into the editing boxes.
    ZoneTransferWindow* openOnZone3(const char* window, const QString& machine, int row) {
        // Any failed step returns nullptr, which the caller's ASSERT_NE turns into a test failure.
        auto* w = site().open<ZoneTransferWindow>(window);
        if (!w)
            return nullptr;
        pickMachine(w->panel, machine);
        w->cmdConnect_Click();
        // Only a successful connect relabels the button "DisConnect".
        if (w->cmdConnect->text() != "DisConnect")
            return nullptr;
        w->Option3_Click();
        w->CbotimeZone->setCurrentIndex(w->CbotimeZone->findText("3"));
        w->CbotimeZone_Click();
        // Selecting a list row and double-clicking it loads that row's zone into the editing
        // boxes, whatever the combo shows.
        w->lvTimeZone->setCurrentItem(w->lvTimeZone->topLevelItem(row));
        w->lvTimeZone_DblClick();
        return w;
    }
    static void pickMachine(MachinePanel* panel, const QString& no) {
        panel->cbomachine->setCurrentIndex(panel->cbomachine->findText(no));
        panel->pick();
    }
    // Collects the text of column c from every top-level item, in list order.
    static QStringList column(QTreeWidget* lv, int c) {
        QStringList t;
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            t << lv->topLevelItem(i)->text(c);
        return t;
    }
    std::unique_ptr<EmulatorFixture> emu;
};

TEST_P(ZoneTransferTest, KZonesGoToTheTerminalAndComeBack) {
    // Zones 3, 7 and 12 each get seven rows whose start hour is the zone number, so any row read
    // back shows which zone it came from.
    for (int zone : {3, 7, 12})
        SaveZone(TimeZoneTable(), zone,
                 QList<PeriodRow>(7, PeriodRow{QString::number(zone), "05", "17", "30"}));
    auto* w = site().open<FrmTimeZoneUpload>("FrmTimeZoneUpload");
    ASSERT_NE(w, nullptr);
    // Column 0 holds the list position and column 1 the zone number.
    EXPECT_EQ(column(w->lvTimeZone, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column(w->lvTimeZone, 1), QStringList({"3", "7", "12"}));
    EXPECT_FALSE(w->fraEdit->isEnabled());
    EXPECT_FALSE(w->cmdDownload->isEnabled());

    // Not connected: the link test fails and nothing is sent.
    w->cmdselect_Click();
    site().messages.answers.enqueue(MsgAnswer::Yes);
    // Without a connection the link test fails: the label shows "No Device" and the box says
    // "Communication Failed!".
    w->Cmdtransfer_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "No Device");
    EXPECT_EQ(site().messages.lastText(), "Communication Failed!");

    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    EXPECT_EQ(w->lblMessage->text(), "connect successful");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->Cmdtransfer_Click();
    EXPECT_EQ(site().messages.lastText(), "Time Zone Uploaded SucessFully!");
    // The pass time box ends on 12, the last zone listed.
    EXPECT_EQ(w->txtPassTimeID->text(), "12");

    // Read zone 7 back by hand.
    w->Option3_Click();
    EXPECT_TRUE(w->fraEdit->isEnabled());
    w->CbotimeZone->setCurrentIndex(w->CbotimeZone->findText("7"));
    w->CbotimeZone_Click();
    // Filling the boxes with "1" first means only a real read can leave the expected values there.
    w->rows->fill("1");
    w->cmdRead_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    // The terminal returns numbers without leading zeros, so the stored "05" reads back as "5".
    EXPECT_EQ(w->rows->rows()[4], (PeriodRow{"7", "5", "17", "30"}));

    // A box that is no byte is refused before the terminal is touched.
    w->rows->txtEndHour[2]->setText("ab");
    w->cmdWrite_Click();
    // Row 2 is Tuesday, counting from Sunday as row 0, so the refusal names "Tue".
    EXPECT_TRUE(w->lblTimeMessage->text().contains("Tue")) << w->lblTimeMessage->text().toStdString();

    // Download: every zone of the terminal into TempTimeZone, Thursday "Thu", no leading zeros.
    w->Option2_Click();
    EXPECT_TRUE(w->cmdDownload->isEnabled());
    w->cmdDownload_Click();
    EXPECT_EQ(site().messages.lastText(), "Time Zone Download SucessFully!");
    // 350 is 50 zones of seven days each; SerialNo 5 is Thursday, and zone 12's start hour 12
    // comes back from the upload.
    EXPECT_EQ(Database::scalar("select count(*) from TempTimeZone").toInt(), 350);
    EXPECT_EQ(
        Database::scalar("select StartHour from TempTimeZone where TimeZone=12 and SerialNo=5").toString(),
        "12");
    EXPECT_EQ(Database::scalar("select Days from TempTimeZone where TimeZone=12 and SerialNo=5").toString(),
              "Thu");
    w->Option1_Click();
    EXPECT_TRUE(w->fraList->isEnabled());
    EXPECT_FALSE(w->fraEdit->isEnabled());
}

TEST_P(ZoneTransferTest, EditorDownloadReplacesStoredZonesOnlyWhenComplete) {
    SaveZone(TimeZoneTable(), 40, QList<PeriodRow>(7, PeriodRow{"1", "2", "3", "4"}));
    auto* w = site().open<FrmTimeZone>("FrmTimeZone");
    ASSERT_NE(w, nullptr);
    w->Option2_Click();
    EXPECT_FALSE(w->fraEdit->isEnabled());
    // Unconnected: "No Device", "Communication Failed!" at zone 1, the stored zones stay.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->Cmdtransfer_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "No Device");
    EXPECT_EQ(site().messages.lastText(), "Communication Failed!");
    EXPECT_EQ(Database::scalar("select count(*) from TimeZone").toInt(), 7);

    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->Cmdtransfer_Click();
    EXPECT_EQ(site().messages.lastText(), "Time Zone Download SucessFully!");
    // After a complete download the table holds all 350 terminal rows and uses "Thr", unlike the
    // "Thu" written to TempTimeZone.
    EXPECT_EQ(Database::scalar("select count(*) from TimeZone").toInt(), 350);
    EXPECT_EQ(Database::scalar("select Days from TimeZone where TimeZone=40 and SerialNo=5").toString(),
              "Thr");
    // Zone 40 was never uploaded, so the terminal's 0 replaces the stored "1".
    EXPECT_EQ(Database::scalar("select StartHour from TimeZone where TimeZone=40 and SerialNo=5").toString(),
              "0");

    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    EXPECT_EQ(site().messages.lastText(), "Record Deleted Successfully");
    // The confirmed delete empties the whole TimeZone table.
    EXPECT_EQ(Database::scalar("select count(*) from TimeZone").toInt(), 0);
}

TEST_P(ZoneTransferTest, PassTimesOnTheSharedLink) {
    SaveZone(TimeZoneV95Table(), 2, QList<PeriodRow>(5, PeriodRow{"06", "00", "18", "00"}));
    auto* w = site().open<FrmTimeZoneUploadV95>("FrmTimeZoneUploadV95");
    ASSERT_NE(w, nullptr);
    // Option2 starts disabled in this window, and the edit frame starts enabled.
    EXPECT_FALSE(w->Option2->isEnabled());
    EXPECT_TRUE(w->fraEdit->isEnabled()); // usable until "Upload From Database" is clicked
    EXPECT_FALSE(w->cmdDownload->isEnabled());

    // GET with no pass time chosen is refused without a device call.
    w->cmdRead_Click();
    // Refused before any device call because no pass time is chosen.
    EXPECT_EQ(site().messages.lastText(), "Please Select PassTime");
    // A K27 machine does not connect here.
    pickMachine(w->panel, "1");
    w->cmdConnect_Click();
    EXPECT_EQ(w->cmdConnect->text(), "Connect");
    // Machine 1 is the K27 type: it is refused without a message.
    EXPECT_EQ(w->lblMessage->text(), "");

    pickMachine(w->panel, "4");
    // Picking machine 4 checks the network connection option.
    EXPECT_TRUE(w->panel->optNetconncet->isChecked());
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->Cmdtransfer_Click();
    // Transfer without a ticked pass time gives the same refusal, even with Yes queued.
    EXPECT_EQ(site().messages.lastText(), "Please Select PassTime"); // nothing ticked
    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");

    w->CbotimeZone->setCurrentIndex(w->CbotimeZone->findText("5"));
    // Three rows are typed into zone 5; the row given as "06","00" reads back as "6","0".
    w->rows->showRows({{"8", "5", "17", "30"}, {"0", "0", "0", "0"}, {"06", "00", "18", "00"}});
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    w->rows->fill("1");
    w->cmdRead_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    EXPECT_EQ(w->rows->rows()[0], (PeriodRow{"8", "5", "17", "30"}));
    EXPECT_EQ(w->rows->rows()[2], (PeriodRow{"6", "0", "18", "0"}));

    // The batch: ticked pass time 2 goes out; read back by hand.
    w->Option1_Click();
    // Only zone 2 is stored, so ticking all sends zone 2 alone.
    w->SetAllTicked(true);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->Cmdtransfer_Click();
    EXPECT_EQ(site().messages.lastText(), "Time Zone Uploaded SucessFully!");
    w->Option3_Click();
    w->CbotimeZone->setCurrentIndex(w->CbotimeZone->findText("2"));
    w->rows->fill("1");
    w->cmdRead_Click();
    // The V95 table has five rows, so row 4 is the last one.
    EXPECT_EQ(w->rows->rows()[4], (PeriodRow{"6", "0", "18", "0"}));

    // A refused write shows the failure text.
    emu->control().refuse("fp", "SetPassTime", 1, 4);
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "ERR_INVALID_PARAM");
}

TEST_P(ZoneTransferTest, SetWritesTheZoneTypedInTheBoxAndNoZoneOutsideTheTable) {
    SaveZone(TimeZoneTable(), 3, QList<PeriodRow>(7, PeriodRow{"3", "05", "17", "30"}));
    auto* w = openOnZone3("FrmTimeZoneUpload", "1", 0);
    ASSERT_NE(w, nullptr);
    const auto held = [&] { return emu->control().inspect("fk").value(QStringLiteral("passTimes")).toMap(); };
    // "0" and "51" fall outside 1 to 50, and "x" and "" are no numbers; each is refused and
    // nothing reaches the terminal.
    for (const char* typed : {"0", "51", "x", ""}) {
        SCOPED_TRACE(typed);
        w->CbotimeZone->setEditText(typed);
        w->cmdWrite_Click();
        EXPECT_EQ(w->lblTimeMessage->text(), "Time zone must be a number from 1 to 50");
        EXPECT_TRUE(held().isEmpty());
    }
    w->CbotimeZone->setEditText("5");
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    // Only zone 5, the zone typed in the box, is written, not zone 3 whose rows are shown.
    EXPECT_EQ(held().keys(), (QList<QCborValue>{QStringLiteral("5")}));
    w->CmdClose_Click();
}

// The K27 window on its terminal and the V95 window on its FP_CLOCK terminal, each with its zone table.
struct BothWindows {
    const char* window;
    const char* terminal;
    const char* machine;
    bool fk() const { return QLatin1String(terminal) == QLatin1String("fk"); }
    const ZoneTableSpec& table() const { return fk() ? TimeZoneTable() : TimeZoneV95Table(); }
    int days() const { return fk() ? 7 : 5; }
};
const BothWindows kBothWindows[] = {{"FrmTimeZoneUpload", "fk", "1"}, {"FrmTimeZoneUploadV95", "fp", "4"}};

TEST_P(ZoneTransferTest, SetWritesTheZoneWhoseRowsAreShown) {
    for (const BothWindows& c : kBothWindows) {
        SCOPED_TRACE(c.window);
        const ZoneTableSpec& table = c.table();
        for (int zone : {3, 7})
            SaveZone(table, zone,
                     QList<PeriodRow>(c.days(), PeriodRow{QString::number(zone), "05", "17", "30"}));
        // Row 1 of the list is zone 7, the second stored zone, while the combo shows zone 3.
        auto* w = openOnZone3(c.window, c.machine, 1);
        ASSERT_NE(w, nullptr);
        // A start hour of "7" shows that the boxes hold zone 7's rows.
        EXPECT_EQ(w->rows->rows()[0].startHour, "7");
        w->cmdWrite_Click();
        EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
        const QCborMap held = emu->control().inspect(c.terminal).value(QStringLiteral("passTimes")).toMap();
        // The written zone is 7, the zone whose rows are shown, not the combo's 3.
        EXPECT_EQ(held.keys(), (QList<QCborValue>{QStringLiteral("7")}));
        w->CmdClose_Click();
    }
}

// A zone saved in the editor after this window opened goes to the terminal as it is saved now, not as the
// window read it at its opening; a zone added meanwhile is listed and goes with the others.
TEST_P(ZoneTransferTest, UploadSendsTheZonesAsStoredNow) {
    for (const BothWindows& c : kBothWindows) {
        SCOPED_TRACE(c.window);
        const ZoneTableSpec& table = c.table();
        const int days = c.days();
        SaveZone(table, 3, QList<PeriodRow>(days, PeriodRow{"3", "05", "17", "30"}));
        auto* w = site().open<ZoneTransferWindow>(c.window);
        ASSERT_NE(w, nullptr);
        pickMachine(w->panel, c.machine);
        w->cmdConnect_Click();
        ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
        // Both saves happen after the window has opened and connected, so only a fresh read of the
        // table at upload time can send them.
        SaveZone(table, 3, QList<PeriodRow>(days, PeriodRow{"9", "00", "10", "00"})); // narrowed meanwhile
        SaveZone(table, 6, QList<PeriodRow>(days, PeriodRow{"6", "00", "7", "00"}));  // added meanwhile
        w->CmdUpload_Click();
        EXPECT_EQ(site().messages.lastText(), "Time Zone Uploaded SucessFully!");
        // The list is refreshed by the upload and now includes zone 6.
        EXPECT_EQ(column(w->lvTimeZone, 1), QStringList({"3", "6"}));
        w->Option3_Click();
        for (const auto& [zone, first] : {std::pair{"3", PeriodRow{"9", "0", "10", "0"}},
                                          std::pair{"6", PeriodRow{"6", "0", "7", "0"}}}) {
            w->CbotimeZone->setCurrentIndex(w->CbotimeZone->findText(zone));
            w->CbotimeZone_Click();
            w->rows->fill("1");
            w->cmdRead_Click();
            EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
            // The texts are compared as the terminal returns them, with "00" read back as "0".
            EXPECT_EQ(w->rows->rows()[0].texts(), first.texts()) << zone;
        }
        w->CmdClose_Click();
    }
}

PORTAVO_ON_BOTH_ENGINES(ZoneTransferTest);
