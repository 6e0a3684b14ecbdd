/*
 * Tests the two user-transfer windows, frmNameUpload and FrmCardEnroll, against emulated terminals
 * of the three protocol families. Each test starts an EmulatorFixture with one terminal named "t"
 * and registers it as machine 3 in the Machines table. It then opens a window through the
 * TestSite, ticks rows and clicks buttons. It checks the scripted message boxes, and it reads the
 * terminal back through the emulator's control: inspect, request, journal and refuse. SetUp seeds
 * three employees in EmpMast, and loops over terminals close the window and reset SharedControls
 * at the end of each pass so the next emulator starts without an earlier link.
 */
#include "Database.h"
#include "EmulatorFixture.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "FrmCardEnroll.h"
#include "MachineTurn.h"
#include "SBXPC.h"
#include "SharedControls.h"
#include "WindowDriver.h"
#include "frmNameUpload.h"

#include <QCborArray>
#include <QCborMap>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

using Protocol::Family;

namespace {

// Pairs a protocol family with the model text written into Machines.MachineType, which is what the
// window reads to choose how to talk to the terminal.
struct Terminal {
    Family family;
    QString model;
};

// Builds the fixture setup for terminal "t" as machine 3, the same MachineNo that registerMachine
// writes, with the requested model in place of the default.
EmulatorFixture::TerminalSetup emulated(const Terminal& t) {
    EmulatorFixture::TerminalSetup s = EmulatorFixture::terminal(t.family, "t", 3);
    s.model = t.model;
    return s;
}

// The names a terminal holds; a "Face-ID" terminal keeps its name table apart.
QMap<QString, QString> names(EmulatorFixture& emu) {
    QMap<QString, QString> v;
    QCborMap n = emu.control().inspect("t").value(QStringLiteral("names")).toMap();
    QCborMap reply;
    // When this request returns true, the reply's names replace the inspected map; otherwise the
    // inspected "names" map is used.
    if (emu.control().request("FaceIdNames", QCborMap{{QStringLiteral("terminal"), QStringLiteral("t")}},
                              &reply))
        n = reply.value(QStringLiteral("names")).toMap();
    // Keys may arrive as CBOR integers or strings, and both become decimal strings, so expected
    // maps can be written as {"12", ...}.
    for (auto it = n.constBegin(); it != n.constEnd(); ++it)
        v.insert(it.key().isInteger() ? QString::number(it.key().toInteger()) : it.key().toString(),
                 it.value().toString());
    return v;
}

// Card credentials (backup number 11) by enrol number.
QMap<qint64, qint64> cards(EmulatorFixture& emu) {
    QMap<qint64, qint64> v;
    // Only rows whose "b" is 11 are kept; "e" gives the key and "pw" the stored card value.
    for (const QCborValue& u : emu.control().inspect("t").value(QStringLiteral("users")).toArray())
        if (u.toMap().value(QStringLiteral("b")).toInteger() == 11)
            v.insert(u.toMap().value(QStringLiteral("e")).toInteger(),
                     u.toMap().value(QStringLiteral("pw")).toInteger());
    return v;
}

// Enrols a card on the terminal through a control of the test's own, as another program would.
void enrolCard(EmulatorFixture& emu, Family family, int enroll, int card) {
    // Machine 3 matches emulated(). Each branch writes backup 11 with privilege 0, no template and
    // the card as the password value. A failing ASSERT here returns only from this helper, not
    // from the calling test.
    const int m = 3;
    if (family == Family::FKAttend) {
        FKAttend fk;
        ASSERT_EQ(fk.ConnectNet(m, emu.address(), emu.port("t"), 5000, 0, 0), 1);
        ASSERT_EQ(fk.SetEnrollData(enroll, 11, 0, std::array<qint32, FKAttend::kTemplateWords>{}, card), 1);
    } else if (family == Family::SBXPC) {
        SBXPC sb;
        ASSERT_TRUE(sb.ConnectTcpip(m, emu.address(), emu.port("t"), 0));
        ASSERT_TRUE(sb.SetEnrollData(m, enroll, m, 11, 0, QVariant(), card));
    } else {
        FP_CLOCK fp;
        fp.SetIPAddress(emu.address(), emu.port("t"), 0);
        ASSERT_TRUE(fp.OpenCommPort(m));
        ASSERT_TRUE(fp.SetEnrollData(m, enroll, m, 11, 0, QVariant(), card));
        // Only the FP_CLOCK session is closed explicitly; the other two controls end with their
        // scope.
        fp.CloseCommPort();
    }
}

} // namespace

