/*
 * Runs the program's windows against emulated terminals and checks what the operator sees and what
 * reaches disk and terminals. The windows are the main register window with its transfer (Form1),
 * the settings window it opens (Form2), the finger enrolment window (Form3) and the card window.
 * Every test starts from the fixture: a fresh home folder named by PELLORIA_HOME, two emulated
 * terminals ("fp" of the FP_CLOCK family, "face" of the SBXPC family) and a three-row register
 * saved there. Windows are built after that state, since they read the register, reader.ini and
 * the personnel database when constructed. ScriptedMessages stands in for message boxes and file
 * dialogs: tests queue answers and file names before a click, then read back the boxes it
 * recorded. Many tests share one emulator or window across table-driven cases, so leftover logs,
 * marks and stored rows are cleared or counted per case.
 */
#include "Cp1254.h"
#include "DialogLanguage.h"
#include "EmulatedReader.h"
#include "EmulatorFixture.h"
#include "FP_CLOCK.h"
#include "FileSizeLimit.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "IniFile.h"
#include "Messages.h"
#include "PackedTemplate.h"
#include "PersonnelDb.h"
#include "ReaderSettings.h"
#include "RefusedRecords.h"
#include "SBXPC.h"
#include "ScriptedMessages.h"
#include "SettingsFiles.h"
#include "SyncWatch.h"
#include "TerminalControls.h"
#include "TerminalLink.h"
#include "TimeRecord.h"

#include <QApplication>
#include <QCborArray>
#include <QCborMap>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Pelloria;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare the same; tests that must tell them apart use QFileInfo::exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts from SettingsFiles::defaultTerminal so every column not set here keeps its default; the
// address is always loopback. A mark of "OK" selects the row for the transfer, an empty mark
// leaves it out.
TerminalRow row(const QString& mark, const QString& machine, quint16 port, const QString& direction,
                const QString& type) {
    TerminalRow r = SettingsFiles::defaultTerminal();
    r[TerminalColumn::Sec] = mark;
    r[TerminalColumn::MakineNo] = machine;
    r[TerminalColumn::IpAdres] = QStringLiteral("127.0.0.1");
    r[TerminalColumn::IpPort] = QString::number(port);
    r[TerminalColumn::GirisCikis] = direction;
    r[TerminalColumn::CihazTipi] = type;
    return r;
}

// A card of the personnel table.
EnrollRow cardRow(qint32 enroll, qint32 card) {
    // Finger number 11 is the card entry throughout these tests, its card number kept in password;
    // machine 1 matches the "fp" terminal's row.
    EnrollRow r;
    r.eMachineNumber = 1;
    r.enrollNumber = enroll;
    r.fingerNumber = 11;
    r.password = card;
    return r;
}

// Each test gets its own temporary home, its own emulated terminals and its own register, so tests
// do not see each other's files or logs.
class PelloriaWindows : public ::testing::Test {
protected:
    // home and emu are built before SetUp runs, so SetUp can only check that they came up; a
    // failed ASSERT here stops the test before its body.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // The windows find their folder through this variable, so it must be set before any window
        // is constructed.
        qputenv("PELLORIA_HOME", home.path().toUtf8());
        ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
        // Row 0 is the marked fingerprint terminal (machine 1, ÇIKIŞ), row 1 the marked face
        // terminal (machine 2, GİRİŞ), row 2 an unmarked machine 9 on port 1, where nothing
        // listens and which tests use as the unreachable terminal.
        rows = {row(QStringLiteral("OK"), QStringLiteral("1"), emu.port("fp"), QStringLiteral("ÇIKIŞ"),
                    QStringLiteral("P.izi")),
                row(QStringLiteral("OK"), QStringLiteral("2"), emu.port("face"), QStringLiteral("GİRİŞ"),
                    QStringLiteral("Yüz")),
                row(QString(), QStringLiteral("9"), 1, QStringLiteral("GİRİŞ"), QStringLiteral("P.izi"))};
        // The register the windows load at construction; a test that changes rows afterwards must
        // save again or write system.ini itself.
        ASSERT_TRUE(SettingsFiles::saveTerminals(home.path(), rows));
    }
    void TearDown() override {
        // The personnel database is closed while the variable still names this test's folder,
        // before the next test brings a new home.
        PersonnelDb::close();
        qunsetenv("PELLORIA_HOME");
    }
    // The default output file in the home folder; a test that points veri_yol elsewhere writes
    // there instead.
    QString output() const { return QDir(home.path()).filePath("timerecords.txt"); }
    // The two terminals again, on communication passwords 1234 and 77; the first two rows name them.
    std::unique_ptr<EmulatorFixture> terminalsWithPasswords() {
        // A second pair of emulated terminals that expect communication passwords 1234 and 77; the
        // fixture's own pair keeps running.
        EmulatorFixture::TerminalSetup fp = EmulatorFixture::terminal(Protocol::Family::FP_CLOCK, "fp", 1);
        fp.password = 1234;
        EmulatorFixture::TerminalSetup face = EmulatorFixture::terminal(Protocol::Family::SBXPC, "face", 2);
        face.password = 77;
        auto terminals = std::make_unique<EmulatorFixture>(QList<EmulatorFixture::TerminalSetup>{fp, face});
        // Only the in-memory rows are pointed at the new ports; the caller must write them out,
        // with or without SIFRE keys, before building a window.
        rows[0][TerminalColumn::IpPort] = QString::number(terminals->port("fp"));
        rows[1][TerminalColumn::IpPort] = QString::number(terminals->port("face"));
        return terminals;
    }

    // Declared first so it exists before emu and before SetUp puts its path in the environment.
    QTemporaryDir home;
    EmulatorFixture emu{{EmulatorFixture::terminal(Protocol::Family::FP_CLOCK, "fp", 1),
                         EmulatorFixture::terminal(Protocol::Family::SBXPC, "face", 2)}};
    QList<TerminalRow> rows;
    // Holds the queued answers and file names and records every box shown; tests clear it between
    // steps so counts refer to one click.
    ScriptedMessages messages;
};

// The reader window takes its backend from reader.ini in Pelloria's folder; without one, the default.
TEST_F(PelloriaWindows, ReaderWindowTakesTheBackendOfReaderIni) {
    // Each temporary Form3 reads reader.ini when built; with none in the folder, a backend exists
    // exactly when the default backend is not kNone.
    EXPECT_EQ(Form3().Fpreader1().backend() != nullptr,
              ReaderSettings::defaultBackend() != ReaderSettings::kNone);
    const QString folder = QDir(home.path()).filePath("fingers");
    ASSERT_TRUE(QDir().mkpath(folder));
    // One black picture in the folder is enough for the emulated backend to be chosen.
    QImage image(32, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(QDir(folder).filePath("finger.png")));
    {
        IniFile ini;
        ReaderSettings{"emulated", folder}.write(ini);
        ASSERT_TRUE(ini.write(QDir(home.path()).filePath("reader.ini")));
    }
    // A window built after reader.ini is written picks up the emulated backend, so the file is
    // read at construction rather than kept from earlier windows.
    EXPECT_NE(dynamic_cast<EmulatedReader*>(Form3().Fpreader1().backend()), nullptr);
    {
        IniFile ini;
        // The folder named here does not exist, so no pictures are found and the window ends up
        // with no backend, saying so in Label13.
        ReaderSettings{"emulated", QDir(home.path()).filePath("none-here")}.write(ini);
        ASSERT_TRUE(ini.write(QDir(home.path()).filePath("reader.ini")));
    }
    Form3 w;
    EXPECT_EQ(w.Fpreader1().backend(), nullptr);
    EXPECT_TRUE(w.Label13->text().startsWith("No finger pictures")) << w.Label13->text().toStdString();
}

// The enrolment window against the emulated reader: each way it ends, and what it stores.
TEST_F(PelloriaWindows, FingerprintEnrolmentEndsAsTheReaderAnswers) {
    // Writes a filled picture into the home folder and returns it as a finger with an empty second
    // member.
    const auto finger = [&](const QString& name, Qt::GlobalColor colour) {
        QImage image(64, 80, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(home.path()).filePath(name + ".png");
        EXPECT_TRUE(image.save(path));
        return EmulatedReader::Finger{path, {}};
    };
    const EmulatedReader::Finger a = finger("a", Qt::black), b = finger("b", Qt::gray);
    QList<qint32> wordsA;
    // wordsA is the template the emulated reader derives from finger a; resizing to kWordsReader
    // pads with zeros or cuts, giving the exact words the stored row must pack.
    ASSERT_TRUE(EmulatedReader::templateOf(a, wordsA));
    wordsA.resize(PackedTemplate::kWordsReader);

    // One window serves every case, so stored rows pile up in the personnel table; the rows column
    // is the table's size after each case.
    Form3 w;
    w.setFingerWait(2000);
    // failCapture and failTemplate are zero-based (1 is the second image, 2 the third template)
    // and -1 means no failure; the cases with reader info 1 expect three captures, those with info
    // 0 two.
    const struct {
        const char* name;
        int info;
        bool attached;
        QList<EmulatedReader::Finger> presses;
        int failCapture, failTemplate;
        const char* end;
        int captures;
        qsizetype rows; // in the table afterwards
    } cases[] = {
        {"two presses", 0, true, {a, a}, -1, -1, "Kayıt Ok!", 2, 1},
        {"the same finger again", 0, true, {a, a}, -1, -1, "FP DOUBLE", 1, 1},
        {"no reader", 0, false, {a, a}, -1, -1, "Cihaz Yok!", 0, 1},
        {"second image fails", 0, true, {b, b}, 1, -1, "İmaj Gönd. Başarısız!", 2, 1},
        {"third template fails", 1, true, {b, b, b}, -1, 2, "Gönd. Başarısız!", 3, 1},
        {"finger never comes", 0, true, {}, -1, -1, "Zaman Aşımı!", 0, 1},
        {"three presses", 1, true, {b, b, b}, -1, -1, "Kayıt Ok!", 3, 2},
    };
    // The first case stores one row with finger a; the second presses a again, which ends in "FP
    // DOUBLE" after one capture and adds nothing; only the last case, three good presses, adds the
    // second row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backend per case, scripted with its presses before the window takes it; r stays
        // usable after ownership moves to the window.
        auto backend = std::make_unique<EmulatedReader>();
        EmulatedReader* r = backend.get();
        r->setReaderInfo(c.info, QStringLiteral("Emulated reader"));
        r->setAttached(c.attached);
        r->setFailCapture(c.failCapture);
        r->setFailTemplate(c.failTemplate);
        for (const auto& f : c.presses) {
            r->press(f, 2);
            r->lift(1);
        }
        w.Fpreader1().setBackend(std::move(backend));
        // With no presses the case can only time out, so a 200 ms wait keeps it short; the others
        // get 2000 ms.
        w.setFingerWait(c.presses.isEmpty() ? 200 : 2000);
        w.Text1->setText(QStringLiteral("7"));
        w.Combo1->setCurrentIndex(9);
        // The checks below run right after click() returns, so the enrolment, waits included, must
        // be over by then.
        w.Button8->click();
        EXPECT_EQ(w.Label13->text(), QString::fromUtf8(c.end));
        EXPECT_EQ(r->captures(), c.captures);
        // Every ending, failures included, leaves the reader closed, capture disabled and the
        // button usable again.
        EXPECT_FALSE(r->isOpen());
        EXPECT_FALSE(r->captureEnabled());
        EXPECT_TRUE(w.Button8->isEnabled());
        EXPECT_EQ(w.markedShape(), 11); // "10.Parmak"
        QList<EnrollRow> rows;
        ASSERT_TRUE(PersonnelDb::rows(rows));
        ASSERT_EQ(rows.size(), c.rows);
    }
    // rows[0] is the row the first case stored: enrol number 7 from Text1, finger 9 from the list
    // index, machine 1 and no password.
    QList<EnrollRow> rows;
    ASSERT_TRUE(PersonnelDb::rows(rows));
    EXPECT_EQ(rows[0].enrollNumber, 7);
    EXPECT_EQ(rows[0].fingerNumber, 9);
    EXPECT_EQ(rows[0].eMachineNumber, 1);
    EXPECT_EQ(rows[0].privilege, 0);
    EXPECT_TRUE(rows[0].password.isNull());
    // The stored template is wordsA packed at the reader's word count, so the window stores what
    // the reader made and nothing else.
    EXPECT_EQ(rows[0].fpData, PackedTemplate::pack(wordsA, PackedTemplate::kWordsReader));
    EXPECT_FALSE(w.Image1->pixmap().isNull());
}

