/*
 * Drives the FrmSetupV95 rights window end to end against an emulator with three terminals:
 * machine 1 on an FKAttend link, and machines 2 (an R5-MX) and 4 on FP_CLOCK links. Machines and
 * users are rows in the Machines and EmpMast tables. Each test opens the window on one machine
 * with openOn, ticks list rows, then presses buttons by calling their click handlers. The outcome
 * is read from three places: the form's labels and grid, the emulator's stored records (through
 * FP_CLOCK reads or the emulator's inspect call), and the Status column of EmpMast.
 */
#include "AuthorityStore.h"
#include "Database.h"
#include "DatePicker.h"
#include "EmulatorFixture.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "FrmSetupV95.h"
#include "MachinePanel.h"
#include "Methods.h"
#include "SharedControls.h"
#include "TestSite.h"

#include <QCborArray>
#include <QCborMap>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>

using Protocol::Family;

// Fixture shared by every case. The list order (cards 11, 12, 13, then any added card) and the TZ1
// values set here are what the expected grid rows rely on.
class SetupV95Test : public EngineTest {
protected:
    // When the engine is skipped, this returns before any emulator exists, so emu stays null and
    // TearDown only resets it.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        SharedControls::reset();
        // The R5-MX model is set on the terminal before the emulator is built, since the setup
        // list is handed over by value.
        auto r5 = EmulatorFixture::terminal(Family::FP_CLOCK, "r5", 2);
        r5.model = "R5-MX";
        emu = std::make_unique<EmulatorFixture>(
            QList<EmulatorFixture::TerminalSetup>{EmulatorFixture::terminal(Family::FKAttend, "fk", 1), r5,
                                                  EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 4)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        // Machine numbers and types must match the emulator terminals' ids; the form picks its
        // link family from MachineType.
        addMachine("1", "K27-K28-K29-K280", emu->port("fk"));
        addMachine("2", "R5-MX", emu->port("r5"));
        addMachine("4", "Fingerprint Terminal", emu->port("fp"));
        // Authority "Doors" puts machine 2 in slot 2.
        AuthorityStore::Save("Doors", {{"9", {1, 1}}, {"2", {3, 4, 5, 6}}});
        // 00000011 is active with "Doors", 00000012 is stored blocked, and 00000013 is active with
        // an authority ("NA") that has no door row for machine 2.
        addUser("00000011", 1, 2, "A", "Doors");
        addUser("00000012", 2, 7, "B", "Doors");
        addUser("00000013", 3, 5, "A", "NA");
    }
    // The shared controls are reset here and in SetUp, so no case inherits a link left open by the
    // one before it.
    void TearDown() override {
        SharedControls::reset();
        EngineTest::TearDown();
        emu.reset();
    }
    // Every machine is reached over LAN at the emulator's address with an empty password; the
    // window is expected to show that password as "0".
    void addMachine(const QString& no, const QString& type, int port) {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "values (?, ?, ?, ?, '', 'lan')",
            {no, type, emu->address(), QString::number(port)});
    }
    // Every user gets the same validity, from 15 Jan 2024 to 31 Dec 2099, which the expected grid
    // dates and device dates repeat.
    static void addUser(const QString& card, int group, int tz1, const QString& status,
                        const QString& authority) {
        Database::exec(
            "insert into EmpMast (CardNo, GroupNo, TZ1, Status, AuthorityName, Validfrom, ValidTo) "
            "values (?, ?, ?, ?, ?, ?, ?)",
            {card, group, tz1, status, authority, QDate(2024, 1, 15), QDate(2099, 12, 31)});
    }
    // Returns null when the site cannot open the form, so callers must ASSERT_NE before using it.
    // pick() loads the chosen machine into the panel as a user selection would.
    FrmSetupV95* openOn(const QString& machine) {
        auto* w = site().open<FrmSetupV95>("FrmSetupV95");
        if (!w)
            return nullptr;
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(machine));
        w->panel->pick();
        return w;
    }
    // Ticks column 0 of the given list rows. Row indexes follow the list's current view, not card
    // numbers.
    static void tick(FrmSetupV95* w, const QList<int>& rows) {
        for (int r : rows)
            w->lvempenrolldel->topLevelItem(r)->setCheckState(0, Qt::Checked);
    }
    // Reads the first six cells of a row of the result grid. Row 0 is the header, whose captions
    // change with the last run.
    static QStringList gridRow(FrmSetupV95* w, int r) {
        QStringList t;
        for (int c = 0; c < 6; ++c)
            t << CellText(w->GridGetWrite, r, c);
        return t;
    }
    // Reads the stored Status ("A" or "B") of a card straight from EmpMast, independent of what
    // the list shows.
    static QString status(const QString& card) {
        return Database::scalar("select Status from EmpMast where CardNo = ?", {card}).toString();
    }
    // Built in SetUp and destroyed last in TearDown.
    std::unique_ptr<EmulatorFixture> emu;
};

