#include "BenchSupport.h"

#include <QList>
#include <gtest/gtest.h>

// A paced loop waits what is left to its step's due time by one look at its clock: a clock that passes the
// due time between two looks made the wait left fall below zero, and its unsigned sleep never ended.
TEST(BenchPace, WaitsWhatIsLeftByOneLookAtTheClock) {
    constexpr qint64 kDueMs = 100;
    const struct {
        const char* what;
        QList<qint64> clock; // what the clock reads, look by look
        QList<qint64> slept;
    } cases[] = {
        {"ahead of the due time", {40, 41}, {60}},
        {"ahead of it at one look, past it at the next", {99, 101}, {1}},
        {"past the due time", {101, 102}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qsizetype look = 0;
        QList<qint64> slept;
        Bench::sleepUntil(
            kDueMs, [&] { return c.clock.value(look++, c.clock.last()); }, [&](qint64 ms) { slept << ms; });
        EXPECT_EQ(slept, c.slept);
    }
}