class UserTransferTest : public ::testing::Test {
protected:
    // The three rows sort by card number as 00000012, 00000099, 00001234. " Ann " checks trimming,
    // O"Neil checks quoting, '0012' checks that leading zeros are dropped (card 12), and Cy has no
    // swipe card.
    void SetUp() override {
        site = std::make_unique<TestSite>();
        site->mainWindow()->show();
        Database::exec("INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo) VALUES ('00001234',' Ann ','777')");
        Database::exec(
            "INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo) VALUES ('00000012','O\"Neil','0012')");
        Database::exec("INSERT INTO EmpMast (CardNo,EmpName) VALUES ('00000099','Cy')");
    }
    void TearDown() override {
        // The site, with its windows, is destroyed before the shared controls are reset.
        site.reset();
        SharedControls::reset();
    }
    // Replaces every Machines row with one LAN machine 3 at loopback on the emulator's port, so
    // the window's machine list holds only this terminal.
    void registerMachine(const QString& type, quint16 port) {
        Database::exec("DELETE FROM Machines");
        Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ComPort, "
                       "DataLength, ConnectMode) VALUES ('3',?,'127.0.0.1',?,'',0,8,'Lan')",
                       {type, QString::number(port)});
    }
    // The machine must be registered before the window opens, since the window fills its machine
    // list when it is created.
    template <typename W> W* openFor(const Terminal& t, EmulatorFixture& emu, const char* name) {
        registerMachine(t.model, emu.port("t"));
        return site->open<W>(name);
    }
    // Ticks the first two rows in the list's order (sorted by card number: 00000012, 00000099, 00001234).
    void tick(UserTransferWindow* w, std::initializer_list<int> rows) {
        // Column 0 holds the check box; row indexes follow the list's current sort order.
        for (int r : rows)
            w->lvempenrolldel->topLevelItem(r)->setCheckState(0, Qt::Checked);
    }
    std::unique_ptr<TestSite> site;
};

// For every model, a first Transfer with nothing ticked still connects. Rows 0 and 2 (00000012 and
// 00001234) are then sent, and the terminal holds 12→O"Neil and 1234→Ann: keys lose their leading
// zeros and names are trimmed.
TEST_F(UserTransferTest, NamesGoToEveryFamilyAndAreCleared) {
    const Terminal terminals[] = {{Family::FKAttend, "K27-K28-K29-K280"},
                                  {Family::SBXPC, "Face Terminal"},
                                  {Family::SBXPC, "K41-K45 (with Camera)"},
                                  {Family::FP_CLOCK, "Fingerprint Terminal"},
                                  {Family::FKAttend, "Face-ID"}};
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.model.toStdString());
        // A fresh emulator is built for each model and destroyed at the end of the pass.
        EmulatorFixture emu({emulated(t)});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        auto* w = openFor<frmNameUpload>(t, emu, "frmNameUpload");
        ScriptedMessages& m = site->messages;
        EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
        EXPECT_EQ(w->panel->txtpassword->text(), "0");
        ASSERT_EQ(w->lvempenrolldel->topLevelItemCount(), 3);
        EXPECT_EQ(w->lvempenrolldel->topLevelItem(0)->text(2), "00000012");

        click(w, "Cmdtransfer"); // connects first, then finds nothing ticked
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        EXPECT_EQ(w->panel->lblMessage->text(), "connect successful");
        EXPECT_EQ(m.lastText(), "Please Select Employee");
        tick(w, {0, 2});
        click(w, "Cmdtransfer");
        EXPECT_EQ(m.lastText(), "2 Employee Transfer Successfully");
        EXPECT_EQ(names(emu), (QMap<QString, QString>{{"12", "O\"Neil"}, {"1234", "Ann"}}));
        EXPECT_TRUE(w->lblprocessname->text().isEmpty());

        click(w, "cmdDelete");
        EXPECT_EQ(m.lastText(), "2 Employee Remove Successfully");
        EXPECT_TRUE(names(emu).isEmpty());
        click(w, "CmdClose");
        ASSERT_TRUE(closedWindow("frmNameUpload"));
        // Resetting here keeps the next model from reusing this pass's shared link.
        SharedControls::reset();
    }
}