// With no machine picked, the window opens on machine 1 and lists every EmpMast user, whatever
// their status.
TEST_P(SetupV95Test, OpensWithAllUsersAndTheFirstMachine) {
    // This extra card sorts first and has no TZ1, so it shows the blank time-zone cell checked
    // below.
    Database::exec("insert into EmpMast (CardNo, Status) values ('00000001', 'A')");
    auto* w = site().open<FrmSetupV95>("FrmSetupV95");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->panel->cbomachine->currentText(), "1");
    EXPECT_EQ(w->panel->txtmctype->text(), "K27-K28-K29-K280");
    EXPECT_EQ(w->panel->txtpassword->text(), "0");
    EXPECT_TRUE(w->panel->optNetconncet->isChecked());
    // Four users: this card plus the three from SetUp.
    ASSERT_EQ(w->lvempenrolldel->topLevelItemCount(), 4);
    QTreeWidgetItem* first = w->lvempenrolldel->topLevelItem(0);
    EXPECT_EQ(first->text(1), "00000001");
    EXPECT_EQ(first->text(3), ""); // no TZ1
    // List dates are shown as dd/MM/yyyy.
    EXPECT_EQ(w->lvempenrolldel->topLevelItem(1)->text(7), "15/01/2024");
    EXPECT_TRUE(w->lvempenrolldel->isColumnHidden(4));
    EXPECT_TRUE(w->lblprocessname->text().isEmpty());

    // Views.
    w->Option1_Click();
    // The active view keeps the three "A" users (00000001, 11 and 13).
    EXPECT_EQ(w->lvempenrolldel->topLevelItemCount(), 3);
    EXPECT_FALSE(w->cmdUnBlock->isEnabled());
    w->Option4_Click();
    // The blocked view keeps only 00000012. Block is disabled and UnBlock enabled there.
    EXPECT_EQ(w->lvempenrolldel->topLevelItemCount(), 1);
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    EXPECT_TRUE(w->cmdUnBlock->isEnabled());
    w->Option3_Click();
    EXPECT_EQ(w->lvempenrolldel->topLevelItemCount(), 1);
    EXPECT_FALSE(w->frmmanuall->isHidden());
    EXPECT_FALSE(w->CmdSetUserWrite->isEnabled());
    EXPECT_TRUE(w->OsenXPButton1->isEnabled());
    w->Option2_Click();
    EXPECT_TRUE(w->frmmanuall->isHidden());
    // Select All checks every listed row and flips its caption; the second press undoes both.
    w->cmdselect_Click();
    EXPECT_EQ(w->cmdselect->text(), "Unselect All");
    EXPECT_EQ(w->lvempenrolldel->topLevelItem(3)->checkState(0), Qt::Checked);
    w->cmdselect_Click();
    EXPECT_EQ(w->cmdselect->text(), "Select All");
    EXPECT_EQ(w->lvempenrolldel->topLevelItem(3)->checkState(0), Qt::Unchecked);
}

