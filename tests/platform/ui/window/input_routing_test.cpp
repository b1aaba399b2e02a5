#include "platform/ui/input_driver.h"
#include "platform/ui/window_system.h"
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

// The foreground comes back naming a window disabled under a modal dialog
// (a window manager restoring the owner gives it the keyboard first): the
// dialog is activated, with the focus, and a key reaches it rather than
// being dropped at the disabled owner.
TEST_F(InputRoutingTest, TheForegroundComingBackToADisabledOwnerActivatesItsDialog) {
    const HWND dialog = Popup({20, 20, 80, 80}, 0, left_);
    EnableWindow(left_, FALSE);
    Pump();
    input_.MoveForeground(nullptr);
    Pump();
    ASSERT_EQ(GetActiveWindow(), nullptr);
    input_.MoveForeground(left_);
    Pump();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetFocus(), dialog);
    Log().Clear();
    input_.PressKey(VK_ESCAPE);
    Pump();
    EXPECT_EQ(Log().Sequence({WM_KEYDOWN, WM_KEYUP}),
              (std::vector<Step>{{dialog, WM_KEYDOWN}, {dialog, WM_KEYUP}}));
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

// Input the screen gave a window that is gone before its thread comes to
// it, or that was gone as the screen gave it, goes nowhere: never to the
// window that lay beneath it (a dialog over left), nor routed ahead of the
// input still waiting. What it pressed is let go all the same, and the
// foreground leaving for another program is still heard. (Keys go on to
// the window with the keyboard: the next test.)
TEST_F(InputRoutingTest, InputForAWindowThatIsGoneGoesNowhere) {
    enum class Who { Dialog, Left, Right };
    enum class Gone { Before, AtItsFirstRelease, AtItsFirstKey };
    struct Case {
        const char* name;
        Gone gone;
        std::vector<std::pair<Who, ScreenInput>> delivered;  // in the screen's order
        std::vector<std::pair<Who, UINT>> heard;
    };
    const POINT onDialog{50, 50}, onRight{250, 50};
    const auto down = [](POINT at) { return ScreenInput{.kind = ScreenInput::Kind::ButtonDown, .screen = at}; };
    const auto up = [](POINT at) { return ScreenInput{.kind = ScreenInput::Kind::ButtonUp, .screen = at}; };
    const auto key = [](ScreenInput::Kind kind) { return ScreenInput{.kind = kind, .value = VK_ESCAPE}; };
    const ScreenInput leaving{.kind = ScreenInput::Kind::Foreground, .topLevel = nullptr};
    const Case cases[] = {
        {"the second click of a double click on a dialog that the first closed", Gone::AtItsFirstRelease,
         {{Who::Dialog, down(onDialog)}, {Who::Dialog, up(onDialog)}, {Who::Dialog, down(onDialog)},
          {Who::Dialog, up(onDialog)}},
         {{Who::Dialog, WM_LBUTTONDOWN}, {Who::Dialog, WM_LBUTTONUP}}},
        {"a click that comes for a window already gone, behind a click still waiting", Gone::Before,
         {{Who::Right, down(onRight)}, {Who::Right, up(onRight)}, {Who::Dialog, down(onDialog)},
          {Who::Dialog, up(onDialog)}},
         {{Who::Right, WM_LBUTTONDOWN}, {Who::Right, WM_LBUTTONUP}}},
        {"a key let go after the key's press closed its window", Gone::AtItsFirstKey,
         {{Who::Dialog, key(ScreenInput::Kind::KeyDown)}, {Who::Dialog, key(ScreenInput::Kind::KeyUp)}},
         {{Who::Dialog, WM_KEYDOWN}}},
        {"the foreground leaving, queued behind the click that closed the dialog", Gone::AtItsFirstRelease,
         {{Who::Dialog, down(onDialog)}, {Who::Dialog, up(onDialog)}, {Who::Dialog, leaving}},
         {{Who::Dialog, WM_LBUTTONDOWN}, {Who::Dialog, WM_LBUTTONUP}, {Who::Right, WM_ACTIVATEAPP},
          {Who::Left, WM_ACTIVATEAPP}}},
        {"the foreground leaving through a window already gone", Gone::Before, {{Who::Dialog, leaving}},
         {{Who::Right, WM_ACTIVATEAPP}, {Who::Left, WM_ACTIVATEAPP}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HWND dialog = Popup({20, 20, 80, 80});  // active, with the focus
        Log().SetHandler(dialog, [&row](HWND self, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if ((row.gone == Gone::AtItsFirstRelease && message == WM_LBUTTONUP) ||
                (row.gone == Gone::AtItsFirstKey && message == WM_KEYDOWN))
                DestroyWindow(self);
            return std::nullopt;
        });
        Pump();
        if (row.gone == Gone::Before) DestroyWindow(dialog);
        Log().Clear();
        for (const auto& [to, input] : row.delivered) input_.Deliver(to == Who::Dialog ? dialog : right_, input);
        Pump();
        std::vector<std::pair<Who, UINT>> heard;
        for (const Step& step : Log().Sequence({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_KEYDOWN,
                                                WM_ACTIVATEAPP}))
            heard.emplace_back(step.first == dialog ? Who::Dialog : step.first == left_ ? Who::Left : Who::Right,
                               step.second);
        EXPECT_EQ(heard, row.heard);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0) << "the button stayed down";
        EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0) << "the key stayed down";
        // The next round starts with the machine in the foreground.
        input_.MoveForeground(right_);
        Pump();
    }
}

