/*
 * Tests the fingerprint enrolment flow and its reader backends against an emulated reader. A
 * scripted EmulatedReader is handed to Fpreader, and the enrol helper drives Fpreader in the order
 * the reader window uses: open, reader info, then capture, template and duplicate match per press,
 * then merge. Each case checks the end text and also the emulator's state afterwards. Other tests
 * cover where a captured picture is written, template files and bad input, how settings pick a
 * backend and read back from an ini file, and how an unattended emulator presents the fingers of a
 * folder over time.
 */
#include "EmulatedReader.h"
#include "Fpreader.h"
#include "IniFile.h"
#include "ReaderBackends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The enrolment of one finger as the reader window runs it; returns its end text.
QString enrol(Fpreader& reader, const QList<QList<qint32>>& stored, QList<qint32>& merged, QString& imagePath,
              QStringList& prompts) {
    // Every exit after a successful open goes through here, so capture is switched off and the
    // reader closed whatever the outcome; the table test checks both afterwards.
    auto finishWith = [&](const QString& text) {
        reader.EnableCapture(0);
        reader.CloseReader();
        return text;
    };
    // Polls the finger state up to 1000 times without pausing, so the bound is a count of polls,
    // not a time; running out gives "timeout".
    auto waitFor = [&](bool present) {
        for (int i = 0; i < 1000; ++i)
            if (reader.IsFingerPresent() == present)
                return true;
        return false;
    };
    if (!reader.OpenReader())
        return QStringLiteral("No Device");
    int number = 0;
    QString message;
    if (!reader.GetReaderInfo(number, message))
        return QStringLiteral("No Device");
    prompts << message;
    reader.EnableCapture(1);
    // Reader info number 1 asks for three presses and any other value for two; the "three presses"
    // case sets info 1 and expects three captures.
    const int presses = number == 1 ? 3 : 2;
    for (int press = 0; press < presses; ++press) {
        // From the second press on, the finger must first be seen lifted, so one long press is not
        // taken as two presses.
        if (press > 0 && !waitFor(false))
            return finishWith(QStringLiteral("timeout"));
        prompts << QStringLiteral("press figer %1 #").arg(press + 1);
        if (!waitFor(true))
            return finishWith(QStringLiteral("timeout"));
        if (!reader.CaptureImage(imagePath))
            return finishWith(QStringLiteral("get image fail"));
        if (!reader.MakeTemplate(press))
            return finishWith(QStringLiteral("GetTempletfail"));
        // Only the first press is compared with the stored templates; a match ends with "FP
        // DOUBLE" after a single capture, as the "already stored" case expects.
        if (press == 0) {
            for (const QList<qint32>& words : stored) {
                QVariant v = QVariant::fromValue(words);
                if (reader.MatchTemplate(v))
                    return finishWith(QStringLiteral("FP DOUBLE"));
            }
        }
    }
    // The merge of all presses comes back as a QVariant holding a list of qint32; when the presses
    // came from different fingers it fails and enrol ends with "MergeCharerror".
    QVariant out;
    if (!reader.MergeTemplates(out))
        return finishWith(QStringLiteral("MergeCharerror"));
    merged = out.value<QList<qint32>>();
    return finishWith(QStringLiteral("enroll ok!!"));
}

// Owns a temporary folder with two one-colour pictures, fingers A and B, filled black and grey so
// the cases can press two different fingers.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fingerA = finger("a", Qt::black);
        fingerB = finger("b", Qt::gray);
    }
    // Saves a 64 by 80 picture and returns it as a finger with no template file; the capture test
    // expects the same size back.
    EmulatedReader::Finger finger(const QString& name, Qt::GlobalColor colour) {
        QImage image(64, 80, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        return {path, {}};
    }
    // Three presses of one finger, lifting in between, with some idle polls.
    void script(EmulatedReader& r, const QList<EmulatedReader::Finger>& fingers) {
        // One press then one lift per entry of the list, in order, so the number of entries fixes
        // how many captures the script can give.
        for (const auto& f : fingers) {
            r.press(f, 2);
            r.lift(1);
        }
    }

    QTemporaryDir dir;
    EmulatedReader::Finger fingerA, fingerB;
};

} // namespace

