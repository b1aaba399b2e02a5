#include "platform/ui/pixel_format.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelFormat, PremultipliedRoundTripIsExactForEveryWellFormedPixel) {
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c <= a; ++c) {
            const std::uint32_t p = ui::PackArgb(a, c, c, c);
            ASSERT_EQ(ui::PremultiplyArgb(ui::UnpremultiplyArgb(p)), p) << "a=" << a << " c=" << c;
        }
}

TEST(PixelFormat, PremultiplyRoundsToNearest) {
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c) {
            const double exact = c * a / 255.0;
            ASSERT_LE(std::abs(ui::MultiplyByAlpha(c, a) - exact), 0.5) << a << " " << c;
        }
}

TEST(PixelFormat, StraightRoundTripLosesAtMostRounding) {
    // Straight colour survives premultiplication within what alpha can hold.
    for (std::uint32_t a = 1; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint32_t back = ui::UnpremultiplyArgb(ui::PremultiplyArgb(ui::PackArgb(a, c, 0, 0)));
            ASSERT_LE(std::abs(static_cast<int>((back >> 16) & 0xFF) - static_cast<int>(c)), static_cast<int>(128 / a) + 1);
        }
    EXPECT_EQ(ui::PremultiplyArgb(0xFF123456u), 0xFF123456u);
    EXPECT_EQ(ui::PremultiplyArgb(0x00FFFFFFu), 0u);
    EXPECT_EQ(ui::PremultiplyArgb(0x80FF8000u), 0x80804000u);
}

}  // namespace