TEST_P(SetupV95Test, RightsGoToTheControllerWithTheDoorsOfTheAuthority) {
    auto* w = openOn("2");
    ASSERT_NE(w, nullptr);
    tick(w, {0, 1, 2});

    // Without a link the controller is not reached.
    w->CmdSetUserWrite_Click();
    // Without a link nothing is sent, and the grid keeps only its header row.
    EXPECT_EQ(w->lblUserMessag->text(), "No Device");
    EXPECT_EQ(gridRow(w, 0), QStringList({"Sr.No.", "Card No.", "Group", "WeekPassTime", "FDate", "EDate"}));

    // The link must be up before the run; the assert prints the form's message to explain a failed
    // connect.
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect") << w->lblMessage->text().toStdString();
    EXPECT_EQ(w->lblMessage->text(), "connect successful");
    emu->control().journal("r5", true);
    w->CmdSetUserWrite_Click();
    // The blocked user is skipped; the last one has no authority and gets its TZ1 on door 1 only.
    EXPECT_EQ(w->lblUserMessag->text(), "SetUserctrl OK");
    // The week pass shown is 3, the first door of machine 2's row in "Doors", not the user's TZ1
    // of 2.
    EXPECT_EQ(gridRow(w, 1), QStringList({"1", "00000011", "1", "3", "15/01/2024", "31/12/2099"}));
    EXPECT_EQ(gridRow(w, 2), QStringList({"2", "00000013", "3", "5", "15/01/2024", "31/12/2099"}));
    // The grid has one row more than the header plus the users written: two written give 4 here,
    // and one written gives 3 after Clear Right.
    EXPECT_EQ(w->GridGetWrite->rowCount(), 4);
    const QList<QString> journal = emu->control().journal("r5");
    // Disabled once for the run, enabled after each of the two users sent and once more after the walk.
    EXPECT_EQ(journal.count("EnableDevice"), 4);

    FP_CLOCK& fp = SharedControls::FP_CLOCK1();
    int d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed;
    // All four doors of the authority are stored for card 11, with group 1 and the EmpMast
    // validity.
    ASSERT_TRUE(fp.GetUserCtrlEx(2, 11, d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed));
    EXPECT_EQ(QList<int>({d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed}),
              QList<int>({3, 4, 5, 6, 1, 2024, 1, 15, 2099, 12, 31}));
    ASSERT_TRUE(fp.GetUserCtrlEx(2, 13, d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed));
    EXPECT_EQ(QList<int>({d1, d2, d3, d4}), QList<int>({5, 0, 0, 0}));
    // The blocked card 00000012 was skipped, so the controller holds no record for it.
    EXPECT_FALSE(fp.GetUserCtrlEx(2, 12, d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed));

    // Read back: the failed user gets no row and is named when the run ends.
    w->CmdGetUserWrite_Click();
    // Card 12 was ticked but never written, so the read fails for it alone; it gets no grid row
    // and is named in the final message.
    EXPECT_EQ(w->lblUserMessag->text(), "ERR_NON_CARRYOUT - not done for Card No 00000012");
    EXPECT_EQ(gridRow(w, 1), QStringList({"1", "00000011", "1", "3", "15/01/2024", "31/12/2099"}));
    EXPECT_EQ(gridRow(w, 2).mid(0, 4), QStringList({"2", "00000013", "3", "5"}));

    // Block Access ends the validity yesterday and marks the users blocked.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // Unticking row 1 leaves cards 11 and 13 for the block.
    w->lvempenrolldel->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    // The block run shows the card's row with empty date columns.
    EXPECT_EQ(gridRow(w, 2), QStringList({"2", "00000013", "3", "5", "", ""}));
    ASSERT_TRUE(fp.GetUserCtrlEx(2, 13, d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed));
    // Only the end date moves, to yesterday, so the record stays on the controller but no longer
    // admits the card.
    EXPECT_EQ(QDate(ey, em, ed), yesterday);
    EXPECT_EQ(status("00000013"), "B");

    // UnBlock Access sends the stored dates to users the list shows blocked, and lists all users again.
    w->Option4_Click();
    w->SetAllTicked(true);
    ASSERT_EQ(w->lvempenrolldel->topLevelItemCount(), 3);
    // The refusal is placed so that it falls on 00000013, as the message checked below shows.
    emu->control().refuse("r5", "SetUserCtrl", 3, 2);
    w->cmdUnBlock_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "ERR_WRITE_FAIL - not done for Card No 00000013");
    EXPECT_EQ(w->lvempenrolldel->topLevelItemCount(), 3);
    // Card 12 is now sent with its stored dates and takes grid row 2, because the refused card 13
    // gets no row.
    EXPECT_EQ(gridRow(w, 2).mid(0, 2), QStringList({"2", "00000012"}));
    EXPECT_EQ(w->GridGetWrite->rowCount(), 4);
    ASSERT_TRUE(fp.GetUserCtrlEx(2, 11, d1, d2, d3, d4, g, sy, sm, sd, ey, em, ed));
    EXPECT_EQ(QDate(ey, em, ed), QDate(2099, 12, 31));
    EXPECT_EQ(status("00000011"), "A");
    // A refused card keeps its stored "B"; the status is only changed for cards the controller
    // accepted.
    EXPECT_EQ(status("00000013"), "B"); // refused: still blocked

    // Clear Right: the first user's record goes, the third's removal is refused.
    w->SetAllTicked(false);
    tick(w, {0, 2});
    // This refusal falls on card 13, the second ticked row, as the message below shows.
    emu->control().refuse("r5", "DeleteUserCtrl", 2, 5);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->OsenXPButton1_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "ERR_NON_CARRYOUT - not done for Card No 00000013");
    EXPECT_EQ(gridRow(w, 0), QStringList({"Sr.No.", "Card No.", "Group", "TZ1", "TZ2", "TZ3"}));
    // A cleared right reads back as group and time zones of zero.
    EXPECT_EQ(gridRow(w, 1), QStringList({"1", "00000011", "0", "0", "0", "0"}));
    EXPECT_EQ(w->GridGetWrite->rowCount(), 3);
    // Clearing rights leaves EmpMast status untouched.
    EXPECT_EQ(status("00000011"), "A");
    EXPECT_EQ(status("00000013"), "B");
}

