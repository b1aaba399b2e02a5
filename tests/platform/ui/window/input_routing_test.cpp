#include "platform/ui/input_driver.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

using Step = std::pair<HWND, UINT>;

class InputRoutingTest : public WindowTest {
protected:
    InputRoutingTest() : input_(machine_) {
        left_ = Popup({0, 0, 100, 100});
        right_ = Popup({200, 0, 300, 100});  // created last: active, with the focus
        Pump();
        Log().Clear();
    }

    // Captures the mouse on a left press and frees it on release, as controls do.
    void CaptureOnPress(HWND hwnd) {
        Log().SetHandler(hwnd, [](HWND self, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_LBUTTONDOWN) SetCapture(self);
            if (message == WM_LBUTTONUP) ReleaseCapture();
            return std::nullopt;
        });
    }

    InputDriver input_;
    HWND left_ = nullptr;
    HWND right_ = nullptr;
};

TEST_F(InputRoutingTest, ClickIntoAnotherWindowActivatesItAndMovesTheFocus) {
    ASSERT_EQ(GetActiveWindow(), right_);
    ASSERT_EQ(GetFocus(), right_);
    input_.Click(MouseButton::Left, {50, 40});
    Pump();
    EXPECT_EQ(Log().Sequence({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<Step>{{left_, WM_MOUSEACTIVATE},
                                 {right_, WM_ACTIVATE},
                                 {left_, WM_ACTIVATE},
                                 {right_, WM_KILLFOCUS},
                                 {left_, WM_SETFOCUS},
                                 {left_, WM_LBUTTONDOWN},
                                 {left_, WM_LBUTTONUP}}));
    auto activations = Log().Of(WM_ACTIVATE);
    EXPECT_EQ(LOWORD(activations[0].wParam), WA_INACTIVE);
    EXPECT_EQ(activations[0].lParam, reinterpret_cast<LPARAM>(left_));
    EXPECT_EQ(LOWORD(activations[1].wParam), WA_CLICKACTIVE);
    EXPECT_EQ(activations[1].lParam, reinterpret_cast<LPARAM>(right_));
    EXPECT_EQ(Log().Of(WM_SETFOCUS)[0].wParam, reinterpret_cast<WPARAM>(right_));
    EXPECT_EQ(Log().Of(WM_LBUTTONDOWN)[0].lParam, MAKELPARAM(50, 40));
    EXPECT_EQ(GetActiveWindow(), left_);
    EXPECT_EQ(GetForegroundWindow(), left_);
    EXPECT_EQ(GetFocus(), left_);

    // A second click into the active window activates nothing.
    Log().Clear();
    input_.Click(MouseButton::Left, {60, 40});
    Pump();
    EXPECT_TRUE(Log().Of(WM_MOUSEACTIVATE).empty());
    EXPECT_TRUE(Log().Of(WM_ACTIVATE).empty());
}

// The screen's foreground leaves for another program (a presenter saw the
// keyboard go there) and comes back to a window: every top-level window of
// the thread hears WM_ACTIVATEAPP after the active one is deactivated, and
// before the one coming back is activated; a move that activation overtook
// changes nothing.
TEST_F(InputRoutingTest, TheForegroundLeavingAndComingBackIsHeardAsActivation) {
    input_.MoveForeground(nullptr);
    Pump();
    EXPECT_EQ(Log().Sequence({WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}),
              (std::vector<Step>{{right_, WM_ACTIVATE}, {right_, WM_KILLFOCUS}, {right_, WM_ACTIVATEAPP},
                                 {left_, WM_ACTIVATEAPP}}));
    EXPECT_EQ(LOWORD(Log().Of(WM_ACTIVATE)[0].wParam), WA_INACTIVE);
    for (const Delivered& app : Log().Of(WM_ACTIVATEAPP)) EXPECT_EQ(app.wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);

    Log().Clear();
    input_.MoveForeground(left_);
    Pump();
    EXPECT_EQ(Log().Sequence({WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS}),
              (std::vector<Step>{{right_, WM_ACTIVATEAPP}, {left_, WM_ACTIVATEAPP}, {left_, WM_ACTIVATE},
                                 {left_, WM_SETFOCUS}}));
    for (const Delivered& app : Log().Of(WM_ACTIVATEAPP)) EXPECT_EQ(app.wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(GetActiveWindow(), left_);
    EXPECT_EQ(GetFocus(), left_);

    // Left seen going away, but the program activated the other window
    // before it heard: that activation stands.
    Log().Clear();
    input_.MoveForeground(nullptr);
    SetActiveWindow(right_);
    Pump();
    EXPECT_EQ(GetActiveWindow(), right_);
    EXPECT_TRUE(Log().Of(WM_ACTIVATEAPP).empty());
    // The keyboard seen coming back to left, but the program activated
    // right before it heard: that activation stands too.
    input_.MoveForeground(nullptr);
    Pump();
    Log().Clear();
    input_.MoveForeground(left_);
    SetActiveWindow(right_);
    Pump();
    EXPECT_EQ(GetActiveWindow(), right_);
    EXPECT_TRUE(Log().Of(WM_ACTIVATEAPP).empty());
}

TEST_F(InputRoutingTest, PostedClicksFollowCaptureAcrossPopups) {
    CaptureOnPress(left_);
    input_.Press(MouseButton::Left, {50, 50});
    Pump();
    ASSERT_EQ(GetCapture(), left_);
    Log().Clear();
    // Dragging over the other popup still goes to the capturing one, in its coordinates.
    input_.MoveTo({250, 60});
    input_.Release(MouseButton::Left, {250, 60});
    Pump();
    EXPECT_EQ(Log().Sequence({WM_MOUSEMOVE, WM_LBUTTONUP, WM_CAPTURECHANGED}),
              (std::vector<Step>{{left_, WM_MOUSEMOVE}, {left_, WM_LBUTTONUP}, {left_, WM_CAPTURECHANGED}}));
    EXPECT_EQ(Log().Of(WM_MOUSEMOVE)[0].lParam, MAKELPARAM(250, 60));
    EXPECT_EQ(Log().Of(WM_LBUTTONUP)[0].lParam, MAKELPARAM(250, 60));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetActiveWindow(), left_);

    // With the capture gone the next click reaches the popup under the pointer and activates it.
    Log().Clear();
    input_.Click(MouseButton::Left, {260, 70});
    Pump();
    ASSERT_EQ(Log().Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Log().Of(WM_LBUTTONDOWN)[0].hwnd, right_);
    EXPECT_EQ(Log().Of(WM_LBUTTONDOWN)[0].lParam, MAKELPARAM(60, 70));
    EXPECT_EQ(GetActiveWindow(), right_);
}

TEST_F(InputRoutingTest, MouseActivateAnswersDecideActivationAndDelivery) {
    struct Case {
        LRESULT answer;
        bool activates;
        bool delivered;
    };
    const Case cases[] = {
        {MA_ACTIVATE, true, true},
        {MA_ACTIVATEANDEAT, true, false},
        {MA_NOACTIVATE, false, true},
        {MA_NOACTIVATEANDEAT, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.answer);
        SetActiveWindow(right_);
        Pump();
        Log().SetHandler(left_, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_MOUSEACTIVATE) return row.answer;
            return std::nullopt;
        });
        Log().Clear();
        input_.Click(MouseButton::Left, {10, 10});
        Pump();
        EXPECT_EQ(GetActiveWindow() == left_, row.activates);
        EXPECT_EQ(Log().Of(WM_LBUTTONDOWN).size(), row.delivered ? 1u : 0u);
        EXPECT_EQ(Log().Of(WM_LBUTTONUP).size(), 1u);
    }
}

