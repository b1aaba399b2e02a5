#include "panel/markup/kvl_common_values.h"

#include <algorithm>
#include <cmath>

int OpacityToTransparency(double opacity) {
    // NaN compares false everywhere; it counts as fully opaque.
    const double clamped = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    return static_cast<int>(100.0 - clamped * 100.0);
}

double ClampRotateAngle(double degrees) { return std::isnan(degrees) ? 0.0 : std::clamp(degrees, 0.0, 360.0); }

double ClampScale(double scale) {
    if (std::isnan(scale) || scale < 0.1) return 1.0;
    return std::min(scale, 10.0);
}

double SkewShearFactor(LONG degrees) { return (degrees >= -45 && degrees <= 45 ? degrees : 45) / 45.0; }

LONG MarkupFontSize(double points, LONG dotsPerInch) {
    constexpr LONG kBaseDotsPerInch = 96;
    // The clamp comes before the conversion, so no point size overflows it.
    const double whole = std::isnan(points) ? 1.0 : std::clamp(std::trunc(points), 1.0, 100.0);
    const LONG density = dotsPerInch > 0 ? dotsPerInch : kBaseDotsPerInch;
    return static_cast<LONG>(whole) * kBaseDotsPerInch / density;
}