// The finger list can be typed in: the row is stored under the finger its text names, or not at all.
TEST_F(PelloriaWindows, FingerEnrolmentStoresTheFingerTheListNames) {
    // Stored finger is the number before ".Parmak" minus one, case not mattering: "3.Parmak" gives
    // 2, "5.parmak" gives 4. "11.Parmak" is past the list and "Parmak No" names no finger, so both
    // are refused with nothing read.
    const struct {
        const char* typed;
        bool enter;
        int finger; // -1: refused, nothing read or stored
    } cases[] = {
        {"3.Parmak", false, 2}, {"11.Parmak", true, -1}, {"Parmak No", false, -1}, {"5.parmak", true, 4}};
    Form3 w;
    w.setFingerWait(2000);
    int seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QImage image(64, 80, QImage::Format_RGB32);
        // Each case saves a picture of a different red, 40, 80, 120 and then 160, under its own
        // file name.
        image.fill(QColor(40 * ++seed, 0, 0));
        const QString path = QDir(home.path()).filePath(QStringLiteral("f%1.png").arg(seed));
        ASSERT_TRUE(image.save(path));
        auto backend = std::make_unique<EmulatedReader>();
        EmulatedReader* r = backend.get();
        for (int i = 0; i < 2; ++i) {
            r->press({path, {}}, 2);
            r->lift(1);
        }
        w.Fpreader1().setBackend(std::move(backend));
        // Resetting the index before typing makes the stored finger come from the typed text, not
        // from a selection left by the previous case.
        w.Combo1->setCurrentIndex(0);
        w.Combo1->setEditText(QString::fromUtf8(c.typed));
        // Enter is pressed in one accepted and one refused case; the outcome follows the text
        // either way.
        if (c.enter)
            QTest::keyClick(w.Combo1->lineEdit(), Qt::Key_Return);
        QList<EnrollRow> before;
        ASSERT_TRUE(PersonnelDb::rows(before));
        w.Button8->click();
        QList<EnrollRow> rows;
        ASSERT_TRUE(PersonnelDb::rows(rows));
        // A refused entry never starts the reader: no capture and the table keeps its size.
        if (c.finger < 0) {
            EXPECT_EQ(rows.size(), before.size());
            EXPECT_EQ(r->captures(), 0);
        } else {
            ASSERT_EQ(rows.size(), before.size() + 1);
            EXPECT_EQ(rows.back().fingerNumber, c.finger);
            // The marked shape is one above the stored finger number, 3 for "3.Parmak".
            EXPECT_EQ(w.markedShape(), c.finger + 1);
        }
    }
}

// The settings window owns the finger enrolment window: it stays while an enrolment waits for the finger.
TEST_F(PelloriaWindows, SettingsStayOpenWhileAFingerIsAwaited) {
    auto w = std::make_unique<Form1>();
    // ayar_but opens the settings window and Button8_Click on it opens the enrolment window, which
    // the settings window owns.
    w->ayar_but->click();
    QPointer<Form2> s = w->settingsWindow();
    s->Button8_Click();
    QPointer<Form3> f = s->fingerprintWindow();
    ASSERT_TRUE(f);
    // A backend with no presses scripted, so the enrolment waits out its whole 400 ms.
    f->Fpreader1().setBackend(std::make_unique<EmulatedReader>()); // no finger ever comes
    f->setFingerWait(400);
    // Both timers fire inside the enrolment's wait: at 50 ms a close of the settings window, at
    // 100 ms one of the main window.
    QTimer::singleShot(50, s, [s] { s->close(); });
    QTimer::singleShot(100, w.get(), [&w] { w->close(); });
    f->Button8->click();
    // Flushes pending deleteLater calls; a window that had been closed and deleted would now turn
    // its QPointer null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(s);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Label13->text(), QStringLiteral("Zaman Aşımı!"));
    // Once the enrolment has ended the same close is no longer held back and returns true.
    EXPECT_TRUE(s->close()) << "once the enrolment has ended";
}

// Esc closes each of Pelloria's windows as its close button does.
TEST_F(PelloriaWindows, EscClosesEveryWindow) {
    auto w = std::make_unique<Form1>();
    w->show();
    w->ayar_but->click();
    QPointer<Form2> s = w->settingsWindow();
    ASSERT_TRUE(s);
    // These open the finger enrolment and card windows so all four windows are up for the Esc
    // presses.
    s->Button8_Click();
    s->Button9_Click();
    QPointer<QWidget> fingers = s->fingerprintWindow();
    QPointer<QWidget> cards = s->cardWindow();
    const auto pressEsc = [](QWidget* window) {
        // Activates the window and lets events settle so focus lands, then sends Esc to the
        // focused child when it lies inside that window, else to the window; the second
        // processEvents lets the close run.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, Qt::Key_Escape);
        QCoreApplication::processEvents();
    };
    for (const QPointer<QWidget>& window : {fingers, cards}) {
        ASSERT_TRUE(window && window->isVisible());
        pressEsc(window);
        // A window counts as closed whether it was hidden or deleted.
        EXPECT_FALSE(window && window->isVisible()) << window->objectName().toStdString();
    }
    pressEsc(s);
    // The settings window deletes itself when closed, so its pointer is null once deferred deletes
    // are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s) << "the settings window";
    pressEsc(w.get());
    // The main window is only hidden; w still owns it.
    EXPECT_FALSE(w->isVisible()) << "the main window";
}

TEST_F(PelloriaWindows, TransferWritesExactLinesAndStatusesAndSavesOnClose) {
    // fp gets 3 punches of enrol 1234567 a minute apart from 07:09:30, face 2 punches of enrol 7
    // an hour apart, both on 5 March 2024.
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 9, 30));
    ASSERT_TRUE(emu.control().addPunches("fp", 3, start, 60, 1234567, 1));
    ASSERT_TRUE(emu.control().addPunches("face", 2, start, 3600, 7, 1));
    auto w = std::make_unique<Form1>();
    // With both boxes set the logs are erased after the run, which the second run below proves,
    // and the backup copy is written and checked.
    w->Check1->setChecked(true);
    w->Check2->setChecked(true);
    // Clears recorded syncs so the paths checked below come from this run only.
    SyncWatch::clear();
    w->veriaktar_but->click();
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), QStringLiteral("3 Veri Aktarıldı"));
    EXPECT_EQ(w->cell(1, TerminalColumn::IslemDurumu), QStringLiteral("2 Veri Aktarıldı"));
    // Row 2 is not marked, so the run never touches its status.
    EXPECT_TRUE(w->cell(2, TerminalColumn::IslemDurumu).isEmpty());
    // Trace of the first line: 1234567 is written as 34567, 07:09:30 as 07:09, 5 March 2024 as
    // 050324; the fingerprint row's lines carry 0 and machine 1 becomes 001. Face lines follow
    // with 00007, 07:09 then 08:09, 1 and 002, rows in register order.
    const QByteArray expected =
        "34567,07:09,050324,0,001\r\n34567,07:10,050324,0,001\r\n34567,07:11,050324,0,001\r\n"
        "00007,07:09,050324,1,002\r\n00007,08:09,050324,1,002\r\n";
    EXPECT_EQ(readFile(output()), expected);
    // The backup is named by today's date, unpadded and joined by '&', such as 5&3&2024.txt for 5
    // March 2024; it is the run's date, not the punches'.
    const QString backup = QDir(home.path())
                               .filePath("backup/" + QStringLiteral("%1&%2&%3.txt")
                                                         .arg(QDate::currentDate().day())
                                                         .arg(QDate::currentDate().month())
                                                         .arg(QDate::currentDate().year()));
    EXPECT_EQ(readFile(backup), expected);
    // The lines are on disk, past a power cut, before the terminals erase their logs.
    for (const QString& path : {output(), backup, home.path(), QFileInfo(backup).path()})
        EXPECT_TRUE(SyncWatch::paths().contains(QFileInfo(path).canonicalFilePath())) << path.toStdString();
    // The text box shows the lines just written.
    EXPECT_TRUE(w->Text5->toPlainText().contains("00007,08:09,050324,1,002"));
    // After the transfer the link flag is set and openflag reads "True".
    EXPECT_TRUE(w->linkFlag());
    EXPECT_EQ(w->openflag->text(), QStringLiteral("True"));

    // Erased after the transfer: a second run finds nothing and appends nothing.
    w->veriaktar_but->click();
    // The erase left nothing, so this run reports no data and the output stays byte for byte the
    // same.
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), QStringLiteral("Cihazda Veri Yok"));
    EXPECT_EQ(readFile(output()), expected);
    EXPECT_TRUE(w->veriaktar_but->isEnabled());

    // Clicking the Sec cell toggles row 0's mark off; the register is written on close, where the
    // saved row shows the mark gone.
    w->connectgrid_Click(0, TerminalColumn::Sec);
    w->close();
    // Closing the main window sets openflag back to "False".
    EXPECT_EQ(w->openflag->text(), QStringLiteral("False"));
    const QList<TerminalRow> saved = SettingsFiles::loadTerminals(home.path());
    ASSERT_EQ(saved.size(), 3);
    EXPECT_TRUE(saved[0][TerminalColumn::Sec].isEmpty());
    EXPECT_EQ(saved[1][TerminalColumn::CihazTipi], QStringLiteral("Yüz"));
    // The tail of system2.ini from "SIL" holds the three flags in this order, CRLF-ended, with the
    // values this run leaves.
    EXPECT_EQ(readFile(QDir(home.path()).filePath("system2.ini"))
                  .mid(readFile(QDir(home.path()).filePath("system2.ini")).indexOf("SIL")),
              QByteArray("SIL[1]\r\nYED[1]\r\nTUM[0]\r\n"));
}

// At the record limit the status says that records remain, and the erase keeps them.
TEST_F(PelloriaWindows, RecordLimitLeavesTheRestOnTheTerminalAndSaysSo) {
    const struct {
        qint64 limit;
        const char* status;
        qint64 logsLeft;
    } cases[] = {{2, "2 Veri Aktarıldı, Cihazda Aktarılmayan Veri Kaldı", 3}, {3, "3 Veri Aktarıldı", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // The output is removed so the line count below covers this case only.
        QFile::remove(output());
        ASSERT_TRUE(emu.control().addPunches("fp", 3, QDateTime(QDate(2024, 3, 5), QTime(7, 9)), 60, 7, 1));
        auto w = std::make_unique<Form1>();
        // The face row is unmarked so only the fingerprint terminal runs; Check1 asks for the
        // erase.
        w->setCell(1, TerminalColumn::Sec, QString());
        w->setRecordLimit(c.limit);
        w->Check1->setChecked(true);
        w->veriaktar_but->click();
        EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), QString::fromUtf8(c.status));
        // Lines are counted by CRLF, so the count equals the limit.
        EXPECT_EQ(readFile(output()).count("\r\n"), c.limit);
        EXPECT_EQ(emu.control().inspect("fp").value("logs").toInteger(), c.logsLeft);
        // The emulator outlives the window, so logs kept by the first case are cleared directly,
        // giving the next case exactly the 3 it adds.
        if (c.logsLeft > 0) {
            // Clear what is left for the next case.
            FP_CLOCK fp;
            // Names the terminal only; OpenCommPort with machine 1 makes the link the clear goes
            // over.
            fp.SetIPAddress(emu.address(), emu.port("fp"), 0);
            ASSERT_TRUE(fp.OpenCommPort(1));
            ASSERT_TRUE(fp.ClearGeneralLogData(1));
            fp.CloseCommPort();
        }
    }
}

