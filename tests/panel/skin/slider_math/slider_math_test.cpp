#include <gtest/gtest.h>

#include <vector>

#include "panel/skin/slider_math.h"

namespace slider {
namespace {

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(SliderLayout, HorizontalAndVerticalFromImageSizes) {
    const SIZE thumb{12, 24};
    const Layout horizontal = ComputeLayout(Axis::Horizontal, SIZE{200, 24}, SIZE{200, 8}, &thumb);
    EXPECT_TRUE(horizontal.bar == (RECT{0, 8, 200, 16}));
    EXPECT_TRUE(horizontal.track == (RECT{6, 0, 194, 24}));
    EXPECT_TRUE(horizontal.thumb == (RECT{0, 0, 12, 24}));

    const SIZE tall{24, 12};
    const Layout vertical = ComputeLayout(Axis::Vertical, SIZE{24, 150}, SIZE{8, 150}, &tall);
    EXPECT_TRUE(vertical.bar == (RECT{8, 0, 16, 150}));
    EXPECT_TRUE(vertical.track == (RECT{0, 6, 24, 144}));

    // A bar taller than the thumb starts at 0; no thumb image gives 5 x 5;
    // a thumb larger than the control is cut to it.
    const Layout noThumb = ComputeLayout(Axis::Horizontal, SIZE{100, 20}, SIZE{100, 10}, nullptr);
    EXPECT_TRUE(noThumb.bar == (RECT{0, 0, 100, 10}));
    EXPECT_TRUE(noThumb.thumb == (RECT{0, 0, 5, 5}));
    const SIZE huge{300, 300};
    EXPECT_TRUE(ComputeLayout(Axis::Horizontal, SIZE{100, 20}, SIZE{100, 4}, &huge).thumb == (RECT{0, 0, 100, 20}));
}

struct MappingCase {
    const char* name;
    Axis axis;
    float value;
    Range range;
    int edge;
};

// Track 6..194 (188 px) across, 6..144 (138 px) down; thumb 12 x 24 / 24 x 12.
const MappingCase kMappings[] = {
    {"horizontal minimum", Axis::Horizontal, 0, {0, 100}, 0},
    {"horizontal middle", Axis::Horizontal, 50, {0, 100}, 94},
    {"horizontal maximum", Axis::Horizontal, 100, {0, 100}, 188},
    {"horizontal negative range", Axis::Horizontal, -6, {-12, 12}, 47},
    {"vertical maximum at the top", Axis::Vertical, 100, {0, 100}, 0},
    {"vertical minimum at the bottom", Axis::Vertical, 0, {0, 100}, 138},
    {"vertical quarter truncates", Axis::Vertical, 25, {0, 100}, 103},
    {"empty range: horizontal start", Axis::Horizontal, 5, {5, 5}, 0},
    {"empty range: vertical bottom", Axis::Vertical, 5, {5, 5}, 138},
};

TEST(SliderMapping, ValueToThumbEdge) {
    const RECT across{6, 0, 194, 24};
    const RECT down{0, 6, 24, 144};
    for (const MappingCase& row : kMappings) {
        SCOPED_TRACE(row.name);
        const bool horizontal = row.axis == Axis::Horizontal;
        EXPECT_EQ(ThumbLeadingEdge(row.axis, horizontal ? across : down, horizontal ? SIZE{12, 24} : SIZE{24, 12},
                                   row.value, row.range),
                  row.edge);
    }
}

TEST(SliderMapping, PointerToValueClampsAndNeverDividesByZero) {
    const RECT across{6, 0, 194, 24};
    EXPECT_EQ(PointerToValue(Axis::Horizontal, across, 6, {0, 100}), 0);
    EXPECT_EQ(PointerToValue(Axis::Horizontal, across, 100, {0, 100}), 50);
    EXPECT_EQ(PointerToValue(Axis::Horizontal, across, -500, {0, 100}), 0);
    EXPECT_EQ(PointerToValue(Axis::Horizontal, across, 900, {0, 100}), 100);
    EXPECT_EQ(PointerToValue(Axis::Vertical, RECT{0, 6, 24, 144}, 6, {0, 100}), 100);
    EXPECT_EQ(PointerToValue(Axis::Vertical, RECT{0, 6, 24, 144}, 144, {0, 100}), 0);
    EXPECT_EQ(PointerToValue(Axis::Horizontal, across, 100, {5, 5}), 5);
    EXPECT_EQ(PointerToValue(Axis::Horizontal, RECT{6, 0, 6, 24}, 100, {0, 100}), 0);  // zero-length track
    EXPECT_EQ(PointerToValue(Axis::Horizontal, across, 194, {0, 2000000000}), 2000000000);  // 64-bit product
    EXPECT_EQ(DragOffset(Axis::Horizontal, across, {0, 10}), -9);
    EXPECT_EQ(DragOffset(Axis::Horizontal, across, {0, 0}), 0);
}

struct SnapCase {
    const char* name;
    int v;
    float position;
    int smallChange;
    std::vector<int> ticks;
    Range range;
    std::optional<int> expected;
};

const SnapCase kSnaps[] = {
    {"free slider takes the value", 37, 10, 0, {}, {0, 100}, 37},
    {"free slider ignores ticks", 37, 10, 0, {0, 50}, {0, 100}, 37},
    {"within half a step stays", 12, 10, 5, {}, {0, 100}, std::nullopt},
    {"2.5 units from 2.5 stays", 5, 2.5f, 5, {}, {0, 100}, std::nullopt},
    {"2.6 units moves one step", 6, 3.4f, 5, {}, {0, 100}, 8},
    {"three units move one step of five", 13, 10, 5, {}, {0, 100}, 15},
    {"backwards in whole steps", 1, 20, 5, {}, {0, 100}, 0},
    {"92 by 10 clamps at the maximum", 100, 92, 10, {}, {0, 100}, 100},
    {"clamps at the minimum", 0, 8, 10, {}, {0, 100}, 0},
    {"ticks: between ticks stays", 20, 10, 1, {0, 10, 30}, {0, 100}, std::nullopt},
    {"ticks: onto a tick moves", 30, 10, 1, {0, 10, 30}, {0, 100}, 30},
};

TEST(SliderSnap, Rows) {
    for (const SnapCase& row : kSnaps) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Snap(row.v, row.position, row.smallChange, row.ticks, row.range), row.expected);
    }
}

