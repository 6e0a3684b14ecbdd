#include "Database.h"
#include "HeldData.h"
#include "MonitorSupport.h"
#include "TestSite.h"
#include "frmRealLog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>

using Protocol::Family;

namespace {

// How long the other program holds the data: several of the operators' lock waits.
constexpr int kHoldMs = 10000;
// How much longer than with nothing held (the same work, measured in the same run) the window may stand
// still, and an operator's click wait for its answer, while the data is held: the monitor's own brief wait
// for such data and a second, with the control's figure thrice for a loaded computer's spread. Waiting out
// the operators' lock wait on the window (5 s) exceeds it.
constexpr int kAnswerMs = 1000;
qint64 answerBound(qint64 control) {
    return 3 * control + Database::kBriefLockWaitMs + kAnswerMs;
}

// How soon after a Clear List the note names the waiting events again: the terminals send them again within
// half a second (FKAttend after 300 ms without an answer).
constexpr int kToldAgainMs = 3000;

// The longest gap between the ticks of a timer on the window's thread: how long the window stood still.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_timer.start(10);
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

} // namespace

class LiveBusyTest : public EngineTest {};

// While another workstation or program holds the tables the live events go to (PostgreSQL: `data`, or the
// machine register every event is checked against; SQLite: the write lock), the monitor's window keeps
// painting, a door command and Clear List are answered within a second of how soon the window answers with
// nothing held, nothing is acknowledged, and once the data is free every punch is stored once. Before, each
// try of the store and each read of the register held the window for the operators' lock wait of 5 seconds.
TEST_P(LiveBusyTest, TheWindowAnswersWhileAnotherProgramHoldsTheDataAndEveryPunchIsStoredOnceAfter) {
    const struct {
        const char* table;
        bool postgresOnly; // SQLite's readers never wait
        QLabel* frmRealLog::*note;
        const char* told; // once the data has been held as long as an operator's window waits for it
    } cases[] = {
        {"data", false, &frmRealLog::lblStorage, "Punches not stored: 5, waiting since "},
        {"Machines", true, &frmRealLog::lblRefused,
         "(4 waiting: the machine register cannot be read (The data of Machines is in use by another "
         "workstation or program; Portavo tries again by itself.))"},
    };

    auto r3 = EmulatorFixture::terminal(Family::FP_CLOCK, "r3", 3);
    r3.model = "R3-MX";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "fk", 1),
                         EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 2), r3});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    registerTerminal(emu, "fk", "1", "K27-K28-K29-K280");
    registerTerminal(emu, "fp", "2", "Fingerprint Terminal");
    registerTerminal(emu, "r3", "3", "R3-MX");
    ASSERT_GT(useFreeHostPort(), 0);
    auto* w = site().open<frmRealLog>("frmRealLog");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->ServersOpen);
    ASSERT_TRUE(pointTerminalsAt(emu, w->txtPortNo->text().toInt()));
    w->panel->cbomachine->setCurrentIndex(2);
    w->panel->pick();
    ASSERT_EQ(w->panel->txtmctype->text(), "R3-MX");
    w->cmbdoor->setCurrentIndex(0);

    const auto punch = [&](const char* name, int count, int firstEnroll) {
        return emu.control().addPunches(name, count, QDateTime(QDate(2024, 3, 5), QTime(8, 0)), 60,
                                        firstEnroll, count);
    };
    // The terminals' keys are made and their first punches stored before the data is held.
    ASSERT_TRUE(punch("fk", 1, 1000) && punch("fp", 1, 2000));
    ASSERT_TRUE(waitFor([&] { return answeredEvents(emu, "fk") + answeredEvents(emu, "fp") == 2; }));
    int stored = 2;

    // The operator's work for kHoldMs: punches come, and every 700 ms a click on Open Door, then on Clear
    // List, answered when its handler is done, counted from when the click was due. The window's longest
    // stall and a click's longest wait meanwhile (`atEnd` included), and the clicks made.
    struct Worked {
        qint64 stall = 0;
        qint64 answer = 0;
        int clicks = 0;
    };
    const auto work = [&](const std::function<void()>& atEnd) {
        Worked done;
        StallMeter stall;
        QElapsedTimer working;
        working.start();
        // The register's rows, kept for a second, are gone when the punches come: they are checked against
        // the held register.
        waitFor([] { return false; }, 1200);
        EXPECT_TRUE(punch("fk", 4, 1000 + stored) && punch("fp", 2, 2000 + stored));
        while (working.elapsed() < kHoldMs) {
            const qint64 due = working.elapsed() + 700;
            const bool clear = done.clicks++ % 2;
            bool answered = false;
            QTimer::singleShot(700, Qt::PreciseTimer, w, [&] {
                (clear ? w->cmdClear : w->cmdOpenDoor)->click();
                done.answer = std::max(done.answer, working.elapsed() - due);
                if (clear) {
                    EXPECT_EQ(w->lblTotal->text(), "Total : 0");
                }
                answered = true;
            });
            if (!waitFor([&] { return answered; }, 3 * kHoldMs)) {
                ADD_FAILURE() << "a click was not answered";
                break;
            }
        }
        atEnd();
        done.stall = stall.longest();
        return done;
    };
    const auto allStored = [&] {
        stored += 6;
        return waitFor([&] { return answeredEvents(emu, "fk") + answeredEvents(emu, "fp") == stored; },
                       30000);
    };

    for (const auto& c : cases) {
        if (c.postgresOnly && GetParam() == TestEngine::SQLite)
            continue;
        SCOPED_TRACE(c.table);
        // The control: the same work with nothing held, the computer as loaded as it is now.
        const Worked idle = work([] {});
        ASSERT_TRUE(allStored()) << "with nothing held";
        const qint64 control = std::max(idle.stall, idle.answer);

        const int doorsBefore = int(emu.control().journal("r3").count("OpenDoor"));
        Worked busy;
        {
            HeldData held(GetParam(), c.table, 3 * kHoldMs);
            ASSERT_TRUE(held.failure().isEmpty()) << held.failure().toStdString();
            busy = work([&] {
                EXPECT_EQ(answeredEvents(emu, "fk") + answeredEvents(emu, "fp"), stored)
                    << "acknowledged while the data was held";
                // Clear List empties the note of events kept in the terminals: it names them again as they
                // are sent again, a moment after the operator's last click, which may be a Clear List.
                const auto told = [&] {
                    const QString text = (w->*c.note)->text();
                    return text.contains(c.told) &&
                           text.contains(
                               "in use by another workstation or program; Portavo tries again by itself.");
                };
                EXPECT_TRUE(waitFor(told, kToldAgainMs)) << (w->*c.note)->text().toStdString();
            });
            EXPECT_EQ(emu.control().journal("r3").count("OpenDoor"), doorsBefore + (busy.clicks + 1) / 2);
        }
        ASSERT_TRUE(allStored()) << answeredEvents(emu, "fk") << " + " << answeredEvents(emu, "fp");
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM data").toInt(), stored);
        EXPECT_EQ(Database::scalar("SELECT COUNT(*) FROM RealSvr").toInt(), stored);
        EXPECT_EQ(w->queuedEvents(), 0);
        EXPECT_LT(busy.stall, answerBound(control))
            << "the window stood still; with nothing held it answered within " << control << " ms";
        EXPECT_LT(busy.answer, answerBound(control))
            << "a click waited for its answer; with nothing held the window answered within " << control
            << " ms";
    }
}

PORTAVO_ON_BOTH_ENGINES(LiveBusyTest);
