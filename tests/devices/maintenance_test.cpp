/*
 * Drives the machine-settings window against one emulator that runs four terminals: one FKAttend,
 * two SBXPC models (plain face and camera) and one FP_CLOCK. Each of them is registered as a row
 * of the Machines table in SetUp. A typical test first writes credentials into a terminal through
 * that family's own control (seed). It then selects the machine in the window (openOn) and calls
 * the window's click handlers directly. Results are checked in the status label, the list view,
 * the EnrollData table and the emulator's inspected state. Scripted message answers must be queued
 * before the click that asks, and refusals are armed on the emulator before the call they target.
 */
#include "Database.h"
#include "DeviceLink.h"
#include "EmulatorFixture.h"
#include "EnrollDataTable.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "FrmMachineSeting.h"
#include "HeldData.h"
#include "MachineTurn.h"
#include "PackedTemplate.h"
#include "SBXPC.h"
#include "SharedControls.h"
#include "TestSite.h"

#include <QCborArray>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <optional>

using Protocol::Family;

namespace {

// One credential to seed. Backups 10 and 11 are written to SBXPC and FP_CLOCK terminals without
// template data and carry only the password, while every other backup gets the words from
// templateOf.
struct Entry {
    int enroll;
    int backup;
    int privilege;
    int password = 0;
};

// One emulated terminal. name keys the emulator's port, refusals and inspection; model is stored
// as MachineType and picks the window's behaviour; machine is both the emulator's machine number
// and the MachineNo text.
struct Terminal {
    const char* name;
    Family family;
    const char* model;
    int machine;
    int words; // template words the family's table rows hold
};

// The machine numbers 1 to 4 are the MachineNo strings SetUp stores. kFace and kCamera share a
// family and differ only in model, and the tests expect only the camera model to ask before a
// download.
const Terminal kFK{"fk", Family::FKAttend, "K27-K28-K29-K280", 1, PackedTemplate::kWordsFK};
const Terminal kFace{"face", Family::SBXPC, "Face Terminal", 2, PackedTemplate::kWordsSBXPC};
const Terminal kCamera{"cam", Family::SBXPC, "K41-K45 (with Camera)", 3, PackedTemplate::kWordsSBXPC};
const Terminal kFP{"fp", Family::FP_CLOCK, "Fingerprint Terminal", 4, PackedTemplate::kWordsFPClock};

// Builds distinct words for each enroll/backup pair so that stored bytes can be compared with
// PackedTemplate::pack. For enroll 2 and backup 1, word 0 is 201000, word 1 is -201001 (every
// index with i % 3 == 1 is negated) and word 2 is 201002. When there are more than 7 words, word 7
// becomes the smallest qint32.
QList<qint32> templateOf(int enroll, int backup, int words) {
    QList<qint32> w(words);
    for (int i = 0; i < words; ++i)
        w[i] = (i % 3 == 1 ? -1 : 1) * (enroll * 100000 + backup * 1000 + i);
    if (words > 7)
        w[7] = std::numeric_limits<qint32>::min();
    return w;
}

// One EnrollData row. password and fpData stay QVariants so that a null column can be told apart
// from zero or empty.
struct Row {
    int enroll, finger, privilege;
    QVariant password;
    QVariant fpData;
};

// Rows come back ordered by RowId, and the tests compare them by position with the seeded entries
// and the list view's rows.
QList<Row> enrollRows() {
    QList<Row> rows;
    Database::Query q = Database::exec(
        "select EnrollNumber, FingerNumber, privilige, passWord, FPdata from EnrollData order by RowId");
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3), q.value(4)});
    return rows;
}

// Collects every column's text of top-level item i. i must be below topLevelItemCount, because
// topLevelItem returns null past the end.
QStringList rowTexts(QTreeWidget* lv, int i) {
    QStringList t;
    for (int c = 0; c < lv->columnCount(); ++c)
        t << lv->topLevelItem(i)->text(c);
    return t;
}

QStringList headers(QTreeWidget* lv) {
    QStringList t;
    for (int c = 0; c < lv->columnCount(); ++c)
        t << lv->headerItem()->text(c);
    return t;
}

} // namespace

