#include "CuttingRelay.h"
#include "Database.h"
#include "Module1.h"
#include "Variables.h"
#include "WindowDriver.h"
#include "WindowRegistry.h"
#include "frmMcSetup.h"

#include <QComboBox>
#include <QSqlQuery>

class MachineRegisterTest : public WindowTest {
protected:
    frmMcSetup* openRegister() { return site().open<frmMcSetup>("frmMcSetup"); }

    void fill(frmMcSetup* w, const QString& no, const QString& door) {
        type(w, "txtmcno", no);
        w->cbomctype->setCurrentIndex(0);
        emit w->cbomctype->activated(0); // a pick from the list
        type(w, "txtipaddress", "192.168.1.20");
        type(w, "txtDoorDesc", door);
    }
    int machines() { return Database::scalar("SELECT COUNT(*) FROM Machines").toInt(); }
};

TEST_P(MachineRegisterTest, AddModifyDeleteWithQuotesAndMaskedPassword) {
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    EXPECT_TRUE(w->CmdAdd->isEnabled());
    EXPECT_FALSE(w->CmdModify->isEnabled() || w->cmdSave->isEnabled() || w->CmdDelete->isEnabled());
    EXPECT_FALSE(w->txtmcno->isEnabled());
    EXPECT_EQ(w->fg->horizontalHeaderItem(0)->text(), "M/C No.");

    click(w, "CmdAdd");
    EXPECT_EQ(w->CmdClose->text(), "&Cancel");
    EXPECT_TRUE(IsCloseGuarded(w));
    EXPECT_FALSE(WindowRegistry::frameOf(w)->close()); // not while an entry is open
    EXPECT_EQ(w->focusWidget(), w->txtmcno);
    fill(w, " 7 ", " O'Neil door ");
    EXPECT_EQ(w->txtport->text(), "5005");
    type(w, "txtport", "6000");
    // Typed, not picked: the port stays, also for a type of the list confirmed by Tab or Enter.
    for (const auto key : {Qt::Key_Tab, Qt::Key_Return}) {
        w->cbomctype->setEditText(QString());
        QTest::keyClicks(w->cbomctype, "R5-MX");
        QTest::keyClick(w->cbomctype, key);
        EXPECT_EQ(w->txtport->text(), "6000") << key;
    }
    QTest::keyClick(w->cbomctype, Qt::Key_Up); // stepping through the list is a pick
    EXPECT_EQ(w->txtport->text(), "5005");
    type(w, "txtport", "6000");
    w->cbomctype->setEditText("Face-ID");
    type(w, "txtpassword", " p'w ");
    type(w, "txtcomportno", " 3x");
    EXPECT_EQ(w->txtpassword->echoMode(), QLineEdit::Password);
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    EXPECT_EQ(m.boxes.last().icon, MsgIcon::Information);
    EXPECT_EQ(gModelFamily, "Face-ID");
    EXPECT_FALSE(IsCloseGuarded(w));
    EXPECT_EQ(w->CmdClose->text(), "&Exit");

    Database::Query q =
        Database::exec("SELECT MachineNo, MachineType, PortNo, password, ComPort, dataformat, "
                       "DataLength, DoorDesc, ConnectMode FROM Machines");
    ASSERT_TRUE(q.next());
    const QStringList expected = {"7", "Face-ID", "6000", "p'w", "3", "txt", "8", "O'Neil door", "Lan"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), expected[i]) << i;
    EXPECT_EQ(cell(w->fg, 0, 4), "***");

    clickRow(w->fg, 0);
    EXPECT_EQ(w->txtpassword->text(), "p'w");
    EXPECT_EQ(w->txtDoorDesc->text(), "O'Neil door");
    EXPECT_TRUE(w->CmdModify->isEnabled() && w->CmdDelete->isEnabled());
    click(w, "CmdModify");
    EXPECT_FALSE(w->fg->isEnabled());
    w->cbomctype->setEditText("R3-MX");
    w->CboConnect->setEditText("P2S");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Update Successfully");
    EXPECT_EQ(Database::scalar("SELECT ConnectMode FROM Machines").toString(), "P2S");
    EXPECT_EQ(gModelFamily, "R3-MX");

    // A delete needs a shown row, asks, and "No" keeps the row.
    click(w, "CmdDelete"); // disabled: nothing happens
    clickRow(w->fg, 0);
    click(w, "CmdDelete");
    EXPECT_EQ(m.lastText(), "Are you sure you want to delete the record?");
    EXPECT_EQ(m.boxes.last().defaultAnswer, MsgAnswer::No) << "Enter deletes";
    EXPECT_EQ(machines(), 1);
    EXPECT_EQ(w->txtmcno->text(), "");
    clickRow(w->fg, 0);
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "CmdDelete");
    EXPECT_EQ(m.lastText(), "Record Deleted Successfully");
    EXPECT_EQ(machines(), 0);
    EXPECT_EQ(cell(w->fg, 0, 0), ""); // no stale row
    EXPECT_GE(w->fg->rowCount(), 9);
    EXPECT_EQ(gModelFamily, "R3-MX"); // a delete does not reload it
    EXPECT_FALSE(w->CmdModify->isEnabled() || w->CmdDelete->isEnabled());
}

