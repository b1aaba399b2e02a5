#include "platform/ui/notify_icon_clicks.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/message_ids.h"

namespace ui {
namespace {

struct IconEvent {
    bool press;
    IconButton button;
    DWORD timeMs;
    POINT at;
};

struct IconClickRow {
    const char* name;
    std::vector<IconEvent> events;
    std::vector<UINT> messages;
};

constexpr IconButton kL = IconButton::Left;
constexpr IconButton kR = IconButton::Right;

TEST(NotifyIconClicksTest, PressesAndReleasesBecomeTheShellsMessages) {
    const IconClickRow rows[] = {
        {"a click", {{true, kL, 100, {5, 5}}, {false, kL, 150, {5, 5}}}, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"a right click", {{true, kR, 100, {5, 5}}, {false, kR, 150, {5, 5}}}, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"a double click",
         {{true, kL, 100, {5, 5}}, {false, kL, 150, {5, 5}}, {true, kL, 400, {6, 4}}, {false, kL, 450, {6, 4}}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"the second press just in time", {{true, kL, 100, {5, 5}}, {true, kL, 600, {5, 5}}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"the second press too late", {{true, kL, 100, {5, 5}}, {true, kL, 601, {5, 5}}},
         {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"the second press too far", {{true, kL, 100, {5, 5}}, {true, kL, 200, {8, 5}}},
         {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"the other button", {{true, kL, 100, {5, 5}}, {true, kR, 200, {5, 5}}}, {WM_LBUTTONDOWN, WM_RBUTTONDOWN}},
        {"a third press starts over",
         {{true, kL, 100, {5, 5}}, {true, kL, 200, {5, 5}}, {true, kL, 300, {5, 5}}, {true, kL, 400, {5, 5}}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"the clock wraps between the presses", {{true, kL, 0xFFFFFF00u, {5, 5}}, {true, kL, 0x40, {5, 5}}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"a right double click", {{true, kR, 100, {5, 5}}, {true, kR, 200, {5, 5}}}, {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}},
    };
    for (const IconClickRow& row : rows) {
        NotifyIconClicks clicks(500, 2, 2);
        std::vector<UINT> seen;
        for (const IconEvent& event : row.events)
            seen.push_back(event.press ? clicks.Press(event.button, event.timeMs, event.at) : clicks.Release(event.button));
        EXPECT_EQ(seen, row.messages) << row.name;
    }
}

}  // namespace
}  // namespace ui
