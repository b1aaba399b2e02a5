/*
 * Checks that the little-endian helpers put the lowest byte first at odd addresses too, and that
 * 24-bit samples keep their sign.
 */
#include "platform/base/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace base {
namespace {

TEST(LittleEndianTest, ReadsAndWritesAtAnyAlignment) {
    // The 0xFF before and after the values 1 to 8 would show in a result if a read were one byte
    // off.
    std::uint8_t bytes[11] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF};
    EXPECT_EQ(ReadLe16(bytes + 1), 0x0201u);
    EXPECT_EQ(ReadLe24(bytes + 1), 0x030201u);
    EXPECT_EQ(ReadLe32(bytes + 1), 0x04030201u);
    EXPECT_EQ(ReadLe64(bytes + 1), 0x0807060504030201ull);

    std::uint8_t out[11] = {};
    WriteLe64(out + 1, 0x0807060504030201ull);
    EXPECT_EQ(0, std::memcmp(out + 1, bytes + 1, 8));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9], 0);
}

// Bit 23 is the sign, so 0x800000 reads as -8388608.
TEST(LittleEndianTest, SignedTwentyFourBitSamples) {
    const std::uint8_t min[3] = {0x00, 0x00, 0x80};
    const std::uint8_t minusOne[3] = {0xFF, 0xFF, 0xFF};
    const std::uint8_t max[3] = {0xFF, 0xFF, 0x7F};
    EXPECT_EQ(ReadLe24Signed(min), -8388608);
    EXPECT_EQ(ReadLe24Signed(minusOne), -1);
    EXPECT_EQ(ReadLe24Signed(max), 8388607);
}

}  // namespace
}  // namespace base
