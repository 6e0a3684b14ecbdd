/*
 * Tests moving enrolled credentials between emulated terminals and EnrollDataTable. FrmFPDownload
 * replaces the table with a terminal's users, and FrmFPUpload sends ticked table rows to a
 * terminal. The tests seed a source terminal, download from it into the table, upload to a second
 * terminal, and read back that terminal's credentials. They do this for the FKAttend, SBXPC face
 * and FP_CLOCK families and check message texts, list headers and rows, refused and missing rows,
 * templates in another family's form, PC reader prints, and that the terminal ends enabled.
 */
#include "EmulatedReader.h"
#include "FrmFPDownload.h"
#include "FrmFPUpload.h"
#include "TerminalFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using Protocol::Family;

namespace {

// The table fields the tests compare, taken out of EnrollRow.
struct Stored {
    int enroll, finger, privilege;
    QVariant password;
    QByteArray fpData;
};

// Every table row in the order EnrollDataTable::all(true) returns them.
QList<Stored> stored() {
    QList<Stored> out;
    for (const EnrollRow& r : EnrollDataTable::all(true))
        out.append({r.enrollNumber, r.fingerNumber, r.privilege, r.password, r.fpData});
    return out;
}

} // namespace

class DownloadTest : public TerminalTest {
protected:
    // Opens the download window on t and clicks download. FP_CLOCK downloads ask no question, so
    // no answer is queued for them; a queued answer nobody takes would answer some later box.
    FrmFPDownload* download(const Terminal& t, bool answerYes = true) {
        auto* w = openOn<FrmFPDownload>("FrmFPDownload", t);
        if (t.family != Family::FP_CLOCK)
            site().messages.answers.enqueue(answerYes ? MsgAnswer::Yes : MsgAnswer::No);
        w->cmdDownload_Click();
        return w;
    }
};

// Entries are enroll, backup, privilege and optionally a password; backups 10 and 11 are password
// and card rows, the rest fingers.
TEST_P(DownloadTest, ReplacesTheTableWithEveryCredentialOfEachFamily) {
    const QList<Entry> entries{{1, 0, 0}, {1, 1, 0}, {2, 10, 1, 4321}, {3, 11, 0, 998877}, {4, 3, 2}};
    // Row 77 is absent from every terminal, so it must disappear when a download replaces the
    // table.
    EnrollDataTable::append({77, 0, 0, QVariant(), QByteArray(10, 'x'), 1}); // an earlier row goes
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        seed(t, entries);
        FrmFPDownload* w = download(t);
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect") << "the download connects first";
        EXPECT_EQ(w->lblmessage->text(), "GetAllUserID OK");
        EXPECT_TRUE(deviceEnabled(t));
        EXPECT_TRUE(w->cmdDownload->isEnabled());

        // The FKAttend list has no VEMachineNo column; the other families add the machine number
        // as a fifth column.
        const bool fk = t.family == Family::FKAttend;
        const bool fp = t.family == Family::FP_CLOCK;
        QStringList expectedHeaders{"Sl No.", "Enroll No.", "Finger/Backup", "Priviledge"};
        if (!fk)
            expectedHeaders << "VEMachineNo";
        EXPECT_EQ(headers(w->lvX), expectedHeaders);

        const QList<Entry>& expected = entries;
        const QList<Stored> rows = stored();
        ASSERT_EQ(rows.size(), expected.size());
        ASSERT_EQ(w->lvX->topLevelItemCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const Entry& e = expected[i];
            // The face terminals list their password as backup 15.
            const int backup = e.backup == 10 && t.family == Family::SBXPC ? 15 : e.backup;
            // The same backup 15 must be stored in the table as well as listed.
            QStringList texts{QString::number(i + 1), QString::number(e.enroll), QString::number(backup),
                              QString::number(e.privilege)};
            if (!fk)
                texts << QString::number(t.machine);
            EXPECT_EQ(rowTexts(w->lvX, i), texts);
            EXPECT_EQ(rows[i].enroll, e.enroll);
            EXPECT_EQ(rows[i].finger, backup);
            EXPECT_EQ(rows[i].privilege, e.privilege);
            // Password and card rows keep the value in password and store no template; finger rows
            // store the terminal's template packed at the family's word count.
            const bool credentialValue = e.backup == 10 || e.backup == 11;
            if (credentialValue) {
                EXPECT_EQ(rows[i].password.toInt(), e.password);
                EXPECT_TRUE(rows[i].fpData.isEmpty()) << "no template bytes on a password or card row";
            } else {
                EXPECT_EQ(rows[i].fpData,
                          PackedTemplate::pack(templateOf(e.enroll, e.backup, t.words), t.words));
                // Packed size is five bytes per word plus one closing NUL.
                ASSERT_EQ(rows[i].fpData.size(), 5 * t.words + 1);
                EXPECT_EQ(rows[i].fpData.back(), '\0');
                if (fp) {
                    EXPECT_TRUE(rows[i].password.isNull()) << "finger rows of this family carry no password";
                }
            }
        }
        closeWindow(w);
    }
}