// cmdselect ticks all three rows, and a click on column 3 sorts them by name. The Face-ID transfer
// must then send every name in one HwDevExecute call, built as key="name" pairs with embedded
// quotes escaped.
TEST_F(UserTransferTest, FaceIdNamesTravelInOneCommandAndFailuresAreCounted) {
    const Terminal faceId{Family::FKAttend, "Face-ID"};
    EmulatorFixture emu({emulated(faceId)});
    ASSERT_TRUE(emu.ok());
    auto* w = openFor<frmNameUpload>(faceId, emu, "frmNameUpload");
    w->cmdselect_Click();
    EXPECT_EQ(w->cmdselect->text(), "Unselect All");
    w->lvempenrolldel_ColumnClick(3); // by name: Ann, Cy, O"Neil
    EXPECT_EQ(w->lvempenrolldel->topLevelItem(0)->text(3), " Ann ");
    click(w, "cmdConnect");
    // The journal call with true comes right before the click, so the HwDevExecute count that
    // follows concerns this transfer.
    emu.control().journal("t", true);
    click(w, "Cmdtransfer");
    EXPECT_EQ(w->gNameTable, "1234=\"Ann\"99=\"Cy\"12=\"O\\\"Neil\"");
    EXPECT_EQ(emu.control().journal("t").count("HwDevExecute"), 1)
        << emu.control().journal("t").join(",").toStdString();
    EXPECT_EQ(site->messages.lastText(), "3 Employee Transfer Successfully");

    // A refused table is named with its reason and nothing is counted as written.
    w->panel->txtpassword->setText("wrong");
    site->messages.clear();
    click(w, "Cmdtransfer");
    ASSERT_EQ(site->messages.boxes.size(), 2);
    EXPECT_EQ(site->messages.boxes[0].text, "Fail to .... The reason is invalid password");
    EXPECT_EQ(site->messages.boxes[1].text, "0 Employee Transfer Successfully");
}

TEST_F(UserTransferTest, NotConnectedAndUnservedMachines) {
    // No Machines row exists here, so the machine combo is empty and Transfer can only report that
    // no machine is connected.
    auto* names = site->open<frmNameUpload>("frmNameUpload");
    EXPECT_EQ(names->panel->cbomachine->count(), 0);
    click(names, "Cmdtransfer");
    EXPECT_EQ(site->messages.lastText(),
              "Machine Not Connected Please Check M/C is on or Cable Plugged Properly");
    EXPECT_EQ(site->messages.boxes.last().icon, MsgIcon::None);
    click(names, "CmdClose");

    const Terminal camera{Family::SBXPC, "K41-K45 (with Camera)"};
    EmulatorFixture emu({emulated(camera)});
    auto* w = openFor<FrmCardEnroll>(camera, emu, "FrmCardEnroll");
    // For this camera model, Connect leaves the button on "Connect". Delete then gives the
    // not-connected box, and the empty journal shows nothing reached the terminal.
    click(w, "cmdConnect");
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
    tick(w, {0});
    click(w, "cmdDelete");
    EXPECT_EQ(site->messages.lastText(),
              "Machine Not Connected Please Check M/C is on or Cable Plugged Properly");
    EXPECT_TRUE(emu.control().journal("t").isEmpty());
}

