#include "Database.h"
#include "EmulatorFixture.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "WindowRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using Protocol::Family;

namespace {

const QString kPasswordRefused =
    "The machine refused the communication password; check its Password in Machine Setup";
const QString kNotConnected = "Machine Not Connected Please Check M/C is on or Cable Plugged Properly";

class ConnectRefusalTest : public EngineTest {};

// A terminal whose password was changed at the terminal, the register still holding the old one as the
// window does, is named for its password by the windows that connect: in the box of an operation that
// found the link closed, or on the message line; a terminal of another family is not taken for a wrong
// password.
TEST_P(ConnectRefusalTest, AWindowNamesThePasswordTheTerminalRefused) {
    const struct {
        const char* window;
        const char* model;
        Family family;
        const char* button;
        const char* line; // the message line that tells; none: the last box
        bool otherFamily;
    } cases[] = {
        {"frmFetchData", "K27-K28-K29-K280", Family::FKAttend, "Cmdtransfer", nullptr, false},
        {"frmFetchData", "Face Terminal", Family::SBXPC, "Cmdtransfer", nullptr, false},
        {"frmFetchData", "R5-MX", Family::FP_CLOCK, "Cmdtransfer", nullptr, false},
        {"frmNameUpload", "Face-ID", Family::FKAttend, "Cmdtransfer", nullptr, false},
        {"frmEnableDisableStatus", "Face Terminal", Family::SBXPC, "Cmdtransfer", nullptr, false},
        {"FrmMachineSeting", "Fingerprint Terminal", Family::FP_CLOCK, "cmdConnect", "lblmessage", false},
        {"FrmFPUpload", "K27-K28-K29-K280", Family::FKAttend, "cmdUpload", "lblmessage", false},
        {"frmFetchData", "Face Terminal", Family::FKAttend, "Cmdtransfer", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.model + (c.otherFamily ? " (another family)" : ""));
        WindowRegistry::closeAll();
        SharedControls::reset();
        Database::exec("DELETE FROM Machines");
        EmulatorFixture::TerminalSetup terminal = EmulatorFixture::terminal(c.family, "t", 3);
        terminal.model = c.model;
        terminal.password = c.otherFamily ? 1234 : 77; // changed at the terminal
        EmulatorFixture emu({terminal});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ComPort, "
                       "DataLength, ConnectMode) VALUES ('3',?,'127.0.0.1',?,'1234',0,8,'Lan')",
                       {c.model, QString::number(emu.port("t"))});
        QWidget* w = site().openWindow(c.window);
        ASSERT_TRUE(w);
        auto* button = w->findChild<QPushButton*>(c.button);
        ASSERT_TRUE(button);
        site().messages.clear();
        for (int i = 0; i < 3; ++i)
            site().messages.answers.enqueue(MsgAnswer::Yes);
        QTest::mouseClick(button, Qt::LeftButton);
        const QString told = c.line ? w->findChild<QLabel*>(c.line)->text() : site().messages.lastText();
        EXPECT_EQ(told.toStdString(), (c.otherFamily ? kNotConnected : kPasswordRefused).toStdString());
    }
    WindowRegistry::closeAll();
    SharedControls::reset();
}

PORTAVO_ON_BOTH_ENGINES(ConnectRefusalTest);

} // namespace