TEST_P(DownloadTest, FailuresTellTheOperatorAndKeepWhatTheyShould) {
    for (const Terminal& t : {kFK, kFace, kFP}) {
        SCOPED_TRACE(t.name);
        const bool fk = t.family == Family::FKAttend;
        const bool fp = t.family == Family::FP_CLOCK;
        seed(t, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
        // A single row 99 stands for an earlier table that a failed download must leave in place.
        EnrollDataTable::replace({{99, 0, 0, QVariant(), QByteArray(), QVariant()}});

        // The list cannot be read: the earlier table stays, the code is shown, the terminal is enabled.
        ASSERT_TRUE(emu->control().refuse(t.name, "ReadAllUserID", 1, fk ? -8 : 5));
        FrmFPDownload* w = download(t);
        EXPECT_EQ(w->lblmessage->text(), QString::number(fk ? -8 : 5));
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored()[0].enroll, 99);
        EXPECT_TRUE(deviceEnabled(t));

        // One template cannot be read.
        ASSERT_TRUE(emu->control().refuse(t.name, "GetEnrollData", 3, fk ? -8 : 5));
        if (!fp)
            site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdDownload_Click();
        QList<int> enrolls;
        for (const Stored& s : stored())
            enrolls << s.enroll;
        if (fp) {
            // The others are read; the one missing is neither listed nor stored, and the operator is told.
            EXPECT_EQ(enrolls, (QList<int>{1, 2, 4}));
            EXPECT_EQ(w->lvX->topLevelItemCount(), 3);
            EXPECT_EQ(w->lblmessage->text(), "1 enrolled entries could not be read from the device.");
        } else {
            // A part of the terminal's list replaces nothing: the earlier table stays, and the operator is
            // told.
            EXPECT_EQ(enrolls, (QList<int>{99}));
            // The two entries read before the refused one are listed, but the table is not
            // touched.
            EXPECT_EQ(w->lvX->topLevelItemCount(), 2);
            EXPECT_EQ(w->lblmessage->text(),
                      "Error in Downloading... The stored enrolled data was kept as it was.");
        }
        EXPECT_TRUE(deviceEnabled(t));
        closeWindow(w);
    }
}

