/*
 * Tests the enrolment window Form1 against an emulated fingerprint reader on each database engine.
 * Each test builds a fresh EmulatedReader scripted with presses and lifts of two solid-colour
 * finger images, hands it to the window's Fpreader1, clicks the enrol button, and then checks the
 * message line, the reader's capture count and final state, and the rows left in EnrollDataTable.
 * Further tests cover comparison with templates already stored, replacing a stored finger number
 * after a question, checking the number fields before any capture, and the backend chosen from the
 * program's settings.
 */
#include "Database.h"
#include "EmulatedReader.h"
#include "EnrollDataTable.h"
#include "Form1.h"
#include "PackedTemplate.h"
#include "ProgramSettings.h"
#include "TestSite.h"
#include "frmMainMenu.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Per-engine fixture: it writes two differently filled finger images into a temporary folder and
// opens Form1 with a 2000 ms finger wait, which the cases that need a shorter wait lower and then
// restore.
class ReaderWindowTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip raised in EngineTest::SetUp ends only that call, so this return keeps the folder
        // and window from being set up for a test that will not run.
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        // Black and gray images give the emulated reader two distinct templates; the "fingers
        // differ" case and the second finger stored later both rely on that.
        fingerA = finger("a", Qt::black);
        fingerB = finger("b", Qt::gray);
        // The wait limit is static, so it holds for every window opened afterwards until it is set
        // again.
        Form1::setFingerWaitLimit(2000);
        w = site().open<Form1>("Form1");
        ASSERT_NE(w, nullptr);
    }

    // Saves a 64x80 image of one colour as <name>.png and returns it as a Finger with that path;
    // EXPECT rather than ASSERT lets a failed save be reported from inside a helper that returns a
    // value.
    EmulatedReader::Finger finger(const QString& name, Qt::GlobalColor colour) {
        QImage image(64, 80, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        return {path, {}};
    }
    // The words the emulated reader derives from a finger, resized to Fpreader::kTemplateWords
    // (QList::resize pads with zeros or cuts), so they can be packed and compared with what the
    // window stores.
    static QList<qint32> templateOf(const EmulatedReader::Finger& f) {
        QList<qint32> words;
        EXPECT_TRUE(EmulatedReader::templateOf(f, words));
        words.resize(Fpreader::kTemplateWords);
        return words;
    }
    // Each call makes a new reader, so its capture count starts from nothing; every finger given
    // is pressed and then lifted, in order, and ownership of the reader passes to the window.
    EmulatedReader* useReader(const QList<EmulatedReader::Finger>& presses, int info = 0) {
        auto backend = std::make_unique<EmulatedReader>();
        EmulatedReader* r = backend.get();
        // The info value is the one thing the cases vary here: with 0 the table expects enrolment
        // to end after two captures, with 1 after three.
        r->setReaderInfo(info, QStringLiteral("Emulated reader"));
        for (const auto& f : presses) {
            r->press(f, 2);
            r->lift(1);
        }
        w->Fpreader1.setBackend(std::move(backend));
        return r;
    }

    QTemporaryDir dir;
    EmulatedReader::Finger fingerA, fingerB;
    Form1* w = nullptr;
};