// A log whose reading breaks off is not erased: what was not read is still on the terminal.
TEST_F(PelloriaWindows, ReadingThatBreaksOffKeepsTheLogAndSaysSo) {
    const struct {
        const char* terminal;
        int row;
        int failingRead;
        const char* status;
    } cases[] = {{"fp", 0, 2, "1 Veri Aktarıldı, Cihazda Aktarılmayan Veri Kaldı"},
                 {"face", 1, 3, "2 Veri Aktarıldı, Cihazda Aktarılmayan Veri Kaldı"},
                 {"fp", 0, 1, "0 Veri Aktarıldı, Cihazda Aktarılmayan Veri Kaldı"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        SCOPED_TRACE(c.failingRead);
        QFile::remove(output());
        const QString name = QString::fromLatin1(c.terminal);
        // Logs left by earlier cases are not erased, so they are counted first; the third case
        // finds the first case's 3 on fp and expects 6 afterwards.
        const qint64 before = emu.control().inspect(name).value("logs").toInteger();
        ASSERT_TRUE(emu.control().addPunches(name, 3, QDateTime(QDate(2024, 3, 5), QTime(7, 9)), 60, 7, 1));
        ASSERT_TRUE(emu.control().refuse(name, "GetGeneralLogData", c.failingRead, 3));
        auto w = std::make_unique<Form1>();
        // 1 - c.row unmarks the other terminal's row so only the tested terminal runs.
        w->setCell(1 - c.row, TerminalColumn::Sec, QString());
        w->Check1->setChecked(true);
        w->veriaktar_but->click();
        EXPECT_EQ(w->cell(c.row, TerminalColumn::IslemDurumu), QString::fromUtf8(c.status));
        // Records read before the break are written; the status still says data remains on the
        // terminal.
        EXPECT_EQ(readFile(output()).count("\r\n"), c.failingRead - 1);
        // Nothing is erased: every log, old and new, is still there.
        EXPECT_EQ(emu.control().inspect(name).value("logs").toInteger(), before + 3);
    }
}

// A refused erase is told on the row: the records are still on the terminal and come again next time.
TEST_F(PelloriaWindows, RefusedEraseSaysTheTerminalStillHoldsTheRecords) {
    // Each terminal in turn, the other unmarked, with the first erase refused.
    for (const auto& [terminal, row] : {std::pair{"fp", 0}, std::pair{"face", 1}}) {
        SCOPED_TRACE(terminal);
        QFile::remove(output());
        const QString name = QString::fromLatin1(terminal);
        ASSERT_TRUE(emu.control().addPunches(name, 2, QDateTime(QDate(2024, 3, 5), QTime(7, 9)), 60, 7, 1));
        ASSERT_TRUE(emu.control().refuse(name, "ClearGeneralLogData", 1, 4));
        auto w = std::make_unique<Form1>();
        w->setCell(1 - row, TerminalColumn::Sec, QString());
        w->Check1->setChecked(true);
        w->veriaktar_but->click();
        EXPECT_EQ(
            w->cell(row, TerminalColumn::IslemDurumu),
            QStringLiteral("2 Veri Aktarıldı, Silme Hatası! Veriler Cihazda Duruyor (Tekrar Aktarılacak)"));
        // The refused erase leaves both records on the terminal and the status says they will come
        // again.
        EXPECT_EQ(emu.control().inspect(name).value("logs").toInteger(), 2);
        // Once the terminal takes the erase, the row says only what was transferred.
        w->veriaktar_but->click();
        EXPECT_EQ(w->cell(row, TerminalColumn::IslemDurumu), QStringLiteral("2 Veri Aktarıldı"));
        EXPECT_EQ(emu.control().inspect(name).value("logs").toInteger(), 0);
        // The second run reads the same two records again and this time erases them, so the output
        // ends with 4 lines: each record twice.
        EXPECT_EQ(readFile(output()).count("\r\n"), 4);
    }
}

// A record whose clock read is no day and time the line can carry (a broken clock) is not written, to the
// output or the backup: the row counts the lines written and names each refused record by its enrol number
// and its clock as read, and the records around it are written as ever. The second counts as on the live
// road (a 23:59:60 is no time), though the line carries none.
TEST_F(PelloriaWindows, RecordsWhoseClockIsNoDayAndTimeAreNotWrittenAndAreNamed) {
    const struct {
        qint32 enroll;
        // Records 1234567, 7 and 8 are valid: 23:59:59 on 31 December and 29 February of the leap
        // year 2024 are real moments. Each other record breaks one field: year 10000 or 999, hour
        // 24, month 13, day 0, minute 60 or second 60.
        std::array<qint32, 6> clock; // year, month, day, hour, minute, second
    } reads[] = {
        {1234567, {2024, 3, 5, 7, 9, 0}}, {11, {10000, 1, 1, 8, 0, 0}},     {12, {2024, 3, 5, 24, 0, 0}},
        {13, {2024, 13, 5, 8, 0, 0}},     {14, {2024, 3, 0, 8, 0, 0}},      {15, {999, 3, 5, 8, 0, 0}},
        {16, {2024, 3, 5, 8, 60, 0}},     {17, {2024, 12, 31, 23, 59, 60}}, {7, {2024, 12, 31, 23, 59, 59}},
        {8, {2024, 2, 29, 8, 0, 0}},
    };
    // The refused are named in read order as year/month/day , hour:minute, with neither month nor
    // hour padded; seconds appear only for record 17, the one refused record whose second is not
    // 0.
    const std::string refused =
        "Tarih/Saat Hatası! 7 Adet Kayıt Yazılmadı (1000-9999 Yıllarına Ait Bir Gün ve Saat "
        "Değil): 11 (10000/1/1 , 8:00), 12 (2024/3/5 , 24:00), 13 (2024/13/5 , 8:00), "
        "14 (2024/3/0 , 8:00), 15 (999/3/5 , 8:00), 16 (2024/3/5 , 8:60), 17 (2024/12/31 , 23:59:60)";
    // The same ten records go to both terminals, under machine numbers 1 and 2.
    for (const auto& [terminal, machine] : {std::pair{"fp", 1}, std::pair{"face", 2}}) {
        QList<Protocol::LogRecord> recs;
        for (const auto& read : reads) {
            Protocol::LogRecord r;
            const auto& [y, mo, d, h, mi, sec] = read.clock;
            // The machine number fills the first and third fields, the enrol number the second,
            // and the clock read the last six.
            r.v = {machine, read.enroll, machine, 1, 0, 0, y, mo, d, h, mi, sec};
            recs << r;
        }
        ASSERT_TRUE(emu.control().addPunches(QString::fromLatin1(terminal), recs));
    }
    auto w = std::make_unique<Form1>();
    // Only Check2 is set, so nothing is erased here.
    w->Check2->setChecked(true);
    w->veriaktar_but->click();
    for (int row : {0, 1})
        EXPECT_EQ(w->cell(row, TerminalColumn::IslemDurumu).toStdString(), "3 Veri Aktarıldı, " + refused);
    // Record 7 at 23:59:59 on 31 December 2024 is written as 23:59,311224 with the seconds
    // dropped, and record 8 as 290224.
    const QByteArray expected =
        "34567,07:09,050324,0,001\r\n00007,23:59,311224,0,001\r\n00008,08:00,290224,0,001\r\n"
        "34567,07:09,050324,1,002\r\n00007,23:59,311224,1,002\r\n00008,08:00,290224,1,002\r\n";
    EXPECT_EQ(readFile(output()), expected);
    const QString backup =
        QDir(home.path()).filePath("backup/" + TimeRecord::backupFileName(QDate::currentDate()));
    EXPECT_EQ(readFile(backup), expected);
    // The text box shows the same lines with LF endings, in Latin-1 bytes.
    EXPECT_EQ(w->Text5->toPlainText().toLatin1(), QByteArray(expected).replace("\r\n", "\n"));
}

// With the erase asked for, the records refused for their clock read are kept as the terminal gave them
// (machine, enrol number, clock as read) in hatali_kayitlar.txt of Pelloria's folder before the log is
// erased, and the row names that file; where it cannot be written, the log stays on the terminal and the row
// says why. No erase, or nothing refused, makes no such file.
TEST_F(PelloriaWindows, RefusedRecordsAreKeptBeforeTheEraseOrTheLogStays) {
    const QString kept = QDir(home.path()).filePath("hatali_kayitlar.txt");
    const QString named =
        QStringLiteral("1 Veri Aktarıldı, Tarih/Saat Hatası! 2 Adet Kayıt Yazılmadı (1000-9999 Yıllarına Ait "
                       "Bir Gün ve Saat Değil): 11 (10000/1/1 , 8:00), 12 (2024/3/5 , 24:00)");
    const QString heading = QStringLiteral("Tarih/Saat Hatası Nedeniyle Veri Dosyasına Yazılmayan Kayıtlar "
                                           "(Cihazdan Silinmeden Önce Cihazın Verdiği Gibi Saklandı)\n");
    // Two kept lines per machine, one for each refused record, with the moment of keeping replaced
    // by T.
    const auto keptLines = [](int machine) {
        return QStringLiteral("Aktarım: T; Makine No: %1; ID NO: 11; Cihaz Saati: 10000/1/1 , 8:00\n"
                              "Aktarım: T; Makine No: %1; ID NO: 12; Cihaz Saati: 2024/3/5 , 24:00\n")
            .arg(machine);
    };
    // The kept file as text, the moment of each line as T.
    const auto keptText = [&] {
        // Each kept line starts with a dd/MM/yyyy hh:mm moment; replacing it with T, after
        // decoding from Cp1254 and turning CRLF into LF, lets the file be compared without the
        // clock.
        static const QRegularExpression moment(
            QStringLiteral("^Aktarım: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d;"),
            QRegularExpression::MultilineOption);
        return Cp1254::decode(readFile(kept))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(moment, QStringLiteral("Aktarım: T;"));
    };
    // Clears logs a case leaves on fp so the next case starts with only what it adds.
    const auto clearFp = [&] {
        FP_CLOCK fp;
        fp.SetIPAddress(emu.address(), emu.port("fp"), 0);
        ASSERT_TRUE(fp.OpenCommPort(1));
        ASSERT_TRUE(fp.ClearGeneralLogData(1));
        fp.CloseCommPort();
    };
    const struct {
        const char* name;
        const char* terminal;
        int row;
        bool erase;
        // With refused set, the first record is good and the other two are refused.
        bool refused;     // two of the three records read no day and time
        // A folder made at the kept path makes writing the kept file fail.
        bool keptBlocked; // a folder stands where the kept file goes
        QString status;
        qint64 logsLeft;
        // Empty here means the kept file must not exist afterwards.
        QString keptAfter; // the kept file afterwards; empty when there is none
    } cases[] = {
        {"fingerprint terminal, kept and erased", "fp", 0, true, true, false,
         named + "; Bu Kayıtlar " + QDir::toNativeSeparators(kept) + " Dosyasında Saklandı", 0,
         heading + keptLines(1)},
        {"face terminal, appended to what was kept", "face", 1, true, true, false,
         named + "; Bu Kayıtlar " + QDir::toNativeSeparators(kept) + " Dosyasında Saklandı", 0,
         heading + keptLines(1) + keptLines(2)},
        {"kept file cannot be written: not erased", "fp", 0, true, true, true,
         named + "; Bu Kayıtlar Saklanamadı (" + kept, 3, QString()},
        {"no erase asked: nothing kept", "fp", 0, false, true, false, named, 3, QString()},
        {"nothing refused: no kept file", "fp", 0, true, false, false, QStringLiteral("3 Veri Aktarıldı"), 0,
         QString()},
    };
    // year, month, day, hour, minute
    using Clocks = std::array<std::array<qint32, 5>, 3>;
    // 10000/1/1 has a year past 9999 and 2024/3/5 24:00 has hour 24; allGood has three valid
    // moments an hour apart.
    const Clocks refusedTwo{{{2024, 3, 5, 7, 9}, {10000, 1, 1, 8, 0}, {2024, 3, 5, 24, 0}}};
    const Clocks allGood{{{2024, 3, 5, 7, 9}, {2024, 3, 5, 8, 0}, {2024, 3, 5, 9, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.terminal);
        const qint32 machine = c.row + 1;
        QFile::remove(output());
        QList<Protocol::LogRecord> recs;
        for (const auto& clock : c.refused ? refusedTwo : allGood) {
            Protocol::LogRecord r;
            // Enrol numbers run 1234567, then 10 plus the count so far, giving 11 and 12, the ones
            // named in the expected texts.
            r.v = {machine,  recs.isEmpty() ? 1234567 : 10 + qint32(recs.size()),
                   machine,  1,
                   0,        0,
                   clock[0], clock[1],
                   clock[2], clock[3],
                   clock[4]};
            recs << r;
        }
        ASSERT_TRUE(emu.control().addPunches(name, recs));
        // Removed only where the case expects no file, so the face case appends to what the
        // fingerprint case kept.
        if (c.keptAfter.isEmpty())
            QFile::remove(kept);
        if (c.keptBlocked) {
            ASSERT_TRUE(QDir().mkpath(kept));
        }
        auto w = std::make_unique<Form1>();
        w->setCell(1 - c.row, TerminalColumn::Sec, QString());
        // Check1 follows the case's erase; Check2 is always set so the backup is written.
        w->Check1->setChecked(c.erase);
        w->Check2->setChecked(true);
        // Cleared so the sync check below refers to this case's write.
        SyncWatch::clear();
        w->veriaktar_but->click();
        const QString status = w->cell(c.row, TerminalColumn::IslemDurumu);
        if (c.keptBlocked) {
            // Only the start and the end are checked; the part between names the path and the
            // write error.
            EXPECT_TRUE(status.startsWith(c.status)) << status.toStdString();
            EXPECT_TRUE(status.endsWith(
                QStringLiteral(")! Cihaz Silinmedi, Veriler Cihazda Duruyor (Tekrar Aktarılacak)")))
                << status.toStdString();
            // The blocking folder is removed so later cases can write the file.
            ASSERT_TRUE(QDir(kept).removeRecursively());
        } else {
            EXPECT_EQ(status.toStdString(), c.status.toStdString());
        }
        // The good record goes to the output and the backup as ever, and only it.
        const QByteArray good = c.refused ? QByteArray("34567,07:09,050324,") + (c.row ? "1,00" : "0,00") +
                                                QByteArray::number(machine) + "\r\n"
                                          : QByteArray();
        if (c.refused) {
            EXPECT_EQ(readFile(output()), good);
            EXPECT_TRUE(
                readFile(
                    QDir(home.path()).filePath("backup/" + TimeRecord::backupFileName(QDate::currentDate())))
                    .endsWith(good));
        } else {
            // Nothing refused: all three records are written.
            EXPECT_EQ(readFile(output()).count("\r\n"), 3);
        }
        EXPECT_EQ(emu.control().inspect(name).value("logs").toInteger(), c.logsLeft);
        if (c.keptAfter.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(kept));
        } else {
            EXPECT_EQ(keptText().toStdString(), c.keptAfter.toStdString());
            // The raw bytes start with the heading in the Cp1254 code page, not in UTF-8.
            EXPECT_TRUE(readFile(kept).startsWith("Tarih/Saat Hatas\xfd"));
            // Any permission beyond read and write for the owner, exec bits included, fails this
            // check.
            EXPECT_EQ(QFile::permissions(kept) &
                          ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                      QFile::Permissions());
            // On disk, past a power cut, before the terminal erased them.
            EXPECT_TRUE(SyncWatch::paths().contains(QFileInfo(kept).canonicalFilePath()));
        }
        if (c.logsLeft > 0)
            clearFp();
    }
}

// Each terminal row keeps its communication password in system.ini and connects with it, entered masked;
// a section without one, as older files have them, connects with 0.
TEST_F(PelloriaWindows, EachTerminalConnectsWithItsOwnPassword) {
    const std::unique_ptr<EmulatorFixture> locked = terminalsWithPasswords();
    ASSERT_TRUE(locked->ok()) << locked->errorText().toStdString();
    // The key is put on the same line as each section header, right after the ']'; row 3 gets none
    // and so connects with 0.
    QByteArray ini = SettingsFiles::terminalsBytes(rows);
    ini.replace("[SATIR1]", "[SATIR1]SIFRE[1234]");
    ini.replace("[SATIR2]", "[SATIR2]SIFRE[77]");
    const QString path = QDir(home.path()).filePath("system.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
    }
    // One punch on each terminal; a transfer on both rows works only if each row sent its own
    // password.
    for (const char* name : {"fp", "face"})
        ASSERT_TRUE(locked->control().addPunches(name, 1, QDateTime(QDate(2024, 3, 5), QTime(7, 9))));
    auto w = std::make_unique<Form1>();
    w->veriaktar_but->click();
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), QStringLiteral("1 Veri Aktarıldı"));
    EXPECT_EQ(w->cell(1, TerminalColumn::IslemDurumu), QStringLiteral("1 Veri Aktarıldı"));

    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    // The password field is found by its object name and must show masked.
    auto* field = s->findChild<QLineEdit*>(QStringLiteral("haberlesme_sifre"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    s->selectRow(0);
    // Clicking a cell of row 0 loads that row into the edit fields, the password among them.
    s->connectgrid2_Click(0, 1);
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    s->KAPI_TEST->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("KAPI OK"));
    // Only digits: a sign or a fraction would not reach the terminal as typed.
    for (const char* typed : {"12a", "-5", "2147483648"}) {
        SCOPED_TRACE(typed);
        messages.clear();
        field->setText(QString::fromLatin1(typed));
        s->duzenle_but->click();
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text,
                  QStringLiteral("Haberleşme şifresi için 0-2147483647 arası bir değer girin"));
    }
    // A changed password is the one the next connect sends.
    field->setText(QStringLiteral("4321"));
    // The edited row now holds 4321 while the terminal expects 1234, so the door test is refused
    // by password.
    s->duzenle_but->click();
    s->KAPI_TEST->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Haberleşme Şifresi Hatalı"));
    s->close();
    w->close();
    // On close row 1 is written back as "[SATIR1]SIFRE[4321]" on the header's line, row 2 keeps 77
    // and row 3 stays without a key.
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(saved.startsWith("[SATIR1]SIFRE[4321]\r\n")) << saved.left(30).toStdString();
    EXPECT_TRUE(saved.contains("\r\n[SATIR2]SIFRE[77]\r\n"));
    EXPECT_TRUE(saved.contains("\r\n[SATIR3]\r\n"));
}

