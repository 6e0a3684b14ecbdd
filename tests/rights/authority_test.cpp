/*
 * Tests the access-authority window Form2 and AuthorityStore against the AccessAuthority table.
 * They check how registered controllers become tree nodes, frames and gate combos, how saving,
 * loading and deleting by authority name write and read one row, and how DoorPasses finds a card's
 * gates on a machine. The helpers insert a controller, read one column of a named row, and list
 * the names that the window shows.
 */
#include "AuthorityStore.h"
#include "Database.h"
#include "Form2.h"
#include "TestSite.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

class AuthorityTest : public EngineTest {
protected:
    // The IP address and port are blank; only the number and the type matter to these tests.
    static void addController(const QString& no, const QString& type) {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo) values (?, ?, '', '')",
            {no, type});
    }
    // The column name is put into the SQL text and the authority name is bound.
    static QVariant cell(const QString& name, const QString& column) {
        return Database::scalar(
            QStringLiteral("select %1 from AccessAuthority where AuthorityName = ?").arg(column), {name});
    }
    static QStringList listed(Form2* w) {
        QStringList t;
        for (int i = 0; i < w->lstEmp->count(); ++i)
            t << w->lstEmp->item(i)->text();
        return t;
    }
};

// With no controllers registered, the tree is empty and every frame is hidden. The save then
// writes the name alone, with controler1 null.
TEST_P(AuthorityTest, NoControllerSavesTheNameAlone) {
    auto* w = site().open<Form2>("Form2");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->rootNode(), nullptr);
    EXPECT_EQ(w->rootNode()->childCount(), 0);
    for (QGroupBox* f : w->Frame)
        EXPECT_TRUE(f->isHidden());
    w->txtauthorityName->setText("Staff");
    w->cmdSave_Click();
    EXPECT_EQ(Database::scalar("select count(*) from AccessAuthority").toInt(), 1);
    EXPECT_TRUE(cell("Staff", "controler1").isNull());
    EXPECT_EQ(listed(w), QStringList({"Staff"}));
}

TEST_P(AuthorityTest, SlotsFollowTheRegisterAndSavesReplaceByName) {
    // Of the six controllers, only the fingerprint terminal "7" gets no tree node, which leaves
    // five: 3, 4, 5, 6 and 9. Only the first four of them get a slot and a frame.
    addController("3", "R3-MX");
    addController("7", "Fingerprint Terminal");
    addController("4", "R5-MX");
    addController("5", "R3-MX");
    addController("6", "R5-MX");
    addController("9", "R3-MX"); // a fifth controller: a node, no slot
    auto* w = site().open<Form2>("Form2");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->rootNode()->childCount(), 5);
    EXPECT_EQ(w->rootNode()->child(4)->text(0), "9");
    EXPECT_EQ(w->rootNode()->child(4)->data(0, Qt::UserRole).toString(), "9P1");
    EXPECT_EQ(w->Frame[0]->title(), "3");
    EXPECT_EQ(w->Frame[1]->title(), "4");
    // Each frame has four gate combos, so Combo[0] to Combo[3] belong to frame 0 and Combo[4] to
    // Combo[7] to frame 1. Controller 3 is an R3-MX and controller 4 an R5-MX.
    EXPECT_TRUE(w->Combo[2]->isHidden());  // R3-MX: gates 3 and 4 hidden
    EXPECT_FALSE(w->Combo[7]->isHidden()); // R5-MX: gate 4 shown
    EXPECT_EQ(w->Combo[0]->currentText(), "1");

    // A click on a controller node changes nothing.
    w->Combo[0]->setCurrentText("6");
    // Clicking a controller node leaves the combo as it was.
    w->TreeView1_NodeClick(w->rootNode()->child(0));
    EXPECT_EQ(w->Combo[0]->currentText(), "6");

    // The name's quote and its leading and trailing blanks are stored exactly as typed, since cell
    // looks it up by the same string.
    const QString name = "  O'Neil crew ";
    w->txtauthorityName->setText(name);
    w->Combo[1]->setCurrentText("5");
    w->Combo[4]->setCurrentText("1");
    w->Combo[5]->setCurrentText("1");
    w->Combo[6]->setCurrentText("8");
    w->cmdSave_Click();
    // Combo[0] holds 6 and Combo[1] holds 5 for the first two gates. Gate 3 of the R3-MX is hidden
    // and stored as null. Combo[6] and Combo[7] save 8 and 1, the 1 being the value Combo[7] was
    // never changed from. controler4 holds 6, while 9 has no slot.
    EXPECT_EQ(cell(name, "controler1").toString(), "3");
    EXPECT_EQ(cell(name, "G1gate1").toInt(), 6);
    EXPECT_EQ(cell(name, "G1gate2").toInt(), 5);
    EXPECT_TRUE(cell(name, "G1gate3").isNull());
    EXPECT_EQ(cell(name, "G2gate3").toInt(), 8);
    EXPECT_EQ(cell(name, "G2gate4").toInt(), 1);
    EXPECT_EQ(cell(name, "controler4").toString(), "6");
    EXPECT_TRUE(cell(name, "controler5").isNull());
    EXPECT_EQ(w->Combo[0]->currentText(), "0"); // reset after the save
    EXPECT_EQ(w->txtauthorityName->text(), name);

    // Saving again replaces the row; a reset combo is saved as 0.
    w->cmdSave_Click();
    EXPECT_EQ(Database::scalar("select count(*) from AccessAuthority").toInt(), 1);
    EXPECT_EQ(cell(name, "G1gate1").toInt(), 0);

    // Loading fills the combos; a column without a value shows 0, not what the combo held before, and
    // the next save writes that 0.
    Database::exec("update AccessAuthority set G1gate1 = 4, G2gate1 = null");
    w->Combo[4]->setCurrentText("7");
    w->txtauthorityName->clear();
    w->lstEmp->setCurrentRow(0);
    w->lstEmp_Click();
    EXPECT_EQ(w->txtauthorityName->text(), name);
    EXPECT_EQ(w->Combo[0]->currentText(), "4");
    EXPECT_EQ(w->Combo[4]->currentText(), "0");
    w->cmdSave_Click();
    EXPECT_EQ(cell(name, "G2gate1").toInt(), 0);
    w->lstEmp->setCurrentRow(0);
    w->lstEmp_Click();

    // A gate that is no number is refused before anything is written.
    w->Combo[0]->setCurrentText("x");
    w->cmdSave_Click();
    EXPECT_EQ(site().messages.boxes.size(), 1);
    EXPECT_EQ(cell(name, "G1gate1").toInt(), 4);

    w->CmdDelete_Click();
    EXPECT_EQ(Database::scalar("select count(*) from AccessAuthority").toInt(), 0);
    EXPECT_TRUE(listed(w).isEmpty());
}

