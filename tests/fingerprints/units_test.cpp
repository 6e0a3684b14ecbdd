/*
 * Checks the pure helpers of UserStatusFile against fixed tables: which enable values each filter
 * passes and what state word they give, the tab-separated line written for one record, and the
 * file name built from a moment, a number and a filter. Each table row is a single case, and
 * SCOPED_TRACE names the failing enable value.
 */
#include "UserStatusFile.h"

#include <gtest/gtest.h>

using UserStatusFile::Filter;

TEST(UserStatusFile, FilterAndStateByEnableValue) {
    const struct {
        qint32 enabled;
        bool all, enabledOnly, disabledOnly;
        const char* state;
    } cases[] = {
        {1, true, true, false, "Enable"},     {2, true, false, true, "Disable"},
        {258, true, false, false, "Disable"}, {0, true, false, false, "Enable"},
        {3, true, false, false, "Enable"},    {-254, true, false, false, "Enable"},
        {-2, true, false, false, "Enable"},   {513, true, false, false, "Enable"},
    };
    // Only exactly 1 passes Filter::Enabled and only exactly 2 passes Filter::Disabled.
    // Filter::All passes every value. The state word is "Disable" for 2 and 258 and "Enable" for
    // every other value listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled);
        EXPECT_EQ(UserStatusFile::passes(Filter::All, c.enabled), c.all);
        EXPECT_EQ(UserStatusFile::passes(Filter::Enabled, c.enabled), c.enabledOnly);
        EXPECT_EQ(UserStatusFile::passes(Filter::Disabled, c.enabled), c.disabledOnly);
        EXPECT_EQ(UserStatusFile::stateText(c.enabled), c.state);
    }
}

TEST(UserStatusFile, LineBytes) {
    const struct {
        qint32 running;
        UserStatusFile::Record record;
        qint16 width;
        QByteArray bytes;
    } cases[] = {
        {1, {1234, 1, 0, 0, 1}, 8, "1\t00001234\t01\t00\t0\tEnable\r\n"},
        {12, {123456789, 123, 11, 3, 2}, 8, "12\t123456789\t123\t11\t3\tDisable\r\n"},
        {2, {7, 0, 10, 0, 258}, 0, "2\t7\t00\t10\t0\tDisable\r\n"},
        // Terminal and backup numbers keep their sign ahead of the two digits.
        {3, {5, -1, -12, -1, 1}, 2, "3\t05\t-01\t-12\t-1\tEnable\r\n"},
    };
    // The width pads only the first record field: 1234 at width 8 gives "00001234", and 123456789
    // is not cut. The next two fields take at least two digits (1 gives "01", 123 stays "123").
    // The fourth is written as is, the enable value becomes its state word, and the line ends in
    // CRLF.
    for (const auto& c : cases)
        EXPECT_EQ(UserStatusFile::line(UserStatusFile::fields(c.running, c.record, c.width)), c.bytes);
}

TEST(UserStatusFile, FileNames) {
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 30, 15));
    // The moment is written as "dd-MMM-yyyy hhmmss". The number is padded to two digits (3 gives
    // "03", 123 stays "123"), and All adds no word before "Status.txt".
    EXPECT_EQ(UserStatusFile::fileName(moment, 3, Filter::All, english), "05-Mar-2024 143015_03Status.txt");
    EXPECT_EQ(UserStatusFile::fileName(moment, 123, Filter::Enabled, english),
              "05-Mar-2024 143015_123EnabledStatus.txt");
    EXPECT_EQ(UserStatusFile::fileName(QDateTime(QDate(2024, 12, 31), QTime(0, 0, 9)), 12, Filter::Disabled,
                                       english),
              "31-Dec-2024 000009_12DisabledStatus.txt");
    // The month name follows the locale.
    const QLocale french(QLocale::French, QLocale::France);
    EXPECT_EQ(UserStatusFile::fileName(moment, 3, Filter::All, french),
              "05-" + french.monthName(3, QLocale::ShortFormat) + "-2024 143015_03Status.txt");
}