TEST_P(SetupV95Test, BlockAndUnBlockOnAControllerKeepExactlyTheAuthorityDoors) {
    // Machine 2 is the first controller of this authority: slot 1, not slot 2.
    AuthorityStore::Save("Gates", {{"2", {3, 0, 0, 6}}});
    addUser("00000014", 4, 1, "A", "Gates");
    auto* w = openOn("2");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    // Reads card 14's record straight from the emulator's state. The key is the enroll number
    // without leading zeros.
    const auto held = [&] {
        return emu->control()
            .inspect("r5")
            .value(QStringLiteral("userCtrl"))
            .toMap()
            .value(QStringLiteral("14"))
            .toMap();
    };
    const auto doors = [&] { return held().value(QStringLiteral("wp")).toArray(); };
    const QDate yesterday = QDate::currentDate().addDays(-1);

    // Card 00000014 sorts after the three SetUp cards, so it is list row 3.
    tick(w, {3});
    w->CmdSetUserWrite_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "SetUserctrl OK");
    EXPECT_EQ(doors(), (QCborArray{3, 0, 0, 6}));

    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    // Block zeroes every door as well as moving the end date, while the start date stays.
    EXPECT_EQ(doors(), (QCborArray{0, 0, 0, 0}));
    EXPECT_EQ(held().value(QStringLiteral("dates")).toArray(),
              (QCborArray{2024, 1, 15, yesterday.year(), yesterday.month(), yesterday.day()}));
    EXPECT_EQ(status("00000014"), "B");

    // The list still shows the user active; the block in EmpMast decides.
    w->CmdSetUserWrite_Click();
    // The window still lists the card as active, but the write is refused because EmpMast holds
    // "B", and the doors stay zero.
    EXPECT_EQ(w->lblUserMessag->text(), "Already Blocked!");
    EXPECT_EQ(doors(), (QCborArray{0, 0, 0, 0}));

    // UnBlock gives back exactly the authority's doors, and the user is active again.
    w->cmdUnBlock_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "Success!");
    EXPECT_EQ(doors(), (QCborArray{3, 0, 0, 6}));
    EXPECT_EQ(held().value(QStringLiteral("dates")).toArray(), (QCborArray{2024, 1, 15, 2099, 12, 31}));
    EXPECT_EQ(status("00000014"), "A");

    // The single record: each door its own box, read back into the four boxes.
    w->txtEnrollnumber->setText("14");
    // The four door boxes map in order to the four door slots of the single record.
    const QList<QLineEdit*> boxes{w->txtWeekid, w->txtWeekid2, w->txtWeekid3, w->txtWeekid4};
    for (int d = 0; d < 4; ++d)
        boxes[d]->setText(QString::number(QList<int>{2, 0, 5, 0}[d]));
    w->cmdSetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "SetUserctrl OK");
    EXPECT_EQ(doors(), (QCborArray{2, 0, 5, 0}));
    // The boxes are overwritten first, so the read must refill each of them from the device.
    for (QLineEdit* b : boxes)
        b->setText("9");
    w->cmdGetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "GetUserctrl OK");
    QStringList shown;
    for (QLineEdit* b : boxes)
        shown << b->text();
    // The boxes come back exactly as the record was written.
    EXPECT_EQ(shown, QStringList({"2", "0", "5", "0"}));
}

