#include "Database.h"
#include "EmulatorFixture.h"
#include "Messages.h"
#include "SharedControls.h"
#include "TestSite.h"
#include "WindowRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using Protocol::Family;

namespace {

const QString kPasswordRefused =
    "The machine refused the communication password; check its Password in Machine Setup";
const QString kNotConnected = "Machine Not Connected Please Check M/C is on or Cable Plugged Properly";
const QString kKeyNotMade = "The machine's key could not be made: the key maker ";

class ConnectRefusalTest : public EngineTest {};

enum class Case { PasswordChanged, OtherFamily, NoKeyMaker };

// A terminal whose password was changed at the terminal, the register still holding the old one as the
// window does, is named for its password by the windows that connect: in the box of an operation that
// found the link closed, or on the message line; a terminal of another family is not taken for a wrong
// password. A key that could not be made is named alike in the box and on the message line.
TEST_P(ConnectRefusalTest, AWindowNamesARefusedPasswordOrAKeyNotMade) {
    QTemporaryDir dir;
    const auto usual = qScopeGuard([] { Protocol::setProofKeyMaker({}); });
    const struct {
        const char* window;
        const char* model;
        Family family;
        const char* button;
        const char* line; // the message line that tells; none: the last box
        Case what;
    } cases[] = {
        {"frmFetchData", "K27-K28-K29-K280", Family::FKAttend, "Cmdtransfer", nullptr, Case::PasswordChanged},
        {"frmFetchData", "Face Terminal", Family::SBXPC, "Cmdtransfer", nullptr, Case::PasswordChanged},
        {"frmFetchData", "R5-MX", Family::FP_CLOCK, "Cmdtransfer", nullptr, Case::PasswordChanged},
        {"frmNameUpload", "Face-ID", Family::FKAttend, "Cmdtransfer", nullptr, Case::PasswordChanged},
        {"frmEnableDisableStatus", "Face Terminal", Family::SBXPC, "Cmdtransfer", nullptr,
         Case::PasswordChanged},
        {"FrmMachineSeting", "Fingerprint Terminal", Family::FP_CLOCK, "cmdConnect", "lblmessage",
         Case::PasswordChanged},
        {"FrmFPUpload", "K27-K28-K29-K280", Family::FKAttend, "cmdUpload", "lblmessage",
         Case::PasswordChanged},
        {"frmFetchData", "Face Terminal", Family::FKAttend, "Cmdtransfer", nullptr, Case::OtherFamily},
        {"frmFetchData", "K27-K28-K29-K280", Family::FKAttend, "Cmdtransfer", nullptr, Case::NoKeyMaker},
        {"frmFetchData", "R5-MX", Family::FP_CLOCK, "Cmdtransfer", nullptr, Case::NoKeyMaker},
        {"frmEnableDisableStatus", "Face Terminal", Family::SBXPC, "Cmdtransfer", nullptr, Case::NoKeyMaker},
        {"FrmFPUpload", "K27-K28-K29-K280", Family::FKAttend, "cmdUpload", "lblmessage", Case::NoKeyMaker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.model +
                     (c.what == Case::OtherFamily  ? " (another family)"
                      : c.what == Case::NoKeyMaker ? " (no key maker)"
                                                   : ""));
        WindowRegistry::closeAll();
        SharedControls::reset();
        Protocol::setProofKeyMaker({});
        Database::exec("DELETE FROM Machines");
        EmulatorFixture::TerminalSetup terminal = EmulatorFixture::terminal(c.family, "t", 3);
        terminal.model = c.model;
        terminal.password = c.what == Case::PasswordChanged ? 77 : 1234; // 77: changed at the terminal
        EmulatorFixture emu({terminal});
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        if (c.what == Case::NoKeyMaker) {
            Protocol::setProofKeyMaker(dir.filePath("missing"));
            Protocol::forgetProofKeys();
        }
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
        if (c.what == Case::NoKeyMaker)
            EXPECT_TRUE(told.startsWith(kKeyNotMade)) << "told: " << told.toStdString();
        else
            EXPECT_EQ(told.toStdString(),
                      (c.what == Case::OtherFamily ? kNotConnected : kPasswordRefused).toStdString());
    }
    WindowRegistry::closeAll();
    SharedControls::reset();
}

PORTAVO_ON_BOTH_ENGINES(ConnectRefusalTest);

} // namespace