TEST_F(ReaderTest, EnrolmentEndsAsTheReaderAnswers) {
    // failCapture and failTemplate name the press, counted from 0, whose capture or template the
    // emulator fails, -1 for none; storedA puts finger A's template among the stored; captures is
    // the emulator's expected capture count.
    struct Case {
        const char* name;
        int info;
        bool attached;
        QList<int> presses; // 0 finger A, 1 finger B
        int failCapture, failTemplate;
        bool storedA;
        const char* end;
        int captures;
    };
    // Example, "image fails": capture 0 succeeds and capture 1 fails, so enrol ends with "get
    // image fail" while the emulator has counted two captures.
    const Case cases[] = {
        {"two presses", 0, true, {0, 0}, -1, -1, false, "enroll ok!!", 2},
        {"three presses", 1, true, {0, 0, 0}, -1, -1, false, "enroll ok!!", 3},
        {"no reader", 0, false, {0, 0}, -1, -1, false, "No Device", 0},
        {"already stored", 0, true, {0, 0}, -1, -1, true, "FP DOUBLE", 1},
        {"other finger stored", 0, true, {1, 1}, -1, -1, true, "enroll ok!!", 2},
        {"image fails", 0, true, {0, 0}, 1, -1, false, "get image fail", 2},
        {"template fails", 1, true, {0, 0, 0}, -1, 2, false, "GetTempletfail", 3},
        {"fingers differ", 0, true, {0, 1}, -1, -1, false, "MergeCharerror", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw pointer r is kept to set up and inspect the emulator after the backend is moved
        // into Fpreader.
        auto backend = std::make_unique<EmulatedReader>();
        EmulatedReader* r = backend.get();
        r->setAttached(c.attached);
        r->setReaderInfo(c.info, QStringLiteral("Reader %1").arg(c.info));
        r->setFailCapture(c.failCapture);
        r->setFailTemplate(c.failTemplate);
        QList<EmulatedReader::Finger> fingers;
        for (int p : c.presses)
            fingers << (p == 0 ? fingerA : fingerB);
        script(*r, fingers);
        Fpreader reader(std::move(backend));

        // A filler template of kTemplateWords sevens comes first, so a duplicate can only be found
        // on the second stored entry.
        QList<QList<qint32>> stored;
        if (c.storedA) {
            QList<qint32> words;
            ASSERT_TRUE(EmulatedReader::templateOf(fingerA, words));
            stored << QList<qint32>(Fpreader::kTemplateWords, 7) << words;
        }
        QList<qint32> merged;
        QString imagePath;
        QStringList prompts;
        EXPECT_EQ(enrol(reader, stored, merged, imagePath, prompts), QString::fromLatin1(c.end));
        EXPECT_EQ(r->captures(), c.captures);
        // Whatever the end text, the reader is left closed with capture off, including "No
        // Device", where OpenReader itself failed.
        EXPECT_FALSE(r->isOpen());
        EXPECT_FALSE(r->captureEnabled());
        // On success the merged template has kTemplateWords words and equals the first pressed
        // finger's template, and the prompt for a third press appears only when the reader info
        // was 1.
        if (QString::fromLatin1(c.end) == QLatin1String("enroll ok!!")) {
            QList<qint32> expected;
            ASSERT_TRUE(EmulatedReader::templateOf(fingers.first(), expected));
            EXPECT_EQ(merged.size(), Fpreader::kTemplateWords);
            EXPECT_EQ(merged, expected);
            EXPECT_EQ(prompts.contains(QStringLiteral("press figer 3 #")), c.info == 1);
        }
    }
}

// A capture is refused until EnableCapture(1); once on, the picture is written to Fpreader's
// private image path as test.bmp, in a folder that neither group nor others can read and others
// cannot write, keeping the finger picture's 64 by 80 size.
TEST_F(ReaderTest, CaptureGoesToAPrivateFolderAsAPicture) {
    auto backend = std::make_unique<EmulatedReader>();
    backend->press(fingerA);
    Fpreader reader(std::move(backend));
    ASSERT_TRUE(reader.OpenReader());
    QString path;
    EXPECT_FALSE(reader.CaptureImage(path)) << "capture is off until EnableCapture(1)";
    reader.EnableCapture(1);
    ASSERT_TRUE(reader.IsFingerPresent());
    ASSERT_TRUE(reader.CaptureImage(path));
    EXPECT_EQ(path, Fpreader::privateImagePath());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("test.bmp"));
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QImage(path).size(), QSize(64, 80));
}

