// The colour select's arithmetic: HLS on the colour dialog's 0..240 scale,
// round trips, and the marker, arrow and pointer formulas of its layout.
#include <gtest/gtest.h>

#include <cstdlib>

#include "panel/skin/color_select_math.h"

namespace color_select {
namespace {

constexpr COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

TEST(ColorSelectMath, HlsRows) {
    const struct {
        const char* name;
        COLORREF color;
        int hue, saturation, luminance;
    } rows[] = {
        {"red", Rgb(255, 0, 0), 0, 240, 120},
        {"green", Rgb(0, 255, 0), 80, 240, 120},
        {"blue", Rgb(0, 0, 255), 160, 240, 120},
        {"grey", Rgb(128, 128, 128), 0, 0, 120},
        {"white", Rgb(255, 255, 255), 0, 0, 240},
        {"black", Rgb(0, 0, 0), 0, 0, 0},
        {"magenta hue wraps below 240", Rgb(255, 0, 1), 239, 240, 120},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int hue, saturation, luminance;
        RoundHls(RgbToHls(row.color), &hue, &saturation, &luminance);
        EXPECT_EQ(hue, row.hue);
        EXPECT_EQ(saturation, row.saturation);
        EXPECT_EQ(luminance, row.luminance);
    }
}

TEST(ColorSelectMath, RoundTripsWithinOne) {
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 51) {
                const Hls hls = RgbToHls(Rgb(r, g, b));
                const COLORREF back = HlsToRgb(hls.hue, hls.saturation, hls.luminance);
                EXPECT_LE(std::abs(static_cast<int>(back & 0xFF) - r), 1) << r << "," << g << "," << b;
                EXPECT_LE(std::abs(static_cast<int>((back >> 8) & 0xFF) - g), 1) << r << "," << g << "," << b;
                EXPECT_LE(std::abs(static_cast<int>((back >> 16) & 0xFF) - b), 1) << r << "," << g << "," << b;
            }
        }
    }
}

TEST(ColorSelectMath, MarkerArrowAndPointerRows) {
    const struct {
        int hue, saturation;
        POINT marker;
    } markers[] = {{0, 240, {0, 0}}, {0, 0, {0, 174}}, {239, 240, {176, 0}}, {120, 120, {88, 87}}};
    for (const auto& row : markers) {
        const POINT marker = MarkerPoint(row.hue, row.saturation);
        EXPECT_EQ(marker.x, row.marker.x) << row.hue << " " << row.saturation;
        EXPECT_EQ(marker.y, row.marker.y) << row.hue << " " << row.saturation;
    }
    EXPECT_EQ(LuminanceOffset(240), 0);
    EXPECT_EQ(LuminanceOffset(120), 87);
    EXPECT_EQ(LuminanceOffset(0), 173);  // 174 clamped to the bar

    int hue, saturation;
    FieldPointToHueSaturation(POINT{176, 3}, &hue, &saturation);
    EXPECT_EQ(hue, 239);
    EXPECT_EQ(saturation, 240);
    FieldPointToHueSaturation(POINT{0, 176}, &hue, &saturation);
    EXPECT_EQ(hue, 0);
    EXPECT_EQ(saturation, 0);

    int offset;
    EXPECT_EQ(BarYToLuminance(-40, &offset), 240);  // beyond the bar: clamped at its ends
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(BarYToLuminance(500, &offset), 0);
    EXPECT_EQ(offset, 173);
    EXPECT_EQ(BarYToLuminance(86, &offset), (173 - 86) * 240 / 173);
}

}  // namespace
}  // namespace color_select
