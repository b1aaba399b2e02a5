/*
 * Checks the plain conversions that turn markup values into control values, then the cursor lookup
 * by name. Input that is out of range or not a number still gets a usable result here. The cases
 * share no state, so they can run in any order.
 */
#include "panel/markup/kvl_common_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "panel/markup/kvl_cursor_table.h"

namespace {

TEST(KvlCommonValuesTest, RangeRules) {
    EXPECT_EQ(OpacityToTransparency(1.5), 0);
    EXPECT_EQ(OpacityToTransparency(1.0), 0);
    EXPECT_EQ(OpacityToTransparency(0.0), 100);
    EXPECT_EQ(OpacityToTransparency(-2.0), 100);
    EXPECT_EQ(OpacityToTransparency(0.25), 75);
    EXPECT_EQ(OpacityToTransparency(NAN), 0);
    EXPECT_EQ(ClampRotateAngle(-10.0), 0.0);
    EXPECT_EQ(ClampRotateAngle(400.0), 360.0);
    EXPECT_EQ(ClampRotateAngle(90.5), 90.5);
    EXPECT_EQ(ClampScale(0.05), 1.0);  // below the floor: 1.0, not 0.1
    EXPECT_EQ(ClampScale(0.1), 0.1);
    EXPECT_EQ(ClampScale(12.0), 10.0);
    EXPECT_EQ(ClampScale(NAN), 1.0);
    EXPECT_EQ(SkewShearFactor(-60), 1.0);  // out of range from below is +45 too
    // Inside the range the factor is the degrees over 45: -30 / 45 = -0.667.
    EXPECT_NEAR(SkewShearFactor(-30), -0.667, 0.001);
    EXPECT_EQ(SkewShearFactor(45), 1.0);
    EXPECT_EQ(SkewShearFactor(0), 0.0);
}

TEST(KvlCommonValuesTest, FontSizeFollowsTheScreenDensity) {
    // The size is points * 96 / density, cut to a whole number: 12 * 96 / 120 = 9.6 gives 9.
    EXPECT_EQ(MarkupFontSize(12.0, 120), 9);
    EXPECT_EQ(MarkupFontSize(12.0, 96), 12);
    EXPECT_EQ(MarkupFontSize(12.9, 96), 12);
    EXPECT_EQ(MarkupFontSize(0.5, 96), 1);
    EXPECT_EQ(MarkupFontSize(1e300, 96), 100);
    // The size is raised to 1 before scaling: 1 * 96 / 48 = 2.
    EXPECT_EQ(MarkupFontSize(-3.0, 48), 2);
    EXPECT_EQ(MarkupFontSize(12.0, 0), 12);  // no density is never divided by
}

TEST(KvlCursorTableTest, EveryRowIsFoundAndOthersGiveTheArrow) {
    // Addresses are compared, so two rows with the same name would fail here.
    for (const KvlCursorRow& row : kKvlCursors) EXPECT_EQ(&FindKvlCursor(row.name), &row);
    EXPECT_EQ(FindKvlCursor(u"Hand").id, 32649);
    EXPECT_EQ(FindKvlCursor(u"hand").id, 32512);  // names are case-sensitive
    EXPECT_EQ(FindKvlCursor(u"").id, 32512);
    EXPECT_EQ(FindKvlCursor(u"None").source, KvlCursorSource::Program);
    EXPECT_EQ(FindKvlCursor(u"SelectColorCursor").id, 129);
}

}  // namespace