// Fixture holding the emulator; every test uses the Machines rows and terminals SetUp creates.
class MaintenanceTest : public EngineTest {
protected:
    // When the engine test is skipped, SetUp returns before the emulator exists, so emu stays
    // empty. SharedControls is reset here and in TearDown, so each test starts and ends with it
    // reset.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        SharedControls::reset();
        QList<EmulatorFixture::TerminalSetup> setups;
        for (const Terminal& t : {kFK, kFace, kCamera, kFP}) {
            EmulatorFixture::TerminalSetup s = EmulatorFixture::terminal(t.family, t.name, t.machine);
            s.model = t.model;
            setups << s;
        }
        // The emulator must exist before addMachine runs, because every row takes its IPAddress
        // from emu->address().
        emu = std::make_unique<EmulatorFixture>(setups);
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        for (const Terminal& t : {kFK, kFace, kCamera, kFP})
            addMachine(QString::number(t.machine), t.model, QString::number(emu->port(t.name)));
    }
    // The emulator is released last, after the shared controls and the engine have been torn down.
    void TearDown() override {
        SharedControls::reset();
        EngineTest::TearDown();
        emu.reset();
    }

    // Inserts a Machines row. Every value is passed as text, so tests can store a non-numeric
    // machine number, port or password; the password defaults to empty and the mode to Lan.
    void addMachine(const QString& no, const QString& type, const QString& port, const QString& password = "",
                    const QString& mode = "Lan") {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "values (?, ?, ?, ?, ?, ?)",
            {no, type, emu->address(), port, password, mode});
    }

    // Writes the entries into the terminal through a control of its own.
    void seed(const Terminal& t, const QList<Entry>& entries) {
        const int port = emu->port(t.name);
        // FKAttend: ConnectNet and SetEnrollData report success as 1. Every entry, backups 10 and
        // 11 included, is written with kTemplateWords template words and its password.
        if (t.family == Family::FKAttend) {
            FKAttend fk;
            ASSERT_EQ(fk.ConnectNet(t.machine, emu->address(), port, 5000, 0, 0), 1);
            for (const Entry& e : entries) {
                const QList<qint32> words = templateOf(e.enroll, e.backup, FKAttend::kTemplateWords);
                ASSERT_EQ(fk.SetEnrollData(e.enroll, e.backup, e.privilege, words, e.password), 1);
            }
        } else if (t.family == Family::SBXPC) {
            SBXPC sb;
            ASSERT_TRUE(sb.ConnectTcpip(t.machine, emu->address(), port, 0));
            for (const Entry& e : entries) {
                // SBXPC: a null QVariant for backups 10 and 11 makes those entries password-only.
                // The machine number is passed both as the target and as the entry's machine
                // field.
                const QVariant data = e.backup == 10 || e.backup == 11
                                          ? QVariant()
                                          : templateWordsToVariant(templateOf(e.enroll, e.backup, t.words));
                ASSERT_TRUE(sb.SetEnrollData(t.machine, e.enroll, t.machine, e.backup, e.privilege, data,
                                             e.password));
            }
        } else {
            // FP_CLOCK takes its address first and then opens the link by machine number; its
            // entries are built the same way as SBXPC's.
            FP_CLOCK fp;
            fp.SetIPAddress(emu->address(), port, 0);
            ASSERT_TRUE(fp.OpenCommPort(t.machine));
            for (const Entry& e : entries) {
                const QVariant data = e.backup == 10 || e.backup == 11
                                          ? QVariant()
                                          : templateWordsToVariant(templateOf(e.enroll, e.backup, t.words));
                ASSERT_TRUE(fp.SetEnrollData(t.machine, e.enroll, t.machine, e.backup, e.privilege, data,
                                             e.password));
            }
        }
    }

    // Selects the terminal's machine number in the combo box and calls pick so the panel loads
    // that Machines row. findText returns -1 for an unknown number, which clears the selection.
    FrmMachineSeting* openOn(const Terminal& t) {
        auto* w = site().open<FrmMachineSeting>("FrmMachineSeting");
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(QString::number(t.machine)));
        w->panel->pick();
        return w;
    }

    // Exit, and let the window go before the next one opens.
    void closeWindow(FrmMachineSeting* w) {
        // Without a running event loop, objects deleted later would linger; sending the
        // DeferredDelete events deletes them before the next window opens.
        w->CmdClose_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The emulator's snapshot of a terminal; the tests read its deviceEnabled, credentials, users
    // and clock keys.
    QCborMap state(const Terminal& t) { return emu->control().inspect(t.name); }
    bool deviceEnabled(const Terminal& t) { return state(t).value("deviceEnabled").toBool(); }

    std::unique_ptr<EmulatorFixture> emu;
};