TEST_P(SetupV95Test, FingerprintTerminalGetsTheGateOneWeekPassAndSingleRecords) {
    // Machine 4 has no row in "Doors", unlike machine 2.
    auto* w = openOn("4");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");

    // Machine 4 has no slot: the user's TZ1 goes as the week pass.
    tick(w, {0});
    w->CmdSetUserWrite_Click();
    // The week pass is 2, card 11's TZ1, and its group is 1.
    EXPECT_EQ(gridRow(w, 1).mid(0, 4), QStringList({"1", "00000011", "1", "2"}));

    // The single-record buttons.
    w->txtEnrollnumber->setText("11");
    w->cmdGetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "GetUserctrl OK");
    // Reading card 11's single record fills the week, group and both date pickers.
    EXPECT_EQ(w->txtWeekid->text(), "2");
    EXPECT_EQ(w->txtGroupID->text(), "1");
    EXPECT_EQ(w->dtpStartdate->date(), QDate(2024, 1, 15));
    EXPECT_EQ(w->dtpEnddate->date(), QDate(2099, 12, 31));
    w->txtEnrollnumber->setText("5");
    w->txtWeekid->setText("7");
    w->txtWeekid2->setText("3");
    // Only the first box shows up in the read-back below for this terminal; the value 3 in the
    // second box is not checked here.
    w->cmdSetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "SetUserctrl OK");
    w->txtWeekid->setText("0");
    w->cmdGetuserctrl_Click();
    EXPECT_EQ(w->txtWeekid->text(), "7");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    // Delete asks first; the queued Yes lets it proceed.
    w->cmdDeleteuserttrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "DeleteUserCtrl OK");
    w->cmdGetuserctrl_Click();
    // After the delete, a read of that enroll number fails with the device's error name.
    EXPECT_EQ(w->lblGroupMessag->text(), "ERR_NON_CARRYOUT");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdclearalluserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "ClearUserCtrl OK");

    // Lock groups.
    w->cmbgroupindex->setCurrentText("3");
    w->txtgroup->setText("1234");
    // Lock group 3 is written from the text box and read back into it after the box is reset.
    w->cmdwritelockgroup_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Success!");
    w->txtgroup->setText("0");
    w->cmdreadlockgroup_Click();
    EXPECT_EQ(w->txtgroup->text(), "1234");
    w->txtgroup->setText("x");
    // Text that is no number is refused with the text quoted, and nothing is sent.
    w->cmdwritelockgroup_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Invalid number \"x\"");

    // Another machine shown: the FP_CLOCK link to machine 4 does not serve it.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("1"));
    // Picking another machine drops the connected state: the button reads "Connect" again.
    w->panel->pick();
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
    // Both the lock-group read and Block report the same family refusal for machine 1.
    const std::string otherFamily = "Machine 1 is not a Fingerprint Terminal, R3-MX or R5-MX";
    w->cmdreadlockgroup_Click();
    EXPECT_EQ(w->lblGroupMessag->text().toStdString(), otherFamily);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    EXPECT_EQ(w->lblMessage->text().toStdString(), otherFamily);
}