TEST_P(MachineRegisterTest, SaveChecksInOrder) {
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    click(w, "CmdAdd");
    EXPECT_EQ(w->txtcardlength->text(), "8");
    // Each step fills what the previous check asked for.
    const std::function<void()> steps[] = {
        [] {},
        [&] { type(w, "txtmcno", "1"); },
        [&] { w->cbomctype->setEditText("Unknown family"); },
        [&] { type(w, "txtipaddress", "10.0.0.1"); },
        [&] { type(w, "txtport", "  "); },
        [&] { type(w, "txtport", "5005"); },
        [&] {
            type(w, "txtDoorDesc", "Gate");
            w->cbodataformat->setEditText(" ");
        },
        [&] {
            w->cbodataformat->setEditText("dat");
            type(w, "txtcardlength", "3");
        },
    };
    const struct {
        const char* message;
        QWidget* focus;
    } expected[] = {
        {"Please Enter Machine No.", w->txtmcno},
        {"Please Select Machine Type.", w->cbomctype},
        {"Please Enter IP Address", w->txtipaddress},
        {"Please Enter Port No.", w->txtport},
        {"Please Enter Port No.", w->txtport},
        {"Please Enter Door Or Machine Name.", w->txtDoorDesc},
        {"Please Dataformat", nullptr},
        {"Please Enter Date Length eg 4 or 5 or 8", nullptr},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i]();
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), expected[i].message) << i;
        if (expected[i].focus) {
            EXPECT_EQ(w->focusWidget(), expected[i].focus) << i;
        }
    }
    EXPECT_EQ(machines(), 0);
    type(w, "txtcardlength", "4");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    EXPECT_EQ(Database::scalar("SELECT dataformat FROM Machines").toString(), "dat");
}

// A number beyond its integer column is refused before the statement, naming the box, on both engines;
// the column's largest number is stored.
TEST_P(MachineRegisterTest, NumbersBeyondTheirColumnAreRefusedNamingTheBox) {
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    const QString range = " must be a number from -2147483648 to 2147483647.";
    const std::tuple<const char*, QString, QString> cases[] = {
        {"txtcomportno", "99999999999", "Com Port No" + range},
        {"txtcomportno", "-2147483649", "Com Port No" + range},
        {"txtcardlength", "2147483648", "Card No. Char. Length" + range},
    };
    click(w, "CmdAdd");
    fill(w, "1", "Gate");
    type(w, "txtport", "5005");
    for (const auto& [box, text, message] : cases) {
        type(w, "txtcomportno", "1");
        type(w, "txtcardlength", "8");
        type(w, box, text);
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), message) << text.toStdString();
        if (w->findChild<QWidget*>(box)->isVisible()) { // the length box is hidden
            EXPECT_EQ(w->focusWidget(), w->findChild<QWidget*>(box)) << text.toStdString();
        }
        EXPECT_EQ(machines(), 0);
    }
    type(w, "txtcomportno", "2147483647");
    type(w, "txtcardlength", "8");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    EXPECT_EQ(Database::scalar("SELECT ComPort FROM Machines").toLongLong(), 2147483647LL);
}