// The camera model is left out because its connect asks a question first; it has its own test
// below.
TEST_P(MaintenanceTest, ConnectListsAndStoresEveryFamilysEntries) {
    // User 1 has two fingers, user 2 a password in backup 10, user 3 a password in backup 11, and
    // user 4 finger 3 with privilege 2.
    const QList<Entry> entries{{1, 0, 0}, {1, 1, 0}, {2, 10, 1, 4321}, {3, 11, 0, 998877}, {4, 3, 2}};
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, entries);
        FrmMachineSeting* w = openOn(t);
        w->cmdConnect_Click();
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        EXPECT_EQ(w->panel->lblSerial->text(), QString("SN-%1").arg(t.name));
        EXPECT_EQ(w->lblmessage->text(), "GetAllUserID OK");
        EXPECT_TRUE(deviceEnabled(t));

        // FKAttend lists four columns; the other families add the machine number as a fifth.
        const bool fk = t.family == Family::FKAttend;
        QStringList expectedHeaders{"Sl No.", "Enroll No.", "Finger/Backup", "Priviledge"};
        if (!fk)
            expectedHeaders << "VEMachineNo";
        EXPECT_EQ(headers(w->lvX), expectedHeaders);
        // SBXPC password entries are read as backup 15.
        const int passwordBackup = t.family == Family::SBXPC ? 15 : 10;
        const QList<Row> rows = enrollRows();
        ASSERT_EQ(rows.size(), entries.size());
        ASSERT_EQ(w->lvX->topLevelItemCount(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // For entry {2, 10, 1, 4321} on the face terminal, the list and the table both expect
            // backup 15, while FKAttend and FP_CLOCK keep 10. Backup 11 is read back as 11 on
            // every family.
            const int backup = e.backup == 10 ? passwordBackup : e.backup;
            QStringList expected{QString::number(i + 1), QString::number(e.enroll), QString::number(backup),
                                 QString::number(e.privilege)};
            if (!fk)
                expected << QString::number(t.machine);
            EXPECT_EQ(rowTexts(w->lvX, i), expected);
            EXPECT_EQ(rows[i].enroll, e.enroll);
            EXPECT_EQ(rows[i].finger, backup);
            if (e.backup >= 10) {
                EXPECT_EQ(rows[i].password.toInt(), e.password);
                EXPECT_TRUE(rows[i].fpData.isNull()) << "no template bytes for a password or card row";
            } else {
                const QByteArray bytes = rows[i].fpData.toByteArray();
                const QList<qint32> words = templateOf(e.enroll, e.backup, t.words);
                // Five bytes per template word plus one byte, the size PackedTemplate::pack is
                // expected to produce for t.words words.
                EXPECT_EQ(bytes.size(), 5 * t.words + 1);
                EXPECT_EQ(bytes, PackedTemplate::pack(words, t.words));
            }
        }
        // A user's privilege is one value on the terminal: the last entry written sets it.
        EXPECT_EQ(rows[0].privilege, 0);

        // The second click disconnects; the serial label still shows the value read when
        // connecting.
        w->cmdConnect_Click();
        EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
        EXPECT_EQ(w->lblmessage->text(), "DisConnect");
        EXPECT_EQ(w->panel->lblSerial->text(), QString("SN-%1").arg(t.name));
        closeWindow(w);
    }
}

TEST_P(MaintenanceTest, RefusedEntryReadKeepsTheTableAsItWas) {
    const QList<Entry> entries{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, entries);
        // A template enrolled at the PC before the download.
        EnrollDataTable::replace({{99, 0, 0, QVariant(), QByteArray(10, 'x'), QVariant()}});
        // With five entries seeded, the list below is expected to show two, the entries read
        // before the refusal takes effect. The refusal code differs between FKAttend and the other
        // families.
        ASSERT_TRUE(emu->control().refuse(t.name, "GetEnrollData", 3, t.family == Family::FKAttend ? -8 : 5));
        FrmMachineSeting* w = openOn(t);
        w->cmdConnect_Click();
        EXPECT_EQ(w->lblmessage->text(),
                  "Error in Downloading... The stored enrolled data was kept as it was.");
        EXPECT_EQ(w->lvX->topLevelItemCount(), 2);
        const QList<Row> rows = enrollRows();
        // The table holds exactly the one row from before, so nothing from the partial read was
        // stored.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].enroll, 99);
        EXPECT_TRUE(deviceEnabled(t));
        closeWindow(w);
    }
}