TEST_P(SetupV95Test, WipesAskFirstAndNoLeavesTheControllerAsItWas) {
    auto* w = openOn("4");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    FP_CLOCK& fp = SharedControls::FP_CLOCK1();
    // A record counts as kept only while its end date is still 31 Dec 2024. Block keeps the record
    // but moves its end date, so checking existence alone would miss it.
    const auto recordKept = [&] {
        int week, group, sy, sm, sd, ey, em, ed;
        return fp.GetUserCtrl(4, 11, week, group, sy, sm, sd, ey, em, ed) &&
               QDate(ey, em, ed) == QDate(2024, 12, 31);
    };
    // Each wipe has a label for the trace, an action, and the exact question it must ask before
    // doing anything.
    const struct {
        const char* name;
        std::function<void()> run;
        const char* question;
    } wipes[] = {
        {"Clear ALL Userctrl", [&] { w->cmdclearalluserctrl_Click(); },
         "Are you sure you want to clear ALL user control records of machine 4?"},
        {"Delete Userctrl",
         [&] {
             w->txtEnrollnumber->setText("11");
             w->cmdDeleteuserttrl_Click();
         },
         "Are you sure you want to delete the user control record of user 11 on machine 4?"},
        {"Clear Right", [&] { w->OsenXPButton1_Click(); },
         "Are you sure you want to clear the rights of the 1 ticked users on machine 4?"},
        {"Block Access", [&] { w->CmdDelete_Click(); },
         "Are you sure you want to block access for the 1 ticked users on machine 4?"},
    };
    // Row 0 (card 11) stays ticked for the whole loop, so Clear Right and Block each act on one
    // user.
    tick(w, {0});
    for (const auto& wipe : wipes) {
        SCOPED_TRACE(wipe.name);
        // Each pass first restores card 11's record and its "A" status, which the previous pass's
        // Yes removed or changed.
        ASSERT_TRUE(fp.SetUserCtrl(4, 11, 2, 1, 2024, 1, 15, 2024, 12, 31));
        Database::exec("update EmpMast set Status = 'A' where CardNo = '00000011'");
        site().messages.clear();
        // Answering No must leave both the device record and EmpMast unchanged.
        site().messages.answers.enqueue(MsgAnswer::No);
        wipe.run();
        ASSERT_EQ(site().messages.boxes.size(), 1);
        EXPECT_EQ(site().messages.lastText(), wipe.question);
        EXPECT_EQ(site().messages.boxes[0].buttons, MsgButtons::YesNo);
        // The box must default to No, so a stray Enter cancels the wipe.
        EXPECT_EQ(site().messages.boxes[0].defaultAnswer, MsgAnswer::No) << "Enter goes ahead";
        EXPECT_TRUE(recordKept());
        EXPECT_EQ(status("00000011"), "A");
        site().messages.answers.enqueue(MsgAnswer::Yes);
        wipe.run();
        // The same action answered Yes must remove the record or end its validity.
        EXPECT_FALSE(recordKept());
    }
}

// A record whose dates are no days is said so and clears both pickers: the next Set cannot write the dates
// of the record read before, and waits for dates picked.
TEST_P(SetupV95Test, ARecordWithoutValidDatesClearsThePickers) {
    auto* w = openOn("4");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    FP_CLOCK& fp = SharedControls::FP_CLOCK1();
    const auto dates = [&](int enroll) {
        int week, group, sy, sm, sd, ey, em, ed;
        EXPECT_TRUE(fp.GetUserCtrl(4, enroll, week, group, sy, sm, sd, ey, em, ed));
        return QList<int>{sy, sm, sd, ey, em, ed};
    };
    // Card 11 has valid dates and card 12 an impossible start and a zero end, stored as given.
    ASSERT_TRUE(fp.SetUserCtrl(4, 11, 2, 1, 2024, 1, 15, 2024, 12, 31));
    ASSERT_TRUE(fp.SetUserCtrl(4, 12, 3, 1, 2024, 2, 30, 0, 0, 0));
    w->txtEnrollnumber->setText("11");
    w->cmdGetuserctrl_Click();
    ASSERT_EQ(w->lblGroupMessag->text(), "GetUserctrl OK");
    w->txtEnrollnumber->setText("12");
    // Reading card 12 after card 11 tests that card 11's dates do not linger in the pickers.
    w->cmdGetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(),
              "The record holds no valid date (start 2024-2-30, end 0-0-0): the dates are cleared");
    EXPECT_EQ(w->txtWeekid->text(), "3");
    // Both pickers show no date, not the last valid one.
    EXPECT_FALSE(ShownDate(w->dtpStartdate).isValid());
    EXPECT_FALSE(ShownDate(w->dtpEnddate).isValid());
    // Set refuses while either picker is empty, and the device keeps card 12's dates as they were.
    w->cmdSetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "Pick a Start date and an End date first");
    EXPECT_EQ(dates(12), (QList<int>{2024, 2, 30, 0, 0, 0}));
    w->dtpStartdate->setDate(QDate(2025, 3, 1));
    w->dtpEnddate->setDate(QDate(2025, 3, 31));
    w->cmdSetuserctrl_Click();
    EXPECT_EQ(w->lblGroupMessag->text(), "SetUserctrl OK");
    EXPECT_EQ(dates(12), (QList<int>{2025, 3, 1, 2025, 3, 31}));
}