// A terminal that refuses the row's password is told apart from one that cannot be reached, in the transfer,
// in the settings window's connection test and in a command that stops at the connect.
TEST_F(PelloriaWindows, RefusedPasswordIsNotReportedAsNoConnection) {
    const std::unique_ptr<EmulatorFixture> locked = terminalsWithPasswords();
    ASSERT_TRUE(locked->ok()) << locked->errorText().toStdString();
    // Row 2 is marked too and the register saved with no SIFRE keys, so both locked terminals get
    // password 0 and refuse it, while row 2's port 1 has nothing listening.
    rows[2][TerminalColumn::Sec] = QStringLiteral("OK");
    ASSERT_TRUE(SettingsFiles::saveTerminals(home.path(), rows)); // every row on password 0
    const QString refused = QStringLiteral("Haberleşme Şifresi Hatalı");
    const QString unreachable = QStringLiteral("Bağlantı yok");

    auto w = std::make_unique<Form1>();
    w->veriaktar_but->click();
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), refused);
    EXPECT_EQ(w->cell(1, TerminalColumn::IslemDurumu), refused);
    EXPECT_EQ(w->cell(2, TerminalColumn::IslemDurumu), unreachable);
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    // per_sil asks a question first, answered by the queued Yes; the queue is cleared after each
    // click so an unused Yes cannot answer a later one.
    for (QPushButton* command : {s->connect_but, s->per_sil}) {
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(command->text().toStdString() + " " + std::to_string(r));
            messages.answers.enqueue(MsgAnswer::Yes);
            s->selectRow(r);
            command->click();
            messages.answers.clear();
            EXPECT_EQ(s->cell(r, 10), r < 2 ? refused : unreachable);
            // A refused or failed connect never leaves the link open.
            EXPECT_FALSE(s->LinkOpen());
        }
    }
    s->close();
}

// A terminal whose key could not be made (no key maker, no memory) is not said to refuse the password.
TEST_F(PelloriaWindows, AKeyThatCannotBeMadeIsNotReportedAsAWrongPassword) {
    // Before the terminals start: they make their keys in this process too.
    Protocol::setProofKeyMaker(QDir(home.path()).filePath("no-key-maker"));
    // Restores the default key maker when the test ends, by ASSERT failure too.
    const auto usual = qScopeGuard([] { Protocol::setProofKeyMaker({}); });
    // Started only after the key maker is set, as the comment above requires.
    const std::unique_ptr<EmulatorFixture> locked = terminalsWithPasswords();
    ASSERT_TRUE(locked->ok()) << locked->errorText().toStdString();
    QByteArray ini = SettingsFiles::terminalsBytes(rows);
    ini.replace("[SATIR1]", "[SATIR1]SIFRE[1234]");
    ini.replace("[SATIR2]", "[SATIR2]SIFRE[77]");
    {
        QFile f(QDir(home.path()).filePath("system.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
    }
    Protocol::forgetProofKeys();
    // Both transfer rows and the settings window's connect report the key, not the password.
    const QString notMade = QStringLiteral("Anahtar Üretilemedi");
    auto w = std::make_unique<Form1>();
    w->veriaktar_but->click();
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), notMade);
    EXPECT_EQ(w->cell(1, TerminalColumn::IslemDurumu), notMade);
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->selectRow(0);
    s->connect_but->click();
    EXPECT_EQ(s->cell(0, 10), notMade);
    s->close();
}

// A row whose device type is not the terminal's at its address says so, in the transfer and in the
// connection test alike; it is no wrong password.
TEST_F(PelloriaWindows, TerminalOfAnotherDeviceTypeIsNotReportedAsAWrongPassword) {
    // Swapping the device types makes each marked row name the other terminal's family.
    std::swap(rows[0][TerminalColumn::CihazTipi], rows[1][TerminalColumn::CihazTipi]);
    ASSERT_TRUE(SettingsFiles::saveTerminals(home.path(), rows));
    const QString wrongType = QStringLiteral("Cihaz Tipi Hatalı");
    auto w = std::make_unique<Form1>();
    w->veriaktar_but->click();
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), wrongType);
    EXPECT_EQ(w->cell(1, TerminalColumn::IslemDurumu), wrongType);
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        s->selectRow(r);
        s->connect_but->click();
        EXPECT_EQ(s->cell(r, 10), wrongType);
        // A wrong device type leaves no link open.
        EXPECT_FALSE(s->LinkOpen());
    }
    s->close();
}

TEST_F(PelloriaWindows, RegisterThatDoesNotParseIsKeptAsideAndNothingIsMarked) {
    const QString ini = QDir(home.path()).filePath("system.ini");
    const QByteArray good = SettingsFiles::terminalsBytes(rows);
    const auto write = [&](const QByteArray& bytes) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // A leading blank line and blanks between sections are no damage.
    write("\r\n" + good + "\r\n");
    EXPECT_EQ(Form1().terminalRows().size(), 3);
    EXPECT_TRUE(messages.boxes.isEmpty());

    // A leading comment line is enough to make the file fail to parse.
    const QByteArray damaged = "; edited by hand\r\n" + good;
    write(damaged);
    {
        auto w = std::make_unique<Form1>();
        // Constructing the window shows exactly one box, naming the system.ini.bad copy.
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_TRUE(messages.boxes[0].text.contains("system.ini.bad")) << messages.lastText().toStdString();
        // The window falls back to the single default row, unmarked, so the transfer touches
        // nothing and leaves its status empty.
        ASSERT_EQ(w->terminalRows().size(), 1);
        EXPECT_TRUE(w->cell(0, TerminalColumn::Sec).isEmpty());
        w->veriaktar_but->click();
        EXPECT_TRUE(w->cell(0, TerminalColumn::IslemDurumu).isEmpty());
        w->close();
    }
    // The damaged bytes are kept unchanged in system.ini.bad, and system.ini holds the default
    // terminal only after close.
    EXPECT_EQ(readFile(ini + ".bad"), damaged);
    EXPECT_EQ(readFile(ini), SettingsFiles::terminalsBytes({SettingsFiles::defaultTerminal()}));
}

TEST_F(PelloriaWindows, FailuresStayOnTheirRowAndAnUnwritableOutputKeepsTheLog) {
    ASSERT_TRUE(emu.control().addPunches("fp", 2, QDateTime(QDate(2024, 1, 15), QTime(8, 5))));
    auto w = std::make_unique<Form1>();
    // Marked in the window only; port 1 has nothing listening.
    w->setCell(2, TerminalColumn::Sec, QStringLiteral("OK")); // unreachable terminal
    // The folder does not exist, so the output cannot be written: the row says "Dosya Hatası" and,
    // though Check1 asks for it, the erase is not done, leaving both logs.
    w->veri_yol->setText(QDir(home.path()).filePath("missing/folder/t.txt"));
    w->Check1->setChecked(true);
    w->veriaktar_but->click();
    EXPECT_EQ(w->cell(0, TerminalColumn::IslemDurumu), QStringLiteral("Dosya Hatası"));
    EXPECT_EQ(w->cell(2, TerminalColumn::IslemDurumu), QStringLiteral("Bağlantı yok"));
    EXPECT_EQ(emu.control().inspect("fp").value("logs").toInteger(), 2);
    // The file failure also shows at least one box.
    EXPECT_FALSE(messages.boxes.isEmpty());

    // An empty list gives its box.
    messages.clear();
    // With no rows the transfer only shows its list box, once.
    w->setRowCount(0);
    w->veriaktar_but->click();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Liste Hatası"));
    EXPECT_EQ(messages.boxes[0].text, QStringLiteral("Cihaz Listesi Boş! Lütfen Cihaz Tanımlayın!"));
}

TEST_F(PelloriaWindows, SettingsWindowEditsCopiesAndHandsThemBack) {
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    ASSERT_NE(s, nullptr);
    // The main window is disabled while the settings window is open and re-enabled when it closes.
    EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(s->connectgrid2->rowCount(), 3);
    EXPECT_EQ(s->cell(1, 9), QStringLiteral("Yüz"));
    // Clicking a cell of row 1 loads the face row into the edit fields.
    s->connectgrid2_Click(1, 1);
    EXPECT_EQ(s->cihaz_tipi->currentText(), QStringLiteral("Yüz"));
    EXPECT_EQ(s->in_out->currentText(), QStringLiteral("GİRİŞ"));
    // A name system.ini cannot hold is refused, naming the character, by both EKLE and DÜZENLE.
    s->cihaz_name->setText(QStringLiteral("Kap\u0131 \u4E2D"));
    for (QPushButton* b : {s->ekle_but, s->duzenle_but}) {
        messages.clear();
        b->click();
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_TRUE(messages.boxes[0].text.startsWith(QStringLiteral("\"\u4E2D\" karakteri")));
    }
    EXPECT_EQ(s->connectgrid2->rowCount(), 3);
    EXPECT_EQ(s->cell(1, 1), QStringLiteral("Cihaz1"));
    // The output path goes to system2.ini in the same code page: one it cannot hold is refused too.
    const QString path = s->veri_yol->text();
    messages.clear();
    // The queued name answers veri_yol_but's file dialog; a path with 中 is refused and the field
    // keeps its old path.
    messages.fileNames.enqueue(QStringLiteral("/veri/\u4E2D/t.txt"));
    s->veri_yol_but->click();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_TRUE(messages.boxes[0].text.startsWith(QStringLiteral("\"\u4E2D\" karakteri")));
    EXPECT_EQ(s->veri_yol->text(), path);
    // Ç, ı and ş fit the code page, so this path is taken as chosen.
    messages.fileNames.enqueue(QStringLiteral("/veri/Çıkış/t.txt"));
    s->veri_yol_but->click();
    EXPECT_EQ(s->veri_yol->text(), QStringLiteral("/veri/Çıkış/t.txt"));
    // The old path is put back so the main window keeps its output file.
    s->veri_yol->setText(path);
    messages.clear();
    // Adds "Ön Kapı" as a fourth row, then removes row 0, the fingerprint terminal: face is now
    // row 0, machine 9 row 1 and the new row row 2.
    s->cihaz_name->setText(QStringLiteral("Ön Kapı"));
    s->ekle_but->click();
    s->selectRow(0);
    s->cik_but->click();
    // Connection test on the face row (now row 0).
    s->selectRow(0);
    // The connection test on the face row succeeds, leaves the link open and enables per_sil.
    s->connect_but->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Bağlantı var"));
    EXPECT_TRUE(s->LinkOpen());
    EXPECT_TRUE(s->per_sil->isEnabled());
    s->end_but->click();
    // Lets the main window handle the settings window's closing before its state is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isEnabled());
    ASSERT_EQ(w->connectgrid->rowCount(), 3);
    EXPECT_EQ(w->cell(2, TerminalColumn::CihazAdi), QStringLiteral("Ön Kapı"));
    EXPECT_EQ(w->cell(0, TerminalColumn::CihazTipi), QStringLiteral("Yüz"));
    // Marks stay with their terminal: the removed one's goes with it, the added row is unmarked.
    EXPECT_EQ(w->cell(0, TerminalColumn::Sec), QStringLiteral("OK")); // the face terminal, marked
    EXPECT_EQ(w->cell(1, TerminalColumn::Sec), QString());            // machine 9, unmarked
    EXPECT_EQ(w->cell(1, TerminalColumn::MakineNo), QStringLiteral("9"));
    EXPECT_EQ(w->cell(2, TerminalColumn::Sec), QString()); // "Ön Kapı", new
    // After the settings window ends openflag reads "True" while the main window's link flag stays
    // clear.
    EXPECT_EQ(w->openflag->text(), QStringLiteral("True"));
    EXPECT_FALSE(w->linkFlag());
}