// A download whose entries cannot be stored (another program holds the table) tells so once the machine has
// been given back: while the box stays open, the terminal takes punches and another window may work the
// machine. Its Connect downloads too.
TEST_P(MaintenanceTest, AStoreErrorBoxComesOnceTheMachineIsGivenBack) {
    // Each case pairs a terminal with the handler that starts the download: FKAttend downloads
    // through Connect, FP_CLOCK through Download while it stays connected.
    const struct {
        const Terminal& terminal;
        void (FrmMachineSeting::*start)();
    } cases[] = {{kFK, &FrmMachineSeting::cmdConnect_Click}, {kFP, &FrmMachineSeting::cmdDownload_Click}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal.name);
        seed(c.terminal, {{1, 0, 0}});
        FrmMachineSeting* w = openOn(c.terminal);
        w->cmdConnect_Click(); // connects and downloads
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        // Holds the EnrollData table for the engine under test while it lives; an empty failure()
        // means the hold was taken.
        HeldData held(GetParam(), "EnrollData");
        ASSERT_TRUE(held.failure().isEmpty()) << held.failure().toStdString();
        // Only the Connect case disconnects first, so that its next click connects and downloads
        // again.
        if (c.start == &FrmMachineSeting::cmdConnect_Click)
            w->cmdConnect_Click(); // DisConnect: the next one connects and downloads again
        std::optional<bool> enabled, free;
        site().messages.clear();
        // Runs while the error box is shown. It records whether the terminal is enabled and
        // whether another MachineTurn on the machine can be taken alone. If no box appears, both
        // optionals stay empty and the expectations below fail.
        site().messages.whileShown = [&](const ScriptedMessages::Box&) {
            enabled = deviceEnabled(c.terminal);
            free = bool(MachineTurn(QString::number(c.terminal.machine), MachineTurn::Kind::Alone));
        };
        (w->*c.start)();
        site().messages.whileShown = nullptr;
        EXPECT_TRUE(site().messages.lastText().contains("in use by another workstation or program"))
            << site().messages.texts().join(" | ").toStdString();
        EXPECT_EQ(enabled, std::optional<bool>(true));
        EXPECT_EQ(free, std::optional<bool>(true)) << "the box held the machine's turn";
        closeWindow(w);
    }
}

TEST_P(MaintenanceTest, CameraModelAsksAndPassesOverHighBackups) {
    // Entry {1, 50} lies above the backups the camera model keeps; the other three entries are
    // expected in the list.
    seed(kCamera, {{1, 0, 0}, {1, 50, 0}, {2, 10, 0, 77}, {3, 1, 0}});
    FrmMachineSeting* w = openOn(kCamera);
    // Answering No leaves the list and the table empty, yet the five column headers are set
    // anyway.
    site().messages.answers.enqueue(MsgAnswer::No);
    w->cmdConnect_Click();
    EXPECT_EQ(site().messages.lastText(),
              "Are You Sure you Want to Update the database with Enrolled Data from Device");
    // The question's default answer is No, so pressing Enter does not replace the table.
    EXPECT_EQ(site().messages.boxes.last().defaultAnswer, MsgAnswer::No) << "Enter replaces the table";
    EXPECT_EQ(w->lvX->topLevelItemCount(), 0);
    EXPECT_EQ(headers(w->lvX).size(), 5);
    EXPECT_TRUE(enrollRows().isEmpty());

    w->cmdConnect_Click(); // DisConnect
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdConnect_Click();
    ASSERT_EQ(w->lvX->topLevelItemCount(), 3);
    // Row 1 is entry {2, 10, 0, 77}: serial number 2, enroll 2, backup 10 read back as 15,
    // privilege 0, machine 3.
    EXPECT_EQ(rowTexts(w->lvX, 1), (QStringList{"2", "2", "15", "0", "3"}));
    EXPECT_EQ(rowTexts(w->lvX, 2), (QStringList{"3", "3", "1", "0", "3"}));
    EXPECT_EQ(enrollRows().size(), 3);
}

