/*
 * Checks the texts the program shows for terminal codes: verify modes of three terminal families,
 * in/out codes by source, and the door and direction that FpClockDoor picks from a machine type,
 * reader mode and machine number. Each test walks a table of cases and tags a failure with its
 * code, so one wrong entry names itself. Zero, negative and unknown codes are expected to read
 * "--", never an error.
 */
#include "DoorRule.h"
#include "VerifyModes.h"

#include <gtest/gtest.h>

namespace {

struct ModeCase {
    qint32 code;
    const char* text;
};

// Flag codes add "& Open Door" or "& Open Door as Threat" to a base mode: 65 reads "Fp & Open Door
// as Threat", while 64 and 95 have no known base and read "-- & Open Door as Threat".
TEST(VerifyModes, FkAttendCodes) {
    const ModeCase cases[] = {
        {1, "Fp"},
        {3, "Card"},
        {17, "Cover Close"},
        {33, "Fp & Open Door"},
        {35, "Card & Open Door"},
        {47, "Iregal Close & Open Door"},
        {49, "Cover Close & Open Door as Threat"},
        {65, "Fp & Open Door as Threat"},
        {80, "Cover Open & Open Door as Threat"},
        {64, "-- & Open Door as Threat"},
        {95, "-- & Open Door as Threat"},
        {0, "--"},
        {18, "--"},
        {96, "--"},
        {-1, "--"},
        {-33, "--"},
        {-49, "--"},
        {std::numeric_limits<qint32>::min(), "--"},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(FkVerifyModeText(c.code), QString(c.text)) << c.code;
}

// The high half adds a direction: 0x10003 reads "Card_In" and 0x30001 "Fp_Out", yet 0x20003 and
// 0x7fff0001 carry no suffix, and any negative code reads "--" with none.
TEST(VerifyModes, SbxpcCodes) {
    const ModeCase cases[] = {
        {0x10003, "Card_In"},  {0x30001, "Fp_Out"}, {0x20003, "Card"},
        {0x103, "Card"},       {8, "--"},           {0x30108, "--_Out"},
        {0x10000, "--_In"},    {2, "Password"},     {7, "FP+Card+Pwd"},
        {14, "Auto Recover"},  {15, "--"},          {20, "Lock Over"},
        {23, "Tamper detect"}, {24, "--"},          {-1, "--"},
        {-0x10003, "--"},      {0x7fff0001, "Fp"},  {0x10016, "Duress alarm_In"},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(SbxpcVerifyModeText(c.code), QString(c.text)) << c.code;
}

TEST(VerifyModes, FpClockCodes) {
    const ModeCase cases[] = {
        {0, "Normal"},
        {5, "IN"},
        {6, "OUT"},
        {7, "--"},
        {37, "IN & Open Door"},
        {64, "Normal & Open Door as Threat"},
        {48, "-- & Open Door as Threat"},
        {-5, "--"},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(FpVerifyModeText(c.code), QString(c.text)) << c.code;
}

// One code reads by its source: FKAttend knows four in/out codes, FpClock only 0 and 1, so 2 is
// "Over IN" for one and "--" for the other.
TEST(VerifyModes, InOutTexts) {
    const struct {
        qint32 code;
        const char* fk;
        const char* fp;
    } cases[] = {
        {0, "IN", "IN"},       {1, "OUT", "OUT"}, {2, "Over IN", "--"},
        {3, "Over OUT", "--"}, {4, "--", "--"},   {-1, "--", "--"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InOutText(c.code, InOutSource::FKAttend), QString(c.fk)) << c.code;
        EXPECT_EQ(InOutText(c.code, InOutSource::FpClock), QString(c.fp)) << c.code;
    }
}

// R3-MX modes 0 to 3 give doors 1, 1, 2, 2, alternating Entry and Exit; R5-MX modes give doors 1
// to 3, all Entry. The type is trimmed but not folded: "r3-mx" falls to the default, door =
// machine number, Exit only for mode 1.
TEST(DoorRule, ByMachineTypeAndMode) {
    const struct {
        const char* type;
        qint32 mode;
        qint64 machine;
        qint64 door;
        const char* direction;
    } cases[] = {
        {"R3-MX", 0, 5, 1, "Entry"},
        {"R3-MX", 1, 5, 1, "Exit"},
        {"R3-MX", 2, 5, 2, "Entry"},
        {"R3-MX", 3, 5, 2, "Exit"},
        {" R3-MX ", 3, 5, 2, "Exit"},
        // Outside the four reader modes: no door, direction by the mode's parity.
        {"R3-MX", 4, 5, 0, "Entry"},
        {"R3-MX", 7, 5, 0, "Exit"},
        {"R3-MX", -1, 5, 0, "Exit"},
        {"R5-MX", 0, 5, 1, "Entry"},
        {"R5-MX", 2, 5, 3, "Entry"},
        {"R5-MX", 1, 5, 2, "Entry"},
        {"Fingerprint Terminal", 1, 7, 7, "Exit"},
        {"Fingerprint Terminal", 0, 7, 7, "Entry"},
        {"Fingerprint Terminal", 2, 7, 7, "Entry"},
        {"r3-mx", 1, 9, 9, "Exit"},
    };
    for (const auto& c : cases) {
        const DoorDirection d = FpClockDoor(c.type, c.mode, c.machine);
        EXPECT_EQ(d.door, c.door) << c.type << " " << c.mode;
        EXPECT_EQ(d.direction, QString(c.direction)) << c.type << " " << c.mode;
    }
}

} // namespace
