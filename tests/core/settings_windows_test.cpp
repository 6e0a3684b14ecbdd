/*
 * Tests the settings windows on each database engine. The two folder-path windows and the
 * data-format window are opened through the test site and driven by clicking named controls.
 * Results are checked through labels, the last scripted message text, table row counts and the
 * settings reader functions. Each folder prompt takes the next name queued in the scripted
 * messages' fileNames, and a click with nothing queued is expected to count as cancelled. A last
 * plain test checks how Val reads a leading number.
 */
#include "DataSettings.h"
#include "Database.h"
#include "FrmDataPath.h"
#include "FrmTempDataPath.h"
#include "Numbers.h"
#include "WindowDriver.h"
#include "frmSetDataFormat.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

class SettingsWindowsTest : public WindowTest {};

// Both path windows go through the same steps from the cases table, each with its own table,
// reader and default folder. Before any save, the default folder already exists and the reader
// reports nothing stored.
TEST_P(SettingsWindowsTest, PathWindowsInsertThenUpdateAndMakeFolders) {
    const struct {
        const char* window;
        const char* table;
        SettingPath (*reader)();
        const char* defaultFolder;
    } cases[] = {
        {"FrmDataPath", "SetDataPath", &getpath, "DataFile"},
        {"FrmTempDataPath", "SetTempDataPath", &getTemppath, "TempDataFile"},
    };
    ScriptedMessages& m = site().messages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const QString defaultPath = site().filePath(c.defaultFolder);
        QWidget* w = site().openWindow(c.window);
        EXPECT_EQ(control<QLabel>(w, "lblpath")->text(), QDir::toNativeSeparators(defaultPath));
        EXPECT_TRUE(QFileInfo(defaultPath).isDir());
        EXPECT_FALSE(c.reader().stored);

        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), "Please Select Folder Path");
        click(w, "CmdFolder"); // cancelled
        EXPECT_EQ(m.lastText(), "Please Select Folder");

        // A name with an apostrophe and a space, under a folder not yet made, must exist as a
        // folder once it is saved.
        const QString first = site().filePath(QString(c.table) + "/it's new");
        m.fileNames.enqueue(first);
        click(w, "CmdFolder");
        EXPECT_EQ(control<QLabel>(w, "lblfoldername")->text(), QDir::toNativeSeparators(first));
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), "Record Save Successfully");
        EXPECT_TRUE(QFileInfo(first).isDir());
        const QString second = site().filePath("second");
        m.fileNames.enqueue(second);
        click(w, "CmdFolder");
        click(w, "cmdSave");
        EXPECT_EQ(m.lastText(), "Record Update Successfully");
        // After the second save the table still holds one row, so that save updated the first row
        // rather than inserting another.
        EXPECT_EQ(Database::scalar(QString("SELECT COUNT(*) FROM ") + c.table).toInt(), 1);
        EXPECT_EQ(c.reader().folder, second);
        EXPECT_TRUE(c.reader().stored);
        // The current path shows what was stored when the window opened.
        EXPECT_EQ(control<QLabel>(w, "lblpath")->text(), QDir::toNativeSeparators(defaultPath));

        // A folder that cannot be made is reported and not stored.
        QFile blocker(site().filePath("afile"));
        // A plain file at "afile" means the folder "afile/sub" cannot be made under it.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m.fileNames.enqueue(site().filePath("afile/sub"));
        click(w, "CmdFolder");
        click(w, "cmdSave");
        EXPECT_TRUE(m.lastText().contains("cannot be created")) << m.lastText().toStdString();
        EXPECT_EQ(c.reader().folder, second);
        click(w, "CmdClose");
        EXPECT_TRUE(closedWindow(c.window));
    }
}

TEST_P(SettingsWindowsTest, DataFormatListAndEmptyTable) {
    ScriptedMessages& m = site().messages;
    auto* w = site().open<frmSetDataFormat>("frmSetDataFormat");
    EXPECT_FALSE(w->Combo1->isEditable());
    // The list is fixed to three entries and cannot be edited, so setCurrentText below only
    // selects one of them.
    EXPECT_EQ(w->Combo1->count(), 3);
    EXPECT_EQ(w->Combo1->currentText(), "txt"); // the delivered row
    w->Combo1->setCurrentText("ddd");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "File Format Updated Successfully");
    EXPECT_EQ(getDataFormat(), QString("ddd"));
    click(w, "CmdClose");
    ASSERT_TRUE(closedWindow("frmSetDataFormat"));

    // Without its row the window shows no format and its save inserts one.
    Database::exec("DELETE FROM SetDataFormat");
    EXPECT_FALSE(getDataFormat().has_value());
    w = site().open<frmSetDataFormat>("frmSetDataFormat");
    EXPECT_EQ(w->Combo1->currentText(), "");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Please Select File Format");
    w->Combo1->setCurrentText("dat");
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "File Format Updated Successfully");
    EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM SetDataFormat").toInt(), 1);
    EXPECT_EQ(getDataFormat(), QString("dat"));
}

// With two rows in SetTempDataPath the reader gives the first one inserted. With an extra "dat"
// row, getDataFormat still gives the delivered "txt" row.
TEST_P(SettingsWindowsTest, ReadersTakeTheFirstRow) {
    for (const char* path : {"/first", "/second"})
        Database::exec("INSERT INTO SetTempDataPath (FilePath) VALUES (?)", {QString(path)});
    Database::exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {"dat"});
    EXPECT_EQ(getTemppath().folder, "/first");
    EXPECT_EQ(getDataFormat(), QString("txt"));
}

// Runs each TEST_P above once per database engine.
PORTAVO_ON_BOTH_ENGINES(SettingsWindowsTest);

// Leading spaces and a sign are taken and reading stops at the first non-digit, so "7.9" gives 7
// and text without digits gives 0. A value beyond qint64 gives its maximum.
TEST(Val, LeadingNumber) {
    const std::pair<const char*, qint64> cases[] = {
        {"", 0},      {"abc", 0}, {"8", 8},
        {"  12", 12}, {"3x", 3},  {"-4", -4},
        {"+5", 5},    {"7.9", 7}, {"99999999999999999999", std::numeric_limits<qint64>::max()},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Val(text), value) << text;
}