// A question waits on the operator for as long as the operator likes: while it is open the terminal's turn
// and the shared control stay free for other windows and workstations (here: another window's operation on
// the machine), and the work takes them once it is answered.
TEST_P(MaintenanceTest, QuestionsHoldNeitherTheTurnNorTheSharedControl) {
    QStringList held;
    int asked = 0;
    FrmMachineSeting* w = nullptr;
    // Only Yes/No questions count. While one is open, another link on the shared SBXPC control
    // tries to start an operation on the same machine; a failed operation records the question's
    // text in held. An ASSERT here leaves only this lambda.
    site().messages.whileShown = [&](const ScriptedMessages::Box& box) {
        if (box.buttons != MsgButtons::YesNo)
            return;
        ++asked;
        DeviceLink other(DeviceLink::SbxpcInstance::Shared);
        ASSERT_TRUE(other.PickMachine(w->panel->cbomachine->currentText()));
        DeviceLink::Operation op(other);
        if (!op)
            held << box.text;
    };
    // Queues n Yes answers, one for each question expected from the clicks that follow.
    const auto answerYes = [&](int n) {
        for (int i = 0; i < n; ++i)
            site().messages.answers.enqueue(MsgAnswer::Yes);
    };
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, {{1, 0, 1}, {2, 0, 0}});
        w = openOn(t);
        w->cmdConnect_Click();
        ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        asked = 0;
        // Four questions follow: set time, admin removal, delete and erase. Connect does not ask
        // on these three families.
        answerYes(4);
        w->cmdSetTime_Click();
        w->Command1_Click();
        w->cmdConnect_Click(); // disconnected: the next ones connect first
        // Reconnecting downloads again, so the list has entries to tick for the delete.
        w->cmdConnect_Click();
        for (int i = 0; i < w->lvX->topLevelItemCount(); ++i)
            w->lvX->topLevelItem(i)->setCheckState(0, Qt::Checked);
        w->cmdDeleteF_Click();
        w->Cmdtransfer_Click();
        EXPECT_EQ(asked, 4);
        EXPECT_EQ(w->lblmessage->text(),
                  t.family == Family::FKAttend ? "Deleted All Detail Successfully" : "All Data Erased");
        // After the erase the terminal holds no credentials at all.
        EXPECT_EQ(state(t).value("credentials").toInteger(), 0);
        closeWindow(w);
    }
    // The camera model asks before its download, also the one that an erase's connect-first runs.
    seed(kCamera, {{1, 0, 0}});
    w = openOn(kCamera);
    asked = 0;
    // Three Yes answers: the Connect download's question, the erase question, and the question of
    // the download the erase's own connect runs.
    answerYes(3);
    w->cmdConnect_Click();
    EXPECT_EQ(w->lvX->topLevelItemCount(), 1);
    w->cmdConnect_Click(); // DisConnect
    w->Cmdtransfer_Click();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(w->lblmessage->text(), "All Data Erased");
    EXPECT_EQ(state(kCamera).value("credentials").toInteger(), 0);
    // held stays empty only if no question blocked the other link's operation in either part of
    // this test.
    EXPECT_TRUE(held.isEmpty()) << "held while asking: " << held.join(" | ").toStdString();
    site().messages.whileShown = nullptr;
}

TEST_P(MaintenanceTest, DeleteStopsAtARefusalAndNeedsTheDownloadLayout) {
    const QList<Entry> entries{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, entries);
        FrmMachineSeting* w = openOn(t);
        w->cmdConnect_Click();
        ASSERT_EQ(w->lvX->topLevelItemCount(), 4);
        for (int i : {0, 1, 3})
            w->lvX->topLevelItem(i)->setCheckState(0, Qt::Checked);
        // Rows 0, 1 and 3 are ticked, and the second DeleteEnrollData is refused. Only the first
        // of the three is removed, so four credentials drop to three.
        ASSERT_TRUE(
            emu->control().refuse(t.name, "DeleteEnrollData", 2, t.family == Family::FKAttend ? -8 : 5));
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdDeleteF_Click();
        EXPECT_EQ(w->lblmessage->text(), "Error in Clearing Device Data");
        EXPECT_EQ(state(t).value("credentials").toInteger(), 3); // only the first deleted
        EXPECT_TRUE(deviceEnabled(t));

        // After the admin removal the list names no entries: delete refuses.
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->Command1_Click();
        for (int i = 0; i < w->lvX->topLevelItemCount(); ++i)
            w->lvX->topLevelItem(i)->setCheckState(0, Qt::Checked);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        // The journal is switched on here, so the check after the next click can look for any
        // DeleteEnrollData call the second delete made.
        emu->control().journal(t.name, true);
        w->cmdDeleteF_Click();
        EXPECT_EQ(w->lblmessage->text(), "Download Enrolled Data before Deleting");
        EXPECT_FALSE(emu->control().journal(t.name).contains("DeleteEnrollData"));
        closeWindow(w);
    }
}

