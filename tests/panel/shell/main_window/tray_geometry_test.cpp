#include "panel/shell/tray_geometry.h"

#include <gtest/gtest.h>

#include "platform/ui/accessibility_api.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/window_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(TrayGeometryTest, TheTaskbarsEdgeFollowsWhereItLies) {
    const SIZE screen{1920, 1080};
    struct Row {
        const char* name;
        RECT taskbar;
        TaskbarEdge edge;
    };
    const Row rows[] = {
        {"bottom", {0, 1040, 1920, 1080}, TaskbarEdge::Bottom},
        {"top", {0, 0, 1920, 40}, TaskbarEdge::Top},
        {"left", {0, 0, 60, 1080}, TaskbarEdge::Left},
        {"right", {1860, 0, 1920, 1080}, TaskbarEdge::Other},
        {"across the middle", {600, 500, 1300, 600}, TaskbarEdge::Other},
    };
    for (const Row& row : rows) EXPECT_EQ(EdgeOfTaskbar(row.taskbar, screen), row.edge) << row.name;
}

TEST(TrayGeometryTest, ThePopupSitsBesideTheIconInsideTheScreen) {
    const SIZE popup{200, 100};
    struct Row {
        const char* name;
        RECT icon;
        TaskbarEdge edge;
        POINT corner;
    };
    const Row rows[] = {
        {"above a bottom taskbar", {900, 1044, 924, 1076}, TaskbarEdge::Bottom, {812, 942}},
        {"below a top taskbar", {900, 4, 924, 36}, TaskbarEdge::Top, {812, 38}},
        {"above on a right taskbar", {1870, 500, 1894, 524}, TaskbarEdge::Other, {1719, 398}},
        {"shifted in from the left", {10, 1044, 34, 1076}, TaskbarEdge::Bottom, {1, 942}},
        {"shifted in from the right", {1900, 1044, 1920, 1076}, TaskbarEdge::Bottom, {1719, 942}},
    };
    for (const Row& row : rows) {
        const POINT corner = PlaceTrayPopup(row.icon, row.edge, popup, 1920);
        EXPECT_EQ(corner.x, row.corner.x) << row.name;
        EXPECT_EQ(corner.y, row.corner.y) << row.name;
    }
}

TEST(TrayGeometryTest, TheTipIsCutAt127UnitsNeverBetweenTheHalvesOfAPair) {
    const std::u16string pair = u"\U0001F3A7";  // two code units
    struct Row {
        const char* name;
        std::u16string text;
        size_t length;
    };
    const Row rows[] = {
        {"short", u"Orvanta RGB 7.1", 15},
        {"exactly 127", std::u16string(127, u'a'), 127},
        {"128 plain", std::u16string(128, u'a'), 127},
        {"a pair across the cut", std::u16string(126, u'a').append(pair).append(u"b"), 126},
        {"a pair just inside", std::u16string(125, u'a').append(pair).append(u"b"), 127},
        {"empty", u"", 0},
    };
    for (const Row& row : rows) {
        const std::u16string cut = CutTrayTip(row.text);
        EXPECT_EQ(cut.size(), row.length) << row.name;
        EXPECT_EQ(cut, row.text.substr(0, row.length)) << row.name;
    }
}

class TrayIconRectTest : public ::testing::Test {
protected:
    ui::TaskbarLayout Layout(bool pager, const char16_t* name) {
        ui::TaskbarLayout layout;
        layout.rect = {0, 1040, 1920, 1080};
        layout.pager = pager;
        layout.buttons = {{u"Clock", {1800, 1044, 1824, 1076}}, {name, {1760, 1044, 1784, 1076}}};
        return layout;
    }
    ui::testing::MachineRoot root_;
};

TEST_F(TrayIconRectTest, TheButtonNamedForTheProgramGivesTheRectangle) {
    for (bool pager : {true, false}) {
        ui::MachineTaskbar(root_.Machine()).Place(Layout(pager, u"Orvanta Panel"));
        RECT icon{};
        TaskbarEdge edge = TaskbarEdge::Other;
        ASSERT_TRUE(GetTrayIconRect(u"Orvanta Panel", icon, edge)) << pager;
        EXPECT_TRUE(icon == (RECT{1760, 1044, 1784, 1076})) << pager;
        EXPECT_EQ(edge, TaskbarEdge::Bottom);
        EXPECT_EQ(ui::MachineAccessibility(root_.Machine()).LiveObjects(), 0);
    }
}

TEST_F(TrayIconRectTest, WithoutAMatchingButtonTheRectangleSurroundsTheCursor) {
    ui::MachineTaskbar(root_.Machine()).Place(Layout(true, u"Another program"));
    SetCursorPos(700, 800);
    RECT icon{};
    TaskbarEdge edge = TaskbarEdge::Other;
    ASSERT_TRUE(GetTrayIconRect(u"Orvanta Panel", icon, edge));
    EXPECT_TRUE(icon == (RECT{700, 799, 702, 801}));
    // A name that only begins like the title is not the title.
    ui::MachineTaskbar(root_.Machine()).Place(Layout(true, u"Orvanta Panel (2)"));
    ASSERT_TRUE(GetTrayIconRect(u"Orvanta Panel", icon, edge));
    EXPECT_TRUE(icon == (RECT{700, 799, 702, 801}));
}

TEST_F(TrayIconRectTest, WithoutATaskbarOrItsTreeThereIsNoRectangle) {
    RECT icon{};
    TaskbarEdge edge = TaskbarEdge::Other;
    EXPECT_FALSE(GetTrayIconRect(u"Orvanta Panel", icon, edge));
    ui::MachineTaskbar(root_.Machine()).Place(Layout(true, u"Orvanta Panel"));
    HWND pager = FindWindowExW(ui::MachineTaskbar(root_.Machine()).NotificationWindow(), nullptr, u"SysPager", nullptr);
    // A tree whose client child has too few children.
    ui::MachineAccessibility(root_.Machine()).Place(pager, std::make_shared<ui::AccessibleNode>(ui::AccessibleNode{u"", {}, {{}, {}}}));
    EXPECT_FALSE(GetTrayIconRect(u"Orvanta Panel", icon, edge));
    ui::MachineAccessibility(root_.Machine()).Place(pager, nullptr);
    EXPECT_FALSE(GetTrayIconRect(u"Orvanta Panel", icon, edge));
    EXPECT_EQ(ui::MachineAccessibility(root_.Machine()).LiveObjects(), 0);
}

// The menu opens from the icon's centre towards the screen, or at the
// cursor as its markup aligns it when the icon was not found.
TEST(TrayMenuPlacementTest, TheMenuOpensFromTheIconTowardsTheScreen) {
    const RECT icon{100, 200, 124, 232};
    const POINT cursor{7, 9};
    const struct {
        const char* name;
        bool found;
        TaskbarEdge edge;
        POINT at;
        std::optional<int> align;
    } rows[] = {
        {"top", true, TaskbarEdge::Top, {112, 232}, 2},
        {"bottom", true, TaskbarEdge::Bottom, {112, 200}, 1},
        {"left", true, TaskbarEdge::Left, {112, 200}, 1},
        {"right or full height", true, TaskbarEdge::Other, {112, 200}, 1},
        {"icon not found", false, TaskbarEdge::Top, {7, 9}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TrayMenuPlacement placement = PlaceTrayMenu(row.found, icon, row.edge, cursor);
        EXPECT_EQ(placement.at.x, row.at.x);
        EXPECT_EQ(placement.at.y, row.at.y);
        EXPECT_EQ(placement.align, row.align);
    }
}

}  // namespace
