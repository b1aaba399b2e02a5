#include "panel/shell/tray_geometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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

ui::TaskbarLayout TrayTaskbarLayout(bool pager, const char16_t* name) {
    ui::TaskbarLayout layout;
    layout.rect = {0, 1040, 1920, 1080};
    layout.pager = pager;
    layout.buttons = {{u"Clock", {1800, 1044, 1824, 1076}}, {name, {1760, 1044, 1784, 1076}}};
    return layout;
}

// The notification area's accessible tree as the taskbar placed it, or
// broken after.
enum class TrayTree { AsPlaced, TooFewChildren, Missing };

// The icon is the taskbar's button named exactly for the program; with no
// such button the rectangle surrounds the cursor; without a taskbar or its
// tree there is none. No accessible object outlives the search.
TEST(TrayIconRectTest, TheButtonNamedForTheProgramOrTheCursorGivesTheRectangle) {
    const RECT button{1760, 1044, 1784, 1076};
    const RECT aroundCursor{700, 799, 702, 801};
    const struct {
        const char* name;
        const char16_t* button;  // the name on the taskbar's second button; none: no taskbar
        bool pager;
        TrayTree tree;
        std::optional<RECT> icon;  // none: no rectangle
    } rows[] = {
        {"the program's button, in a pager", u"Orvanta Panel", true, TrayTree::AsPlaced, button},
        {"the program's button, no pager", u"Orvanta Panel", false, TrayTree::AsPlaced, button},
        {"another program's button", u"Another program", true, TrayTree::AsPlaced, aroundCursor},
        {"a name that only begins like the title", u"Orvanta Panel (2)", true, TrayTree::AsPlaced, aroundCursor},
        {"no taskbar", nullptr, true, TrayTree::AsPlaced, std::nullopt},
        {"a client child with too few children", u"Orvanta Panel", true, TrayTree::TooFewChildren, std::nullopt},
        {"no tree", u"Orvanta Panel", true, TrayTree::Missing, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::testing::MachineRoot root;
        if (row.button != nullptr) ui::MachineTaskbar(root.Machine()).Place(TrayTaskbarLayout(row.pager, row.button));
        if (row.tree != TrayTree::AsPlaced) {
            HWND pager =
                FindWindowExW(ui::MachineTaskbar(root.Machine()).NotificationWindow(), nullptr, u"SysPager", nullptr);
            ui::MachineAccessibility(root.Machine())
                .Place(pager, row.tree == TrayTree::TooFewChildren
                                  ? std::make_shared<ui::AccessibleNode>(ui::AccessibleNode{u"", {}, {{}, {}}})
                                  : nullptr);
        }
        SetCursorPos(700, 800);
        RECT icon{};
        TaskbarEdge edge = TaskbarEdge::Other;
        const bool found = GetTrayIconRect(u"Orvanta Panel", icon, edge);
        EXPECT_EQ(found, row.icon.has_value());
        if (found && row.icon) {
            EXPECT_TRUE(icon == *row.icon);
            EXPECT_EQ(edge, TaskbarEdge::Bottom);
        }
        EXPECT_EQ(ui::MachineAccessibility(root.Machine()).LiveObjects(), 0);
    }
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