TEST_P(MachineRegisterTest, ANumberRegisteredAlreadyIsRefused) {
    for (const char* no : {"1", "A1"})
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, dataformat, DataLength, "
            "DoorDesc) VALUES (?,'R5-MX','10.0.0.1','5005','txt',8,'Gate')",
            {no});
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    // A machine is known by its number's value: "01" is machine 1.
    for (const char* no : {" 1 ", "a1", "01", "1.0"}) {
        click(w, "CmdAdd");
        fill(w, no, "Second gate");
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), QString("Machine No. %1 is registered already.").arg(QString(no).trimmed()));
        EXPECT_EQ(w->focusWidget(), w->txtmcno);
        EXPECT_EQ(w->CmdClose->text(), "&Cancel");
        click(w, "CmdClose");
    }
    EXPECT_EQ(machines(), 2);
    // Near misses: other numbers that look alike are other machines.
    for (const char* no : {"10", "A01"}) {
        click(w, "CmdAdd");
        fill(w, no, "Other gate");
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), "Record Save Successfully") << no;
    }
    EXPECT_EQ(machines(), 4);
    // A row keeps its own number; it cannot take another row's.
    clickRow(w->fg, 1);
    click(w, "CmdModify");
    type(w, "txtDoorDesc", "Back gate");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Update Successfully");
    clickRow(w->fg, 1);
    click(w, "CmdModify");
    type(w, "txtmcno", "1");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Machine No. 1 is registered already.");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM Machines WHERE MachineNo = ?", {"A1"}).toInt(), 1);
}

TEST_P(MachineRegisterTest, ARowSharingItsNumberInAnOlderRegisterCanStillBeModified) {
    for (const char* door : {"Gate", "Back gate"})
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, dataformat, DataLength, "
            "DoorDesc) VALUES ('A1','R5-MX','10.0.0.1','5005','txt',8,?)",
            {door});
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    // Keeping the number, also written in another case, is no clash with the other row.
    for (const char* no : {"A1", " a1 "}) {
        clickRow(w->fg, 1);
        click(w, "CmdModify");
        type(w, "txtmcno", no);
        type(w, "txtDoorDesc", QString("Side gate %1").arg(no));
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), "Record Update Successfully") << no;
    }
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM Machines WHERE MachineNo = ?", {"A1"}).toInt(), 2);
    // Moving off the shared number is fine; moving back onto it is not.
    clickRow(w->fg, 1);
    click(w, "CmdModify");
    type(w, "txtmcno", "B2");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Update Successfully");
    clickRow(w->fg, 1);
    click(w, "CmdModify");
    type(w, "txtmcno", "A1");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Machine No. A1 is registered already.");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM Machines WHERE MachineNo = ?", {"A1"}).toInt(), 1);
}

TEST_P(MachineRegisterTest, CancelEmptyRowAndExit) {
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, dataformat, DataLength) VALUES (?,?,?,?)",
                   {"1", "R5-MX", "ddd", 5});
    frmMcSetup* w = openRegister();
    clickRow(w->fg, 0);
    EXPECT_EQ(w->cbodataformat->currentText(), "ddd");
    clickRow(w->fg, 4); // a filler row
    EXPECT_EQ(w->txtmcno->text(), "");
    EXPECT_FALSE(w->CmdModify->isEnabled() || w->CmdDelete->isEnabled());

    // A new machine takes the data format of the row shown last.
    click(w, "CmdAdd");
    fill(w, "2", "Door");
    click(w, "CmdClose"); // Cancel
    EXPECT_EQ(w->CmdClose->text(), "&Exit");
    EXPECT_FALSE(IsCloseGuarded(w));
    EXPECT_TRUE(w->fg->isEnabled());
    EXPECT_FALSE(w->txtmcno->isEnabled());
    EXPECT_EQ(machines(), 1);
    click(w, "CmdAdd");
    fill(w, "2", "Door");
    click(w, "cmdSave");
    EXPECT_EQ(Database::scalar("SELECT dataformat FROM Machines WHERE MachineNo = ?", {"2"}).toString(),
              "ddd");

    click(w, "CmdClose");
    EXPECT_TRUE(closedWindow("frmMcSetup"));
}

TEST_P(MachineRegisterTest, LargeKeysAndVanishedRows) {
    Database::exec("INSERT INTO Machines (RowId, MachineNo, MachineType, IPAddress, PortNo, dataformat, "
                   "DataLength, DoorDesc) VALUES (?,?,?,?,?,?,?,?)",
                   {qint64(5000000000), "9", "R5-MX", "10.0.0.9", "5005", "txt", 8, "Far"});
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    clickRow(w->fg, 0);
    click(w, "CmdModify");
    type(w, "txtDoorDesc", "Near");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Update Successfully");
    EXPECT_EQ(
        Database::scalar("SELECT DoorDesc FROM Machines WHERE RowId = ?", {qint64(5000000000)}).toString(),
        "Near");

    // The row goes away behind the window's back: neither a modify nor a delete reports success.
    clickRow(w->fg, 0);
    click(w, "CmdModify");
    Database::exec("DELETE FROM Machines");
    click(w, "cmdSave");
    EXPECT_TRUE(m.lastText().contains("not found")) << m.lastText().toStdString();
    EXPECT_EQ(w->CmdClose->text(), "&Cancel"); // the entry stays open
    click(w, "CmdClose");
    Database::exec("INSERT INTO Machines (MachineNo) VALUES (?)", {"3"});
    w->FillMachineGrid();
    clickRow(w->fg, 0);
    Database::exec("DELETE FROM Machines");
    m.answers.enqueue(MsgAnswer::Yes);
    click(w, "CmdDelete");
    EXPECT_FALSE(m.texts().contains("Record Deleted Successfully"));
    EXPECT_TRUE(m.lastText().contains("not found"));
}

