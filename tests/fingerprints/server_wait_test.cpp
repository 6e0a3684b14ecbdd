#include "FrmCardEnroll.h"
#include "FrmFPDownload.h"
#include "FrmFPUpload.h"
#include "MachinePanel.h"
#include "PlatformInput.h"
#include "TerminalFixture.h"
#include "frmEnableDisableStatus.h"
#include "frmMainMenu.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using Protocol::Family;

class ServerWaitTest : public TerminalTest {};

// When the database server restarts after an operation disabled the terminal, the operation's end waits for
// the server to enable it again, and meanwhile the other windows answer. The working window stays busy until
// that end is over: its start button is greyed, a click on it (queued as the window system queues it) is
// lost, never a second run in the middle of the first one's end; once the wait is over it is back.
TEST_P(ServerWaitTest, TheWorkingWindowStaysBusyWhileItsEndWaitsForTheServer) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite site's turns have no session to lose";
    EnrollRow stored;
    stored.enrollNumber = 7;
    stored.fingerNumber = 10;
    stored.password = 4321;
    EnrollDataTable::replace({stored});
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName,SwipeCardNo) VALUES ('00001234','Ann','777')");
    const auto tickFirst = [](QTreeWidget* list) { list->topLevelItem(0)->setCheckState(0, Qt::Checked); };
    const struct {
        const char* window;
        Terminal terminal;
        const char* breakAfter; // the session ends once the terminal has had this request
        const char* refused;    // the terminal refuses its first call of it
        std::function<QPushButton*(QWidget*)> prepare; // readies the run; its start button
    } cases[] = {
        // Past the row's read from the database, which fails while the server is down.
        {"FrmFPUpload", kFK, "SetEnrollData", nullptr,
         [&](QWidget* w) {
             auto* upload = qobject_cast<FrmFPUpload*>(w);
             tickFirst(upload->lvX);
             site().messages.answers.enqueue(MsgAnswer::Yes);
             return upload->cmdUpload;
         }},
        {"FrmFPDownload", kFK, "EnableDevice", "ReadAllUserID",
         [&](QWidget* w) {
             site().messages.answers.enqueue(MsgAnswer::Yes);
             return qobject_cast<FrmFPDownload*>(w)->cmdDownload;
         }},
        {"frmEnableDisableStatus", kFace, "EnableDevice", "ReadAllUserID",
         [](QWidget* w) { return qobject_cast<frmEnableDisableStatus*>(w)->Cmdtransfer; }},
        // A card's own first request kept back would stop the run before the window's busy part ends.
        {"FrmCardEnroll", kFace, "SetEnrollData", nullptr,
         [&](QWidget* w) {
             auto* cards = qobject_cast<FrmCardEnroll*>(w);
             tickFirst(cards->lvempenrolldel);
             return cards->Cmdtransfer;
         }},
    };
    site().mainWindow()->resize(1600, 1200);
    site().mainWindow()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(site().mainWindow()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        QWidget* w = site().openWindow(c.window);
        ASSERT_TRUE(w);
        auto* panel = w->findChild<MachinePanel*>();
        ASSERT_TRUE(panel);
        panel->cbomachine->setCurrentIndex(panel->cbomachine->findText(QString::number(c.terminal.machine)));
        panel->pick();
        QPushButton* start = c.prepare(w);
        QTest::qWait(50);
        panel->toggle();
        ASSERT_EQ(panel->cmdConnect->text(), "DisConnect");
        if (c.refused) {
            ASSERT_TRUE(emu->control().refuse(c.terminal.name, c.refused, 1,
                                              c.terminal.family == Family::FKAttend ? -8 : 5));
        }
        emu->control().journal(c.terminal.name, true);

        bool broken = false;
        bool waited = false;
        bool greyed = false;
        bool queued = false;
        int clicksInWait = 0;
        QObject guard;
        QObject::connect(start, &QPushButton::pressed, &guard, [&] { clicksInWait += waited; });
        QTimer back; // the server back
        back.setSingleShot(true);
        QObject::connect(&back, &QTimer::timeout, [&] { site().acceptConnections(); });
        const auto says = [w] {
            for (const QLabel* line : w->findChildren<QLabel*>())
                if (line->text().contains("Portavo waits up to"))
                    return true;
            return false;
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!broken) {
                if (!emu->control().journal(c.terminal.name).contains(c.breakAfter))
                    return;
                broken = true;
                site().endProgramSession(true);
                back.start(4000);
                return;
            }
            if (!says())
                return;
            watch.stop();
            waited = true;
            greyed = !start->isEnabled();
            queued = PlatformInput::queueClick(start);
        });
        watch.start(0);
        site().messages.clear();
        site().messages.unanswered = 0;
        QTest::mouseClick(start, Qt::LeftButton);
        watch.stop();
        QTest::qWait(300); // a click kept back would come now
        EXPECT_TRUE(broken) << "the terminal never had " << c.breakAfter;
        EXPECT_TRUE(waited) << "the end did not wait for the server";
        EXPECT_TRUE(greyed) << "the start button answered during the wait";
        EXPECT_TRUE(queued) << "the start button is covered";
        EXPECT_EQ(clicksInWait, 0) << "a click during the wait started the window's work again";
        EXPECT_EQ(site().messages.unanswered, 0) << "a question came of a click during the wait";
        EXPECT_TRUE(start->isEnabled()) << "the window stayed busy after its work";
        EXPECT_TRUE(deviceEnabled(c.terminal));
        if (back.isActive()) {
            back.stop();
            site().acceptConnections();
        }
        ASSERT_TRUE(TestSite::databaseAnswersAgain());
        emu->control().clearRefusals();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SharedControls::reset();
    }
}

PORTAVO_ON_BOTH_ENGINES(ServerWaitTest);