TEST_F(InputRoutingTest, TopmostAndChildWindowsTakeTheClickWhereTheyLie) {
    HWND child = Child(left_, {10, 10, 30, 30});
    HWND topmost = Popup({80, 80, 120, 120}, WS_EX_TOPMOST | WS_EX_NOACTIVATE);
    SetActiveWindow(left_);
    Pump();
    Log().Clear();
    input_.Click(MouseButton::Left, {15, 20});
    input_.Click(MouseButton::Left, {90, 90});
    input_.Click(MouseButton::Left, {70, 70});
    Pump();
    auto downs = Log().Of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].hwnd, child);
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(5, 10));
    EXPECT_EQ(downs[1].hwnd, topmost);
    EXPECT_EQ(downs[2].hwnd, left_);
    EXPECT_EQ(GetActiveWindow(), left_);  // the no-activate window never takes activation
}

TEST_F(InputRoutingTest, DisabledOwnerIgnoresClicksAndDoubleClicksNeedTheClassStyle) {
    EnableWindow(left_, FALSE);
    input_.Click(MouseButton::Left, {10, 10});
    Pump();
    EXPECT_TRUE(Log().Of(WM_LBUTTONDOWN).empty());
    EXPECT_EQ(GetActiveWindow(), right_);
    EnableWindow(left_, TRUE);

    Log().Clear();
    input_.Click(MouseButton::Left, {210, 10});
    input_.Click(MouseButton::Left, {210, 10});
    input_.Click(MouseButton::Left, {210, 10});
    Pump();
    EXPECT_EQ(Log().Sequence({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<Step>{{right_, WM_LBUTTONDOWN}, {right_, WM_LBUTTONDBLCLK}, {right_, WM_LBUTTONDOWN}}));
}

TEST_F(InputRoutingTest, MouseLeaveIsPostedOnceWhenThePointerLeaves) {
    input_.MoveTo({20, 20});
    Pump();
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, left_, HOVER_DEFAULT};
    ASSERT_TRUE(TrackMouseEvent(&track));
    input_.MoveTo({30, 30});
    input_.MoveTo({150, 30});
    input_.MoveTo({250, 30});
    Pump();
    auto leaves = Log().Of(WM_MOUSELEAVE);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].hwnd, left_);

    // Asked while the pointer is elsewhere, the leave comes at once.
    Log().Clear();
    ASSERT_TRUE(TrackMouseEvent(&track));
    Pump();
    EXPECT_EQ(Log().Of(WM_MOUSELEAVE).size(), 1u);
}

TEST_F(InputRoutingTest, CaptionPressDragsTheWindowUntilRelease) {
    Log().SetHandler(left_, [](HWND self, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_LBUTTONDOWN) {
            POINT cursor{};
            GetCursorPos(&cursor);
            SendMessageW(self, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
        }
        return std::nullopt;
    });
    input_.Press(MouseButton::Left, {50, 50});
    Pump();
    input_.MoveTo({70, 80});
    input_.MoveTo({90, 110});
    input_.Release(MouseButton::Left, {90, 110});
    Pump();
    RECT rect{};
    GetWindowRect(left_, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 60);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(Log().Of(WM_LBUTTONUP).empty());  // the release ended the drag
    input_.MoveTo({200, 200});
    Pump();
    GetWindowRect(left_, &rect);
    EXPECT_EQ(rect.left, 40);
}

}  // namespace
}  // namespace ui::testing