// An add, a change or a delete whose answer was lost on the way back is neither done twice nor reported done
// or missing. A save is one transaction with the look for its number: lost before its commit it is not
// stored, the operator reads so, and the entry stays open for a second Save; a lost answer to its commit is
// looked up once the server answers, and where the server does not answer then the operator hears that it
// may or may not have been stored, not that it was not. A delete whose answer was lost may or may not be
// stored, and the operator sees the register as it is. Before, a save rolled back said only "Lost Server
// Connection.".
TEST_P(MachineRegisterTest, AChangeWhoseAnswerWasLostShowsTheRegisterAsStored) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    CuttingRelay& relay = RelayProgramConnection();
    frmMcSetup* w = openRegister();
    ScriptedMessages& m = site().messages;
    const auto door = [] { return Database::scalar("SELECT DoorDesc FROM Machines").toString(); };
    click(w, "CmdAdd");
    fill(w, "7", "Gate seven");
    relay.cutAfterAnswer("Gate seven");
    click(w, "cmdSave");
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(m.lastText(), "Lost Server Connection. Machine No. 7 was not stored; Save again.");
    EXPECT_EQ(machines(), 0);
    EXPECT_EQ(w->CmdClose->text(), "&Cancel");
    relay.cutAfterAnswer(QByteArray("COMMIT", 7));
    click(w, "cmdSave");
    EXPECT_EQ(relay.cuts(), 2);
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    EXPECT_EQ(machines(), 1);
    EXPECT_EQ(cell(w->fg, 0, 0), "7");
    EXPECT_EQ(cell(w->fg, 1, 0), "");
    EXPECT_EQ(w->CmdClose->text(), "&Exit");

    clickRow(w->fg, 0);
    click(w, "CmdModify");
    type(w, "txtDoorDesc", "Gate eight");
    relay.cutAfterAnswer("Gate eight");
    click(w, "cmdSave");
    EXPECT_EQ(relay.cuts(), 3);
    EXPECT_EQ(m.lastText(),
              "Lost Server Connection. The changes to Machine No. 7 were not stored; Save again.");
    EXPECT_EQ(door(), "Gate seven");
    EXPECT_EQ(w->CmdClose->text(), "&Cancel");
    // Its commit ran, but its answer is lost while the server takes no new connection to look it up (before,
    // the window's reading of the register afterwards failed out of its handler).
    m.clear();
    site().refuseConnections();
    relay.cutAfterAnswer(QByteArray("COMMIT", 7));
    click(w, "cmdSave");
    site().acceptConnections();
    EXPECT_EQ(relay.cuts(), 4);
    ASSERT_FALSE(m.texts().isEmpty());
    EXPECT_TRUE(m.texts().first().contains("may or may not have been stored"))
        << m.texts().first().toStdString();
    EXPECT_FALSE(m.texts().join('\n').contains("not stored")) << m.texts().join('\n').toStdString();
    ASSERT_TRUE(TestSite::databaseAnswersAgain());
    EXPECT_EQ(door(), "Gate eight");

    w->FillMachineGrid(); // as the operator's next look reads it
    clickRow(w->fg, 0);
    m.answers.enqueue(MsgAnswer::Yes);
    relay.cutAfterAnswer("EXECUTE");
    click(w, "CmdDelete");
    EXPECT_EQ(relay.cuts(), 5);
    EXPECT_TRUE(m.lastText().contains("may or may not have been stored")) << m.lastText().toStdString();
    EXPECT_FALSE(m.texts().join('\n').contains("not found"));
    EXPECT_EQ(machines(), 0);
    EXPECT_EQ(cell(w->fg, 0, 0), "");
}

PORTAVO_ON_BOTH_ENGINES(MachineRegisterTest);