// A template file holds whitespace-separated integers over any number of lines, so "1 -2 3\n258\n"
// reads as four words; a word that is no number, or a missing picture with no template file, makes
// templateOf fail.
TEST_F(ReaderTest, TemplatesFromFilesAndBadInput) {
    const QString tplPath = dir.filePath(QStringLiteral("a.tpl"));
    QFile f(tplPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 -2 3\n258\n");
    f.close();
    QList<qint32> words;
    ASSERT_TRUE(EmulatedReader::templateOf({fingerA.imageFile, tplPath}, words));
    EXPECT_EQ(words, (QList<qint32>{1, -2, 3, 258}));

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("1 two 3");
    f.close();
    EXPECT_FALSE(EmulatedReader::templateOf({fingerA.imageFile, tplPath}, words));
    EXPECT_FALSE(EmulatedReader::templateOf({dir.filePath(QStringLiteral("missing.png")), {}}, words));

    // A finger whose picture is missing is still reported present, but its capture fails; then no
    // template is made without a captured image, a variant holding a string is refused as a
    // template to match, and there is nothing to merge.
    auto backend = std::make_unique<EmulatedReader>();
    backend->press({dir.filePath(QStringLiteral("missing.png")), {}});
    Fpreader reader(std::move(backend));
    ASSERT_TRUE(reader.OpenReader());
    reader.EnableCapture(1);
    ASSERT_TRUE(reader.IsFingerPresent());
    QString path;
    EXPECT_FALSE(reader.CaptureImage(path));
    EXPECT_FALSE(reader.MakeTemplate(0)) << "no image was captured";
    QVariant junk = QVariant::fromValue(QStringLiteral("not a template"));
    EXPECT_FALSE(reader.MatchTemplate(junk));
    QVariant merged;
    EXPECT_FALSE(reader.MergeTemplates(merged));
}

// A folder of fingers as the demo ships it: pictures, some with a template file beside them.
class ReaderBackendsTest : public ::testing::Test {
protected:
    // Besides the two pictures, a.txt sits beside a.png as its template and notes.md is no
    // picture; "empty" is a folder with no fingers at all.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("fingers") && QDir(dir.path()).mkdir("empty"));
        fingers = dir.filePath("fingers");
        QImage image(32, 40, QImage::Format_RGB32);
        image.fill(Qt::black);
        ASSERT_TRUE(image.save(QDir(fingers).filePath("b.bmp")));
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(QDir(fingers).filePath("a.png")));
        write(QDir(fingers).filePath("a.txt"), "7 -8\n9");
        write(QDir(fingers).filePath("notes.md"), "not a finger");
    }
    // A failed open stops the test through ASSERT_TRUE, which in this void helper returns from the
    // helper only.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
    QString fingers;
};

