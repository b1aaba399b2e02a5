// The chip encodings both ways: each encoding's known pairs, silence kept as
// silence, and every value on a unit's range grid read back as written.
#include "driver/usb/chip_level_encoding.h"
#include "tests/driver/usb/usb_test_ids.h"

#include <gtest/gtest.h>

namespace usb_test {
namespace {

constexpr SHORT kDeviceSilence = chip_levels::kDeviceSilence;

struct EncodingCase {
    const char* name;
    const ChipLevelEncoding* encoding;
    LONG level;
    SHORT device;
};

// Each case holds both ways: the level is sent as the device value, and the
// device value reads as the level.
const EncodingCase kBothWays[] = {
    {"A 0 dB", &chip_levels::kEncodingA, 0, 0},
    {"A -1 dB", &chip_levels::kEncodingA, -kDb, -512},
    {"A -32.4 dB, the last step above silence", &chip_levels::kEncodingA, -8294 * 256, -9216},
    {"B -6 dB", &chip_levels::kEncodingB, -6 * kDb, -23 * 256},
    {"B 0 dB", &chip_levels::kEncodingB, 0, -19 * 256},
    {"B +33 dB", &chip_levels::kEncodingB, 33 * kDb, 3 * 256},
    {"C 0 dB", &chip_levels::kEncodingC, 0, static_cast<SHORT>(0xFC00)},
    {"C +6 dB", &chip_levels::kEncodingC, 6 * kDb, 0},
    {"C -36 dB", &chip_levels::kEncodingC, -36 * kDb, -28 * 256},
    {"C +22.5 dB", &chip_levels::kEncodingC, 1474560, 11 * 256},
    {"D 0 dB", &chip_levels::kEncodingD, 0, -16},
    {"D -5 dB", &chip_levels::kEncodingD, -5 * kDb, -976},
    {"D -37 dB", &chip_levels::kEncodingD, -37 * kDb, -16 - 192 * 37},
    {"E +22.5 dB", &chip_levels::kEncodingE, 1474560, 5760},
    {"E -1.5 dB", &chip_levels::kEncodingE, -98304, -384},
    {"F 0 dB", &chip_levels::kEncodingF, 0, 3456},
    {"F -13.5 dB", &chip_levels::kEncodingF, -884736, 0},
    {"F +9 dB", &chip_levels::kEncodingF, 589824, 5760},
};

TEST(ChipLevelEncoding, KnownPairsHoldBothWays) {
    for (const EncodingCase& c : kBothWays) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chip_levels::LevelToDevice(*c.encoding, c.level), c.device);
        EXPECT_EQ(chip_levels::LevelFromDevice(*c.encoding, c.device), c.level);
    }
}

// Pairs that hold one way only: the table's rounding, C's 16-bit cut, D's
// whole dB, F's top one unit above +9 dB.
const EncodingCase kToDevice[] = {
    {"A -0.5 dB takes the step at or below", &chip_levels::kEncodingA, -kDb / 2, -256},
    {"A below the table's last level", &chip_levels::kEncodingA, -200 * kDb, -32767},
    {"D -5.5 dB sends whole dB toward 0", &chip_levels::kEncodingD, -5 * kDb - kDb / 2, -976},
    {"F the range's top", &chip_levels::kEncodingF, 589825, 5760},
};
const EncodingCase kFromDevice[] = {
    {"A -512 is -1 dB", &chip_levels::kEncodingA, -kDb, -512},
    {"A a value between steps reads the step above", &chip_levels::kEncodingA, -192 * 256, -300},
    {"A past the table reads 1/256 dB", &chip_levels::kEncodingA, -9472 * 256, -9472},
    {"C the product is cut to 16 bits", &chip_levels::kEncodingC, LONG(SHORT((0x7F + 4) * 384)) * 256, 0x7F00},
    {"D -16 is 0 dB", &chip_levels::kEncodingD, 0, -16},
    {"F 3456 is 0 dB", &chip_levels::kEncodingF, 0, 3456},
};

TEST(ChipLevelEncoding, OneWayPairs) {
    for (const EncodingCase& c : kToDevice) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chip_levels::LevelToDevice(*c.encoding, c.level), c.device);
    }
    for (const EncodingCase& c : kFromDevice) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chip_levels::LevelFromDevice(*c.encoding, c.device), c.level);
    }
}

const ChipLevelEncoding* const kAll[] = {&chip_levels::kEncodingA, &chip_levels::kEncodingB,
                                         &chip_levels::kEncodingC, &chip_levels::kEncodingD,
                                         &chip_levels::kEncodingE, &chip_levels::kEncodingF};

TEST(ChipLevelEncoding, SilenceStaysSilence) {
    for (const ChipLevelEncoding* encoding : kAll) {
        EXPECT_EQ(chip_levels::LevelToDevice(*encoding, kSilence), kDeviceSilence);
        EXPECT_EQ(chip_levels::LevelFromDevice(*encoding, kDeviceSilence), kSilence);
    }
}

// Every level on a unit's own grid (its range from the minimum in steps)
// comes back from the device as written, so a re-read never moves a level
// the user set. The table encoding reads back the table's level, which its
// own grid of 0.125 dB only meets at the table's steps (checked above).
TEST(ChipLevelEncoding, EveryGridLevelReadsBackAsWritten) {
    for (const ChipLevelEncoding* encoding : kAll) {
        if (encoding == &chip_levels::kEncodingA) continue;
        int checked = 0;
        for (LONGLONG level = encoding->minimum; level <= encoding->maximum; level += encoding->step, ++checked) {
            SCOPED_TRACE(level);
            const SHORT device = chip_levels::LevelToDevice(*encoding, LONG(level));
            EXPECT_EQ(chip_levels::LevelFromDevice(*encoding, device), LONG(level));
        }
        EXPECT_GT(checked, 10);
    }
}

}  // namespace
}  // namespace usb_test