TEST_P(DownloadTest, QuestionsEmptyTerminalsAndTheCameraModel) {
    // No to the first question leaves the list as it was; No to the face terminal's leaves the new columns.
    // Both replace the whole table, so Enter gives No.
    const auto askedNo = [this](const QString& text) {
        // ASSERT inside the lambda returns only from the lambda, so the caller's checks still run
        // after a missing box.
        ASSERT_FALSE(site().messages.boxes.isEmpty());
        EXPECT_EQ(site().messages.boxes.last().text, text);
        EXPECT_EQ(site().messages.boxes.last().defaultAnswer, MsgAnswer::No) << "Enter replaces the table";
    };
    // Answering No to FKAttend's question leaves the list with its initial headers and the panel
    // unconnected.
    FrmFPDownload* w = download(kFK, false);
    askedNo("Are You sure, you want to update the database with the data from Device.");
    EXPECT_EQ(headers(w->lvX), (QStringList{"SNo", "Emp Code", "Card No.", "Employee Name"}));
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
    closeWindow(w);
    w = download(kFace, false);
    askedNo("Are You Sure you Want to Update the database with Enrolled Data from Device");
    EXPECT_EQ(headers(w->lvX).size(), 5);
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");

    // An empty terminal empties the table.
    EnrollDataTable::append({5, 0, 0, QVariant(), QByteArray(), QVariant()});
    // The face terminal is unseeded here, so Yes replaces the table with nothing and the message
    // shows a count of 0.
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdDownload_Click();
    EXPECT_EQ(w->lblmessage->text(), ":0");
    EXPECT_TRUE(stored().isEmpty());
    closeWindow(w);

    // The camera model passes over its entries of backup 50 and above.
    seed(kCamera, {{1, 0, 0}, {1, 50, 0}, {2, 10, 0, 77}, {3, 1, 0}});
    // The camera lists three of its four entries; its password row shows backup 15, as the face
    // terminals do.
    w = download(kCamera);
    ASSERT_EQ(w->lvX->topLevelItemCount(), 3);
    EXPECT_EQ(rowTexts(w->lvX, 1), (QStringList{"2", "2", "15", "0", "3"}));
    EXPECT_EQ(stored().size(), 3);
    closeWindow(w);
}

TEST_P(DownloadTest, AnUnreachableMachineIsNoDeviceAndAnotherMachineClosesTheLink) {
    seed(kFace, {{1, 0, 0}});
    Database::exec("update Machines set PortNo = ? where MachineNo = ?",
                   {QStringLiteral("1"), QStringLiteral("4")});
    // Machine 4's port is set to 1 before the window opens on kFP; the download there ends as No
    // Device, and the table keeps its row.
    FrmFPDownload* w = openOn<FrmFPDownload>("FrmFPDownload", kFP);
    EnrollDataTable::append({5, 0, 0, QVariant(), QByteArray(), QVariant()});
    w->cmdDownload_Click();
    EXPECT_EQ(w->lblmessage->text(), "No Device");
    EXPECT_EQ(stored().size(), 1);

    // Connects to machine 2 first, so that choosing machine 1 afterwards has an open link to
    // close.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("2"));
    w->panel->pick();
    w->cmdConnect_Click();
    ASSERT_EQ(w->panel->cmdConnect->text(), "DisConnect");
    // Choosing another machine closes the link to the face terminal: nothing runs on it any more.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("1"));
    // The face journal is cleared after the link is closed, so any ReadAllUserID in it would come
    // from the following download reaching the wrong terminal.
    w->panel->pick();
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
    emu->control().journal("face", true);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdDownload_Click(); // the FKAttend terminal, connected anew
    EXPECT_EQ(w->lblmessage->text(), ":0");
    EXPECT_FALSE(emu->control().journal("face").contains("ReadAllUserID"));
    closeWindow(w);
}

// Instantiates every DownloadTest case for each database engine.
PORTAVO_ON_BOTH_ENGINES(DownloadTest);

