// The speaker panel's circle: angle and ratio to a point with the quarter
// turn 1.570795 and truncation towards the centre, one width for both
// axes, the point back to angle and ratio, and the dragged ratio's clamps.
#include <gtest/gtest.h>

#include "panel/skin/speaker_geometry.h"

namespace speaker_panel {
namespace {

TEST(SpeakerGeometry, AngleToPointRows) {
    const struct {
        const char* name;
        RECT rect;
        float angle, ratio;
        POINT expected;
    } rows[] = {
        {"straight ahead, full radius: truncated to 99", {30, 30, 230, 230}, 0.0f, 1.0f, {130, 31}},
        {"front right", {30, 30, 230, 230}, 0.7853975f, 1.0f, {200, 60}},
        {"nearly a quarter turn right, half radius", {30, 30, 230, 230}, 1.4f, 0.5f, {179, 122}},
        // cos(pi - tiny) x 100 = -99.99..., truncated to -99: one pixel short.
        {"a quarter turn left: truncated towards the centre", {30, 30, 230, 230}, -1.570795f, 1.0f, {31, 130}},
        {"behind", {30, 30, 230, 230}, 3.14159f, 1.0f, {130, 229}},
        {"at the centre", {30, 30, 230, 230}, 2.0f, 0.0f, {130, 130}},
        {"a wide rectangle uses its width for both axes", {0, 0, 300, 100}, 0.0f, 1.0f, {150, -99}},
        {"angles beyond a turn wrap", {30, 30, 230, 230}, 0.7853975f + 6.2831853f, 1.0f, {200, 60}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const POINT point = AngleToPoint(CircleOf(row.rect), row.angle, row.ratio);
        EXPECT_EQ(point.x, row.expected.x);
        EXPECT_EQ(point.y, row.expected.y);
    }
}

TEST(SpeakerGeometry, PointToAngleRows) {
    const Circle circle = CircleOf(RECT{30, 30, 230, 230});
    const struct {
        const char* name;
        POINT point;
        float angle, ratio;
    } rows[] = {
        {"ahead", {130, 30}, 0.0f, 1.0f},
        {"right", {230, 130}, 1.570795f, 1.0f},
        {"left", {30, 130}, -1.570797f, 1.0f},
        {"behind right", {180, 180}, 2.356193f, 0.707107f},
        {"the centre", {130, 130}, 1.570795f, 0.0f},
        {"beyond the circle", {130, -70}, 0.0f, 2.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Polar polar = PointToAngle(circle, row.point);
        EXPECT_NEAR(polar.angle, row.angle, 1e-5);
        EXPECT_NEAR(polar.ratio, row.ratio, 1e-5);
    }
    // A circle of no width never divides.
    const Polar none = PointToAngle(CircleOf(RECT{5, 5, 5, 5}), POINT{9, 9});
    EXPECT_FLOAT_EQ(none.ratio, 0.0f);
}

TEST(SpeakerGeometry, DraggedRatioClamps) {
    const struct {
        float ratio, expected;
    } rows[] = {{0.0f, 0.38f}, {0.3f, 0.38f}, {0.38f, 0.38f}, {0.381f, 0.381f}, {0.7f, 0.7f}, {1.0f, 1.0f}, {1.4f, 1.0f}};
    for (const auto& row : rows) EXPECT_FLOAT_EQ(ClampRatio(row.ratio), row.expected) << row.ratio;
}

}  // namespace
}  // namespace speaker_panel