struct StepCase {
    const char* name;
    StepDirection direction;
    float position;
    int smallChange;
    std::vector<int> ticks;
    Range range;
    float expected;
};

const StepCase kSteps[] = {
    {"small change forward", StepDirection::Forward, 10, 5, {}, {0, 100}, 15},
    {"no small change: a hundredth", StepDirection::Forward, 10, 0, {}, {0, 1000}, 20},
    {"a hundredth is at least one", StepDirection::Backward, 10, 0, {}, {0, 50}, 9},
    {"clamped at the maximum", StepDirection::Forward, 98, 5, {}, {0, 100}, 100},
    {"clamped at the minimum", StepDirection::Backward, 3, 5, {}, {0, 100}, 0},
    {"tick 10 forward moves by 20", StepDirection::Forward, 10, 1, {0, 10, 30}, {0, 100}, 30},
    {"tick 10 backward moves by 10", StepDirection::Backward, 10, 1, {0, 10, 30}, {0, 100}, 0},
    {"last tick forward moves by the small change", StepDirection::Forward, 30, 1, {0, 10, 30}, {0, 100}, 31},
    {"first tick backward falls back too", StepDirection::Backward, 1, 1, {0, 10, 30}, {0, 100}, 0},
};

TEST(SliderStep, Rows) {
    for (const StepCase& row : kSteps) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(StepTarget(row.direction, row.position, row.smallChange, row.ticks, row.range), row.expected);
    }
    EXPECT_EQ(NearestTick(20, {0, 10, 30}), 1u);  // equal distance: the first
    EXPECT_EQ(NearestTick(26, {0, 10, 30}), 2u);
    EXPECT_EQ(NearestTick(5, {}), std::nullopt);
}