TEST_F(UserTransferTest, CardsAreEnrolledAndTakenOff) {
    struct Case {
        Terminal terminal;
        QMap<qint64, qint64> afterDelete;
        QMap<QString, QString> namesAfterDelete;
    };
    // Only the FKAttend case expects card rows to remain after delete, holding RemovedCardValue
    // for enrol 12 and 1234; the other families expect no cards left.
    const Case cases[] = {
        {{Family::FKAttend, "K27-K28-K29-K280"},
         {{12, FrmCardEnroll::RemovedCardValue}, {1234, FrmCardEnroll::RemovedCardValue}},
         {}},
        {{Family::SBXPC, "Face Terminal"}, {}, {}},
        {{Family::FP_CLOCK, "R3-MX"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal.model.toStdString());
        EmulatorFixture emu({emulated(c.terminal)});
        ASSERT_TRUE(emu.ok());
        auto* w = openFor<FrmCardEnroll>(c.terminal, emu, "FrmCardEnroll");
        tick(w, {0, 2});
        click(w, "Cmdtransfer");
        EXPECT_EQ(site->messages.lastText(), "2 Employee Transfer Successfully");
        // '0012' is stored as card 12 and '777' as 777, keyed by the enrol number taken from
        // CardNo without leading zeros.
        EXPECT_EQ(cards(emu), (QMap<qint64, qint64>{{12, 12}, {1234, 777}}));
        // Names are not checked after an FP_CLOCK transfer, only after the delete.
        if (c.terminal.family != Family::FP_CLOCK) {
            EXPECT_EQ(names(emu), (QMap<QString, QString>{{"12", "O\"Neil"}, {"1234", "Ann"}}));
        }
        click(w, "cmdDelete");
        EXPECT_EQ(site->messages.lastText(), "2 Employee Remove Successfully");
        EXPECT_EQ(cards(emu), c.afterDelete);
        EXPECT_EQ(names(emu), c.namesAfterDelete);
        click(w, "CmdClose");
        ASSERT_TRUE(closedWindow("FrmCardEnroll"));
        SharedControls::reset();
    }
}

// An employee without a swipe card (none stored, or the 0 that the editor and the import store for none)
// is not enrolled with card 0, and the card the terminal holds for that user stays.
TEST_F(UserTransferTest, EmployeesWithoutASwipeCardArePassedOverAndNamed) {
    // Dee's '0' is the no-card value; with Cy that makes two of the four employees skipped.
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo) VALUES ('00000100','Dee','0')");
    const Terminal terminals[] = {{Family::FKAttend, "K27-K28-K29-K280"},
                                  {Family::SBXPC, "Face Terminal"},
                                  {Family::FP_CLOCK, "R3-MX"}};
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.model.toStdString());
        EmulatorFixture emu({emulated(t)});
        ASSERT_TRUE(emu.ok());
        // Card 4242 is enrolled for user 99 beforehand, so the test can see that skipping Cy
        // leaves that card on the terminal.
        enrolCard(emu, t.family, 99, 4242);
        auto* w = openFor<FrmCardEnroll>(t, emu, "FrmCardEnroll");
        w->cmdselect_Click();
        site->messages.clear();
        click(w, "Cmdtransfer");
        EXPECT_EQ(site->messages.texts(),
                  (QStringList{"These employees have no Swipe Card No; nothing was sent or deleted for them: "
                               "Cy (00000099), Dee (00000100)",
                               "2 Employee Transfer Successfully"}));
        EXPECT_EQ(cards(emu), (QMap<qint64, qint64>{{12, 12}, {99, 4242}, {1234, 777}}));
        click(w, "CmdClose");
        ASSERT_TRUE(closedWindow("FrmCardEnroll"));
        SharedControls::reset();
    }
}

