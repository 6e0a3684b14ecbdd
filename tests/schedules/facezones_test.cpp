#include "Database.h"
#include "EmulatorFixture.h"
#include "MachinePanel.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "frmTimezoneUpload_V71.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>

class FaceZoneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        emu = std::make_unique<EmulatorFixture>(
            QList<EmulatorFixture::Spec>{EmulatorFixture::terminal(Protocol::Family::SBXPC, "face", 2)});
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        for (const auto& [no, type] :
             {std::pair{"2", "Face Terminal"}, std::pair{"3", "K41-K45 (with Camera)"}})
            Database::exec("insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password) "
                           "values (?, ?, ?, ?, '')",
                           {no, type, emu->address(), QString::number(emu->port("face"))});
    }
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
    ASSERT_EQ(w->lstTzone->count(), 400);
    EXPECT_EQ(w->lstTzone->item(8)->text(),
              "[Time Zone] 002 -  Days  1 [Start Hour] 00:00 [End Hour] 23:59  [VM] System Default VM");

    // Not connected: nothing is written.
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblMessage->text(), "No Device");
    EXPECT_EQ(w->lblTimeMessage->text(), "Message");

    // The camera model does not connect here.
    w->cbomachine->setCurrentIndex(w->cbomachine->findText("3"));
    w->panel->pick();
    w->cmdConnect_Click();
    EXPECT_EQ(w->cmdConnect->text(), "Connect");
    EXPECT_EQ(w->lblMessage->text(), "No Device");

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
        EXPECT_EQ(w->lstTzone->currentRow(), e);
        EXPECT_EQ(w->block()[5 * e], 18);
        EXPECT_EQ(w->block()[5 * e + 3], 30);
        EXPECT_EQ(w->block()[5 * e + 4], mode);
    }
    EXPECT_TRUE(w->lstTzone->item(85)->text().endsWith(
        "[Start Hour] 18:05 [End Hour] 07:30  [VM] System Default VM"));

    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "Success!");
    EXPECT_EQ(w->lblMessage->text(), "Waiting...");
    const TimeZoneBlock written = w->block();

    // Read back on a new connect.
    w->cmdConnect_Click();
    EXPECT_EQ(w->cmdConnect->text(), "Connect");
    w->cmdConnect_Click();
    EXPECT_EQ(w->lblMessage->text(), "connect successful!");
    EXPECT_EQ(w->block(), written);

    // A refused write shows the failure text.
    emu->control().refuse("face", "SetTimeZoneBlock", 1, 2);
    w->cmdWrite_Click();
    EXPECT_EQ(w->lblTimeMessage->text(), "ERR_WRITE_FAIL");
}

PORTAVO_ON_BOTH_ENGINES(FaceZoneTest);
