/*
 * Tests frmEnableDisableStatus, which reads a face terminal's user list from the emulated
 * terminal, shows it under the chosen filter (all, enabled or disabled), and writes it as a
 * tab-separated status file in the site's DataFile folder. The file name is a date stamp followed
 * by a suffix for the filter. The tests cover each filter, an error told only after the machine's
 * turn is released, a refused list, a blank folder, other terminal families, an unreachable
 * machine, and a disk limit that must leave whole lines. In each case the terminal must end
 * enabled again.
 */
#include "FileSizeLimit.h"
#include "MachineTurn.h"
#include "TerminalFixture.h"
#include "frmEnableDisableStatus.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <optional>

// Helpers over the site's DataFile folder and a way to disable users directly on the emulated
// terminal.
class StatusTest : public TerminalTest {
protected:
    QString dataFolder() { return QDir(site().folder()).filePath("DataFile"); }
    QStringList statusFiles() { return QDir(dataFolder()).entryList(QDir::Files, QDir::Name); }
    QByteArray readFile(const QString& name) {
        QFile f(QDir(dataFolder()).filePath(name));
        // A file that cannot be opened reads as empty bytes, so a missing file fails the
        // comparison rather than the test run.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opens its own SBXPC session to the emulator and disables each listed enrol number, so the
    // window later reads them as Disable.
    void blockUsers(const Terminal& t, const QList<int>& enrolls) {
        SBXPC sb;
        ASSERT_TRUE(sb.ConnectTcpip(t.machine, emu->address(), emu->port(t.name), 0));
        for (int e : enrolls)
            ASSERT_TRUE(sb.EnableUser(t.machine, e, t.machine, 0, false));
    }
};

TEST_P(StatusTest, EachFilterListsItsUsersAndWritesItsFile) {
    // Five users, of which 2 and 4 are disabled below. The expected listing is sorted by enrol
    // number, pads numbers to eight digits, and leaves the nine-digit one uncut.
    seed(kFace, {{1234, 11, 0, 501}, {2, 11, 0, 502}, {3, 0, 1}, {4, 11, 0, 504}, {123456789, 10, 0, 505}});
    blockUsers(kFace, {2, 4});
    auto* w = openOn<frmEnableDisableStatus>("frmEnableDisableStatus", kFace);
    EXPECT_TRUE(w->optAll->isChecked());
    EXPECT_EQ(QDir::fromNativeSeparators(w->lblfoldername->text()), dataFolder());
    EXPECT_EQ(w->panel->txtcomportno->text(), "0");

    // The terminal lists its users by enrol number.
    const QByteArray all = "1\t00000002\t02\t11\t0\tDisable\r\n"
                           "2\t00000003\t02\t00\t1\tEnable\r\n"
                           "3\t00000004\t02\t11\t0\tDisable\r\n"
                           "4\t00001234\t02\t11\t0\tEnable\r\n"
                           "5\t123456789\t02\t10\t0\tEnable\r\n";
    // Each filter writes its own file suffix and keeps only its rows, renumbered from 1 in the
    // first column.
    const struct {
        QRadioButton* option;
        const char* suffix;
        QByteArray bytes;
        int rows;
    } cases[] = {
        {w->optAll, "_02Status.txt", all, 5},
        {w->optEnable, "_02EnabledStatus.txt",
         "1\t00000003\t02\t00\t1\tEnable\r\n2\t00001234\t02\t11\t0\tEnable\r\n3\t123456789\t02\t10\t0\tEnable"
         "\r\n",
         3},
        {w->optDisable, "_02DisabledStatus.txt",
         "1\t00000002\t02\t11\t0\tDisable\r\n2\t00000004\t02\t11\t0\tDisable\r\n", 2},
    };
    // Two-digit day, a three-letter month, a four-digit year, a space, six digits and an
    // underscore, followed by the suffix.
    const QRegularExpression stamp(R"(^\d\d-[A-Z][a-z][a-z]-\d{4} \d{6}_)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        // Removing the folder makes each click create it again, so exactly one file can exist
        // afterwards.
        QDir(dataFolder()).removeRecursively();
        c.option->setChecked(true);
        site().messages.clear();
        w->Cmdtransfer_Click();
        EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect") << "the report connects first";
        EXPECT_EQ(w->lblMessage->text(), "ReadAllUserID OK");
        EXPECT_TRUE(deviceEnabled(kFace));
        ASSERT_EQ(w->lvX->topLevelItemCount(), c.rows);
        // The first list row joined with tabs must equal the file's first line, CRLF included.
        EXPECT_EQ(rowTexts(w->lvX, 0).join("\t").toLatin1() + "\r\n",
                  c.bytes.left(c.bytes.indexOf("\n") + 1));
        const QStringList files = statusFiles();
        ASSERT_EQ(files.size(), 1) << "the missing data folder is created";
        EXPECT_TRUE(files[0].endsWith(c.suffix)) << files[0].toStdString();
        EXPECT_TRUE(stamp.match(files[0]).hasMatch()) << files[0].toStdString();
        EXPECT_EQ(readFile(files[0]), c.bytes);
    }
}

// A status folder that cannot be made (a file stands in its way) is told once the machine has been given
// back: while the box stays open, another window may work the machine.
TEST_P(StatusTest, AFolderThatCannotBeMadeIsToldOnceTheMachineIsGivenBack) {
    // A plain file stands where the status folder's parent should be, so the folder cannot be
    // created.
    auto* w = openOn<frmEnableDisableStatus>("frmEnableDisableStatus", kFace);
    QFile plain(QDir(site().folder()).filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    w->lblfoldername->setText(QDir::toNativeSeparators(plain.fileName() + "/Status"));
    std::optional<bool> free;
    // Runs while the error box is shown: MachineTurn Alone succeeds only if no one holds the
    // machine, which proves the window released it before asking.
    site().messages.whileShown = [&](const ScriptedMessages::Box&) {
        free = bool(MachineTurn(QString::number(kFace.machine), MachineTurn::Kind::Alone));
    };
    w->Cmdtransfer_Click();
    site().messages.whileShown = nullptr;
    ASSERT_EQ(site().messages.boxes.size(), 1);
    EXPECT_EQ(site().messages.boxes.last().icon, MsgIcon::Exclamation);
    EXPECT_EQ(free, std::optional<bool>(true)) << "the box held the machine's turn";
    EXPECT_TRUE(deviceEnabled(kFace));
}

TEST_P(StatusTest, WhatIsRefusedAndWhatIsIgnored) {
    auto* w = openOn<frmEnableDisableStatus>("frmEnableDisableStatus", kFace);

    // A terminal that lists nobody: no rows, no file, the terminal enabled again.
    w->Cmdtransfer_Click();
    // Even with no users the click ends in success, but it writes no file.
    EXPECT_EQ(site().messages.lastText(), "Data Download Successfully");
    EXPECT_EQ(w->lvX->topLevelItemCount(), 0);
    EXPECT_TRUE(statusFiles().isEmpty());
    EXPECT_TRUE(deviceEnabled(kFace));

    // The list cannot be read: its code, the terminal enabled, no file.
    seed(kFace, {{1, 11, 0, 5}});
    // The terminal refuses the user list; its code 5 is all the message line shows, with no box.
    ASSERT_TRUE(emu->control().refuse("face", "ReadAllUserID", 1, 5));
    site().messages.clear();
    w->Cmdtransfer_Click();
    EXPECT_EQ(w->lblMessage->text(), "5");
    EXPECT_TRUE(site().messages.boxes.isEmpty());
    EXPECT_TRUE(statusFiles().isEmpty());
    EXPECT_TRUE(deviceEnabled(kFace));

    // A folder name of spaces only counts as none; Form_Load afterwards fills the folder label
    // again for the steps that follow.
    w->lblfoldername->setText("   ");
    w->Cmdtransfer_Click();
    EXPECT_EQ(site().messages.lastText(), "Please Select Folder");
    EXPECT_EQ(site().messages.boxes.last().icon, MsgIcon::Information);
    w->Form_Load();

    // The K27 family only answers; other families are passed over by both buttons.
    for (const Terminal& t : {kFK, kCamera, kFP}) {
        // The FKAttend terminal gets the "Working!!!" box; the camera and FP terminals get no box,
        // and clicking connect leaves the panel unconnected.
        SCOPED_TRACE(t.name);
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(QString::number(t.machine)));
        w->panel->pick();
        site().messages.clear();
        w->Cmdtransfer_Click();
        if (t.family == Protocol::Family::FKAttend) {
            EXPECT_EQ(site().messages.lastText(), "Working!!!");
        } else {
            EXPECT_TRUE(site().messages.boxes.isEmpty());
            w->cmdConnect_Click();
            EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
        }
    }

    // A face terminal that does not answer.
    Database::exec("update Machines set PortNo = ? where MachineNo = ?",
                   {QStringLiteral("1"), QStringLiteral("12")});
    // Machine 12's port is now 1, so it cannot be reached; Form_Load reloads the machine list to
    // pick up the change.
    w->Form_Load();
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("12"));
    w->panel->pick();
    w->Cmdtransfer_Click();
    EXPECT_EQ(w->lblMessage->text(), "connect fail");
    EXPECT_EQ(site().messages.lastText(),
              "Machine Not Connected Please Check M/C is on or Cable Plugged Properly");
    EXPECT_TRUE(statusFiles().isEmpty());
}