// A swipe card that is not a whole number of digits is refused before anything is sent; a removal, which
// sends no swipe card, goes on.
TEST_F(UserTransferTest, ASwipeCardThatIsNoWholeNumberStopsTheTransfer) {
    const Terminal fk{Family::FKAttend, "K27-K28-K29-K280"};
    EmulatorFixture emu({emulated(fk)});
    ASSERT_TRUE(emu.ok());
    auto* w = openFor<FrmCardEnroll>(fk, emu, "FrmCardEnroll");
    tick(w, {0});
    // Each case overwrites column 4 (Swipe Card No) of row 0, which is 00000012. 3000000000 passes
    // the whole-number rule but gets the "larger than" message instead.
    const struct {
        const char* swipe;
        const char* message;
    } cases[] = {
        {"12AB", "Swipe Card No 12AB of Card No 00000012 is not a whole number of up to 15 digits"},
        {"-5", "Swipe Card No -5 of Card No 00000012 is not a whole number of up to 15 digits"},
        {"2.5", "Swipe Card No 2.5 of Card No 00000012 is not a whole number of up to 15 digits"},
        {"3000000000",
         "Swipe Card No 3000000000 of Card No 00000012 is larger than a terminal card number can be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swipe);
        w->lvempenrolldel->topLevelItem(0)->setText(4, c.swipe);
        // The journal call with true before each click lets the SetEnrollData check that follows
        // cover just this attempt.
        emu.control().journal("t", true);
        site->messages.clear();
        click(w, "Cmdtransfer");
        EXPECT_EQ(site->messages.texts(), QStringList{c.message});
        EXPECT_FALSE(emu.control().journal("t").contains("SetEnrollData"));
        EXPECT_TRUE(cards(emu).isEmpty());
    }
    // Row 0 still shows the last invalid swipe number, yet Delete goes ahead, because a removal
    // sends no swipe card.
    click(w, "cmdDelete");
    EXPECT_EQ(site->messages.lastText(), "1 Employee Remove Successfully");
}

TEST_F(UserTransferTest, FaceTerminalStopsAtARefusedCard) {
    const Terminal face{Family::SBXPC, "Face Terminal"};
    EmulatorFixture emu({emulated(face)});
    ASSERT_TRUE(emu.ok());
    auto* w = openFor<FrmCardEnroll>(face, emu, "FrmCardEnroll");
    w->cmdselect_Click();
    click(w, "cmdConnect");
    // SetEnrollData and SetUserNameText are set up to be refused by the emulator before the run
    // starts.
    ASSERT_TRUE(emu.control().refuse("t", "SetEnrollData", 2, 5));
    ASSERT_TRUE(emu.control().refuse("t", "SetUserNameText", 1, 5));
    site->messages.clear();
    click(w, "Cmdtransfer");
    EXPECT_EQ(w->panel->lblMessage->text(), "Error Occured");
    // No summary, but the first row's refused name and the employee without a card are not passed over in
    // silence.
    EXPECT_EQ(site->messages.texts(),
              (QStringList{"These employees have no Swipe Card No; nothing was sent or deleted for them: "
                           "Cy (00000099)",
                           "The terminal did not take these card numbers: 00000012"}));
    // Only enrol 12's card is stored; the label still shows the step where the run stopped, and
    // the terminal is left enabled.
    EXPECT_EQ(cards(emu), (QMap<qint64, qint64>{{12, 12}}));
    EXPECT_EQ(w->lblprocessname->text(), "Adding Ann.....");
    EXPECT_TRUE(emu.control().inspect("t").value(QStringLiteral("deviceEnabled")).toBool());
}

TEST_F(UserTransferTest, ACardThatIsNoNumberStopsTheRunBeforeAnythingIsSent) {
    // 'A0000013' sorts after every numeric card, so it is the last ticked row when cmdselect ticks
    // all.
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo) VALUES ('A0000013','Dee','55')");
    const Terminal terminals[] = {{Family::FKAttend, "K27-K28-K29-K280"}, {Family::SBXPC, "Face Terminal"}};
    for (const Terminal& t : terminals) {
        for (const char* window : {"frmNameUpload", "FrmCardEnroll"}) {
            SCOPED_TRACE(t.model.toStdString() + " " + window);
            EmulatorFixture emu({emulated(t)});
            ASSERT_TRUE(emu.ok());
            registerMachine(t.model, emu.port("t"));
            // Both windows are opened by name and cast to their common UserTransferWindow type, so
            // one body serves both.
            auto* w = qobject_cast<UserTransferWindow*>(site->openWindow(window));
            ASSERT_NE(w, nullptr);
            w->cmdselect_Click(); // the card that is no number comes last
            for (const char* run : {"Cmdtransfer", "cmdDelete"}) {
                site->messages.clear();
                click(w, run);
                // Transfer and Delete must each stop with exactly this one box, before any name or
                // card call reaches the terminal.
                ASSERT_EQ(site->messages.boxes.size(), 1);
                EXPECT_EQ(site->messages.lastText(), "Card No A0000013 is not a number");
            }
            EXPECT_TRUE(names(emu).isEmpty());
            EXPECT_TRUE(cards(emu).isEmpty());
            const QList<QString> journal = emu.control().journal("t");
            // Nothing of the run; the terminal is only left enabled, as every operation leaves it.
            EXPECT_FALSE(journal.contains("SetUserName") || journal.contains("SetEnrollData"))
                << journal.join(",").toStdString();
            EXPECT_TRUE(emu.control().inspect("t").value("deviceEnabled").toBool());
            click(w, "CmdClose");
            ASSERT_TRUE(closedWindow(window));
            SharedControls::reset();
        }
    }
}

