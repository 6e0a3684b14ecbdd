/*
 * Checks the byte packing of zone and pass-time records. Bytes go into 32-bit words least
 * significant first and come back out unchanged. Rows of text become bytes or are refused, with an
 * error naming the bad row. Zone-number text is read with a fallback to 1. Each five-byte entry of
 * a time-zone block becomes one display line.
 */
#include "ZoneRecords.h"

#include <gtest/gtest.h>

TEST(ZoneRecords, PeriodBytesTravelLeastSignificantFirst) {
    // Monday 8:05 to 17:30 in a zone's week record, and a pass-time record's third period.
    ZoneWeekRecord week{};
    // Bytes 4 to 7 are the second period row, so they land in word 1 of the buffer, as row 1 of
    // RowsOfBytes shows.
    week[4] = 8, week[5] = 5, week[6] = 17, week[7] = 30;
    PassTimeBuffer buffer{};
    buffer[28] = 77;
    PutBytes(buffer, week);
    // Worked value: 8 + 1280 + 1114112 + 503316480 puts 8 in the lowest byte and 30 in the
    // highest.
    EXPECT_EQ(buffer[1], 8 + 256 * 5 + 65536 * 17 + 16777216 * 30);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[28], 77); // beyond the record: untouched
    ZoneWeekRecord back{};
    TakeBytes(buffer, back);
    EXPECT_EQ(back, week);
    EXPECT_EQ(RowsOfBytes(back)[1], (PeriodRow{"8", "5", "17", "30"}));

    std::array<qint32, 5> words{};
    words[1] = -1;
    const std::array<quint8, 7> days{1, 2, 3, 4, 5, 6, 7};
    PutBytes(words, days);
    // Bytes 1, 2, 3, 4 fill word 0 with 1 in its lowest byte.
    EXPECT_EQ(words[0], 0x04030201);
    // Seven bytes fill only the low three bytes of word 1 with 5, 6, 7, so its top byte keeps the
    // 0xFF of -1.
    EXPECT_EQ(quint32(words[1]), 0xFF070605u); // the eighth byte keeps its value
    // Byte 19 is the highest byte of word 4, the last of the five words.
    SetByteAt(words, 19, 0xAB);
    EXPECT_EQ(ByteAt(words, 19), 0xAB);
}

TEST(ZoneRecords, RowsBecomeBytesOrAreRefused) {
    std::array<quint8, 8> bytes{};
    QString error;
    ASSERT_TRUE(
        BytesOfRows({{"06", "00", "18", "00"}, {" 7", "2.4", "255", "0"}}, {"T1", "T2"}, bytes, error));
    // The leading space of " 7" is accepted, and "2.4" is stored as 2.
    EXPECT_EQ(bytes, (std::array<quint8, 8>{6, 0, 18, 0, 7, 2, 255, 0}));
    for (const QString bad : {"", "ab", "-1", "256", "1x"}) {
        // Only the second row holds the bad text, so the error must name that row's label, "Mon".
        EXPECT_FALSE(BytesOfRows({{"1", "1", "1", "1"}, {"1", bad, "1", "1"}}, {"Sun", "Mon"}, bytes, error))
            << bad.toStdString();
        EXPECT_TRUE(error.contains("Mon")) << error.toStdString();
    }
}

TEST(ZoneRecords, ZoneNumberRule) {
    // Text that does not parse, or falls outside 1 to 50, gives 1. Halves round to even: 2.5 gives
    // 2 and 3.5 gives 4.
    const std::pair<const char*, int> cases[] = {{"7", 7},   {" 12 ", 12}, {"50", 50}, {"0", 1},   {"51", 1},
                                                 {"abc", 1}, {"", 1},      {"2.5", 2}, {"3.5", 4}, {"-3", 1}};
    for (const auto& [text, zone] : cases)
        EXPECT_EQ(ZoneNumberOf(text), zone) << text;
    // With 8 as the second argument, "9" falls back to 1 as an out-of-range number does.
    EXPECT_EQ(ZoneNumberOf("9", 8), 1);
}

TEST(ZoneRecords, BlockLines) {
    TimeZoneBlock block{};
    ResetTimeZoneBlock(block);
    // Entries come eight per zone: entry 0 is zone 1 day 1, and entry 399 is zone 50 day 8.
    EXPECT_EQ(TimeZoneBlockLine(block, 0),
              "[Time Zone] 001 -  Days  1 [Start Hour] 00:00 [End Hour] 23:59  [VM] System Default VM");
    EXPECT_EQ(TimeZoneBlockLine(block, 399),
              "[Time Zone] 050 -  Days  8 [Start Hour] 00:00 [End Hour] 23:59  [VM] System Default VM");
    // Entry 9 is zone 2 day 2 (9 / 8 = 1, 9 % 8 = 1). Its bytes at 5 * 9 are start hour and
    // minute, and byte 4 is the mode.
    block[5 * 9] = 8, block[5 * 9 + 1] = 5, block[5 * 9 + 4] = 1;
    EXPECT_EQ(TimeZoneBlockLine(block, 9),
              "[Time Zone] 002 -  Days  2 [Start Hour] 08:05 [End Hour] 23:59  [VM] CD&FP");
    // Entry 80 is zone 11 day 1 (80 / 8 = 10).
    block[5 * 80 + 4] = 1; // zone 11 always shows the default mode
    EXPECT_TRUE(TimeZoneBlockLine(block, 80).endsWith("[VM] System Default VM"));
    block[5 * 3 + 4] = 42; // a mode without a text shows its number
    EXPECT_TRUE(TimeZoneBlockLine(block, 3).endsWith("[VM] 42"));
}