class UploadTest : public TerminalTest {
protected:
    // Opens the upload window on target, ticks every row with ChkAll or only the given indexes,
    // answers Yes to the question, and clicks upload.
    FrmFPUpload* upload(const Terminal& target, const QList<int>& ticked, bool all = false) {
        auto* w = openOn<FrmFPUpload>("FrmFPUpload", target);
        if (all)
            w->ChkAll_Click();
        for (int i : ticked)
            w->lvX->topLevelItem(i)->setCheckState(0, Qt::Checked);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdUpload_Click();
        return w;
    }
    // Fills the table from source through the download window; the ASSERT stops only this helper,
    // not the calling test.
    void fillFrom(const Terminal& source) {
        auto* w = openOn<FrmFPDownload>("FrmFPDownload", source);
        if (source.family != Family::FP_CLOCK)
            site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdDownload_Click();
        ASSERT_EQ(w->lblmessage->text(), "GetAllUserID OK");
        closeWindow(w);
    }
};

TEST_P(UploadTest, TickedRowsReachAnotherTerminalOfTheFamily) {
    const QList<Entry> entries{{1, 0, 0}, {1, 1, 0}, {2, 10, 1, 4321}, {3, 11, 0, 998877}, {4, 3, 2}};
    // Each family sends to a second terminal of the same family, so every template is in a form
    // the target accepts.
    for (const auto& [source, target] : {std::pair{kFK, kFK2}, {kFace, kFace2}, {kFP, kFP2}}) {
        SCOPED_TRACE(source.name);
        seed(source, entries);
        fillFrom(source);
        FrmFPUpload* w = upload(target, {}, true);
        EXPECT_EQ(w->ChkAll->text(), "De-Select All");
        EXPECT_EQ(w->lblmessage->text(), target.family == Family::FP_CLOCK
                                             ? "SetAllUserData OK"
                                             : "All Enrolled Data uploaded successfully");
        EXPECT_TRUE(deviceEnabled(target));
        EXPECT_EQ(w->panel->cmdConnect->text(), "DisConnect");
        const QList<Credential> creds = credentials(target);
        ASSERT_EQ(creds.size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(creds[i].entry, entries[i]);
            // Only finger rows carry template words to compare; the password and card rows are
            // compared through entry alone.
            if (entries[i].backup < 10) {
                EXPECT_EQ(creds[i].words, templateOf(entries[i].enroll, entries[i].backup, target.words));
            }
        }
        closeWindow(w);
    }
}

