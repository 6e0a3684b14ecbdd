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
    static void addController(const QString& no, const QString& type) {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo) values (?, ?, '', '')",
            {no, type});
    }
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
    EXPECT_TRUE(w->Combo[2]->isHidden());  // R3-MX: gates 3 and 4 hidden
    EXPECT_FALSE(w->Combo[7]->isHidden()); // R5-MX: gate 4 shown
    EXPECT_EQ(w->Combo[0]->currentText(), "1");

    // A click on a controller node changes nothing.
    w->Combo[0]->setCurrentText("6");
    w->TreeView1_NodeClick(w->rootNode()->child(0));
    EXPECT_EQ(w->Combo[0]->currentText(), "6");

    const QString name = "  O'Neil crew ";
    w->txtauthorityName->setText(name);
    w->Combo[1]->setCurrentText("5");
    w->Combo[4]->setCurrentText("1");
    w->Combo[5]->setCurrentText("1");
    w->Combo[6]->setCurrentText("8");
    w->cmdSave_Click();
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

    // Loading fills the combos; a column without a value keeps the combo's text.
    Database::exec("update AccessAuthority set G1gate1 = 4, G2gate1 = null");
    w->Combo[4]->setCurrentText("7");
    w->txtauthorityName->clear();
    w->lstEmp->setCurrentRow(0);
    w->lstEmp_Click();
    EXPECT_EQ(w->txtauthorityName->text(), name);
    EXPECT_EQ(w->Combo[0]->currentText(), "4");
    EXPECT_EQ(w->Combo[4]->currentText(), "7");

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
    w->txtauthorityName->setText("   ");
    w->cmdSave_Click();
    w->CmdDelete_Click();
    EXPECT_EQ(site().messages.texts(),
              QStringList({"Please Enter  Authority Name", "Please Select   Authority Name To Delete Data"}));
    EXPECT_EQ(site().messages.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(Database::scalar("select count(*) from AccessAuthority").toInt(), 0);
}

TEST_P(AuthorityTest, DoorPassesComeFromTheSlotOfTheMachineNumber) {
    Database::exec("insert into EmpMast (CardNo, AuthorityName) values ('00000001', 'Staff'), "
                   "('00000002', 'NA'), ('00000003', 'Night')");
    AuthorityStore::Save("Staff", {{"5", {1, 2}}, {"02", {3, 4, 5, 6}}});
    AuthorityStore::Save("Night", {{"2", {7, 8}}});
    using Doors = std::array<qint32, 4>;
    EXPECT_EQ(AuthorityStore::DoorPasses(2, "00000001"), std::optional<Doors>(Doors{3, 4, 5, 6}));
    EXPECT_EQ(AuthorityStore::DoorPasses(2, " 00000001 "), std::optional<Doors>(Doors{3, 4, 5, 6}));
    EXPECT_FALSE(AuthorityStore::DoorPasses(1, "00000001")); // controler1 holds 5, not 1
    EXPECT_FALSE(AuthorityStore::DoorPasses(2, "00000002")); // no authority
    EXPECT_FALSE(AuthorityStore::DoorPasses(2, "00000003")); // machine 2 sits in slot 1 there
    EXPECT_FALSE(AuthorityStore::DoorPasses(6, "00000001")); // no slot 6
    EXPECT_FALSE(AuthorityStore::DoorPasses(0, "00000001"));
}

PORTAVO_ON_BOTH_ENGINES(AuthorityTest);
