#include "platform/ui/pixel_format.h"

#include <gtest/gtest.h>

#include <vector>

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

// The two-channels-at-once blend against the channel-wise rule, for every
// source alpha and channel with destinations that reach both ends (sums past
// 255 clamp, as a malformed source can make them).
TEST(PixelFormat, OverIsTheChannelWiseBlendExactly) {
    const auto reference = [](std::uint32_t source, std::uint32_t destination) {
        const std::uint32_t keep = 255 - (source >> 24);
        std::uint32_t out = 0;
        for (int shift : {24, 16, 8, 0}) {
            const std::uint32_t sum = ((source >> shift) & 0xFF) + ui::MultiplyByAlpha((destination >> shift) & 0xFF, keep);
            out |= (sum > 255 ? 255 : sum) << shift;
        }
        return out;
    };
    const std::uint32_t destinations[] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0x80FF7F01u, 0x12345678u, 0xFEDCBA98u};
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint32_t source = ui::PackArgb(a, c, 255 - c, c / 2);
            for (std::uint32_t destination : destinations) {
                const std::uint32_t expected = a == 255 ? source : a == 0 ? destination : reference(source, destination);
                ASSERT_EQ(ui::OverPremultiplied(source, destination), expected) << std::hex << source << " " << destination;
            }
        }
}

// The row blend (several pixels at once, with the remainder one by one) gives
// every pixel of rows of any length and start what the blend of that pixel
// alone gives, opaque and clear pixels and malformed ones among them.
TEST(PixelFormat, RowBlendIsThePixelBlendAtEveryLengthAndStart) {
    std::vector<std::uint32_t> sources(80), destinations(80);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::uint32_t alphas[] = {0, 255, 1, 128, 254, 77};
        const std::uint32_t a = alphas[i % 6];
        sources[i] = ui::PackArgb(a, (i * 37) & 0xFF, (i * 91) & 0xFF, i % 3 == 0 ? 255 : a);  // some above their alpha
        destinations[i] = ui::PackArgb((i * 53) & 0xFF, (i * 11) & 0xFF, 255 - i, (i * 7) & 0xFF);
    }
    const struct {
        std::size_t start;
        std::size_t count;
    } rows[] = {{0, 0}, {0, 1}, {1, 3}, {3, 4}, {2, 7}, {5, 16}, {1, 33}, {0, 80}};
    for (const auto& row : rows) {
        std::vector<std::uint32_t> blended = destinations;
        ui::OverPremultipliedRow(sources.data() + row.start, blended.data() + row.start, row.count);
        for (std::size_t i = 0; i < blended.size(); ++i) {
            const bool inRow = i >= row.start && i < row.start + row.count;
            const std::uint32_t expected = inRow ? ui::OverPremultiplied(sources[i], destinations[i]) : destinations[i];
            ASSERT_EQ(blended[i], expected) << "start " << row.start << " count " << row.count << " pixel " << i;
        }
    }
}

}  // namespace