TEST_F(ReaderBackendsTest, SettingsChooseTheBackend) {
    const struct {
        const char* backend;
        QString folder;
        bool emulated;
        const char* error; // part of the reason, "" for none
    } cases[] = {
        {"none", fingers, false, ""},
        {"", fingers, false, ""},
        {" Emulated ", fingers, true, ""},
        {"emulated", QString(), false, "No finger pictures"},
        {"emulated", dir.filePath("empty"), false, "No finger pictures"},
        {"emulated", dir.filePath("missing"), false, "No finger pictures"},
        {"virtual", fingers, false, "Unknown reader backend \"virtual\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + " " + c.folder.toStdString());
        // The error text starts as "stale" so a case expecting no reason shows that fromSettings
        // clears it.
        QString error = QStringLiteral("stale");
        const std::unique_ptr<ReaderBackend> backend =
            ReaderBackends::fromSettings({QString::fromLatin1(c.backend), c.folder}, error);
        // Only the emulated choice with a folder holding pictures yields a backend; the name is
        // taken trimmed and case-insensitively. "none" and an empty name give no backend and no
        // reason, while an empty, missing or pictureless folder, or an unknown name, give no
        // backend and a reason.
        EXPECT_EQ(dynamic_cast<EmulatedReader*>(backend.get()) != nullptr, c.emulated);
        EXPECT_EQ(backend != nullptr, c.emulated);
        if (*c.error) {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
    }

    // The [reader] group of a settings file; a missing file or group gives the default: the workstation's
    // reader where the program is built with its library, else none.
    const QString ini = dir.filePath("reader.ini");
    EXPECT_EQ(ReaderSettings::readFile(ini).backend, ReaderSettings::defaultBackend());
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("other/key", 1);
    }
    // A file holding only another group still gives the default backend.
    EXPECT_EQ(ReaderSettings::readFile(ini).backend, ReaderSettings::defaultBackend());
    // A folder name containing a comma must read back whole, not split.
    const QString folderWithComma = dir.filePath("a, b");
    {
        IniFile settings;
        ASSERT_TRUE(settings.read(ini));
        ReaderSettings{"emulated", folderWithComma}.write(settings);
        ASSERT_TRUE(settings.write(ini));
    }
    const ReaderSettings read = ReaderSettings::readFile(ini);
    EXPECT_EQ(read.backend, "emulated");
    EXPECT_EQ(read.folder, folderWithComma);
}

TEST_F(ReaderBackendsTest, UnattendedFingerComesAndGoesAndEachOpeningTakesTheNext) {
    // fingersIn keeps pictures only, sorted by name, and pairs a.txt with a.png; b.bmp has no
    // template file and notes.md is left out.
    const QList<EmulatedReader::Finger> list = ReaderBackends::fingersIn(fingers);
    ASSERT_EQ(list.size(), 2) << "pictures only, in name order";
    EXPECT_EQ(QFileInfo(list[0].imageFile).fileName(), "a.png");
    EXPECT_EQ(QFileInfo(list[0].templateFile).fileName(), "a.txt");
    EXPECT_EQ(QFileInfo(list[1].imageFile).fileName(), "b.bmp");
    EXPECT_TRUE(list[1].templateFile.isEmpty());

    const int delay = 150;
    EmulatedReader reader;
    // With a delay of 150 ms, each opening shows the finger no sooner than the delay, lifts it no
    // sooner than twice the delay and brings it back no sooner than three times the delay, all
    // counted from open.
    reader.setUnattended(list, delay);
    // The reader's clock starts inside open(), after `sinceOpen`: a time read on `sinceOpen` once the
    // finger is seen to change is a bound from above on the reader's own, however late this thread runs.
    const auto waitFor = [&](bool present) {
        // Polls every 5 ms for up to 60 s, so a slow machine makes the test wait longer rather
        // than fail.
        QElapsedTimer waited;
        waited.start();
        while (reader.fingerPresent() != present) {
            if (waited.hasExpired(60000))
                return false;
            QThread::msleep(5);
        }
        return true;
    };
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        ASSERT_TRUE(reader.open());
        reader.enableCapture(true);
        // Right after open a finger may already be present only if the delay has passed on this
        // thread's clock.
        EXPECT_TRUE(!reader.fingerPresent() || sinceOpen.elapsed() >= delay) << "no finger at once";
        ASSERT_TRUE(waitFor(true));
        EXPECT_GE(sinceOpen.elapsed(), delay);
        QImage image;
        ASSERT_TRUE(reader.capture(image));
        QList<qint32> words, expected;
        ASSERT_TRUE(reader.extract(image, 0, words));
        // Each opening takes the next finger of the list, wrapping round: openings 0, 1 and 2 give
        // a.png, b.bmp and a.png.
        ASSERT_TRUE(EmulatedReader::templateOf(list[opening % 2], expected));
        EXPECT_EQ(words, expected);
        if (opening == 0) {
            EXPECT_EQ(words, (QList<qint32>{7, -8, 9})) << "from the template file";
        }
        ASSERT_TRUE(waitFor(false));
        EXPECT_GE(sinceOpen.elapsed(), 2 * delay) << "the finger stays a while";
        ASSERT_TRUE(waitFor(true)) << "and comes back";
        EXPECT_GE(sinceOpen.elapsed(), 3 * delay);
        reader.close();
    }
}