// A box that stops a run before anything is sent comes once the run has given the machine back: while it
// stays open, another window may work the machine.
TEST_F(UserTransferTest, ABoxThatStopsARunHoldsNotTheMachine) {
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo) VALUES ('A0000013','Dee','55')");
    const Terminal fk{Family::FKAttend, "K27-K28-K29-K280"};
    EmulatorFixture emu({emulated(fk)});
    ASSERT_TRUE(emu.ok());
    auto* w = openFor<FrmCardEnroll>(fk, emu, "FrmCardEnroll");
    const struct {
        int ticked;        // the row ticked (00000012, 00000099, 00001234, A0000013), or none
        const char* swipe; // the Swipe Card No shown on the first row, when given
        const char* box;
    } cases[] = {
        {-1, nullptr, "Please Select Employee"},
        {3, nullptr, "Card No A0000013 is not a number"},
        {0, "12AB", "Swipe Card No 12AB of Card No 00000012 is not a whole number of up to 15 digits"},
    };
    QStringList held;
    // The hook runs while each box is shown. If MachineTurn cannot take machine "3" alone at that
    // moment, the box's text is recorded as held.
    site->messages.whileShown = [&](const ScriptedMessages::Box& box) {
        if (!MachineTurn("3", MachineTurn::Kind::Alone))
            held << box.text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // Check states persist between cases, so every row is set again; a ticked value of -1
        // leaves all rows unticked.
        for (int r = 0; r < w->lvempenrolldel->topLevelItemCount(); ++r)
            w->lvempenrolldel->topLevelItem(r)->setCheckState(0, r == c.ticked ? Qt::Checked : Qt::Unchecked);
        if (c.swipe)
            w->lvempenrolldel->topLevelItem(0)->setText(4, c.swipe);
        site->messages.clear();
        click(w, "Cmdtransfer");
        EXPECT_EQ(site->messages.texts(), QStringList{c.box});
    }
    // The hook is cleared before the assertion so later boxes do not run it.
    site->messages.whileShown = nullptr;
    EXPECT_TRUE(held.isEmpty()) << "held while shown: " << held.join(" | ").toStdString();
}

TEST_F(UserTransferTest, ConnectWaitsWhileAnotherWindowWorksOnTheSharedLink) {
    const Terminal fp{Family::FP_CLOCK, "Fingerprint Terminal"};
    EmulatorFixture emu({emulated(fp)});
    ASSERT_TRUE(emu.ok());
    for (const char* window : {"frmNameUpload", "FrmCardEnroll"}) {
        SCOPED_TRACE(window);
        registerMachine(fp.model, emu.port("t"));
        auto* w = qobject_cast<UserTransferWindow*>(site->openWindow(window));
        ASSERT_NE(w, nullptr);
        // Another window reads the terminal through the program's one link when Connect is pressed.
        DeviceLink other;
        ASSERT_TRUE(other.PickMachine("3"));
        ASSERT_EQ(other.ConnectDevice(), DeviceLink::Outcome::Connected);
        {
            // The Operation lives only inside this block. While it exists, Connect must report
            // busy, send nothing to the terminal and leave the other link connected.
            DeviceLink::Operation reading(other);
            ASSERT_TRUE(reading);
            emu.control().journal("t", true);
            click(w, "cmdConnect");
            EXPECT_EQ(w->panel->lblMessage->text(), "Device is busy in another window");
            EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
            EXPECT_TRUE(emu.control().journal("t").isEmpty())
                << emu.control().journal("t").join(",").toStdString();
            EXPECT_TRUE(other.connected());
        }
        // Once the operation has ended and the other link has disconnected, the same Connect
        // succeeds.
        other.DisconnectDevice();
        click(w, "cmdConnect");
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        click(w, "CmdClose");
        ASSERT_TRUE(closedWindow(window));
        SharedControls::reset();
    }
}
