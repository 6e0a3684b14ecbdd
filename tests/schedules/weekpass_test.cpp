/*
 * Drives the week-pass form against an emulated fingerprint clock registered as machine 4. The
 * tests store week passes in the database and upload them through the form. They read them back
 * from the machine, and write, read and wipe user-control records and lock groups. Each test opens
 * the form through the test site and connects it before any machine call. Results are checked
 * through the form's message labels and text boxes, the emulator's inspected state, and the
 * database.
 */
#include "Database.h"
#include "DatePicker.h"
#include "EmulatorFixture.h"
#include "FP_CLOCK.h"
#include "MachinePanel.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "ZoneTables.h"
#include "frmWeekPassTime.h"

#include <QCborArray>
#include <QCborMap>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

// Day names in the order of the seven day boxes, used to build the expected refusal text.
const QStringList kDayNames{"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

class WeekPassTest : public EngineTest {
protected:
    // Each test starts with fresh shared controls and an emulator holding one FP_CLOCK terminal
    // named "fp" with number 4. A Machines row then points machine 4 at the emulator's address and
    // port, so the form's connect reaches it.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        SharedControls::reset();
        emu = std::make_unique<EmulatorFixture>(QList<EmulatorFixture::TerminalSetup>{
            EmulatorFixture::terminal(Protocol::Family::FP_CLOCK, "fp", 4)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "values ('4', 'R5-MX', ?, ?, '', 'lan')",
            {emu->address(), QString::number(emu->port("fp"))});
    }
    // Shared controls are reset before the engine is torn down, and the emulator goes last.
    void TearDown() override {
        SharedControls::reset();
        EngineTest::TearDown();
        emu.reset();
    }
    // A text not in the list makes findText give -1, which clears the selection.
    static void pick(QComboBox* c, const QString& t) { c->setCurrentIndex(c->findText(t)); }
    // Expects seven boxes and at least seven texts.
    static void setBoxes(const QList<QLineEdit*>& boxes, const QStringList& t) {
        for (int d = 0; d < 7; ++d)
            boxes[d]->setText(t[d]);
    }
    static QStringList texts(const QList<QLineEdit*>& boxes) {
        QStringList t;
        for (QLineEdit* e : boxes)
            t << e->text();
        return t;
    }
    std::unique_ptr<EmulatorFixture> emu;
};

// "UPLOAD TO MACHINE" sends the week pass stored under the number in its list as it is stored now: a number
// typed after a pick, or a week pass saved again since the pick, no longer sends the days shown for
// another week pass or before the save.
TEST_P(WeekPassTest, UploadSendsTheWeekPassStoredUnderItsNumberNow) {
    // Both week passes are stored before the form opens, so its lists can offer them.
    SaveWeekPass(3, {1, 1, 2, 2, 2, 2, 5});
    SaveWeekPass(5, {7, 7, 7, 7, 7, 7, 7});
    auto* w = site().open<frmWeekPassTime>("frmWeekPassTime");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    struct Case {
        const char* what;
        std::function<void()> afterPick;
        const char* id;
        QStringList sent;
    };
    // Each case changes what upload should send after pick 3 has filled the boxes: another number
    // typed in, or week pass 3 stored again with other days.
    const Case cases[] = {
        {"number typed", [&] { w->cmbweekindexUpdate->setEditText("5"); }, "5", QStringList(7, "7")},
        {"saved again",
         [] {
             SaveWeekPass(3, {4, 4, 4, 4, 4, 4, 4});
         },
         "3", QStringList(7, "4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pick shows the stored days of week pass 3 in txtWeekdata2. afterPick then makes
        // those shown days stale.
        pick(w->cmbweekindexUpdate, "3");
        w->cmbweekindexUpdate_Click();
        c.afterPick();
        w->cmdUploadWeekPass_Click();
        EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
        // The boxes are expected to show what was sent, not what the pick showed.
        EXPECT_EQ(texts(w->txtWeekdata2).join(' '), c.sent.join(' '));
        pick(w->cmbweekindex, c.id);
        // Reading back from the machine under the sent number proves the machine holds the stored
        // days.
        w->cmdReadWeekpasstime_Click();
        EXPECT_EQ(texts(w->txtWeekdata).join(' '), c.sent.join(' '));
    }
}

TEST_P(WeekPassTest, StoredWeekPassesAndTheMachine) {
    auto* w = site().open<frmWeekPassTime>("frmWeekPassTime");
    ASSERT_NE(w, nullptr);
    // The pickers' defaults before any record is read.
    EXPECT_EQ(w->dtpStartdate->date(), QDate(2013, 1, 22));
    EXPECT_EQ(w->dtpEnddate->date(), QDate(2099, 12, 31));

    // Save without a pick: refused.
    w->cmdSave_Click();
    // No week pass has been picked yet, so nothing may be stored.
    EXPECT_EQ(site().messages.lastText(), "Select Week Pass Time");
    EXPECT_EQ(Database::scalar("select count(*) from weekPassTime").toInt(), 0);

    pick(w->cmbweekindexCreate, "3");
    w->cmbweekindexCreate_Click();
    EXPECT_FALSE(w->found());
    EXPECT_EQ(texts(w->txtWeekdata1), QStringList(7, "0"));
    // A day the machine could not take is refused at save with the upload's message; nothing is stored.
    const std::pair<int, const char*> refused[] = {{0, "300"}, {1, "-1"}, {4, "2x"}, {6, ""}, {3, "256"}};
    for (const auto& [day, text] : refused) {
        setBoxes(w->txtWeekdata1, {"1", "1", "2", "2", "2", "2", "0"});
        w->txtWeekdata1[day]->setText(text);
        w->cmdSave_Click();
        EXPECT_EQ(w->lblTimeMessage->text(),
                  QString("Invalid pass time \"%1\" for %2").arg(text, kDayNames[day]));
        // The refused save leaves Save enabled so the operator can correct and retry.
        EXPECT_TRUE(w->cmdSave->isEnabled());
    }
    EXPECT_EQ(Database::scalar("select count(*) from weekPassTime").toInt(), 0);
    setBoxes(w->txtWeekdata1, {"1", "1", "2", "2", "2", "2", "255"});
    w->cmdSave_Click();
    // A stored save disables Save. Picking the number again below re-enables it with the stored
    // days.
    EXPECT_FALSE(w->cmdSave->isEnabled());
    EXPECT_EQ(Database::scalar("select Sat from weekPassTime where WeekPassID=3").toInt(), 255);
    w->cmbweekindexCreate_Click();
    EXPECT_TRUE(w->found());
    EXPECT_EQ(texts(w->txtWeekdata1), QStringList({"1", "1", "2", "2", "2", "2", "255"}));
    w->txtWeekdata1[6]->setText("5");
    // Saving again updates the one row under WeekPassID 3 rather than adding a second.
    w->cmdSave_Click();
    EXPECT_EQ(Database::scalar("select count(*) from weekPassTime").toInt(), 1);
    EXPECT_EQ(Database::scalar("select Sat from weekPassTime where WeekPassID=3").toInt(), 5);

    // Upload without a link: "No Device".
    pick(w->cmbweekindexUpdate, "3");
    w->cmbweekindexUpdate_Click();
    EXPECT_EQ(texts(w->txtWeekdata2), QStringList({"1", "1", "2", "2", "2", "2", "5"}));
    w->cmdUploadWeekPass_Click();
    // The form has not connected yet.
    EXPECT_EQ(w->lblTimeMessage->text(), "No Device");

    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    w->cmdUploadWeekPass_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    // The days pack least significant first: 1, 1, 2, 2 give 0x02020101. The next word's low three
    // bytes hold 2, 2, 5, and its top byte is masked off.
    EXPECT_EQ(w->record()[0], 0x02020101);
    EXPECT_EQ(w->record()[1] & 0xFFFFFF, 0x050202);

    // The device options show the frame with Transfer disabled.
    w->Option3_Click();
    EXPECT_TRUE(w->fraDevice->isVisibleTo(w));
    EXPECT_FALSE(w->Cmdtransfer->isEnabled());
    pick(w->cmbweekindex, "3");
    w->cmdReadWeekpasstime_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    EXPECT_EQ(texts(w->txtWeekdata), QStringList({"1", "1", "2", "2", "2", "2", "5"}));

    // User-control records, four-door form, and a lock group.
    w->txtEnrollnumber->setText("12abc");
    w->txtWeekid->setText("1");
    w->txtWeekid2->setText("2");
    w->txtWeekid3->setText("3");
    w->txtWeekid4->setText("4");
    w->txtGroupid->setText("1");
    w->dtpStartdate->setDate(QDate(2024, 1, 15));
    w->dtpEnddate->setDate(QDate(2024, 12, 31));
    w->cmdSetuserctrlEx_Click();
    EXPECT_EQ(w->lblMessage->text(), "SetUserctrlEx OK");
    // Boxes and start date are changed, so the read must restore each from the machine.
    for (QLineEdit* e : {w->txtWeekid, w->txtWeekid2, w->txtWeekid3, w->txtWeekid4, w->txtGroupid})
        e->setText("0");
    w->dtpStartdate->setDate(QDate(2013, 1, 22));
    w->txtEnrollnumber->setText("12");
    w->cmdGetuserctrlEx_Click();
    EXPECT_EQ(w->lblMessage->text(), "GetUserctrlEx OK");
    EXPECT_EQ(w->txtWeekid->text() + w->txtWeekid2->text() + w->txtWeekid3->text() + w->txtWeekid4->text(),
              "1234");
    EXPECT_EQ(w->dtpStartdate->date(), QDate(2024, 1, 15));
    EXPECT_EQ(w->dtpEnddate->date(), QDate(2024, 12, 31));
    // The one-week form on a door controller is the operator's record for all four doors.
    w->txtWeekid->setText("5");
    w->cmdSetuserctrl_Click();
    EXPECT_EQ(w->lblMessage->text(), "SetUserctrl OK");
    EXPECT_EQ(emu->control()
                  .inspect("fp")
                  .value(QStringLiteral("userCtrl"))
                  .toMap()
                  .value(QStringLiteral("12"))
                  .toMap()
                  .value(QStringLiteral("wp"))
                  .toArray(),
              (QCborArray{5, 5, 5, 5}));

    // The wipes ask first; No leaves the record on the machine.
    site().messages.answers.enqueue(MsgAnswer::No);
    w->cmdDeleteuserttrl_Click();
    EXPECT_EQ(site().messages.lastText(),
              "Are you sure you want to delete the user control record of user 12 on machine 4?");
    EXPECT_EQ(site().messages.boxes.last().buttons, MsgButtons::YesNo);
    w->cmdGetuserctrlEx_Click();
    EXPECT_EQ(w->lblMessage->text(), "GetUserctrlEx OK");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdDeleteuserttrl_Click();
    EXPECT_EQ(w->lblMessage->text(), "DeleteUserCtrl OK");
    w->txtWeekid->setText("7");
    // After the wipe the read fails. The boxes keep "7", showing the failure writes nothing into
    // them.
    w->cmdGetuserctrl_Click(); // the record is gone: the failure text, the boxes unchanged
    EXPECT_NE(w->lblMessage->text(), "GetUserctrl OK");
    EXPECT_EQ(w->txtWeekid->text(), "7");

    // Lock group 3 is written as 7, then read back after the box is zeroed.
    pick(w->cmbgroupindex, "3");
    w->txtgroup->setText("7");
    w->cmdwritelockgroup_Click();
    EXPECT_EQ(w->lblMessage->text(), "Success!");
    w->txtgroup->setText("0");
    w->cmdreadlockgroup_Click();
    EXPECT_EQ(w->txtgroup->text(), "7");

    // A record is written again so that clear-all has something to remove.
    w->cmdSetuserctrlEx_Click();
    site().messages.answers.enqueue(MsgAnswer::No);
    w->cmdclearalluserctrl_Click();
    EXPECT_EQ(site().messages.lastText(),
              "Are you sure you want to clear ALL user control records of machine 4?");
    w->cmdGetuserctrlEx_Click();
    EXPECT_EQ(w->lblMessage->text(), "GetUserctrlEx OK");
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdclearalluserctrl_Click();
    EXPECT_EQ(w->lblMessage->text(), "ClearUserCtrl OK");
    w->cmdGetuserctrlEx_Click();
    // After clearing everything, even the four-door read fails.
    EXPECT_NE(w->lblMessage->text(), "GetUserctrlEx OK");
}

// A record whose dates are no days is said so and clears both pickers, one-week and four-door form alike:
// the next Set cannot write the dates of the record read before, and waits for dates picked.
TEST_P(WeekPassTest, ARecordWithoutValidDatesClearsThePickers) {
    auto* w = site().open<frmWeekPassTime>("frmWeekPassTime");
    ASSERT_NE(w, nullptr);
    w->cmdConnect_Click();
    ASSERT_EQ(w->cmdConnect->text(), "DisConnect");
    // The shared clock object plants records directly, bypassing the form, and reads dates back
    // for checks.
    FP_CLOCK& fp = SharedControls::FP_CLOCK1();
    // Returns start and end year, month and day of user `enroll`'s record, as stored on the
    // machine.
    const auto dates = [&](int enroll) {
        int d[4], g, sy, sm, sd, ey, em, ed;
        EXPECT_TRUE(fp.GetUserCtrlEx(4, enroll, d[0], d[1], d[2], d[3], g, sy, sm, sd, ey, em, ed));
        return QList<int>{sy, sm, sd, ey, em, ed};
    };
    const struct {
        const char* form;
        std::function<void()> get, set;
        const char* getOk;
    } forms[] = {
        {"one week", [&] { w->cmdGetuserctrl_Click(); }, [&] { w->cmdSetuserctrl_Click(); },
         "GetUserctrl OK"},
        {"four doors", [&] { w->cmdGetuserctrlEx_Click(); }, [&] { w->cmdSetuserctrlEx_Click(); },
         "GetUserctrlEx OK"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        // User 11 has valid dates, so reading it first leaves dates in the pickers. User 12 has
        // February 30 and an all-zero end date.
        ASSERT_TRUE(fp.SetUserCtrl(4, 11, 2, 1, 2024, 1, 15, 2024, 12, 31));
        ASSERT_TRUE(fp.SetUserCtrl(4, 12, 3, 1, 2024, 2, 30, 0, 0, 0));
        w->txtEnrollnumber->setText("11");
        f.get();
        ASSERT_EQ(w->lblMessage->text(), f.getOk);
        w->txtEnrollnumber->setText("12");
        f.get();
        EXPECT_EQ(w->lblMessage->text(),
                  "The record holds no valid date (start 2024-2-30, end 0-0-0): the dates are cleared");
        EXPECT_EQ(w->txtWeekid->text(), "3");
        // Both pickers are expected to show no date after the read of user 12.
        EXPECT_FALSE(ShownDate(w->dtpStartdate).isValid());
        EXPECT_FALSE(ShownDate(w->dtpEnddate).isValid());
        f.set();
        // Set is refused while the pickers are empty, and user 12's record keeps its invalid
        // dates.
        EXPECT_EQ(w->lblMessage->text(), "Pick a Start date and an End date first");
        EXPECT_EQ(dates(12), (QList<int>{2024, 2, 30, 0, 0, 0}));
        w->dtpStartdate->setDate(QDate(2025, 3, 1));
        w->dtpEnddate->setDate(QDate(2025, 3, 31));
        // Once dates are picked, Set writes them.
        f.set();
        EXPECT_EQ(dates(12), (QList<int>{2025, 3, 1, 2025, 3, 31}));
    }
}

// Instantiates the parameterized tests of this fixture.
PORTAVO_ON_BOTH_ENGINES(WeekPassTest);
