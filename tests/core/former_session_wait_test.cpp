#include "AppError.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "PlatformInput.h"
#include "ProgramSettings.h"
#include "ServerWatch.h"
#include "SiteRole.h"
#include "StoppedProcesses.h"
#include "TestSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

class FormerSessionWaitTest : public EngineTest {};

// What a window does on the program's thread while a statement runs there: each tick (posted from another
// thread, as a worker's signal would be) asks its label to paint again, and the first one met inside the
// statement runs a statement of its own.
class Window : public QObject {
public:
    Window() {
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(label);
        layout->addWidget(button);
        label->installEventFilter(this);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }

    QWidget widget;
    QLabel* label = new QLabel(QStringLiteral("Working..."));
    QPushButton* button = new QPushButton(QStringLiteral("Open Door"));
    bool inStatement = false;
    int clicks = 0;
    int paintsInStatement = 0;
    std::optional<QString> nestedFailure; // set once a statement was tried inside the other

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (!inStatement)
            return true;
        label->update();
        if (!nestedFailure) {
            try {
                Database::scalar(QStringLiteral("SELECT 1"));
                nestedFailure = QString();
            } catch (const AppError& error) {
                nestedFailure = error.number == AppError::LostConnection
                                    ? error.description
                                    : QStringLiteral("?") + error.description;
            }
        }
        return true;
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == label && e->type() == QEvent::Paint && inStatement)
            ++paintsInStatement;
        return false;
    }
};

} // namespace

// Where the server does not let the program end its former session (pg_terminate_backend revoked from its
// role) and that session still runs (its link went silent), the statement that opens the connection again
// waits for it, up to the lock wait, on the window's thread. Meanwhile the windows paint, a click is refused
// and never carried out afterwards, and a statement that other work runs in the middle fails as one on a lost
// connection rather than run beside the former session. Outside the wait the same click and statement go.
TEST_P(FormerSessionWaitTest, TheWindowsPaintAndNoInputIsKeptForLater) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    SiteRole role;
    role.mayNotEndSessions();
    role.useForProgram();
    CuttingRelay& relay = RelayProgramConnection();

    Window window;
    window.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
    const PlatformInput::QueuedClick click(window.button);
    ASSERT_TRUE(click.lands());

    // The session's link goes silent in the middle of a statement, which is cut off; the server keeps the
    // session, and the link heals.
    relay.silenceAfterSending("'left running'", 60000);
    EXPECT_THROW(Database::scalar(QStringLiteral("SELECT 'left running'")), AppError);
    relay.heal();
    // Until the server is known to answer again, a statement fails at once without opening anything.
    QElapsedTimer asking;
    asking.start();
    QString unreachable;
    while (!ServerWatch::reachable(&unreachable) && asking.elapsed() < 15000)
        QTest::qWait(100);
    ASSERT_TRUE(ServerWatch::reachable(&unreachable)) << unreachable.toStdString();

    // The next statement opens the connection again and waits for the former session. From another thread,
    // ticks every 100 ms, and a click 1.5 s in.
    std::atomic<bool> done{false};
    std::thread operatorSide([&] {
        for (int tick = 1; tick <= 40 && !done; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
            if (tick == 15)
                click.queue();
        }
    });
    QElapsedTimer statement;
    statement.start();
    window.inStatement = true;
    QString failure;
    try {
        EXPECT_EQ(Database::scalar(QStringLiteral("SELECT 2")).toInt(), 2);
    } catch (const AppError& e) {
        failure = e.description;
    }
    window.inStatement = false;
    const qint64 statementMs = statement.elapsed();
    done = true;
    operatorSide.join();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    QTest::qWait(300);

    // It waited for the former session, which still runs.
    EXPECT_FALSE(Database::formerSessionNote().isEmpty());
    EXPECT_GE(statementMs, 2000);
    EXPECT_GE(window.paintsInStatement, 5) << "in " << statementMs << " ms";
    EXPECT_EQ(window.clicks, 0) << "a click made during the wait was carried out after it";
    ASSERT_TRUE(window.nestedFailure.has_value()) << "no statement was tried during the wait";
    EXPECT_TRUE(window.nestedFailure->contains("being opened again")) << window.nestedFailure->toStdString();

    // Outside the wait: the click is handled, a statement runs.
    click.queue();
    QElapsedTimer waited;
    waited.start();
    while (window.clicks == 0 && waited.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_EQ(window.clicks, 1);
    EXPECT_EQ(Database::scalar(QStringLiteral("SELECT 3")).toInt(), 3);
}

// A former session that the server is slow to end (its process stopped), whether the server refuses to end
// it or was asked to and has not yet, is waited for once: a statement every 200 ms while it stays stopped
// pays that one wait (and the cut of the statement it stopped), and every other statement runs as it does
// without the hold. The note names why it still runs. Before, where the server had been asked, every
// statement opened the connection again and waited up to 5 seconds anew, as long as the session lived.
TEST_P(FormerSessionWaitTest, AFormerSessionTheServerIsSlowToEndIsWaitedForOnce) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no sessions";
    constexpr int kHoldMs = 14000;
    const struct {
        const char* name;
        bool mayEndSessions;
        const char* why;
    } cases[] = {
        // Asked first: the other case takes the right to end sessions from every role of the database.
        {"the server was asked to end it", true, "which the server did not end within 5 seconds of being asked"},
        {"the server does not let the program end it", false, "which the server did not let it end ("},
    };
    // The statements of a while, one each 200 ms; how long each took, in milliseconds.
    const auto statements = [](int forMs) {
        QStringList took;
        QElapsedTimer all;
        all.start();
        while (all.elapsed() < forMs) {
            QElapsedTimer one;
            one.start();
            try {
                Database::scalar(QStringLiteral("SELECT 1"));
            } catch (const AppError&) {
                // Lost Server Connection: the operator's next action runs on a new session.
            }
            took << QString::number(one.elapsed());
            QThread::msleep(200);
        }
        return took;
    };
    SiteRole role;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.mayEndSessions)
            role.mayNotEndSessions();
        role.openProgram();
        // The same work without the hold, in the same run.
        const QStringList control = statements(3000);
        const qint64 controlSlowest =
            std::max_element(control.cbegin(), control.cend(), [](const QString& a, const QString& b) {
                return a.toLongLong() < b.toLongLong();
            })->toLongLong();

        const qint64 former = Database::scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
        QStringList held;
        {
            StoppedProcesses stopped({former}, kHoldMs);
            if (!stopped.stopped())
                GTEST_SKIP() << "the test may not stop the server's processes";
            held = statements(kHoldMs - 2000);
            EXPECT_TRUE(Database::formerSessionNote().contains(QLatin1String(c.why)))
                << Database::formerSessionNote().toStdString();
        }
        // The statement the stop met is cut and waits for the former session, once; no other one waits.
        const auto waited = std::count_if(held.cbegin(), held.cend(), [&](const QString& ms) {
            return ms.toLongLong() > controlSlowest + 1000;
        });
        EXPECT_EQ(waited, 1) << "statements took " << held.join(' ').toStdString()
                             << " ms; without the hold at most " << controlSlowest << " ms";
        EXPECT_EQ(Database::scalar(QStringLiteral("SELECT 3")).toInt(), 3);
    }
}

PORTAVO_ON_BOTH_ENGINES(FormerSessionWaitTest);
