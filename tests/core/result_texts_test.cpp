/*
 * Checks that ResultCodeText maps FkAttend result codes to their texts, giving "Unknown error" for
 * the other codes tried, and that LastErrorText names known error numbers.
 */
#include "OCOM.h"

#include <gtest/gtest.h>

TEST(ResultTexts, FkAttendCodes) {
    const std::pair<int, const char*> cases[] = {
        {1, "Successful!"},
        {0, "No support"},
        {-7, "End of data"},
        {-11, "full enrolldata & can`t put enrolldata"},
        {-12, "this ID is already  existed."},
        {-15, "mistake fp data version."},
        {-1, "Unknown error"},
        {-13, "Unknown error"},
        {2, "Unknown error"},
    };
    // Streaming the code names the failing case.
    for (auto [code, text] : cases)
        EXPECT_EQ(ResultCodeText(code), QString::fromUtf8(text)) << code;
}

TEST(ResultTexts, LastErrorCodes) {
    EXPECT_EQ(LastErrorText(0), "SUCCESS");
    EXPECT_EQ(LastErrorText(8), "ERR_MULTIUSER");
    // Numbers past the known ones, and negative ones, give an empty text rather than an error
    // name.
    EXPECT_EQ(LastErrorText(9), "");
    EXPECT_EQ(LastErrorText(-1), "");
}