TEST_P(SetupV95Test, BellsAndManualZonesOfAK27Terminal) {
    auto* w = openOn("1");
    ASSERT_NE(w, nullptr);
    // Bell reads need a link too, and report "No Device" without one.
    w->cmdGet_Click();
    EXPECT_EQ(w->lblAlarmMessage->text(), "No Device");
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");

    // Bell slot 6 at 08:30 with a bell count of 1, then a read must undo the local clearing below.
    w->chkValid[6]->setChecked(true);
    w->txtHour[6]->setText("8");
    w->txtMinute[6]->setText("30");
    w->txtBellCount->setText("1");
    w->cmdSet_Click();
    EXPECT_EQ(w->lblAlarmMessage->text(), "Successful!");
    w->txtHour[6]->clear();
    w->chkValid[6]->setChecked(false);
    w->cmdGet_Click();
    EXPECT_EQ(w->lblAlarmMessage->text(), "Successful!");
    EXPECT_EQ(w->txtHour[6]->text(), "8");
    EXPECT_TRUE(w->chkValid[6]->isChecked());
    EXPECT_EQ(w->txtBellCount->text(), "1");
    // A use flag of 2 or more shows unticked and is kept as 0.
    w->bellSchedule.BellOn[2] = 3;
    w->chkValid[2]->setChecked(true);
    // The bell flag is set to 3 on the schedule directly, to show how a stored value above 1 is
    // displayed and kept.
    w->ShowBellSchedule();
    EXPECT_FALSE(w->chkValid[2]->isChecked());
    EXPECT_EQ(w->bellSchedule.BellOn[2], 0);
    // A box that is no byte keeps the value it had.
    w->txtHour[6]->setText("x");
    // A non-numeric hour box leaves the hour already held, here 8.
    w->CollectBellSchedule();
    EXPECT_EQ(w->bellSchedule.BellHour[6], 8);

    // Manual user zones with the pane's own group, and the employee row they update; the "GROUP ID:" box
    // of the user-control tab takes no part.
    Database::exec("insert into EmpMast (CardNo) values ('00000042')");
    w->Option3_Click();
    // The manual pane's group box is a widget of its own, distinct from the user-control tab's
    // txtGroupID.
    EXPECT_EQ(w->txtManualGroup->objectName(), "txtGroupID1");
    w->txtUserID->setText("42");
    w->txtManualGroup->setText("2");
    // This value in the other group box must be ignored by the manual set.
    w->txtGroupID->setText("5");
    w->txtUserPassTime[0]->setText("1");
    w->txtUserPassTime[1]->setText("3");
    w->txtUserPassTime[2]->setText("0");
    w->cmdSetUserPassTime_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "Success!");
    // A successful manual set also writes the group and the three zones to the user's EmpMast row.
    EXPECT_EQ(Database::scalar("select GroupNo || ',' || TZ1 || ',' || TZ2 || ',' || TZ3 from EmpMast "
                               "where CardNo = '00000042'")
                  .toString(),
              "2,1,3,0");
    FKAttend reader;
    // A separate FKAttend link checks what the terminal itself stored, rather than what the form
    // shows.
    ASSERT_EQ(reader.ConnectNet(1, emu->address(), emu->port("fk"), 5000, 0, 0), 1);
    int group = 0;
    PassTimeBuffer held{};
    ASSERT_EQ(reader.GetUserPassTime(42, group, held, 28), 1);
    EXPECT_EQ(group, 2);
    reader.Disconnect();
    // A zone above 255 is refused with its own message.
    w->txtUserPassTime[1]->setText("300");
    w->cmdSetUserPassTime_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "TZ2 must be a number from 0 to 255");
    w->txtManualGroup->setText("0");
    w->txtUserPassTime[0]->setText("0");
    // The read restores the manual group and zones from the device, while txtGroupID keeps the 5
    // typed earlier.
    w->cmdGetUserPasstime_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "Success!");
    EXPECT_EQ(w->txtManualGroup->text(), "2");
    EXPECT_EQ(w->txtGroupID->text(), "5");
    EXPECT_EQ(w->txtUserPassTime[1]->text(), "3");
}

