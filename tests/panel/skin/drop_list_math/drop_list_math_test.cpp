// The drop list's arithmetic: content height, overflow, hits, reveals and
// the clamps of every scroll, including values no sane skin gives.
#include <gtest/gtest.h>

#include <climits>

#include "panel/skin/drop_list_math.h"

namespace drop_list {
namespace {

TEST(DropListMath, ContentHeightCountsThreeItemsWhenEmptyAndSaturates) {
    const struct {
        Margins margins;
        int itemHeight, count, expected;
    } rows[] = {
        {{0, 0, 0, 0}, 20, 0, 60},
        {{4, 5, 4, 6}, 20, 0, 71},
        {{0, 5, 0, 6}, 20, 1, 31},
        {{0, 0, 0, 0}, 20, 20, 400},
        {{0, 0, 0, 0}, INT_MAX, 20, INT_MAX},
    };
    for (const auto& row : rows) EXPECT_EQ(ContentHeight(row.margins, row.itemHeight, row.count), row.expected);
}

TEST(DropListMath, OverflowAndScrollMaximum) {
    EXPECT_EQ(Overflow({0, 0, 0, 0}, 20, 5, 100), 0);  // fits exactly: no scroll bar
    EXPECT_EQ(Overflow({0, 0, 0, 0}, 20, 5, 99), 1);   // one pixel over: a scroll bar
    EXPECT_EQ(Overflow({0, 3, 0, 2}, 20, 20, 100), 305);
    const RECT items{0, 3, 80, 98};
    EXPECT_EQ(ScrollMaximum(20, 20, items), 20 * 20 - 95);
    EXPECT_EQ(ScrollMaximum(20, 2, items), 0);
}

TEST(DropListMath, ItemAtFindsTheItemOrNone) {
    const RECT items{5, 10, 85, 110};
    const struct {
        int offset, count;
        POINT point;
        int expected;
    } rows[] = {
        {0, 20, {6, 10}, 0},     {0, 20, {6, 29}, 0},   {0, 20, {6, 30}, 1},     {35, 20, {6, 10}, 1},
        {0, 2, {6, 60}, -1},     // below the last item
        {0, 20, {6, 9}, -1},     // in the top margin
        {0, 20, {85, 20}, -1},   // right of the items
        {0, 20, {6, 110}, -1},   // in the bottom margin
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ItemAt(items, row.offset, 20, row.count, row.point), row.expected)
            << row.point.x << "," << row.point.y << " offset " << row.offset;
    }
    EXPECT_EQ(ItemAt(items, 0, 0, 20, {6, 20}), -1);  // no item height: nothing to hit
}

TEST(DropListMath, RevealsStepsAndHotMoves) {
    const RECT items{0, 0, 80, 100};
    EXPECT_EQ(RevealBottom(items, 0, 17, 20), 260);  // item 17 is the last visible one
    EXPECT_EQ(RevealBottom(items, 300, 17, 20), 300);
    EXPECT_EQ(RevealTop(items, 300, 12, 20), 240);
    EXPECT_EQ(RevealTop(items, 100, 12, 20), 100);
    EXPECT_TRUE(ItemShows(items, 260, 17, 20));
    EXPECT_TRUE(ItemShows(items, 260, 13, 20));
    EXPECT_FALSE(ItemShows(items, 260, 12, 20));
    EXPECT_FALSE(ItemShows(items, 260, 18, 20));

    EXPECT_EQ(Step(0, -1, 20, 300), 0);
    EXPECT_EQ(Step(290, 1, 20, 300), 300);
    EXPECT_EQ(Step(100, 1, 20, 300), 120);
    EXPECT_EQ(Step(100, 1, 20, -5), 0);

    EXPECT_EQ(MoveHot(-1, 1, 20), 0);
    EXPECT_EQ(MoveHot(0, -1, 20), 0);
    EXPECT_EQ(MoveHot(19, 1, 20), 19);
    EXPECT_EQ(MoveHot(5, -1, 20), 4);
    EXPECT_EQ(MoveHot(3, 1, 0), -1);
}

}  // namespace
}  // namespace drop_list
