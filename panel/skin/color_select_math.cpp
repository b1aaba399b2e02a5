/*
 * Converts colours between COLORREF and the 0..240 scale, and converts between those values and
 * pixel positions in the colour select. The functions keep no state. RgbToHls and HlsToRgb work in
 * 0..1 internally and scale only at their edges; the position formulas use integer division, so
 * going to a pixel and back can lose a step.
 */
#include "panel/skin/color_select_math.h"

#include <algorithm>
#include <cstdint>

namespace color_select {
namespace {

constexpr double kScale = 240.0;

// One colour channel at hue position t, wrapped into 0..1: it climbs from m1 to m2 in the first
// sixth, holds m2 until a half, falls back by two thirds and then stays at m1.
double Channel(double m1, double m2, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (6 * t < 1) return m1 + (m2 - m1) * 6 * t;
    if (2 * t < 1) return m2;
    if (3 * t < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - t) * 6;
    return m1;
}

COLORREF MakeColor(double red, double green, double blue) {
    // The fraction is cut off, not rounded: 0.5 gives 127. The clamp absorbs small floating-point
    // overshoot before the cast to an unsigned type.
    const auto byte = [](double value) { return static_cast<DWORD>(std::clamp(value * 255.0, 0.0, 255.0)); };
    return byte(red) | (byte(green) << 8) | (byte(blue) << 16);
}

}  // namespace

Hls RgbToHls(COLORREF color) {
    const double r = (color & 0xFF) / 255.0;
    const double g = ((color >> 8) & 0xFF) / 255.0;
    const double b = ((color >> 16) & 0xFF) / 255.0;
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    Hls hls;
    const double l = (high + low) / 2;
    hls.luminance = l * kScale;
    // Greys leave with hue and saturation 0; going on would divide by a zero d.
    if (high == low) return hls;
    const double d = high - low;
    const double s = l < 0.5 ? d / (high + low) : d / (2 - high - low);
    double h;
    // The largest channel picks the third of the colour circle. Pure blue gives 4, then 4 / 6 *
    // 240 = 160; magenta gives -1, which wraps to 5 / 6 and ends as 200.
    if (high == r) h = (g - b) / d;
    else if (high == g) h = 2 + (b - r) / d;
    else h = 4 + (r - g) / d;
    h /= 6;
    if (h < 0) h += 1;
    hls.hue = h * kScale;
    hls.saturation = s * kScale;
    return hls;
}

void RoundHls(const Hls& hls, int* hue, int* saturation, int* luminance) {
    *hue = std::min(239, static_cast<int>(hls.hue + 0.5));
    *saturation = std::min(240, static_cast<int>(hls.saturation + 0.5));
    *luminance = std::min(240, static_cast<int>(hls.luminance + 0.5));
}

COLORREF HlsToRgb(double hue, double saturation, double luminance) {
    const double s = saturation / kScale;
    const double l = luminance / kScale;
    if (s == 0) return MakeColor(l, l, l);
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double m1 = 2 * l - m2;
    const double h = hue / kScale;
    // Red and blue sit a third of the circle either side of green. Hue 0, saturation 240,
    // luminance 120 gives m1 = 0 and m2 = 1, hence pure red.
    return MakeColor(Channel(m1, m2, h + 1.0 / 3.0), Channel(m1, m2, h), Channel(m1, m2, h - 1.0 / 3.0));
}

POINT MarkerPoint(int hue, int saturation) {
    // Hue 239 computes to 177, one past the field's last column, so it is held to 176.
    const int x = std::min(176, 177 * hue / 239);
    const int y = std::min(176, 177 - (saturation * 174 / 240 + 3));
    return POINT{x, y};
}

// Luminance 240 gives 0 and 120 gives 87; 0 would give 174 and is held to 173.
int LuminanceOffset(int luminance) { return std::clamp(177 - (174 * luminance / 240 + 3), 0, 173); }

void FieldPointToHueSaturation(POINT point, int* hue, int* saturation) {
    // Callers pass points of the field; anything else is held to the scale.
    *hue = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(point.x) * 239 / 176, 0, 239));
    *saturation = static_cast<int>(std::clamp<int64_t>((176 - static_cast<int64_t>(point.y)) * 240 / 173, 0, 240));
}

int BarYToLuminance(int y, int* offset) {
    *offset = std::clamp(y, 0, 173);
    // Offset 0 is the brightest, 240, and 173 is 0. Offset 87 gives 86 * 240 / 173 = 119.
    return std::min(240, (173 - *offset) * 240 / 173);
}

}  // namespace color_select