TEST_F(PelloriaWindows, CommandsBellsAndManagerRemovalOnTheSelectedTerminal) {
    // Seeds user 5 with a template (first word -65536) at backup 0 and card 4242 at backup 11,
    // both with privilege 1.
    FP_CLOCK seed;
    // Only names the target; the open below proves the link to it.
    seed.SetIPAddress(emu.address(), emu.port("fp"), 0);
    ASSERT_TRUE(seed.OpenCommPort(1));
    QList<qint32> tpl(355, 0);
    tpl[0] = -65536;
    ASSERT_TRUE(seed.SetEnrollData(1, 5, 1, 0, 1, QVariant::fromValue(tpl), 0));
    ASSERT_TRUE(seed.SetEnrollData(1, 5, 1, 11, 1, QVariant(), 4242));
    seed.CloseCommPort();

    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->selectRow(0);
    s->Button3->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("PC-fp SN-fp"));
    ASSERT_TRUE(emu.control().setClock("fp", QDateTime(QDate(2024, 12, 31), QTime(23, 7))));
    // Button2 reads the clock the emulator was just set to and shows it as "2024/12/31 , 23:07".
    s->Button2->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Tarih/Saat Okundu"));
    EXPECT_EQ(s->Text1->text(), QStringLiteral("2024/12/31 , 23:07"));
    s->KAPI_TEST->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("KAPI OK"));

    // Bell slot 2 is set to 12:30 and slot 0's hour typed as "7.5"; the write succeeds.
    s->chkTime[2]->setChecked(true);
    s->txtHour[2]->setText(QStringLiteral("12"));
    s->txtMinute[2]->setText(QStringLiteral("30"));
    s->txtHour[0]->setText(QStringLiteral("7.5"));
    s->cmdWrite->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Zil Gönderildi"));
    // Slot 2 is cleared on screen so the read must bring it back from the terminal; slot 0 comes
    // back as 8.
    s->txtHour[2]->clear();
    s->chkTime[2]->setChecked(false);
    s->cmdRead->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Zil Verisi Alındı"));
    EXPECT_TRUE(s->chkTime[2]->isChecked());
    EXPECT_EQ(s->txtHour[2]->text(), QStringLiteral("12"));
    EXPECT_EQ(s->txtHour[0]->text(), QStringLiteral("8"));
    // An hour of 300 makes the bell write fail.
    s->txtHour[1]->setText(QStringLiteral("300"));
    s->cmdWrite->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Zil Hata"));

    // Starts a fresh journal; user 5's two credentials take one SetPrivilege each, so 2 calls.
    emu.control().journal("fp", true);
    messages.answers.enqueue(MsgAnswer::Yes);
    s->per_sil->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("Yönetici OK"));
    EXPECT_EQ(emu.control().journal("fp").count(QStringLiteral("SetPrivilege")), 2);
    // Success is only what the terminal took.
    for (const auto& [refusals, status] :
         {std::pair{1, "Yönetici ERR (Okunan Kayıt: 2, Yetkisi Kaldırılan: 1)"},
          std::pair{2, "Yönetici ERR (Okunan Kayıt: 2, Yetkisi Kaldırılan: 0)"}}) {
        for (int i = 0; i < refusals; ++i)
            ASSERT_TRUE(emu.control().refuse("fp", "SetPrivilege", 1, 4));
        messages.answers.enqueue(MsgAnswer::Yes);
        s->per_sil->click();
        EXPECT_EQ(s->cell(0, 10), QString::fromUtf8(status));
    }

    // The face row: FP_CLOCK commands find no link of theirs and fail at the disable step.
    s->selectRow(1);
    // The face row's terminal is no FP_CLOCK, so the command fails at the disable step.
    s->Button1->click();
    EXPECT_EQ(s->cell(1, 10), QStringLiteral("Data Hatası"));
    // The face terminal holds no user: the removal says it read none.
    messages.answers.enqueue(MsgAnswer::Yes);
    s->per_sil->click();
    EXPECT_EQ(s->cell(1, 10), QStringLiteral("Yönetici ERR (Okunan Kayıt: 0)"));

    // Personnel: download into tblEnroll, then send the marked card row back to a cleared terminal.
    s->selectRow(0);
    // Download into the PC list: row 0 is user 5's template, shown as "Parmakizi", row 1 the card,
    // shown as "K" with 4242.
    s->personel_al_button->click();
    ASSERT_EQ(s->PC_DATA->rowCount(), 2);
    EXPECT_EQ(s->PC_DATA->item(0, 3)->text(), QStringLiteral("Parmakizi"));
    EXPECT_EQ(s->PC_DATA->item(1, 2)->text(), QStringLiteral("K"));
    EXPECT_EQ(s->PC_DATA->item(1, 4)->text(), QStringLiteral("4242"));
    // Column 5 marks the card row to send and column 11 marks terminal row 0; Check4 clears the
    // terminal first, which asks, and Yes lets it go ahead.
    s->PC_DATA_Click(1, 5);
    s->connectgrid2_Click(0, 11);
    s->Check4->setChecked(true);
    messages.answers.enqueue(MsgAnswer::Yes);
    s->personel_gonder_button->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("1 Adet Veri Gönd!"));
    // After the clear only the one sent credential is on the terminal.
    EXPECT_EQ(emu.control().inspect("fp").value("credentials").toInteger(), 1);

    // A failed credential read kept with No: the prompt names the error, and the row shows the password
    // value the read starts from, not the one the upload left behind.
    ASSERT_TRUE(emu.control().refuse("fp", "GetEnrollData", 1, 4));
    messages.clear();
    messages.answers.enqueue(MsgAnswer::No);
    s->selectRow(0);
    // The refused read asks once, titled by the failing call and quoting its error; No keeps the
    // record with password 0.
    s->cih_per_oku->click();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("GetEnrollData"));
    EXPECT_EQ(messages.boxes[0].text, QStringLiteral("ERR_INVALID_PARAM: Continue ?"));
    ASSERT_EQ(s->CIHAZ_DATA->rowCount(), 1);
    EXPECT_EQ(s->CIHAZ_DATA->item(0, 2)->text(), QStringLiteral("K"));
    EXPECT_EQ(s->CIHAZ_DATA->item(0, 4)->text(), QStringLiteral("0"));
    s->close();
}