// A status file that the disk stops within its second line (a file-size limit) keeps its first line whole,
// not the start of the second, and the operator hears that the file is as it was before that write; the
// terminal is enabled again.
TEST_P(StatusTest, AWriteTheDiskStopsLeavesWholeLines) {
    // Two users, so the file has two lines and the limit can fall inside the second.
    seed(kFace, {{2, 11, 0, 502}, {3, 0, 1}});
    auto* w = openOn<frmEnableDisableStatus>("frmEnableDisableStatus", kFace);
    const QByteArray first = "1\t00000002\t02\t11\t0\tEnable\r\n";
    // The limit leaves room for the first line plus ten bytes, fewer than the second line needs,
    // so that write stops partway.
    constexpr int kRoom = 10;
    {
        // The limit lasts only for this scope, so reading the file back and the later steps are
        // not affected by it.
        const FileSizeLimit limit(rlim_t(first.size() + kRoom));
        w->Cmdtransfer_Click();
    }
    const QStringList files = statusFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readFile(files[0]), first);
    EXPECT_EQ(site().messages.lastText().toStdString(),
              QStringLiteral("The status file %1 could not be written: the disk full or the file too large; "
                             "it is as it was before this write")
                  .arg(QDir::toNativeSeparators(QDir(dataFolder()).filePath(files[0])))
                  .toStdString());
    EXPECT_TRUE(deviceEnabled(kFace));
}

// Instantiates every StatusTest case for each database engine.
PORTAVO_ON_BOTH_ENGINES(StatusTest);