// Keys the screen gave a window that is gone before its thread comes to
// them, or that was gone as the screen gave them, go to the window with the
// keyboard as the thread comes to them: no key stays down, for the machine
// (GetAsyncKeyState) or for the thread (GetKeyState, which the next typed
// character goes by).
TEST_F(InputRoutingTest, KeysForAWindowThatIsGoneLeaveNoKeyDown) {
    enum class Who { Dialog, Right };
    struct Case {
        const char* name;
        bool goneBefore;  // else the dialog goes as it hears its Enter
        std::vector<std::pair<Who, ScreenInput>> delivered;  // in the screen's order
        std::vector<Step> heardByRight;
    };
    const auto key = [](ScreenInput::Kind kind, int virtualKey) { return ScreenInput{.kind = kind, .value = virtualKey}; };
    using Kind = ScreenInput::Kind;
    const Case cases[] = {
        // Shift+Enter on a dialog that closes on Enter's press, its four
        // keys given to it together (a busy thread, a typed chord).
        {"Shift+Enter closing the dialog",
         false,
         {{Who::Dialog, key(Kind::KeyDown, VK_SHIFT)},
          {Who::Dialog, key(Kind::KeyDown, VK_RETURN)},
          {Who::Dialog, key(Kind::KeyUp, VK_RETURN)},
          {Who::Dialog, key(Kind::KeyUp, VK_SHIFT)}},
         {{nullptr, WM_KEYUP}, {nullptr, WM_KEYUP}}},
        {"a press queued for a live window, its release for a window gone",
         true,
         {{Who::Right, key(Kind::KeyDown, VK_SHIFT)}, {Who::Dialog, key(Kind::KeyUp, VK_SHIFT)}},
         {{nullptr, WM_KEYDOWN}, {nullptr, WM_KEYUP}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HWND dialog = Popup({20, 20, 80, 80}, 0, right_);  // active, with the focus
        Log().SetHandler(dialog, [](HWND self, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_KEYDOWN && wParam == VK_RETURN) DestroyWindow(self);
            return std::nullopt;
        });
        Pump();
        if (row.goneBefore) {
            DestroyWindow(dialog);
            SetFocus(right_);
            Pump();
        }
        ASSERT_EQ(GetFocus(), row.goneBefore ? right_ : dialog);
        Log().Clear();
        for (const auto& [to, input] : row.delivered) input_.Deliver(to == Who::Dialog ? dialog : right_, input);
        Pump();
        EXPECT_FALSE(IsWindow(dialog));
        std::vector<Step> heard;
        for (const Step& step : Log().Sequence({WM_KEYDOWN, WM_KEYUP}))
            if (step.first == right_) heard.emplace_back(nullptr, step.second);
        EXPECT_EQ(heard, row.heardByRight);
        for (int virtualKey : {VK_SHIFT, VK_RETURN}) {
            SCOPED_TRACE(virtualKey);
            EXPECT_EQ(GetKeyState(virtualKey) & 0x8000, 0) << "the key stayed down for the thread";
            EXPECT_EQ(GetAsyncKeyState(virtualKey) & 0x8000, 0) << "the key stayed down for the machine";
        }
        Log().Clear();
        input_.PressKey('A');
        Pump();
        const std::vector<Delivered> typed = Log().Of(WM_CHAR);
        ASSERT_EQ(typed.size(), 1u);
        EXPECT_EQ(typed[0].wParam, static_cast<WPARAM>(u'a')) << "typed as if Shift were still down";
    }
}

// A press on an owner disabled under its modal dialog goes nowhere and
// brings the dialog forward, active (of nested ones the innermost, the one
// enabled); active already, it is asked for again, so that a screen that
// gave the keyboard to the owner gives it back. Keys go to the dialog.
TEST_F(InputRoutingTest, APressOnADisabledOwnerBringsItsDialogForward) {
    struct Case {
        const char* name;
        bool nested;        // the dialog runs a message box of its own
        bool otherActive;   // right was activated over the dialog first
    };
    const Case cases[] = {
        {"the dialog active", false, false},
        {"another window active over the dialog", false, true},
        {"a message box over the dialog", true, false},
    };
    const auto activations = [] {
        std::lock_guard guard(Windows().lock());
        return Windows().input.activations;
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EnableWindow(left_, FALSE);
        HWND dialog = Popup({80, 40, 220, 90}, 0, left_);
        HWND box = row.nested ? Popup({90, 50, 130, 70}, 0, dialog) : nullptr;
        if (box != nullptr) EnableWindow(dialog, FALSE);
        const HWND modal = box != nullptr ? box : dialog;
        if (row.otherActive) {
            SetActiveWindow(right_);
            SetWindowPos(right_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        ASSERT_EQ(GetActiveWindow(), row.otherActive ? right_ : modal);
        Pump();
        Log().Clear();
        const uint64_t before = activations();
        input_.Click(MouseButton::Left, {10, 10});
        Pump();
        EXPECT_TRUE(Log().Of(WM_LBUTTONDOWN).empty());
        EXPECT_EQ(GetActiveWindow(), modal);
        EXPECT_GT(activations(), before) << "not asked for again";
        EXPECT_EQ(WindowFromPoint({210, 60}), dialog) << "the dialog did not come forward";
        input_.PressKey('K');
        Pump();
        EXPECT_EQ(Log().Sequence({WM_KEYDOWN}), (std::vector<Step>{{modal, WM_KEYDOWN}}));
        if (box != nullptr) DestroyWindow(box);
        DestroyWindow(dialog);
        EnableWindow(left_, TRUE);
        SetActiveWindow(right_);
        Pump();
    }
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