// The commands that cannot be undone ask first, No the answer Enter gives; No sends nothing and deletes
// nothing.
TEST_F(PelloriaWindows, IrreversibleCommandsAskFirst) {
    FP_CLOCK seed;
    seed.SetIPAddress(emu.address(), emu.port("fp"), 0);
    ASSERT_TRUE(seed.OpenCommPort(1));
    ASSERT_TRUE(seed.SetEnrollData(1, 5, 1, 11, 1, QVariant(), 4242));
    ASSERT_TRUE(seed.SetEnrollData(1, 6, 1, 11, 1, QVariant(), 4343));
    seed.CloseCommPort();
    // The PC list holds one card row, 7 with 4444, for the clear-and-send case.
    ASSERT_TRUE(PersonnelDb::replaceAll({cardRow(7, 4444)}));

    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->selectRow(0);
    // Marks that row to send and terminal row 0 to receive; Check4 makes the upload clear the
    // terminal first.
    s->PC_DATA_Click(0, 5);
    s->connectgrid2_Click(0, 11);
    s->Check4->setChecked(true);
    const auto credentials = [&] { return emu.control().inspect("fp").value("credentials").toInteger(); };
    // Counts users with privilege above 0 over a separate FP_CLOCK link; before any Yes, users 5
    // and 6 are both managers.
    const auto managers = [&] {
        FP_CLOCK check;
        check.SetIPAddress(emu.address(), emu.port("fp"), 0);
        EXPECT_TRUE(check.OpenCommPort(1));
        int managers = 0;
        int enroll = 0, eMachine = 0, backup = 0, privilege = 0, enabled = 0;
        EXPECT_TRUE(check.ReadAllUserID(1));
        while (check.GetAllUserID(1, enroll, eMachine, backup, privilege, enabled))
            managers += privilege > 0 ? 1 : 0;
        check.CloseCommPort();
        return managers;
    };
    const auto stored = [] {
        QList<EnrollRow> rows;
        EXPECT_TRUE(PersonnelDb::rows(rows));
        return rows.size();
    };
    // Each command's question title and exact text, its button, and done(), which tells whether
    // the command took effect.
    const struct {
        const char* title;
        const char* text;
        QPushButton* button;
        std::function<bool()> done;
    } cases[] = {
        {"YÖNETİCİ SİL",
         "Seçili cihazdaki (Cihaz1, Makine No 1) tüm kullanıcıların yönetici yetkisi kaldırılacak. Bu işlem "
         "geri alınamaz. Devam edilsin mi?",
         s->per_sil, [&] { return managers() == 0; }},
        {"Temizle Gönder",
         "İşaretli cihazlardaki (Cihaz1) personel listesi silinecek, sonra seçili personel gönderilecek. "
         "Silinen kayıtlar geri alınamaz. Devam edilsin mi?",
         s->personel_gonder_button, [&] { return credentials() == 1; }},
        {"TÜMÜNÜ SİL",
         "PC'deki personel listesinin tamamı silinecek. Bu işlem geri alınamaz. Devam edilsin mi?",
         s->Button5, [&] { return stored() == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // No and then Yes for each command; done() must be false after No and true after Yes.
        for (const MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
            messages.clear();
            messages.answers.enqueue(answer);
            const qint64 credentialsBefore = credentials();
            const qsizetype storedBefore = stored();
            // A fresh journal per click, so after No it shows that no call reached the terminal.
            emu.control().journal("fp", true);
            c.button->click();
            ASSERT_EQ(messages.boxes.size(), 1);
            EXPECT_EQ(messages.boxes[0].title, QString::fromUtf8(c.title));
            EXPECT_EQ(messages.boxes[0].text, QString::fromUtf8(c.text));
            // The question must offer Yes and No, with No as the default.
            EXPECT_EQ(messages.boxes[0].buttons, MsgButtons::YesNo);
            EXPECT_EQ(messages.boxes[0].defaultAnswer, MsgAnswer::No) << "Enter goes ahead";
            if (answer == MsgAnswer::No) {
                EXPECT_TRUE(emu.control().journal("fp").isEmpty()) << "nothing reaches the terminal";
                EXPECT_EQ(credentials(), credentialsBefore);
                EXPECT_EQ(stored(), storedBefore);
            }
            EXPECT_EQ(c.done(), answer == MsgAnswer::Yes);
        }
    }
    s->close();
}

// A command that fails after the connect says so on its row, never leaving "Bağlantı var" behind; one whose
// connect failed keeps the connect's text, which says why, and the command's own failure text ("Data
// Hatası", "Zil Hata") means that a connected terminal refused.
TEST_F(PelloriaWindows, FailuresAfterTheConnectShowOnTheRow) {
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    // Columns of the settings window's grid differ from the register's, so they are mapped.
    const int typeColumn = TerminalColumn::SettingsColumn(TerminalColumn::CihazTipi);
    const int linkColumn = TerminalColumn::SettingsColumn(TerminalColumn::BaglantiTipi);
    const struct {
        const char* name;
        int row;
        QPushButton* button;
        const char* refused; // operation the fingerprint terminal refuses, if any
        const char* status;
        // A cell overridden for the case only; the old text is kept and put back afterwards so
        // later cases see the real row.
        int column = -1; // a cell of the row that reads otherwise for this case
        const char* text = nullptr;
    } cases[] = {
        {"door test, face row", 1, s->KAPI_TEST, nullptr, "KAPI ERR"},
        {"restart, face row", 1, s->Yeniden_Baslat, nullptr, "Restart ERR"},
        {"door test, no connection", 2, s->KAPI_TEST, nullptr, "Bağlantı yok"},
        {"manager removal, user list refused", 0, s->per_sil, "ReadAllUserID", "Enroll ERR"},
        {"manager removal, disable refused", 0, s->per_sil, "EnableDevice", "Data Hatası"},
        {"manager removal, no connection", 2, s->per_sil, nullptr, "Bağlantı yok"},
        {"clock set, disable refused", 0, s->Button1, "EnableDevice", "Data Hatası"},
        {"clock set, no connection", 2, s->Button1, nullptr, "Bağlantı yok"},
        {"clock read, disable refused", 0, s->Button2, "EnableDevice", "Data Hatası"},
        {"clock read, no connection", 2, s->Button2, nullptr, "Bağlantı yok"},
        {"terminal code, disable refused", 0, s->Button3, "EnableDevice", "Data Hatası"},
        {"terminal code, no connection", 2, s->Button3, nullptr, "Bağlantı yok"},
        {"terminal code, face row", 1, s->Button3, nullptr, "Data Hatası"},
        {"bell read, disable refused", 0, s->cmdRead, "EnableDevice", "Data Hatası"},
        {"bell read, no connection", 2, s->cmdRead, nullptr, "Bağlantı yok"},
        {"bell write, disable refused", 0, s->cmdWrite, "EnableDevice", "Zil Hata"},
        {"bell write, no connection", 2, s->cmdWrite, nullptr, "Bağlantı yok"},
        {"bell write, face terminal on a fingerprint row", 1, s->cmdWrite, nullptr, "Cihaz Tipi Hatalı",
         typeColumn, "P.izi"},
        {"clock set, face terminal on a fingerprint row", 1, s->Button1, nullptr, "Cihaz Tipi Hatalı",
         typeColumn, "P.izi"},
        // No connect tried: no text of its own to keep.
        {"clock set, connection type unknown", 0, s->Button1, nullptr, "Data Hatası", linkColumn, "Modem"},
        {"bell write, connection type unknown", 0, s->cmdWrite, nullptr, "Zil Hata", linkColumn, "Modem"},
        {"manager removal, connection type unknown", 0, s->per_sil, nullptr, "Data Hatası", linkColumn,
         "Modem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            // The refusal takes the first such call only.
            ASSERT_TRUE(emu.control().refuse("fp", c.refused, 1, 4));
        }
        // Only read when the case overrides a cell.
        const QString kept = c.column < 0 ? QString() : s->cell(c.row, c.column);
        if (c.column >= 0)
            s->setCell(c.row, c.column, QString::fromUtf8(c.text));
        // Answers per_sil's question; cleared after the click so it answers nothing else.
        messages.answers.enqueue(MsgAnswer::Yes);
        s->selectRow(c.row);
        c.button->click();
        EXPECT_EQ(s->cell(c.row, 10), QString::fromUtf8(c.status));
        messages.answers.clear();
        if (c.column >= 0)
            s->setCell(c.row, c.column, kept);
    }
    s->close();
}

// The window paints between a command's steps; a click on the register meanwhile cannot move the command's
// result to another terminal's row, nor take its row away.
TEST_F(PelloriaWindows, ClicksDuringACommandLeaveItsRowAlone) {
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    ASSERT_NE(s, nullptr);
    // Lets the window lay out so visualRect gives the real place of row 2's cell.
    QCoreApplication::processEvents();
    QTableWidget* grid = s->connectgrid2;
    // One click selects row 2 in the grid, the other presses ÇIKART, the remove button.
    const std::pair<const char*, std::function<void()>> clicks[] = {
        {"another row",
         [grid] {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                               grid->visualRect(grid->model()->index(2, 1)).center());
         }},
        {"ÇIKART", [s] { QTest::mouseClick(s->cik_but, Qt::LeftButton); }},
    };
    for (const auto& [name, click] : clicks) {
        SCOPED_TRACE(name);
        // Statuses are blanked first so an empty row 2 afterwards shows that no result went there.
        for (int r = 0; r < grid->rowCount(); ++r)
            s->setCell(r, 10, QString());
        s->selectRow(0);
        // A zero timer fires at the first event processing, which happens while Button1's command
        // runs.
        QTimer::singleShot(0, s, click);
        s->Button1->click();
        // Still 3 rows: the click did not remove the row the command works on.
        ASSERT_EQ(grid->rowCount(), 3);
        // Row 0 receives the clock result, though another row was clicked meanwhile.
        EXPECT_EQ(s->cell(0, 10), QStringLiteral("Cihaz PC Saatine Ayarlandı"));
        EXPECT_EQ(s->cell(2, 10), QString());
    }
    s->close();
}

// A download asked "Continue ?" after a failed read: No drops that record, Cancel drops the whole read. The
// terminal takes punches while the question is open.
TEST_F(PelloriaWindows, DownloadKeepsOnlyWhatWasReadAndACancelKeepsTheTable) {
    FP_CLOCK seed;
    seed.SetIPAddress(emu.address(), emu.port("fp"), 0);
    ASSERT_TRUE(seed.OpenCommPort(1));
    // Users 5 and 6 get templates whose first words are 111 and 222, user 7 a card.
    QList<qint32> first(355, 0), second(355, 0);
    first[0] = 111;
    second[0] = 222;
    ASSERT_TRUE(seed.SetEnrollData(1, 5, 1, 0, 0, QVariant::fromValue(first), 0));
    ASSERT_TRUE(seed.SetEnrollData(1, 6, 1, 0, 0, QVariant::fromValue(second), 0));
    ASSERT_TRUE(seed.SetEnrollData(1, 7, 1, 11, 0, QVariant(), 4242));
    seed.CloseCommPort();

    struct Case {
        MsgAnswer answer;
        QList<qint32> enrolls; // the table afterwards
    } cases[] = {{MsgAnswer::No, {5, 7}}, {MsgAnswer::Cancel, {99}}};
    QList<bool> enabledWhileAsked;
    // Called while a box is shown; it records whether the terminal is enabled during the question.
    messages.whileShown = [&](const ScriptedMessages::Box&) {
        enabledWhileAsked << emu.control().inspect("fp").value("deviceEnabled").toBool();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        // The stored table is reset to a single row 99 before each case.
        EnrollRow old;
        old.enrollNumber = 99;
        old.fingerNumber = 11;
        old.password = 1;
        ASSERT_TRUE(PersonnelDb::replaceAll({old}));
        auto w = std::make_unique<Form1>();
        w->ayar_but->click();
        Form2* s = w->settingsWindow();
        s->selectRow(0);
        // The second GetEnrollData call is user 6's template.
        ASSERT_TRUE(emu.control().refuse("fp", "GetEnrollData", 2, 4)); // user 6's template
        messages.answers.enqueue(c.answer);
        enabledWhileAsked.clear();
        s->personel_al_button->click();
        EXPECT_EQ(messages.boxes.size(), 1);
        // Exactly one question, asked while the terminal was enabled.
        EXPECT_EQ(enabledWhileAsked, QList<bool>{true});
        EXPECT_TRUE(emu.control().inspect("fp").value("deviceEnabled").toBool());
        QList<EnrollRow> stored;
        ASSERT_TRUE(PersonnelDb::rows(stored));
        QList<qint32> enrolls;
        for (const EnrollRow& r : stored) {
            enrolls << r.enrollNumber;
            QList<qint32> words;
            if (r.enrollNumber == 5) {
                // User 5's template is unpacked at the FP_CLOCK word count and its first word is
                // 111.
                ASSERT_TRUE(PackedTemplate::unpack(r.fpData, PackedTemplate::kWordsFPClock, words));
                EXPECT_EQ(words.value(0), 111);
            }
        }
        EXPECT_EQ(enrolls, c.enrolls);
        s->close();
        messages.clear();
    }
    messages.whileShown = nullptr;
}

// "CİHAZA GÖNDER" with no terminal marked says so, and reaches no terminal.
TEST_F(PelloriaWindows, UploadWithNoTerminalMarkedSaysSo) {
    ASSERT_TRUE(PersonnelDb::replaceAll({cardRow(7, 4444)}));
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    // The card row is marked to send, but no terminal row is marked in column 11.
    s->PC_DATA_Click(0, 5);
    // With and without clearing first, the upload shows only its list box, reaches neither
    // terminal and leaves the button usable.
    for (const bool clearFirst : {false, true}) {
        SCOPED_TRACE(clearFirst);
        s->Check4->setChecked(clearFirst);
        messages.clear();
        emu.control().journal("fp", true);
        emu.control().journal("face", true);
        s->personel_gonder_button->click();
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Liste Hatası"));
        EXPECT_EQ(messages.boxes[0].text,
                  QStringLiteral("Gönderilecek Cihaz Seçilmedi! Lütfen SEÇ Sütununda Cihaz İşaretleyin!"));
        EXPECT_TRUE(emu.control().journal("fp").isEmpty());
        EXPECT_TRUE(emu.control().journal("face").isEmpty());
        EXPECT_TRUE(s->personel_gonder_button->isEnabled());
    }
    s->close();
}

// The user-list commands say on the row when the terminal refused the disable or the list, or the list broke
// off: a download then keeps the stored table, a manager removal is no success while managers may be left.
TEST_F(PelloriaWindows, UserListCommandsSayWhenTheListIsNotReadWhole) {
    FP_CLOCK seed;
    seed.SetIPAddress(emu.address(), emu.port("fp"), 0);
    ASSERT_TRUE(seed.OpenCommPort(1));
    for (int enroll = 5; enroll <= 8; ++enroll)
        ASSERT_TRUE(seed.SetEnrollData(1, enroll, 1, 11, 1, QVariant(), 4000 + enroll));
    seed.CloseCommPort();
    QList<EnrollRow> stored;
    // The stored PC list is 91 to 94; no case may change it.
    for (int enroll = 91; enroll <= 94; ++enroll)
        stored << cardRow(enroll, enroll);
    ASSERT_TRUE(PersonnelDb::replaceAll(stored));
    const auto storedEnrolls = [] {
        QList<EnrollRow> rows;
        EXPECT_TRUE(PersonnelDb::rows(rows));
        QList<qint32> enrolls;
        for (const EnrollRow& r : rows)
            enrolls << r.enrollNumber;
        return enrolls;
    };
    // Counts managers from the emulator's own state, without a link of its own.
    const auto managers = [&] {
        int n = 0;
        for (const QCborValue& u : emu.control().inspect("fp").value("users").toArray())
            n += u.toMap().value(QStringLiteral("p")).toInteger() > 0 ? 1 : 0;
        return n;
    };

    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    const struct {
        const char* name;
        QPushButton* button;
        const char* refused;
        // The nth call of the named operation is refused; GetAllUserID refused at 2 makes the list
        // break off after one user.
        int nth;
        const char* status;
        int listRows; // in the terminal list afterwards
        int managersLeft;
    } cases[] = {
        {"download, list breaks off", s->personel_al_button, "GetAllUserID", 2,
         "Liste Eksik Okundu! PC Listesi Değişmedi", 0, 4},
        {"download, disable refused", s->personel_al_button, "EnableDevice", 1, "Data Hatası", 0, 4},
        {"download, list refused", s->personel_al_button, "ReadAllUserID", 1, "Enroll ERR", 0, 4},
        {"read, list breaks off", s->cih_per_oku, "GetAllUserID", 2, "Liste Eksik Okundu!", 1, 4},
        {"read, disable refused", s->cih_per_oku, "EnableDevice", 1, "Data Hatası", 0, 4},
        {"read, list refused", s->cih_per_oku, "ReadAllUserID", 1, "Enroll ERR", 0, 4},
        {"manager removal, list breaks off", s->per_sil, "GetAllUserID", 2,
         "Yönetici ERR (Okunan Kayıt: 1, Yetkisi Kaldırılan: 1) Liste Eksik Okundu!", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->selectRow(0);
        // The emulator state carries over between cases; no earlier case changes privileges, so
        // managers stay 4 until the last.
        ASSERT_TRUE(emu.control().refuse("fp", c.refused, c.nth, 3));
        // Only per_sil asks; the queue is cleared after each click.
        messages.answers.enqueue(MsgAnswer::Yes); // the manager removal's question
        c.button->click();
        messages.answers.clear();
        EXPECT_EQ(s->cell(0, 10), QString::fromUtf8(c.status));
        EXPECT_EQ(storedEnrolls(), QList<qint32>({91, 92, 93, 94}));
        EXPECT_EQ(s->CIHAZ_DATA->rowCount(), c.listRows);
        EXPECT_EQ(managers(), c.managersLeft);
    }
    s->close();
}

// Pelloria's questions have Turkish buttons: Qt's own Turkish texts of its standard dialogs. Without that
// file the program still runs, its buttons in Qt's English.
TEST_F(PelloriaWindows, QuestionButtonsReadTurkish) {
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    // Answers the Qt box that `ask` opens with No, giving the texts of its buttons.
    const auto buttonsOf = [](const std::function<void()>& ask) {
        QStringList texts;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            for (const QAbstractButton* b : box->buttons())
                texts << b->text().remove(QLatin1Char('&'));
            box->button(QMessageBox::No)->click();
        });
        poll.start();
        ask();
        texts.sort();
        return texts;
    };
    const struct {
        const char* name;
        QString folder;
        QStringList yesNo, yesNoCancel;
    } cases[] = {
        {"Qt's translations", QString(), {"Evet", "Hayır"}, {"Evet", "Hayır", "İptal"}},
        {"no translation file",
         QDir(home.path()).filePath("none-here"),
         {"No", "Yes"},
         {"Cancel", "No", "Yes"}},
    };
    // With no seam installed the program shows real QMessageBox dialogs.
    MessageSeam::install(nullptr); // the boxes the program shows, not the scripted ones
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty folder finds Qt's own Turkish translations and gives a translator; a folder
        // that does not exist gives none, leaving English buttons.
        const std::unique_ptr<QTranslator> translation(InstallDialogTranslation(c.folder));
        EXPECT_EQ(translation != nullptr, c.folder.isEmpty());
        // Button5 asks with Yes and No; MsgAsk with YesNoCancel gives the three-button box.
        EXPECT_EQ(buttonsOf([&] { s->Button5->click(); }), c.yesNo);
        EXPECT_EQ(buttonsOf([&] {
                      MsgAsk(QStringLiteral("ERR_READ_FAIL: Continue ?"), MsgButtons::YesNoCancel,
                             MsgIcon::Question, QStringLiteral("GetEnrollData"), s);
                  }),
                  c.yesNoCancel);
    }
    // The scripted boxes are put back for the rest of the test and the fixture.
    MessageSeam::install(&messages);
    s->close();
}