TEST_P(AuthorityTest, BlankNamesAreRefused) {
    auto* w = site().open<Form2>("Form2");
    ASSERT_NE(w, nullptr);
    // A name of blanks only counts as blank, and the delete that follows finds nothing selected.
    w->txtauthorityName->setText("   ");
    w->cmdSave_Click();
    w->CmdDelete_Click();
    EXPECT_EQ(site().messages.texts(),
              QStringList({"Please Enter  Authority Name", "Please Select   Authority Name To Delete Data"}));
    EXPECT_EQ(site().messages.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(Database::scalar("select count(*) from AccessAuthority").toInt(), 0);
}

TEST_P(AuthorityTest, DoorPassesComeFromTheSlotHoldingTheMachine) {
    Database::exec("insert into EmpMast (CardNo, AuthorityName) values ('00000001', 'Staff'), "
                   "('00000002', 'NA'), ('00000003', 'Night')");
    // Staff gets machine 5 in slot 1 and "02" in slot 2. The stored "02" is later matched by
    // machine number 2.
    AuthorityStore::Save("Staff", {{"5", {1, 2}}, {"02", {3, 4, 5, 6}}});
    AuthorityStore::Save("Night", {{"2", {7, 8}}});
    // Slot 5 is written by no window; a controller there is found all the same.
    Database::exec("update AccessAuthority set controler5 = '9', G5gate1 = 4 where AuthorityName = 'Night'");
    using Doors = std::array<qint32, 4>;
    const struct {
        qint32 machine;
        const char* card;
        std::optional<Doors> doors;
    } cases[] = {
        {2, "00000001", Doors{3, 4, 5, 6}}, {2, " 00000001 ", Doors{3, 4, 5, 6}},
        {5, "00000001", Doors{1, 2, 0, 0}}, // slot 1, the gates an R3-MX lacks shut
        {2, "00000003", Doors{7, 8, 0, 0}}, // machine 2 in slot 1
        {9, "00000003", Doors{4, 0, 0, 0}}, {1, "00000001", std::nullopt}, // no slot holds 1
        {2, "00000002", std::nullopt},                                     // no authority
        {6, "00000001", std::nullopt},      {0, "00000001", std::nullopt},
    };
    // Machine 2 finds Staff's slot 2 even when the card number has blanks around it. Gates that
    // were not saved come back as 0. Card 2's authority "NA" has no row, and machines 1, 6 and 0
    // are in no slot, so these give no result.
    for (const auto& c : cases)
        EXPECT_EQ(AuthorityStore::DoorPasses(c.machine, c.card), c.doors) << c.machine << " " << c.card;
    // DoorPasses only reads, so the stored row stays as saved.
    EXPECT_EQ(cell("Night", "controler1").toString(), "2") << "nothing stored changes";
}

PORTAVO_ON_BOTH_ENGINES(AuthorityTest);