TEST_P(UploadTest, MissingRowsStopAndRefusedRowsAreReported) {
    for (const auto& [source, target] : {std::pair{kFK, kFK2}, {kFace, kFace2}, {kFP, kFP2}}) {
        SCOPED_TRACE(source.name);
        seed(source, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
        fillFrom(source);
        const bool fk = target.family == Family::FKAttend;

        // A refused row: the others are written and the failure stays on the message line.
        ASSERT_TRUE(emu->control().refuse(
            target.name, target.family == Family::SBXPC ? "SetEnrollDataArray" : "SetEnrollData", 2,
            fk ? -8 : 5));
        // The second row is refused; rows 3 and 4 are still written after it, and the message line
        // keeps the error.
        FrmFPUpload* w = upload(target, {}, true);
        EXPECT_EQ(w->lblmessage->text(), "Error in Uploading all Data to the Device");
        QList<int> written;
        for (const Credential& c : credentials(target))
            written << c.entry.enroll;
        EXPECT_EQ(written, (QList<int>{1, 3, 4}));
        EXPECT_TRUE(deviceEnabled(target));

        // A row gone from the table since the list was filled stops the upload there.
        Database::exec("delete from EnrollData where EnrollNumber = ?", {3});
        // The journal is cleared so that the count below covers only this second upload, which
        // stops at the deleted row 3 after rows 1 and 2.
        emu->control().journal(target.name, true);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdUpload_Click();
        EXPECT_EQ(site().messages.lastText(),
                  "Fingerprint data not found in the database. Please download first.");
        const QList<QString> journal = emu->control().journal(target.name);
        EXPECT_EQ(journal.count("SetEnrollData"), 2);
        EXPECT_TRUE(deviceEnabled(target));
        EXPECT_TRUE(w->cmdUpload->isEnabled());
        closeWindow(w);
    }
}

TEST_P(UploadTest, ATemplateOfAnotherFamilyIsNotSentCutToSize) {
    // Each pair mixes families whose template word counts differ, so the finger row cannot be sent
    // and only the password goes.
    for (const auto& [source, target] : {std::pair{kFK, kFace2}, {kFK, kFP2}, {kFP, kFace2}}) {
        SCOPED_TRACE(std::string(source.name) + " to " + target.name);
        seed(source, {{1, 0, 0}, {2, 10, 0, 4321}});
        fillFrom(source);
        site().messages.clear();
        FrmFPUpload* w = upload(target, {}, true);
        // Named as not sent and why; the device is not blamed for what is stored.
        EXPECT_EQ(w->lblmessage->text(), "1 sent, 1 not sent: enrolled in a form this terminal cannot take");
        EXPECT_EQ(site().messages.lastText(),
                  "These fingers were enrolled in a form this terminal cannot take; "
                  "they were not sent: Enroll No 1 Finger 0");
        // The password goes; the finger, packed for another family's word count, does not.
        const QList<Credential> creds = credentials(target);
        ASSERT_EQ(creds.size(), 1);
        EXPECT_EQ(creds[0].entry, (Entry{2, 10, 0, 4321}));
        EXPECT_TRUE(deviceEnabled(target));
        closeWindow(w);
    }
}

// A finger stored in another family's form (the demo reader's templates are packed as the FP_CLOCK
// terminals' are) is named as not sent and why; the device is not blamed, and the rows after it go.
TEST_P(UploadTest, AFingerInAFormTheTerminalCannotTakeIsNamedAndTheRestGoes) {
    // Derives the emulated reader's template for a black image and packs it as the reader stores
    // it, giving a finger in the reader's form.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(64, 80, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QString picture = dir.filePath(QStringLiteral("finger.png"));
    ASSERT_TRUE(image.save(picture));
    QList<qint32> readerWords;
    ASSERT_TRUE(EmulatedReader::templateOf({picture, {}}, readerWords));
    readerWords.resize(PackedTemplate::kWordsReader);
    const QByteArray readerTemplate = PackedTemplate::pack(readerWords, PackedTemplate::kWordsReader);
    ASSERT_EQ(readerTemplate.size(), 1776);

    // Each target gets two foreign fingers: the reader's template and one packed at another
    // terminal family's word count.
    const struct {
        Terminal target;
        QByteArray second, third; // fingers stored in forms the target cannot take
    } cases[] = {
        {kFK2, readerTemplate,
         PackedTemplate::pack(templateOf(3, 1, PackedTemplate::kWordsSBXPC), PackedTemplate::kWordsSBXPC)},
        {kFace2, readerTemplate,
         PackedTemplate::pack(templateOf(3, 1, PackedTemplate::kWordsFK), PackedTemplate::kWordsFK)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.name);
        const int words = c.target.words;
        EnrollDataTable::clear();
        // Rows 1 and 5 are packed at the target's own word count and row 4 is a password; those
        // three must go, while rows 2 and 3 are named as not sent.
        EnrollDataTable::append(
            {1, 0, 0, QVariant(), PackedTemplate::pack(templateOf(1, 0, words), words), 1});
        EnrollDataTable::append({2, 0, 0, QVariant(), c.second, 1});
        EnrollDataTable::append({3, 1, 0, QVariant(), c.third, 1});
        EnrollDataTable::append({4, 10, 0, 4321, QByteArray(), 1});
        EnrollDataTable::append(
            {5, 1, 0, QVariant(), PackedTemplate::pack(templateOf(5, 1, words), words), 1});
        site().messages.clear();
        FrmFPUpload* w = upload(c.target, {}, true);
        EXPECT_EQ(w->lblmessage->text().toStdString(),
                  "3 sent, 2 not sent: enrolled in a form this terminal cannot take");
        EXPECT_EQ(site().messages.lastText().toStdString(),
                  "These fingers were enrolled in a form this terminal cannot take; they were not sent: "
                  "Enroll No 2 Finger 0, Enroll No 3 Finger 1");
        // No box may say "Error in Uploading": the rows not sent are a matter of form, not of the
        // device.
        for (const auto& box : site().messages.boxes)
            EXPECT_FALSE(box.text.contains("Error in Uploading")) << box.text.toStdString();
        const QList<Credential> creds = credentials(c.target);
        ASSERT_EQ(creds.size(), 3);
        EXPECT_EQ(creds[0].entry, (Entry{1, 0, 0}));
        EXPECT_EQ(creds[1].entry, (Entry{4, 10, 0, 4321}));
        EXPECT_EQ(creds[2].entry, (Entry{5, 1, 0}));
        EXPECT_EQ(creds[2].words, templateOf(5, 1, words));
        EXPECT_TRUE(deviceEnabled(c.target));
        closeWindow(w);
    }

    // The same reader finger goes to a terminal whose form it has.
    EnrollDataTable::clear();
    // kFP2 takes the reader's form, so the same template is sent and read back as the original
    // words.
    EnrollDataTable::append({2, 0, 0, QVariant(), readerTemplate, 1});
    FrmFPUpload* w = upload(kFP2, {}, true);
    EXPECT_EQ(w->lblmessage->text(), "SetAllUserData OK");
    const QList<Credential> creds = credentials(kFP2);
    ASSERT_EQ(creds.size(), 1);
    EXPECT_EQ(creds[0].words, readerWords);
    closeWindow(w);
}

// A table that holds a finger twice (stored before the reader replaced its rows) sends the one stored last.
TEST_P(UploadTest, AFingerStoredTwiceSendsTheOneStoredLast) {
    const QList<qint32> older = templateOf(5, 0, PackedTemplate::kWordsFPClock);
    const QList<qint32> newer = templateOf(6, 0, PackedTemplate::kWordsFPClock);
    // The same enrol and finger twice, with the newer template appended last; the list's single
    // row 0 is ticked.
    for (const QList<qint32>& words : {older, newer})
        EnrollDataTable::append(
            {5, 0, 0, QVariant(), PackedTemplate::pack(words, PackedTemplate::kWordsFPClock), 1});
    FrmFPUpload* w = upload(kFP2, {0});
    EXPECT_EQ(w->lblmessage->text(), "SetAllUserData OK");
    const QList<Credential> creds = credentials(kFP2);
    ASSERT_EQ(creds.size(), 1);
    EXPECT_EQ(creds[0].entry, (Entry{5, 0, 0}));
    EXPECT_EQ(creds[0].words, newer);
    closeWindow(w);
}

// A print of the PC reader's library is no terminal template: the list does not offer it, and one met at
// upload (enrolled since the list was filled) is named and not sent, and the device is not blamed for it.
TEST_P(UploadTest, APcReaderPrintIsNotOfferedAndIsNamedWhenMet) {
    // The window treats this byte string as a PC reader print, as the list and the messages below
    // show.
    const QByteArray print = QByteArray("FP3") + QByteArray(60, '\x5a');
    for (const Terminal& target : {kFK2, kFace2, kFP2}) {
        SCOPED_TRACE(target.name);
        EnrollDataTable::clear();
        EnrollDataTable::append(
            {5, 0, 0, QVariant(), PackedTemplate::pack(templateOf(5, 0, target.words), target.words), 1});
        EnrollDataTable::append({7, 2, 0, QVariant(), print, 1});
        EnrollDataTable::append({8, 10, 0, 4321, QByteArray(), 1});
        const QString sent = target.family == Family::FP_CLOCK ? "SetAllUserData OK"
                                                               : "All Enrolled Data uploaded successfully";
        FrmFPUpload* w = upload(target, {}, true);
        // The print at row 7 is left out of the list, so only rows 5 and 8 are offered.
        ASSERT_EQ(w->lvX->topLevelItemCount(), 2);
        EXPECT_EQ(rowTexts(w->lvX, 1), (QStringList{"8", "10", "0"}));
        EXPECT_EQ(w->lblmessage->text().toStdString(), sent.toStdString());
        EXPECT_EQ(credentials(target).size(), 2);

        // The reader replaced the finger the list shows: it is named, the password still goes.
        EnrollDataTable::store({5, 0, 0, QVariant(), print, 1});
        // The table row for 5/0 now holds a print, so the next upload of the same ticked rows
        // names it and still sends the password.
        site().messages.clear();
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdUpload_Click();
        EXPECT_EQ(site().messages.lastText().toStdString(),
                  "These fingers were enrolled on the PC reader, whose templates terminals cannot take; they "
                  "were not sent: Enroll No 5 Finger 0");
        EXPECT_EQ(w->lblmessage->text().toStdString(), "1 sent, 1 not sent: enrolled on the PC reader");
        EXPECT_TRUE(deviceEnabled(target));

        // Nothing but reader prints ticked: nothing is sent, and the line says so.
        w->lvX->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        emu->control().journal(target.name, true);
        site().messages.answers.enqueue(MsgAnswer::Yes);
        w->cmdUpload_Click();
        EXPECT_EQ(w->lblmessage->text().toStdString(), "Nothing sent: enrolled on the PC reader");
        EXPECT_EQ(emu->control()
                      .journal(target.name)
                      .count(target.family == Family::SBXPC ? "SetEnrollDataArray" : "SetEnrollData"),
                  0);
        closeWindow(w);
    }
}

TEST_P(UploadTest, ListSelectionAndSearch) {
    // Rows are appended out of order; the list shows them sorted as numbers: 1, 12, 120.
    for (int e : {120, 1, 12})
        EnrollDataTable::append({e, 0, 0, QVariant(), QByteArray(), QVariant()});
    auto* w = site().open<FrmFPUpload>("FrmFPUpload");
    ASSERT_EQ(w->lvX->topLevelItemCount(), 3);
    EXPECT_EQ(rowTexts(w->lvX, 0), (QStringList{"1", "0", "0"}));
    EXPECT_EQ(rowTexts(w->lvX, 2), (QStringList{"120", "0", "0"}));

    const struct {
        const char* text;
        int row; // -1: the selection stays
    } cases[] = {{"12", 1}, {"7", 1}, {"1", 0}, {"120", 2}};
    // The cases run in order: "7" matches no row, so the selection stays on row 1 from the "12"
    // case before it.
    for (const auto& c : cases) {
        w->txtsearch->setText(c.text);
        EXPECT_EQ(w->lvX->indexOfTopLevelItem(w->lvX->currentItem()), c.row) << c.text;
    }

    // Two clicks select all and then deselect all, putting the label back to Select All.
    w->ChkAll_Click();
    w->ChkAll_Click();
    EXPECT_EQ(w->ChkAll->text(), "Select All");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w->lvX->topLevelItem(i)->checkState(0), Qt::Unchecked);

    // A machine no family serves: nothing is asked.
    Database::exec("update Machines set MachineType = ? where MachineNo = ?",
                   {QStringLiteral("Q6"), QStringLiteral("1")});
    // Machine 1's type is now Q6, which no family serves, so neither upload nor connect asks
    // anything and the panel stays unconnected.
    w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText("1"));
    w->panel->pick();
    w->cmdUpload_Click();
    w->cmdConnect_Click();
    EXPECT_TRUE(site().messages.boxes.isEmpty());
    EXPECT_EQ(w->panel->cmdConnect->text(), "Connect");
}

// Instantiates every UploadTest case for each database engine.
PORTAVO_ON_BOTH_ENGINES(UploadTest);