// A stored template cut short, or a card row without its number, is not sent with what the previous record
// left in the buffers: that would give this person someone else's finger or card.
TEST_F(PelloriaWindows, UploadSkipsRecordsWhoseStoredValueIsMissing) {
    QList<qint32> words(355, 0);
    words[0] = 111;
    const auto record = [](int enroll, int backup, const QByteArray& fpData, const QVariant& password) {
        EnrollRow r;
        r.eMachineNumber = 1;
        r.enrollNumber = enroll;
        r.fingerNumber = backup;
        r.fpData = fpData;
        r.password = password;
        return r;
    };
    const QByteArray packed = PackedTemplate::pack(words, PackedTemplate::kWordsFPClock);
    // 5 has a whole template, 6 only the first 10 bytes of one, 7 a card 4242 and 8 a card row
    // with a null number.
    ASSERT_TRUE(PersonnelDb::replaceAll({record(5, 0, packed, {}), record(6, 0, packed.left(10), {}),
                                         record(7, 11, {}, 4242), record(8, 11, {}, {})}));
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    ASSERT_EQ(s->PC_DATA->rowCount(), 4);
    // All four marked; with terminal row 0 marked, two are sent and two skipped.
    for (int r = 0; r < 4; ++r)
        s->PC_DATA_Click(r, 5);
    s->connectgrid2_Click(0, 11);
    s->personel_gonder_button->click();
    EXPECT_EQ(s->cell(0, 10), QStringLiteral("2 Adet Veri Gönd! 2 Adet Hatalı Kayıt Atlandı"));
    s->close();

    FP_CLOCK check;
    check.SetIPAddress(emu.address(), emu.port("fp"), 0);
    ASSERT_TRUE(check.OpenCommPort(1));
    const struct {
        int enroll, backup;
        bool stored;
    } expected[] = {{5, 0, true}, {6, 0, false}, {7, 11, true}, {8, 11, false}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.enroll);
        int privilege = 0, password = 0;
        QVariant tpl;
        EXPECT_EQ(check.GetEnrollData(1, e.enroll, 1, e.backup, privilege, tpl, password), e.stored);
        if (e.stored && e.backup == 0) {
            EXPECT_EQ(tpl.value<QList<qint32>>().value(0), 111);
        }
        if (e.stored && e.backup == 11) {
            EXPECT_EQ(password, 4242);
        }
    }
    check.CloseCommPort();
}

// The upload counts what the terminal took, and names what it refused.
TEST_F(PelloriaWindows, UploadCountsTheRecordsTheTerminalTookAndNamesTheRefused) {
    EnrollRow finger, card6, card7;
    finger.eMachineNumber = card6.eMachineNumber = card7.eMachineNumber = 1;
    finger.enrollNumber = 5;
    // Fingerprint row 5 keeps the default finger number, 0.
    finger.fpData = PackedTemplate::pack(QList<qint32>(355, 7), PackedTemplate::kWordsFPClock);
    card6.enrollNumber = 6;
    card6.fingerNumber = 11;
    card6.password = 4242;
    card7.enrollNumber = 7;
    card7.fingerNumber = 11;
    card7.password = 4343;
    ASSERT_TRUE(PersonnelDb::replaceAll({finger, card6, card7}));
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    for (int r = 0; r < 3; ++r)
        s->PC_DATA_Click(r, 5);
    s->connectgrid2_Click(0, 11);
    const struct {
        const char* name;
        int refusedCall;
        QList<MsgAnswer> answers;
        const char* status;
        qint64 stored;
    } cases[] = {
        {"refused, No", 2, {MsgAnswer::No}, "2 Adet Veri Gönd! 1 Adet Kayıt Cihaza Yazılamadı: 6 (Kart)", 2},
        {"refused, Yes, then taken", 1, {MsgAnswer::Yes}, "3 Adet Veri Gönd!", 3},
        {"refused, Cancel",
         1,
         {MsgAnswer::Cancel},
         "0 Adet Veri Gönd! 1 Adet Kayıt Cihaza Yazılamadı: 5 (Parmakizi 1)",
         0},
    };
    // The terminal takes punches while "Continue ?" is open.
    QList<bool> enabledWhileAsked;
    messages.whileShown = [&](const ScriptedMessages::Box&) {
        enabledWhileAsked << emu.control().inspect("fp").value("deviceEnabled").toBool();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The terminal is cleared before each case so the credential count covers only this case's
        // upload.
        FP_CLOCK clear;
        clear.SetIPAddress(emu.address(), emu.port("fp"), 0);
        ASSERT_TRUE(clear.OpenCommPort(1));
        ASSERT_TRUE(clear.ClearEnrollData(1));
        clear.CloseCommPort();
        ASSERT_TRUE(emu.control().refuse("fp", "SetEnrollData", c.refusedCall, 4));
        messages.clear();
        for (const MsgAnswer a : c.answers)
            messages.answers.enqueue(a);
        enabledWhileAsked.clear();
        s->personel_gonder_button->click();
        EXPECT_EQ(messages.boxes.size(), c.answers.size());
        // One enabled reading per question: the terminal takes punches while each question is
        // open.
        EXPECT_EQ(enabledWhileAsked, QList<bool>(c.answers.size(), true));
        EXPECT_EQ(s->cell(0, 10), QString::fromUtf8(c.status));
        EXPECT_EQ(emu.control().inspect("fp").value("credentials").toInteger(), c.stored);
        EXPECT_TRUE(emu.control().inspect("fp").value("deviceEnabled").toBool());
    }
    messages.whileShown = nullptr;
    s->close();
}

// An upload that stops at a terminal says so on its row, and the marked rows after it say they got
// nothing, instead of keeping "Bağlantı var" and an earlier run's count.
TEST_F(PelloriaWindows, UploadThatStopsAtATerminalSaysWhereAndWhatWasNotSent) {
    ASSERT_TRUE(PersonnelDb::replaceAll({cardRow(7, 4444)}));
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->PC_DATA_Click(0, 5);
    s->connectgrid2_Click(0, 11);
    s->connectgrid2_Click(1, 11);
    // Row 0's port is kept so each case starts from the reachable terminal.
    const QString fpPort = s->cell(0, 7);
    const struct {
        const char* name;
        const char* refused; // the fingerprint terminal's refusal, if any
        const char* fpPort;  // "IP Port" of the first row, if not the terminal's
        const char* status;
    } cases[] = {
        {"disable refused", "EnableDevice", nullptr, "Data Hatası"},
        {"terminal unreachable", nullptr, "1", "Bağlantı yok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->setCell(0, 7, fpPort);
        // A good run first on both rows, so a status left unchanged would still show its count.
        s->personel_gonder_button->click();
        ASSERT_EQ(s->cell(0, 10), QStringLiteral("1 Adet Veri Gönd!"));
        ASSERT_EQ(s->cell(1, 10), QStringLiteral("1 Adet Veri Gönd!"));
        if (c.refused) {
            ASSERT_TRUE(emu.control().refuse("fp", c.refused, 1, 4));
        }
        if (c.fpPort)
            s->setCell(0, 7, QString::fromLatin1(c.fpPort));
        // Fresh face journal: once row 0 stops the upload, nothing reaches face, row 1 reads
        // "Gönderilmedi" and no box is shown.
        emu.control().journal("face", true);
        s->personel_gonder_button->click();
        EXPECT_EQ(s->cell(0, 10), QString::fromUtf8(c.status));
        EXPECT_EQ(s->cell(1, 10), QStringLiteral("Gönderilmedi"));
        EXPECT_EQ(s->cell(2, 10), QString()); // not marked: not touched
        EXPECT_TRUE(emu.control().journal("face").isEmpty());
        EXPECT_TRUE(messages.boxes.isEmpty());
    }
    s->close();
}

// A face entry (backup 50 and above) goes with its own stored template, never the one a finger row before
// it left in the buffer.
TEST_F(PelloriaWindows, UploadSendsAFaceEntryWithItsOwnTemplate) {
    QList<qint32> finger(355, 0), face(355, 0);
    finger[0] = 111;
    face[0] = 222;
    EnrollRow a, b;
    // Both records are for machine 2, the face terminal; a is a finger at backup 0, b a face entry
    // at backup 50.
    a.eMachineNumber = b.eMachineNumber = 2;
    a.enrollNumber = 5;
    a.fpData = PackedTemplate::pack(finger, PackedTemplate::kWordsFPClock);
    b.enrollNumber = 6;
    b.fingerNumber = 50;
    b.fpData = PackedTemplate::pack(face, PackedTemplate::kWordsFPClock);
    ASSERT_TRUE(PersonnelDb::replaceAll({a, b}));
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    for (int r = 0; r < 2; ++r)
        s->PC_DATA_Click(r, 5);
    // Only row 1, the face terminal, is marked in the settings grid's Sec column.
    for (int r = 0; r < 3; ++r)
        s->setCell(r, TerminalColumn::SettingsColumn(TerminalColumn::Sec), r == 1 ? "OK" : "");
    s->personel_gonder_button->click();
    EXPECT_EQ(s->cell(1, 10), QStringLiteral("2 Adet Veri Gönd!"));
    s->close();

    SBXPC check;
    // Reads back over SBXPC on machine 2: each entry's first word must be its own, 111 and then
    // 222.
    ASSERT_TRUE(check.ConnectTcpip(2, emu.address(), emu.port("face"), 0));
    for (const auto& [enroll, backup, first] : {std::tuple{5, 0, 111}, {6, 50, 222}}) {
        SCOPED_TRACE(backup);
        int privilege = 0, password = 0;
        QVariant tpl;
        ASSERT_TRUE(check.GetEnrollData(2, enroll, 2, backup, privilege, tpl, password));
        QList<qint32> words;
        ASSERT_TRUE(templateWordsFromVariant(tpl, words));
        EXPECT_EQ(words.value(0), first);
    }
}

// PINs show masked in both personnel lists; what Pelloria creates is its owner's only.
TEST_F(PelloriaWindows, PinsAreMaskedAndCreatedFilesAreOwnerOnly) {
    FP_CLOCK seed;
    seed.SetIPAddress(emu.address(), emu.port("fp"), 0);
    ASSERT_TRUE(seed.OpenCommPort(1));
    // Backup 10 holds a PIN of 1234; backup 11 a card of 4242.
    ASSERT_TRUE(seed.SetEnrollData(1, 5, 1, 10, 0, QVariant(), 1234));
    ASSERT_TRUE(seed.SetEnrollData(1, 5, 1, 11, 0, QVariant(), 4242));
    seed.CloseCommPort();
    ASSERT_TRUE(emu.control().addPunches("fp", 1, QDateTime(QDate(2024, 3, 5), QTime(7, 9))));

    auto w = std::make_unique<Form1>();
    // A transfer with Check2 and only row 0 marked, creating the output and backup files checked
    // below.
    w->Check2->setChecked(true);
    w->setCell(1, TerminalColumn::Sec, QString());
    w->veriaktar_but->click();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->selectRow(0);
    s->cih_per_oku->click();
    ASSERT_EQ(s->CIHAZ_DATA->rowCount(), 2);
    // The PIN shows as "****" in both lists, while the card number shows in full.
    EXPECT_EQ(s->CIHAZ_DATA->item(0, 4)->text(), QStringLiteral("****"));
    EXPECT_EQ(s->CIHAZ_DATA->item(1, 4)->text(), QStringLiteral("4242"));
    s->personel_al_button->click();
    ASSERT_EQ(s->PC_DATA->rowCount(), 2);
    EXPECT_EQ(s->PC_DATA->item(0, 4)->text(), QStringLiteral("****"));
    EXPECT_EQ(s->PC_DATA->item(1, 4)->text(), QStringLiteral("4242"));
    s->close();

    const QDate today = QDate::currentDate();
    const QString backup =
        QDir(home.path())
            .filePath(
                QStringLiteral("backup/%1&%2&%3.txt").arg(today.day()).arg(today.month()).arg(today.year()));
    // Output, backup and personnel database must have no group or other permission bits.
    for (const QString& path : {output(), backup, PersonnelDb::filePath()}) {
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions()) << path.toStdString();
    }
}