TEST_P(MaintenanceTest, AdminRemovalListsAdministratorsAndReportsRefusals) {
    // Every privilege but 0 is a manager's: none may stay.
    const QList<Entry> entries{{1, 0, 1}, {2, 0, 2}, {3, 0, 0}, {4, 0, 1}, {5, 0, 3}};
    for (const Terminal& t : {kFK, kFace, kCamera, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, entries);
        FrmMachineSeting* w = openOn(t);
        // The camera model's connect runs a download, and that download asks first, so one more
        // Yes is queued.
        if (t.name == kCamera.name)
            site().messages.answers.enqueue(MsgAnswer::Yes); // the connect's download asks
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->Command1_Click(); // connects first
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        EXPECT_EQ(w->lblmessage->text(), "All Admin Details Removed from Device.");
        const bool fk = t.family == Family::FKAttend;
        // Users 1, 2, 4 and 5 have non-zero privileges, so four administrators are listed. The
        // first is user 1 with privilege 1, and FKAttend adds a fourth column holding 0.
        EXPECT_EQ(w->lvX->topLevelItemCount(), 4);
        const QStringList first = fk ? QStringList{"1", "1", "1", "0"} : QStringList{"1", "1", "1"};
        EXPECT_EQ(rowTexts(w->lvX, 0), first);
        // Every user left on the terminal must have privilege 0.
        for (const QCborValue& u : state(t).value("users").toArray())
            EXPECT_EQ(u.toMap().value("p").toInteger(), 0) << "user " << u.toMap().value("e").toInteger();
        EXPECT_TRUE(deviceEnabled(t));

        // A refusal in the middle: the routine reports it.
        seed(t, entries);
        // FKAttend and the SBXPC models refuse the second SetPrivilege; FP_CLOCK refuses its first
        // ClearManagers.
        ASSERT_TRUE(emu->control().refuse(t.name,
                                          fk || t.family == Family::SBXPC ? "SetPrivilege" : "ClearManagers",
                                          fk || t.family == Family::SBXPC ? 2 : 1, fk ? -6 : 5));
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->Command1_Click();
        // FP_CLOCK reports its own error text; the other families report "Error".
        EXPECT_EQ(w->lblmessage->text(), t.family == Family::FP_CLOCK ? "Error Occured!!!" : "Error");
        EXPECT_TRUE(deviceEnabled(t));
        closeWindow(w);
    }
}

TEST_P(MaintenanceTest, EraseAllData) {
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, {{1, 0, 1}, {2, 0, 0}});
        FrmMachineSeting* w = openOn(t);
        const bool fk = t.family == Family::FKAttend;
        // The first ClearAllData is refused; the non-FKAttend families show the refusal code 5 in
        // their message, and both credentials stay.
        ASSERT_TRUE(emu->control().refuse(t.name, "ClearAllData", 1, fk ? -6 : 5));
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->Cmdtransfer_Click();
        EXPECT_EQ(site().messages.lastText(),
                  "Are You Want to Delete All Admin, Finger, Card and Password Detail from Machine");
        // The question's default answer is No, so pressing Enter does not erase.
        EXPECT_EQ(site().messages.boxes.last().defaultAnswer, MsgAnswer::No) << "Enter erases";
        EXPECT_EQ(w->lblmessage->text(), fk ? "Error in Deleting Data" : "Error : 5");
        EXPECT_EQ(state(t).value("credentials").toInteger(), 2);
        EXPECT_TRUE(deviceEnabled(t));

        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->Cmdtransfer_Click();
        EXPECT_EQ(w->lblmessage->text(), fk ? "Deleted All Detail Successfully" : "All Data Erased");
        EXPECT_EQ(state(t).value("credentials").toInteger(), 0);
        EXPECT_TRUE(deviceEnabled(t));
        if (t.family == Family::SBXPC) {
            // The operation-log sweep lists the administrator enrolments (kind 4).
            EXPECT_EQ(headers(w->lvX), (QStringList{"Sl No.", "Card No.", "Punch Date"}));
            ASSERT_GE(w->lvX->topLevelItemCount(), 1);
            // One row: serial number 1, enrollment 1, kind 4.
            EXPECT_EQ(rowTexts(w->lvX, 0), (QStringList{"1", "1", "4"}));
        }
        closeWindow(w);
    }
}

