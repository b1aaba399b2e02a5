#include "panel/skin/speaker_geometry.h"

#include <cmath>

namespace speaker_panel {

Circle CircleOf(const RECT& rect) {
    return Circle{POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, rect.right - rect.left};
}

POINT AngleToPoint(const Circle& circle, float angle, float ratio) {
    const double radius = static_cast<double>(ratio) * circle.width * 0.5;
    const double turned = kQuarterTurn - angle;
    return POINT{circle.centre.x + static_cast<LONG>(std::cos(turned) * radius),
                 circle.centre.y - static_cast<LONG>(std::sin(turned) * radius)};
}

Polar PointToAngle(const Circle& circle, POINT point) {
    if (circle.width == 0) return Polar{static_cast<float>(kQuarterTurn), 0};
    const double u = static_cast<double>(point.x - circle.centre.x) * 2 / circle.width;
    // Negated as an integer: a point level with the centre has v = +0, so a
    // point straight left is a quarter turn left, not three quarters right.
    const double v = static_cast<double>(-(point.y - circle.centre.y)) * 2 / circle.width;
    return Polar{static_cast<float>(kQuarterTurn - std::atan2(v, u)), static_cast<float>(std::sqrt(u * u + v * v))};
}

float ClampRatio(float ratio) {
    if (ratio > kMaximumRatio) return kMaximumRatio;
    if (ratio <= kMinimumRatio) return kMinimumRatio;
    return ratio;
}

}  // namespace speaker_panel