// A card whose validity ended gets no record from Set User Right or UnBlock Access, whatever its status.
TEST_P(SetupV95Test, ARightsRunSendsNoAccessToACardWhoseValidityEnded) {
    // A ValidTo of today already counts as ended.
    Database::exec("update EmpMast set ValidTo = ? where CardNo in ('00000011', '00000012')",
                   {QDate::currentDate()});
    auto* w = openOn("2");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    // The map of every record the controller holds, keyed by enroll number.
    const auto held = [&] { return emu->control().inspect("r5").value(QStringLiteral("userCtrl")).toMap(); };
    w->SetAllTicked(true);
    w->CmdSetUserWrite_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "validity ended - no access for Card No 00000011, 00000012");
    // Only card 13 is written. Card 11 is refused despite its "A" status and card 12 for its
    // validity, as the message lists both.
    EXPECT_EQ(held().keys(), QList<QCborValue>({QStringLiteral("13")}));
    w->cmdUnBlock_Click();
    EXPECT_EQ(w->lblUserMessag->text(), "validity ended - no access for Card No 00000011, 00000012");
    EXPECT_EQ(held().keys(), QList<QCborValue>({QStringLiteral("13")}));
    // Refused cards keep their stored status.
    EXPECT_EQ(status("00000011"), "A");
    EXPECT_EQ(status("00000012"), "B");
}

TEST_P(SetupV95Test, BlockEndsOnAnotherFamilyAndTheListShowsTheStoredStatus) {
    // Machine 1 is a K27-K28-K29-K280 terminal: the run ends at once, says so while the link to it is up,
    // and the window stays usable.
    auto* w = openOn("1");
    // Machine 1 is on an FKAttend link, which connects but cannot take rights.
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect") << w->lblMessage->text().toStdString();
    tick(w, {0});
    site().messages.answers.enqueue(MsgAnswer::Yes);
    // The refusal shows in both the link label and the user label, and no button is left disabled.
    w->CmdDelete_Click();
    const std::string otherFamily = "Machine 1 is not a Fingerprint Terminal, R3-MX or R5-MX";
    EXPECT_EQ(w->lblMessage->text().toStdString(), otherFamily);
    EXPECT_EQ(w->lblUserMessag->text().toStdString(), otherFamily);
    for (QWidget* b : std::initializer_list<QWidget*>{w->CmdSetUserWrite, w->cmdDelete, w->cmdUnBlock,
                                                      w->CmdGetUserWrite, w->panel->cmdConnect, w->CmdClose})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(status("00000011"), "A");

    // On the controller the list shows what EmpMast holds once Block and UnBlock have written it.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("2"));
    // On the controller, row 0 is still ticked, so Block and UnBlock act on card 11.
    w->panel->pick();
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->CmdDelete_Click();
    ASSERT_EQ(w->lblUserMessag->text(), "Success!");
    ASSERT_EQ(status("00000011"), "B");
    // Column 6 of the list shows EmpMast's status after each run, not the state before it.
    EXPECT_EQ(w->lvempenrolldel->topLevelItem(0)->text(6), "B");
    w->cmdUnBlock_Click();
    ASSERT_EQ(w->lblUserMessag->text(), "Success!");
    ASSERT_EQ(status("00000011"), "A");
    EXPECT_EQ(w->lvempenrolldel->topLevelItem(0)->text(6), "A");
}

// Instantiates the parameterised suite; the TEST_P cases above run only through this line.
PORTAVO_ON_BOTH_ENGINES(SetupV95Test);