TEST_P(MaintenanceTest, ClockTexts) {
    // 5 March 2024 at 09:07:03, a Tuesday. Each prefix stops before the seconds, which may have
    // moved on by the time of the read.
    const QDateTime t0(QDate(2024, 3, 5), QTime(9, 7, 3));
    const struct {
        Terminal t;
        QString prefix;
    } cases[] = {
        {kFK, "05/03/2024 09:07"},
        {kFace, "Date = 2024/3/5 , Tuesday , Time = 9:7:"},
        {kFP, "Date = 2024/3/5 , Tuesday , Time = 9:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t.name);
        ASSERT_TRUE(emu->control().setClock(c.t.name, t0));
        FrmMachineSeting* w = openOn(c.t);
        w->cmdgettime_Click(); // connects first
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        EXPECT_TRUE(w->lblmessage->text().startsWith(c.prefix)) << w->lblmessage->text().toStdString();

        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdSetTime_Click();
        const bool fk = c.t.family == Family::FKAttend;
        EXPECT_EQ(w->lblmessage->text(), fk ? "Set Date & Time Successfully" : "Success!");
        const QDateTime clock = QDateTime::fromString(state(c.t).value("clock").toString(), Qt::ISODate);
        // The clock written must lie within five seconds of the PC's current time.
        EXPECT_LE(qAbs(clock.secsTo(QDateTime::currentDateTime())), 5);

        // A refused GetDeviceTime must still leave the terminal enabled.
        ASSERT_TRUE(emu->control().refuse(c.t.name, "GetDeviceTime", 1, fk ? -6 : 5));
        w->cmdgettime_Click();
        EXPECT_EQ(w->lblmessage->text(),
                  fk ? "Error in Fetching Date and Time Details" : "Error in Getting Device Time");
        EXPECT_TRUE(deviceEnabled(c.t));
        closeWindow(w);
    }
}

TEST_P(MaintenanceTest, SetTimeWritesThePcTimeOfTheWriteAfterConnectingFirst) {
    seed(kFK, {{1, 0, 0}});
    FrmMachineSeting* w = openOn(kFK);
    // The connect and its download take their time (here: events run while the download ends).
    QTimer::singleShot(0, [] { QThread::msleep(3000); });
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdSetTime_Click();
    ASSERT_EQ(w->lblmessage->text(), "Set Date & Time Successfully");
    const QDateTime clock = QDateTime::fromString(state(kFK).value("clock").toString(), Qt::ISODate);
    EXPECT_LE(qAbs(clock.secsTo(QDateTime::currentDateTime())), 1);
}

TEST_P(MaintenanceTest, NonNumericNumbersMakeNoDeviceCall) {
    // Machine "7x", port "40a1" and password "pw" each fail one number check; the empty journal at
    // the end shows no terminal was called.
    addMachine("7x", "K27-K28-K29-K280", QString::number(emu->port("fk")));
    addMachine("8", "Face Terminal", "40a1");
    addMachine("9", "Fingerprint Terminal", QString::number(emu->port("fp")), "pw");
    emu->control().journal({}, true);
    auto* w = site().open<FrmMachineSeting>("FrmMachineSeting");
    const struct {
        const char* machine;
        const char* text;
    } cases[] = {{"7x", "Machine No. is not a number"},
                 {"8", "Port No. is not a number"},
                 {"9", "Password is not a number"}};
    for (const auto& c : cases) {
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(c.machine));
        w->panel->pick();
        w->cmdConnect_Click();
        EXPECT_EQ(w->lblmessage->text(), c.text);
        EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
    }
    EXPECT_TRUE(emu->control().journal().isEmpty());
}

TEST_P(MaintenanceTest, PickingAnotherMachineClosesTheLink) {
    FrmMachineSeting* w = openOn(kFK);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    // Picking machine 4 closes the FKAttend link, reports "DisConnect" and loads the new machine's
    // type, leaving the FKAttend terminal enabled.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("4"));
    w->panel->pick();
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
    EXPECT_EQ(w->lblmessage->text(), "DisConnect");
    EXPECT_EQ(w->panel->txtmctype->text(), "Fingerprint Terminal");
    EXPECT_TRUE(deviceEnabled(kFK));
}

TEST_P(MaintenanceTest, SharedClockLinkReopenedElsewhereIsNotUsed) {
    addMachine("5", "Fingerprint Terminal", QString::number(emu->port("fk")));
    FrmMachineSeting* w = openOn(kFP);
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    // Another window reopens the shared control to another machine.
    DeviceLink other(DeviceLink::SbxpcInstance::Own, true);
    other.PickMachine("1");
    // Machine 1 is re-typed to R3-MX and picked again.
    Database::exec("update Machines set MachineType = ? where MachineNo = ?", {"R3-MX", "1"});
    // (machine 1 is an FKAttend terminal; its FP_CLOCK connect fails, which still closes the shared link)
    other.PickMachine("1");
    other.Toggle();
    // The journal is switched on for the fp terminal here, so the check below can see the window's
    // own GetDeviceTime.
    emu->control().journal("fp", true);
    // The window sees its link closed, connects again to its own machine before the clock read.
    w->cmdgettime_Click();
    EXPECT_TRUE(w->lblmessage->text().startsWith("Date = ")) << w->lblmessage->text().toStdString();
    EXPECT_TRUE(emu->control().journal("fp").contains("GetDeviceTime"));
}

