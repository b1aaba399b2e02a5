#pragma once
// The speaker panel's geometry, apart from its drawing and input: where a
// speaker at an angle (radians, 0 straight ahead, clockwise positive) and a
// radius ratio stands on the circle, and the angle and ratio of a point.
//
// One width serves both axes (a circle drawn into a wider than high panel
// stays round), and the quarter turn is the constant 1.570795 rather than
// the exact pi / 2: positions match the speaker shifter's stored angles.
#include <array>

#include "platform/ui/windef.h"

namespace speaker_panel {

constexpr int kSpeakerCount = 8;
constexpr int kSubwoofer = 7;
constexpr int kHeadId = 100;
constexpr double kQuarterTurn = 1.570795;
constexpr float kMinimumRatio = 0.38f;
constexpr float kMaximumRatio = 1.0f;

// C, L, Lb, Ls, R, Rb, Rs, Sw: the direction each speaker image is drawn for.
constexpr std::array<float, kSpeakerCount> kRestAngles = {
    0.0f, -0.7853975f, -2.3561925f, -1.570795f, 0.7853975f, 2.3561925f, 1.570795f, 0.26179916666666664f};

struct Circle {
    POINT centre{};
    int width = 0;  // of the circle's rectangle, for both axes
};

// The circle of a rectangle: its centre (integer halves) and width.
Circle CircleOf(const RECT& rect);

POINT AngleToPoint(const Circle& circle, float angle, float ratio);

struct Polar {
    float angle = 0;
    float ratio = 0;
};
// A circle of no width gives the centre's polar point (angle a quarter turn, ratio 0).
Polar PointToAngle(const Circle& circle, POINT point);

// A dragged speaker's ratio: above 1 is 1, 0.38 or less is 0.38.
float ClampRatio(float ratio);

}  // namespace speaker_panel