TEST(SliderFill, FromTheBottomOrTheLeftAndNoneWhenEmpty) {
    const RECT across{0, 8, 200, 16};
    const std::optional<FillPlacement> half = PlaceFill(Axis::Horizontal, across, SIZE{200, 8}, FillFraction(50, {0, 100}));
    ASSERT_TRUE(half);
    EXPECT_TRUE(half->destination == (RECT{1, 9, 100, 17}));
    EXPECT_EQ(half->sourceWidth, 100);
    EXPECT_EQ(half->sourceHeight, 8);
    EXPECT_FALSE(PlaceFill(Axis::Horizontal, across, SIZE{200, 8}, FillFraction(0, {0, 100})));
    EXPECT_FALSE(PlaceFill(Axis::Horizontal, across, SIZE{200, 8}, FillFraction(3, {3, 3})));

    const RECT down{8, 0, 16, 102};
    const std::optional<FillPlacement> quarter = PlaceFill(Axis::Vertical, down, SIZE{8, 100}, 0.25);
    ASSERT_TRUE(quarter);
    EXPECT_TRUE(quarter->destination == (RECT{9, 76, 17, 101}));
    EXPECT_EQ(quarter->sourceY, 74);
    EXPECT_EQ(quarter->sourceHeight, 25);
    const std::optional<FillPlacement> full = PlaceFill(Axis::Vertical, down, SIZE{8, 100}, 1.0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sourceY, 0);  // never above the image
    EXPECT_FALSE(PlaceFill(Axis::Vertical, down, SIZE{8, 100}, 0.01));  // one pixel or less: nothing
}

TEST(SliderTip, TextAndFormatFromThePrecision) {
    EXPECT_EQ(TipFormatFor(1), u"");
    EXPECT_EQ(TipFormatFor(9), u"");
    EXPECT_EQ(TipFormatFor(10), u"%.1f");
    EXPECT_EQ(TipFormatFor(100), u"%.2f");
    EXPECT_EQ(EffectivePrecision(5), 1u);
    EXPECT_EQ(EffectivePrecision(10), 10u);
    EXPECT_EQ(TipText(25.0f, 10, TipFormatFor(10)), u"2.5");
    EXPECT_EQ(TipText(-25.0f, 10, TipFormatFor(10)), u"-2.5");
    EXPECT_EQ(TipText(2.5f, 1, u""), u"3");    // halves away from zero
    EXPECT_EQ(TipText(-2.5f, 1, u""), u"-3");
    EXPECT_EQ(TipText(1234.4f, 100, TipFormatFor(100)), u"12.34");
}

TEST(SliderPaging, DirectionIsChosenOnceAndStepsStopAtThePointer) {
    const RECT track{6, 0, 194, 24};
    const RECT thumb{88, 0, 100, 24};  // centre 94
    PageDecision d = DecidePage(Axis::Horizontal, thumb, track, {0, 100}, PageDirection::Undecided, POINT{150, 10});
    EXPECT_EQ(d.direction, PageDirection::Forward);
    EXPECT_EQ(d.step, StepDirection::Forward);
    d = DecidePage(Axis::Horizontal, thumb, track, {0, 100}, PageDirection::Forward, POINT{20, 10});
    EXPECT_EQ(d.direction, PageDirection::Forward);  // kept: the pointer went behind the thumb
    EXPECT_EQ(d.step, std::nullopt);
    d = DecidePage(Axis::Horizontal, thumb, track, {0, 100}, PageDirection::Undecided, POINT{94, 10});
    EXPECT_EQ(d.direction, PageDirection::Undecided);
    EXPECT_EQ(d.step, std::nullopt);
    // A thumb narrower than one value unit is widened to it (range 0..4: 47 px).
    d = DecidePage(Axis::Horizontal, thumb, track, {0, 4}, PageDirection::Undecided, POINT{110, 10});
    EXPECT_EQ(d.direction, PageDirection::Undecided);

    const RECT down{0, 6, 24, 144};
    const RECT vthumb{0, 60, 24, 72};
    d = DecidePage(Axis::Vertical, vthumb, down, {0, 100}, PageDirection::Undecided, POINT{10, 20});
    EXPECT_EQ(d.direction, PageDirection::Forward);
    EXPECT_EQ(d.step, StepDirection::Forward);
    d = DecidePage(Axis::Vertical, vthumb, down, {0, 100}, PageDirection::Undecided, POINT{10, 100});
    EXPECT_EQ(d.direction, PageDirection::Backward);
    EXPECT_EQ(d.step, StepDirection::Backward);
}

}  // namespace
}  // namespace slider
