/*
 * Unit tests pinning down how device-link helpers map model texts and stored connect-mode texts to
 * enums, parse numeric texts, and lay out a device descriptor string. Table-driven cases stream
 * their input into the failure message so a broken row names itself.
 */
#include "DeviceFamily.h"
#include "DeviceLink.h"
#include "DeviceNumbers.h"

#include <gtest/gtest.h>

TEST(DeviceFamilyTest, ModelTextsSelectTheirFamily) {
    const struct {
        const char* text;
        DeviceFamily family;
    } cases[] = {
        {"K27-K28-K29-K280", DeviceFamily::FKAttend},
        {"Face Terminal", DeviceFamily::SBXPC},
        {"  Face Terminal  ", DeviceFamily::SBXPC},
        {"face terminal", DeviceFamily::None},
        {"K41-K45 (with Camera)", DeviceFamily::SBXPC},
        {"Fingerprint Terminal", DeviceFamily::FP_CLOCK},
        {"R3-MX", DeviceFamily::FP_CLOCK},
        {"R5-MX", DeviceFamily::FP_CLOCK},
        {"Face-ID", DeviceFamily::HwDevComm},
        {"L30 Series", DeviceFamily::None},
        {"Q6", DeviceFamily::None},
        {"", DeviceFamily::None},
    };
    // Matching trims surrounding spaces but keeps case, so "face terminal" maps to None while "
    // Face Terminal  " maps to SBXPC.
    for (const auto& c : cases)
        EXPECT_EQ(FamilyOfMachineType(QString::fromUtf8(c.text)), c.family) << c.text;
}

TEST(DeviceFamilyTest, StoredConnectModeIgnoresCase) {
    EXPECT_EQ(ConnectModeOfText("usb"), ConnectMode::USB);
    EXPECT_EQ(ConnectModeOfText("USB"), ConnectMode::USB);
    EXPECT_EQ(ConnectModeOfText("p2S"), ConnectMode::P2S);
    EXPECT_EQ(ConnectModeOfText("LAN"), ConnectMode::NetConnect);
    // An empty or unknown text falls back to NetConnect rather than failing.
    EXPECT_EQ(ConnectModeOfText(""), ConnectMode::NetConnect);
    EXPECT_EQ(ConnectModeOfText("Serial"), ConnectMode::NetConnect);
}

TEST(DeviceNumbersTest, WholeNumberRoundsHalfToEvenAndRefusesText) {
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    EXPECT_EQ(WholeNumber("2.5"), 2);
    EXPECT_EQ(WholeNumber("3.5"), 4);
    EXPECT_EQ(WholeNumber("-2.5"), -2);
    EXPECT_EQ(WholeNumber(" 4370 "), 4370);
    EXPECT_EQ(WholeNumber("2147483647"), 2147483647);
    // Written as -2147483647 - 1 because 2147483648 does not fit an int before negation.
    EXPECT_EQ(WholeNumber("-2147483648"), -2147483647 - 1);
    EXPECT_FALSE(WholeNumber("2147483648"));
    EXPECT_FALSE(WholeNumber(""));
    EXPECT_FALSE(WholeNumber("12a"));
    EXPECT_FALSE(WholeNumber("abc"));
    EXPECT_FALSE(WholeNumber("inf"));
}

TEST(DeviceNumbersTest, NumericValueTakesTheLeadingNumber) {
    EXPECT_EQ(NumericValue(""), 0);
    EXPECT_EQ(NumericValue("abc"), 0);
    EXPECT_EQ(NumericValue("12ab"), 12);
    // Spaces between digits are skipped, and reading stops at the first other character, as "2.5x"
    // gives 2.
    EXPECT_EQ(NumericValue(" 1 2 3"), 123);
    EXPECT_EQ(NumericValue("2.5x"), 2);
    EXPECT_EQ(NumericValue("-7"), -7);
    // A leading number beyond the int range gives no value rather than a truncated one.
    EXPECT_FALSE(NumericValue("99999999999"));
}

TEST(DeviceInfoTest, DescriptorLayout) {
    // Every field is quoted, even an empty password.
    EXPECT_EQ(funGetDeviceInfo("5", "HW_HDCP", "ip", "10.0.0.9", "", "5005"),
              QStringLiteral("DeviceInfo( dev_id = \"5\" dev_type = \"HW_HDCP\" comm_type = \"ip\" "
                             "ip_address = \"10.0.0.9\" password = \"\" port_number = \"5005\")"));
}