TEST_P(MaintenanceTest, NoFamilyAndFaceIdMakeNoCall) {
    // Face-ID, and a lowercase "face terminal" type, which does not match the face model's text.
    addMachine("6", "Face-ID", QString::number(emu->port("fk")));
    addMachine("66", "face terminal", QString::number(emu->port("face")));
    emu->control().journal({}, true);
    auto* w = site().open<FrmMachineSeting>("FrmMachineSeting");
    for (const char* m : {"6", "66"}) {
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(m));
        w->panel->pick();
        w->cmdConnect_Click();
        w->cmdDeleteF_Click();
        w->Command1_Click();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdSetTime_Click();
        EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
        EXPECT_EQ(w->lblmessage->text(), "Message :");
    }
    // Of all the clicks, only set time asks, once for each of the two machines, and the journal
    // shows no terminal call.
    EXPECT_EQ(site().messages.boxes.size(), 2); // only the clock question, once per machine
    EXPECT_TRUE(emu->control().journal().isEmpty());
}

TEST_P(MaintenanceTest, MachineListInTextOrderAndSelectAll) {
    addMachine("10", "Q6", "1");
    auto* w = site().open<FrmMachineSeting>("FrmMachineSeting");
    QStringList order;
    for (int i = 0; i < w->panel->cbomachine->count(); ++i)
        order << w->panel->cbomachine->itemText(i);
    // Machine numbers are ordered as text, so "10" sorts between "1" and "2". The first machine is
    // selected on opening.
    EXPECT_EQ(order, (QStringList{"1", "10", "2", "3", "4"}));
    EXPECT_EQ(w->panel->txtmctype->text(), "K27-K28-K29-K280");
    // Machine 1 was stored with an empty password, which the panel shows as "0".
    EXPECT_EQ(w->panel->txtpassword->text(), "0");

    seed(kFK, {{1, 0, 0}, {2, 0, 0}});
    w->cmdConnect_Click();
    // Clicking Select All ticks every row and relabels the box.
    w->ChkAll->click();
    EXPECT_EQ(w->ChkAll->text(), "De-Select All");
    EXPECT_EQ(w->lvX->topLevelItem(1)->checkState(0), Qt::Checked);
    // Connect clears the box and its ticks.
    w->cmdConnect_Click();
    EXPECT_EQ(w->ChkAll->text(), "Select All");
    EXPECT_FALSE(w->ChkAll->isChecked());
    EXPECT_EQ(w->lvX->topLevelItem(1)->checkState(0), Qt::Unchecked);
}

PORTAVO_ON_BOTH_ENGINES(MaintenanceTest);

// Tests DeviceLink on its own, with no window, against a Face-ID model served by an FKAttend
// emulator.
class FaceIdLinkTest : public EngineTest {};

TEST_P(FaceIdLinkTest, ConnectsWithTheTextCommandAndSendsZeroPasswordAsEmpty) {
    EmulatorFixture::TerminalSetup faceIdTerminal = EmulatorFixture::terminal(Family::FKAttend, "faceid", 5);
    // The terminal's password is 0; it is stored as "0" for machine 5 and the link must send it as
    // empty, as the test's name states.
    faceIdTerminal.model = "Face-ID";
    faceIdTerminal.password = 0;
    EmulatorFixture emu({faceIdTerminal});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    const QString port = QString::number(emu.port("faceid"));
    // Machine 5 has a real port. Machine 6 has an empty port and an empty password.
    Database::exec("insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password) values "
                   "(?, ?, ?, ?, ?), (?, ?, ?, ?, ?)",
                   {"5", "Face-ID", emu.address(), port, "0", "6", "Face-ID", emu.address(), "", ""});

    QStringList messages;
    DeviceLink link;
    link.setMessageSink([&](const QString& t) { messages << t; });
    ASSERT_TRUE(link.PickMachine("5"));
    // A Face-ID model maps to the HwDevComm family.
    EXPECT_EQ(link.family(), DeviceFamily::HwDevComm);
    EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Connected);
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.Toggle(), DeviceLink::Outcome::Disconnected);
    // The message sink receives one text for each outcome, in order.
    EXPECT_EQ(messages, (QStringList{"connect successful", "DisConnect"}));

    // A machine number the terminal does not carry: the command is refused.
    DeviceLink wrong;
    wrong.setMessageSink([&](const QString& t) { messages << t; });
    wrong.PickMachine("5");
    // Overriding the machine text with 9, a number the terminal does not carry, makes the connect
    // fail.
    wrong.setMachineText("9");
    EXPECT_EQ(wrong.Toggle(), DeviceLink::Outcome::Failed);
    EXPECT_EQ(messages.last(), "connect fail");

    // An empty port neither connects nor disconnects.
    DeviceLink noPort;
    noPort.PickMachine("6");
    // With an empty port, Toggle reports Nothing.
    EXPECT_EQ(noPort.Toggle(), DeviceLink::Outcome::Nothing);
}

PORTAVO_ON_BOTH_ENGINES(FaceIdLinkTest);