// Table-driven: each case clears the table, installs a new reader, enrols Enroll Number 7 as
// Finger Number 3, and after every outcome expects the reader closed with capture off and the
// enrol button usable again.
TEST_P(ReaderWindowTest, EnrolmentEndsAsTheReaderAnswers) {
    EXPECT_TRUE(w->isWindow()) << "a window of its own, not a child window";
    EXPECT_EQ(w->parentWidget(), static_cast<QWidget*>(site().mainWindow())) << "owned by the main window";
    EXPECT_EQ(w->lblMessage->text(), "Message");
    struct Case {
        const char* name;
        int info;
        bool attached;
        QList<int> presses; // 0 finger A, 1 finger B
        int failCapture, failTemplate;
        const char* end;
        // The number of captures the reader counted, including one that was made to fail.
        int captures;
    };
    const Case cases[] = {
        {"two presses", 0, true, {0, 0}, -1, -1, "enroll ok!!", 2},
        {"three presses", 1, true, {0, 0, 0}, -1, -1, "enroll ok!!", 3},
        {"no reader", 0, false, {0, 0}, -1, -1, "No Device", 0},
        {"image fails", 0, true, {0, 0}, 1, -1, "get image fail", 2},
        {"template fails", 1, true, {0, 0, 0}, -1, 2, "GetTempletfail", 3},
        {"fingers differ", 0, true, {0, 1}, -1, -1, "MergeCharerror", 2},
        {"finger never lifted", 1, true, {}, -1, -1, "No finger on the reader", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps a row stored by an earlier case from being found again and turning
        // this case into FP DOUBLE.
        EnrollDataTable::clear();
        QList<EmulatedReader::Finger> presses;
        for (int p : c.presses)
            presses << (p == 0 ? fingerA : fingerB);
        EmulatedReader* r = useReader(presses, c.info);
        // This case queues no scripted presses, only one press that is never lifted: the first
        // capture happens, and the window then waits for a lift until the limit runs out.
        if (QString(c.name) == "finger never lifted")
            r->press(fingerA); // stays on the reader
        r->setAttached(c.attached);
        r->setFailCapture(c.failCapture);
        r->setFailTemplate(c.failTemplate);
        // 200 ms keeps this case short; the limit goes back to 2000 right after the click so the
        // following cases are not cut short.
        if (QString(c.name) == "finger never lifted")
            Form1::setFingerWaitLimit(200);
        w->txtID->setText("7");
        w->txtFPNUM->setText("3");
        w->cmdEnrollFP_Click();
        Form1::setFingerWaitLimit(2000);
        EXPECT_EQ(w->lblMessage->text(), c.end);
        EXPECT_EQ(r->captures(), c.captures);
        EXPECT_FALSE(r->captureEnabled());
        EXPECT_FALSE(r->isOpen());
        EXPECT_TRUE(w->cmdEnrollFP->isEnabled());
        const QList<EnrollRow> rows = EnrollDataTable::all(true);
        // Any end other than a successful enrolment must leave the table empty.
        if (QString(c.end) != "enroll ok!!") {
            EXPECT_TRUE(rows.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].enrollNumber, 7);
        EXPECT_EQ(rows[0].fingerNumber, 3);
        EXPECT_EQ(rows[0].privilege, 0);
        EXPECT_TRUE(rows[0].password.isNull());
        EXPECT_EQ(rows[0].eMachineNumber.toInt(), 1);
        // A reader template is stored packed, five bytes per word plus a closing NUL, the same
        // rule the download test checks for terminal rows.
        ASSERT_EQ(rows[0].fpData.size(), 1776);
        EXPECT_EQ(rows[0].fpData.back(), '\0');
        // Both presses were finger A, so the stored template is A's, packed at the reader's word
        // count.
        EXPECT_EQ(rows[0].fpData, PackedTemplate::pack(templateOf(fingerA), PackedTemplate::kWordsReader));
        EXPECT_FALSE(w->Image1->pixmap().isNull());
    }
}

TEST_P(ReaderWindowTest, StoredTemplatesAreComparedFirst) {
    // Rows without a template, with a short one and another finger's come before a terminal's longer
    // template whose first words are finger A's.
    QList<qint32> long459 = templateOf(fingerA);
    // Finger A's words lengthened to a terminal's word count with one word changed past the start;
    // the FP DOUBLE below shows this row is still taken as finger A.
    long459.resize(PackedTemplate::kWordsFK);
    long459[400] = 99;
    // Row 1 has no template, row 2 only 100 filler bytes, and row 3 holds finger B's template
    // packed at a different word count; none of them may match finger A.
    EnrollDataTable::append({1, 10, 0, 1234, QByteArray(), QVariant()});
    EnrollDataTable::append({2, 0, 0, QVariant(), QByteArray(100, '\1'), QVariant()});
    EnrollDataTable::append({3, 0, 0, QVariant(), PackedTemplate::pack(templateOf(fingerB), 355), 1});
    EnrollDataTable::append(
        {4, 0, 0, QVariant(), PackedTemplate::pack(long459, PackedTemplate::kWordsFK), QVariant()});
    // The first press already matches row 4, so the window stops after one capture, closes the
    // reader, and stores nothing.
    EmulatedReader* r = useReader({fingerA, fingerA});
    w->cmdEnrollFP_Click();
    EXPECT_EQ(w->lblMessage->text(), "FP DOUBLE");
    EXPECT_EQ(r->captures(), 1) << "no second press";
    EXPECT_FALSE(r->isOpen());
    EXPECT_EQ(EnrollDataTable::all(false).size(), 4);

    // Another finger is stored.
    useReader({fingerB, fingerB});
    // With finger B's row gone, B is new: enrolment succeeds, and the count stays at 4 because
    // three old rows remain and one new row is added.
    Database::exec("delete from EnrollData where EnrollNumber = ?", {3});
    w->cmdEnrollFP_Click();
    EXPECT_EQ(w->lblMessage->text(), "enroll ok!!");
    EXPECT_EQ(EnrollDataTable::all(false).size(), 4);

    // Delete all From DB asks first: No keeps every row, Yes empties the table.
    site().messages.answers.enqueue(MsgAnswer::No);
    // The first box is answered No and every row stays; only the second click, answered Yes,
    // empties the table.
    w->cmdDeletedatabase_Click();
    ASSERT_EQ(site().messages.boxes.size(), 1);
    EXPECT_EQ(site().messages.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(site().messages.boxes[0].defaultAnswer, MsgAnswer::No) << "Enter deletes";
    EXPECT_EQ(EnrollDataTable::all(false).size(), 4);
    site().messages.answers.enqueue(MsgAnswer::Yes);
    w->cmdDeletedatabase_Click();
    EXPECT_TRUE(EnrollDataTable::all(false).isEmpty());
}

// One row per enrol and finger number: enrolling them again asks first. Yes replaces the stored finger
// (the same finger may be enrolled again); No keeps it and leaves the reader alone.
TEST_P(ReaderWindowTest, EnrollingAStoredFingerNumberAgainReplacesItAfterAsking) {
    // True only when the table holds exactly one row for 7/3 carrying f's packed template, so a
    // Yes must replace the row rather than add another.
    const auto templateStored = [](const EmulatedReader::Finger& f) {
        const QList<EnrollRow> rows = EnrollDataTable::all(true);
        const QByteArray packed = PackedTemplate::pack(templateOf(f), PackedTemplate::kWordsReader);
        return rows.size() == 1 && rows[0].enrollNumber == 7 && rows[0].fingerNumber == 3 &&
               rows[0].fpData == packed;
    };
    ScriptedMessages& m = site().messages;
    w->txtID->setText("7");
    w->txtFPNUM->setText("3");
    // Nothing is stored yet for 7/3, so this first enrolment stores finger A without any question.
    useReader({fingerA, fingerA});
    w->cmdEnrollFP_Click();
    ASSERT_EQ(w->lblMessage->text(), "enroll ok!!");
    EXPECT_TRUE(m.boxes.isEmpty()) << "nothing stored to replace: no question";

    EmulatedReader* r = useReader({fingerB, fingerB});
    // Answering No ends the click before the reader is used (no captures), and finger A stays
    // stored.
    m.answers.enqueue(MsgAnswer::No);
    w->cmdEnrollFP_Click();
    ASSERT_EQ(m.boxes.size(), 1);
    EXPECT_EQ(m.lastText(), "Enroll Number 7 already has Finger Number 3 stored. Replace it with the finger "
                            "enrolled now?");
    EXPECT_EQ(m.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(m.boxes[0].defaultAnswer, MsgAnswer::No) << "Enter replaces";
    EXPECT_EQ(w->lblMessage->text(), "Nothing enrolled: the stored finger is kept");
    EXPECT_EQ(r->captures(), 0);
    EXPECT_TRUE(templateStored(fingerA));

    // Two rounds with finger B: the first replaces A, the second enrols the very same finger
    // again; each round uses a fresh reader and must still leave a single row.
    for (const EmulatedReader::Finger& f : {fingerB, fingerB}) {
        useReader({f, f});
        m.answers.enqueue(MsgAnswer::Yes);
        w->cmdEnrollFP_Click();
        EXPECT_EQ(w->lblMessage->text(), "enroll ok!!");
        EXPECT_TRUE(templateStored(f));
    }
    // The upload's lookup finds what was stored.
    const std::optional<EnrollRow> found = EnrollDataTable::find(7, 3, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fpData, PackedTemplate::pack(templateOf(fingerB), PackedTemplate::kWordsReader));
}

// Every rejected value must be caught before the reader is touched: no capture, no row. Each bad
// Enroll Number is paired with a valid Finger Number, so only the first message can appear; the
// eleven-digit value is out of the int range.
TEST_P(ReaderWindowTest, NumbersAreCheckedBeforeTheReaderIsUsed) {
    const struct {
        const char* id;
        const char* finger;
        const char* message;
    } cases[] = {
        {"", "0", "Enroll Number must be a whole number above 0"},
        {"abc", "0", "Enroll Number must be a whole number above 0"},
        {"0", "0", "Enroll Number must be a whole number above 0"},
        {"99999999999", "0", "Enroll Number must be a whole number above 0"},
        {"5", "", "Finger Number must be a whole number from 0 to 9"},
        {"5", "10", "Finger Number must be a whole number from 0 to 9"},
        {"5", "-1", "Finger Number must be a whole number from 0 to 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.finger);
        // A new reader per case, so captures() counts only that case's click.
        EmulatedReader* r = useReader({fingerA, fingerA});
        w->txtID->setText(c.id);
        w->txtFPNUM->setText(c.finger);
        w->cmdEnrollFP_Click();
        EXPECT_EQ(w->lblMessage->text(), c.message);
        EXPECT_EQ(r->captures(), 0);
        EXPECT_TRUE(EnrollDataTable::all(false).isEmpty());
    }
}

// The program's reader setting reaches the window when it opens: an emulated reader enrols with nobody at
// it; a setting that cannot be used is told in the message line, and the reader stays "No Device".
TEST(ReaderSetting, WindowGetsTheBackendOfPortavoIni) {
    // The emulated backend enrols from this folder without anyone at a reader: finger-1.png is its
    // image and finger-1.txt its words, so the stored template must be 11, 22, 33 padded to the
    // reader's word count.
    QTemporaryDir fingers;
    ASSERT_TRUE(fingers.isValid());
    QImage image(32, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    ASSERT_TRUE(image.save(QDir(fingers.path()).filePath("finger-1.png")));
    QFile words(QDir(fingers.path()).filePath("finger-1.txt"));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("11 22 33\n");
    words.close();
    // 5000 ms for this test; it is set back to 2000 after the loop.
    Form1::setFingerWaitLimit(5000);
    const struct {
        const char* backend;
        const char* opened; // message line at opening
        const char* end;
    } cases[] = {
        {"emulated", "Message", "enroll ok!!"},
        {"reader9", "Unknown reader backend \"reader9\" (none, emulated or libfprint)", "No Device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        // A fresh site per case opens the window after the setting has been saved, since the
        // backend is chosen when the window opens.
        TestSite site;
        ProgramSettings settings = ProgramSettings::load();
        // The reader setting is a backend name and a folder; "reader9" is a name no backend uses.
        settings.reader = {QString::fromLatin1(c.backend), fingers.path()};
        settings.save();
        auto* w = site.open<Form1>("Form1");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->lblMessage->text(), c.opened);
        // Only a usable setting gives the window an EmulatedReader; the unknown one leaves a
        // backend that reports No Device.
        EXPECT_EQ(dynamic_cast<EmulatedReader*>(w->Fpreader1.backend()) != nullptr,
                  QString(c.end) != "No Device");
        w->txtID->setText("5");
        w->cmdEnrollFP_Click();
        EXPECT_EQ(w->lblMessage->text(), c.end);
        const QList<EnrollRow> rows = EnrollDataTable::all(true);
        if (QString(c.end) != "enroll ok!!") {
            EXPECT_TRUE(rows.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].enrollNumber, 5);
        QList<qint32> expected{11, 22, 33};
        expected.resize(PackedTemplate::kWordsReader);
        EXPECT_EQ(rows[0].fpData, PackedTemplate::pack(expected, PackedTemplate::kWordsReader));
    }
    Form1::setFingerWaitLimit(2000);
}

} // namespace

// Instantiates every ReaderWindowTest case for each database engine the tests are parameterised
// on.
PORTAVO_ON_BOTH_ENGINES(ReaderWindowTest);