TEST_F(PelloriaWindows, UsbImportOfBothKinds) {
    QList<Protocol::LogRecord> recs;
    Protocol::LogRecord r;
    // Machine 7, enrol 1234567, 7:09 on 5 March 2024.
    r.v = {7, 1234567, 7, 1, 0, 0, 2024, 3, 5, 7, 9, 0};
    recs << r;
    // A broken clock's year past 9999, which the control takes from the file, is not written.
    r.v = {7, 11, 7, 1, 0, 0, 10000, 1, 1, 8, 0, 0};
    recs << r;
    ASSERT_TRUE(emu.control().addPunches("fp", recs));
    const QString usb = QDir(home.path()).filePath("usb.dat");
    // The emulator writes fp's log out as a USB file.
    ASSERT_TRUE(emu.control().exportUsbLog("fp", usb));
    const QString face = QDir(home.path()).filePath("face.txt");
    {
        QFile f(face);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The second record holds a comma: it is skipped and counted, never split into lines.
        f.write("header\r\n1\t1\t00000123\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00\r\n"
                "1\t1\t000,0124\tA\t0\tx\tx\tx\tx\t2024/03/05 07:10:00\r\n");
    }
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->selectRow(0);
    messages.fileNames.enqueue(usb);
    // Button4 imports the queued file into row 0's terminal kind; one box gives the count and
    // names the refused record.
    s->Button4->click();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Aktarım Bilgisi"));
    EXPECT_EQ(
        messages.boxes[0].text.toStdString(),
        "1 Veri Aktarıldı\nTarih/Saat Hatası! 1 Adet Kayıt Yazılmadı (1000-9999 Yıllarına Ait Bir Gün ve "
        "Saat Değil): 11 (10000/1/1 , 8:00)");
    s->selectRow(1);
    messages.fileNames.enqueue(face);
    s->Button4->click();
    ASSERT_EQ(messages.boxes.size(), 2);
    EXPECT_EQ(
        messages.boxes[1].text,
        QStringLiteral("Yüz Tanıma Cihazından 1 Adet Veril Alınmıştır.\n1 Adet Hatalı Satır Atlanmıştır."));
    // The fingerprint line carries machine 7 as 007; the face line has an eight-digit date,
    // 05032024, and ends ",0,1".
    EXPECT_EQ(readFile(output()), QByteArray("34567,07:09,050324,0,007\r\n00123,07:09,05032024,0,1\r\n"));
    // No file name is queued, so the dialog gives none and the face row's error box is shown.
    s->Button4->click(); // cancelled dialog
    EXPECT_EQ(messages.boxes.last().title, QStringLiteral("Yüz Log Hata!"));
    s->close();
}

// A fingerprint terminal's USB file whose records include a day that does not exist gives its good records
// and names the refused ones as a transfer from the terminal does; a file that is empty or no log file is
// refused whole, as before.
TEST_F(PelloriaWindows, UsbImportTakesTheGoodRecordsAndNamesTheRefused) {
    // The signature line must come first, followed by records of 12 comma-separated numbers.
    const QByteArray head = "PORTAVO-USB-LOG 1\r\n";
    const QByteArray good = "7,1234567,7,1,0,0,2024,3,5,7,9,0\r\n";
    const QByteArray february30 = "7,11,7,1,0,0,2024,2,30,8,0,0\r\n";
    const QString refused = QStringLiteral(
        "Tarih/Saat Hatası! 1 Adet Kayıt Yazılmadı (1000-9999 Yıllarına Ait Bir Gün ve Saat Değil): 11 "
        "(2024/2/30 , 8:00)");
    const QString wrongFile = QStringLiteral("Dosya İçeriği Boş yada Yanlış Dosya Seçilmiş !");
    const QString damaged =
        QStringLiteral("Satır Hatası! 1 Adet Satır Okunamadı (12 Sayıdan Oluşan Bir Kayıt Değil): ");
    // The line a good record gives, machine 7 written as 007.
    const QByteArray goodLine = "34567,07:09,050324,0,007\r\n";
    // A sign or a tenth digit in either number; nine digits and 0 are lines the rules write.
    const QByteArray numbers = good +
                               "7,-5,7,1,0,0,2024,3,5,7,9,0\r\n7,1234567890,7,1,0,0,2024,3,5,7,9,0\r\n"
                               "7,11,-1,1,0,0,2024,3,5,7,9,0\r\n7,11,1000000000,1,0,0,2024,3,5,7,9,0\r\n"
                               "7,999999999,999999999,1,0,0,2024,3,5,7,9,0\r\n7,0,0,1,0,0,2024,3,5,7,9,0\r\n";
    const struct {
        const char* name;
        QByteArray file;
        const char* title;
        QString text;
        QByteArray output;
    } cases[] = {
        {"good records around 30 February", head + good + february30 + good, "Aktarım Bilgisi",
         "2 Veri Aktarıldı\n" + refused, "34567,07:09,050324,0,007\r\n34567,07:09,050324,0,007\r\n"},
        {"only 30 February", head + february30, "Aktarım Bilgisi", "0 Veri Aktarıldı\n" + refused, ""},
        {"empty file", "", "Dosya Hatası", wrongFile, ""},
        {"no log file", "hello\r\n", "Dosya Hatası", wrongFile, ""},
        {"a line that is no record", head + good + "7,11,7\r\n", "Aktarım Bilgisi",
         "1 Veri Aktarıldı\n" + damaged + "3. Satır (7,11,7)", goodLine},
        {"five good records and a cut-off last line", head + good.repeated(5) + "7,11,7,1,0,0,20",
         "Aktarım Bilgisi", "5 Veri Aktarıldı\n" + damaged + "7. Satır (7,11,7,1,0,0,20)",
         goodLine.repeated(5)},
        {"a long damaged line, shortened",
         head + "\x01PORTAVO-USB-LOG 1 \xC7IKI\xDE and more of it\r\n" + good, "Aktarım Bilgisi",
         "1 Veri Aktarıldı\n" + damaged + "2. Satır (?PORTAVO-USB-LOG 1 ?IKI? and m...)", goodLine},
        {"damaged lines only", head + "7,11\r\n\r\nxyz\r\n", "Aktarım Bilgisi",
         "0 Veri Aktarıldı\n" +
             QStringLiteral("Satır Hatası! 2 Adet Satır Okunamadı (12 Sayıdan Oluşan Bir Kayıt Değil): ") +
             "2. Satır (7,11), 4. Satır (xyz)",
         ""},
        {"enrol and machine numbers no line carries", head + numbers, "Aktarım Bilgisi",
         "3 Veri Aktarıldı\n" +
             QStringLiteral("Numara Hatası! 4 Adet Kayıt Yazılmadı (ID NO ve Makine No 0-999999999 Arası "
                            "Olmalı): ID NO -5 Makine No 7 (2024/3/5 , 7:09), ID NO 1234567890 Makine No 7 "
                            "(2024/3/5 , 7:09), ID NO 11 Makine No -1 (2024/3/5 , 7:09), ID NO 11 Makine No "
                            "1000000000 (2024/3/5 , 7:09)"),
         goodLine + "999999999,07:09,050324,0,999999999\r\n00000,07:09,050324,0,000\r\n"},
        {"a bad number, a bad day and a damaged line",
         head + "7,-5,7,1,0,0,2024,3,5,7,9,0\r\n" + february30 + good + "7,11,7,1\r\n", "Aktarım Bilgisi",
         "1 Veri Aktarıldı\n" + refused + "\n" +
             QStringLiteral("Numara Hatası! 1 Adet Kayıt Yazılmadı (ID NO ve Makine No 0-999999999 Arası "
                            "Olmalı): ID NO -5 Makine No 7 (2024/3/5 , 7:09)\n") +
             damaged + "5. Satır (7,11,7,1)",
         goodLine},
        {"no record", head, "Dosya Hatası", QStringLiteral("Dosya İçeriği Boş!"), ""},
        {"no signature before a record", "\r\n" + head + good, "Dosya Hatası", wrongFile, ""},
    };
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->selectRow(0);
    const QString usb = QDir(home.path()).filePath("usb.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is removed so each case's expected output is its own.
        QFile::remove(output());
        {
            QFile f(usb);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        messages.clear();
        messages.fileNames.enqueue(usb);
        s->Button4->click();
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(messages.boxes[0].text.toStdString(), c.text.toStdString());
        EXPECT_EQ(readFile(output()), c.output);
    }
    s->close();
}

// A transfer, a USB import of either kind and the records kept before an erase, stopped by the disk (a
// file-size limit just above the file's size), leave the file as it was, not with the start of a line that
// the next run's first line would be glued to, and say so in Turkish; the terminal keeps its log. With room
// again, the next run appends whole lines.
TEST_F(PelloriaWindows, AWriteTheDiskStopsLeavesWholeLines) {
    // A 26-byte line already in each file; with 10 bytes of room the next 26-byte line cannot be
    // written whole.
    const QByteArray earlier = "20000,08:00,131226,0,001\r\n";
    constexpr int kRoom = 10;
    ASSERT_TRUE(
        emu.control().addPunches("fp", 3, QDateTime(QDate(2024, 3, 5), QTime(7, 9, 30)), 60, 1234567, 1));
    const QString usb = QDir(home.path()).filePath("usb.dat");
    const QString face = QDir(home.path()).filePath("face.txt");
    for (const auto& [path, bytes] :
         {std::pair{usb, QByteArray("PORTAVO-USB-LOG 1\r\n7,1234567,7,1,0,0,2024,3,5,7,9,0\r\n")},
          std::pair{face,
                    QByteArray("header\r\n1\t1\t00000123\tA\t0\tx\tx\tx\tx\t2024/03/05 07:09:00\r\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString kept = QDir(home.path()).filePath(RefusedRecords::kFileName);
    PunchRecord refused;
    refused.enrollNumber = 11;
    refused.year = 10000;
    refused.month = refused.day = 1;
    // A fixed moment makes the kept line's bytes known in advance.
    const QDateTime keptAt(QDate(2026, 12, 14), QTime(19, 30));
    // The line RefusedRecords writes for machine 1, encoded in Cp1254 and CRLF-ended, as it should
    // appear in the kept file.
    const QByteArray keptLine = Cp1254::encode(RefusedRecords::line(keptAt, 1, refused)) + "\r\n";

    auto w = std::make_unique<Form1>();
    w->Check1->setChecked(true);
    // Imports the file through the settings window, from the terminal of that row.
    const auto import = [&](int row, const QString& file) {
        w->ayar_but->click();
        Form2* s = w->settingsWindow();
        s->selectRow(row);
        messages.fileNames.enqueue(file);
        s->Button4->click();
        s->close();
    };
    const struct {
        const char* name;
        QString path;
        QByteArray added;             // by one run
        // Returns what the operator is told: the last box's text, or the error RefusedRecords
        // reports.
        std::function<QString()> run; // what the operator is told of a failure
        bool erases;
    } cases[] = {
        {"transfer", output(),
         "34567,07:09,050324,0,001\r\n34567,07:10,050324,0,001\r\n34567,07:11,050324,0,001\r\n",
         [&] {
             w->veriaktar_but->click();
             return messages.lastText();
         },
         true},
        {"USB import", output(), "34567,07:09,050324,0,007\r\n",
         [&] {
             import(0, usb);
             return messages.lastText();
         },
         false},
        {"face USB import", output(), "00123,07:09,05032024,0,1\r\n",
         [&] {
             import(1, face);
             return messages.lastText();
         },
         false},
        {"records kept before an erase", kept, keptLine,
         [&] {
             QString error;
             RefusedRecords::keep(home.path(), 1, {refused}, keptAt, &error);
             return error;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(c.path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(earlier);
        }
        messages.clear();
        QString told;
        {
            // The file-size limit holds only inside this block; the run after it has room again.
            const FileSizeLimit limit(rlim_t(earlier.size() + kRoom));
            told = c.run();
        }
        EXPECT_EQ(told.toStdString(),
                  (c.path + QStringLiteral(" yazılamadı: disk dolu ya da dosya çok büyük; dosya bu yazmadan "
                                           "önceki haline döndürüldü"))
                      .toStdString());
        // The file holds exactly its earlier bytes: no partial line the next run's first line
        // could join.
        EXPECT_TRUE(readFile(c.path) == earlier) << readFile(c.path).toStdString();
        if (c.erases) {
            // The failed write keeps the erase from running, so the terminal still has all 3 logs.
            EXPECT_EQ(emu.control().inspect("fp").value("logs").toInteger(), 3);
        }

        messages.clear();
        // With room, the same run appends its whole lines right after the earlier one; the
        // transfer reads the same 3 logs again.
        c.run();
        EXPECT_TRUE(readFile(c.path) == earlier + c.added) << readFile(c.path).toStdString();
    }
}

TEST_F(PelloriaWindows, CardWindowStoresRowsShownAfterTheTimer) {
    auto w = std::make_unique<Form1>();
    w->ayar_but->click();
    Form2* s = w->settingsWindow();
    s->Button9->click();
    Form4* card = s->cardWindow();
    ASSERT_NE(card, nullptr);
    // 16777216 is 2^24, one above the largest accepted value, 16777215; validating it shows
    // exactly one box.
    card->Text2->setText(QStringLiteral("16777216"));
    card->Text2_Validate();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text, QStringLiteral("0-16777215 arası bir değer girin"));
    card->Button8->click();
    card->Button8->click();
    // The list is refilled by the window's timer; a loaded machine may take longer than its 100 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->PC_DATA->rowCount() == 2; }, 5000));
    ASSERT_EQ(s->PC_DATA->rowCount(), 2);
    EXPECT_EQ(s->PC_DATA->item(1, 4)->text(), QStringLiteral("16777216"));
    // Marks PC row 0 in column 5.
    s->Button10_Click();
    EXPECT_EQ(s->PC_DATA->item(0, 5)->text(), QStringLiteral("OK"));
    s->PC_DATA->setCurrentCell(0, 1);
    // Button7 removes the current row, leaving one.
    s->Button7->click();
    EXPECT_EQ(s->PC_DATA->rowCount(), 1);
    s->close();
}

} // namespace
