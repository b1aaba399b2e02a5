#include <functional>

#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_static.h"
#include "platform/ui/input_driver.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

// A 300 x 200 dialog: a button at (20, 20)-(80, 60), a panel at
// (150, 20)-(280, 180) holding an inner button at (10, 10)-(50, 50).
class DialogInputTest : public DialogTest {
protected:
    void SetUp() override {
        MakeDialog(300, 200);
        button_ = MakeControl(dialog_, {20, 20, 80, 60}, u"button", new EventCtrl("button", &log_));
        panel_ = MakeControl(dialog_, {150, 20, 280, 180}, u"panel", new BoxCtrl(0xFF0000FF));
        inner_ = MakeControl(panel_, {10, 10, 50, 50}, u"inner", new EventCtrl("inner", &log_));
        input_ = std::make_unique<ui::InputDriver>(machine_);
        dialog_->GetRoot()->Invalidate(TRUE);
    }
    // Presses at one client point, moves by (dx, dy), releases; answers how
    // far the window moved.
    CPoint Drag(CPoint from, int dx, int dy) {
        const CPoint before = Origin();
        const CPoint start = ScreenPoint(from);
        const CPoint end = start + CPoint(dx, dy);
        input_->Press(ui::MouseButton::Left, start);
        Pump();
        input_->MoveTo(end);
        Pump();
        input_->Release(ui::MouseButton::Left, end);
        Pump();
        return Origin() - before;
    }

    EventLog log_;
    EventCtrl* button_ = nullptr;
    BoxCtrl* panel_ = nullptr;
    EventCtrl* inner_ = nullptr;
    std::unique_ptr<ui::InputDriver> input_;
};

TEST_F(DialogInputTest, BackgroundDragsTheWindowOnlyWhenMovable) {
    EXPECT_EQ(Drag({100, 150}, 30, 20), CPoint(30, 20));
    dialog_->SetMovable(FALSE);
    EXPECT_EQ(Drag({100, 150}, 30, 20), CPoint(0, 0));
}

TEST_F(DialogInputTest, AFrozenControlOrOneRefusingTheDragTestCountsAsBackground) {
    button_->SetFreeze(TRUE);
    EXPECT_EQ(Drag({30, 30}, 10, 5), CPoint(10, 5));
    EXPECT_EQ(log_.Take(), std::vector<std::string>{});  // no press, no move reached it
    button_->SetFreeze(FALSE);
    button_->refuseDragTest = true;
    EXPECT_EQ(Drag({30, 30}, 10, 5), CPoint(10, 5));
}

TEST_F(DialogInputTest, APressAnywhereInAPanelNeverDrags) {
    EXPECT_EQ(Drag({270, 170}, 10, 5), CPoint(0, 0));  // empty part of the panel
}

TEST_F(DialogInputTest, AStaticDragsTheWindowAndAScrollingPanelNever) {
    auto* label = MakeControl(dialog_, {20, 100, 120, 130}, u"label", new CxSkinStatic);
    label->SetText(u"Volume");
    MakeControl(dialog_, {20, 140, 120, 190}, u"list", new CxSkinPanel);
    EXPECT_EQ(Drag({30, 110}, 12, 6), CPoint(12, 6));
    EXPECT_EQ(Drag({30, 150}, 12, 6), CPoint(0, 0));
}

TEST_F(DialogInputTest, ReleaseOutsideAPressedButtonGivesUpOutsideThenOut) {
    input_->Press(ui::MouseButton::Left, ScreenPoint({30, 30}));
    Pump();
    EXPECT_EQ(dialog_->GetCaptureChild(), button_);
    EXPECT_EQ(dialog_->GetFocusChild(), button_);
    input_->MoveTo(ScreenPoint({120, 100}));
    Pump();
    input_->Release(ui::MouseButton::Left, ScreenPoint({120, 100}));
    Pump();
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"button move 10,10", "button down 10,10", "button move 100,80",
                                                      "button up 100,80", "button out"}));
    EXPECT_EQ(dialog_->GetCaptureChild(), nullptr);
}

TEST_F(DialogInputTest, ControlsInsideAPanelGetLocalPoints) {
    input_->Click(ui::MouseButton::Left, ScreenPoint({170, 40}));
    Pump();
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"inner move 10,10", "inner down 10,10", "inner up 10,10"}));
}

TEST_F(DialogInputTest, EnterIsSwallowedAndOtherKeysReachTheFocusedControl) {
    button_->SetFocus();
    input_->PressKey(VK_RETURN);
    input_->PressKey('A');
    Pump();
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"button key 65"});
}

TEST_F(DialogInputTest, WhileBusyMouseMessagesAreSwallowed) {
    dialog_->SetBusy(TRUE);
    input_->Click(ui::MouseButton::Left, ScreenPoint({30, 30}));
    input_->MoveTo(ScreenPoint({40, 40}));
    Pump();
    EXPECT_EQ(log_.Take(), std::vector<std::string>{});
    dialog_->SetBusy(FALSE);
    input_->Click(ui::MouseButton::Left, ScreenPoint({45, 45}));
    Pump();
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"button move 25,25", "button down 25,25", "button up 25,25"}));
}

TEST_F(DialogInputTest, PrivateMessagesReachOnlyLiveLayersOfThisDialog) {
    const HWND hwnd = dialog_->m_hWnd;
    ::PostMessageW(hwnd, 2025, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(inner_)), 7);
    ::PostMessageW(hwnd, 3023, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(button_)), 8);
    ::PostMessageW(hwnd, 3024, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(button_)), 9);  // out of range
    ::PostMessageW(hwnd, 2025, 0, 10);
    EventCtrl foreign("foreign", &log_);
    ::PostMessageW(hwnd, 2025, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(&foreign)), 11);
    auto* doomed = MakeControl(dialog_, {0, 0, 5, 5}, u"doomed", new EventCtrl("doomed", &log_));
    ::PostMessageW(hwnd, 2025, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(doomed)), 12);
    dialog_->GetRoot()->RemoveChild(doomed);
    delete doomed;  // the message arrives late, naming a freed layer
    Pump();
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"inner private 2025 7", "button private 3023 8"}));
}

TEST_F(DialogInputTest, DeactivationOfAnAutoHiddenDialogHidesItAndForgetsCaptureFocusAndHover) {
    dialog_->SetAutoHidden(TRUE);
    input_->MoveTo(ScreenPoint({30, 30}));
    Pump();
    button_->SetFocus();
    button_->SetCapture();
    ASSERT_EQ(dialog_->GetRoot()->GetHoverChild(), button_);
    log_.Take();
    ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(dialog_->IsWindowVisible());
    EXPECT_EQ(dialog_->GetCaptureChild(), nullptr);
    EXPECT_EQ(dialog_->GetFocusChild(), nullptr);
    EXPECT_EQ(dialog_->GetRoot()->GetHoverChild(), nullptr);
    EXPECT_FALSE(button_->IsHovered());
    const std::vector<std::string> events = log_.Take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "button out");
    EXPECT_EQ(events[1], "button killfocus");
}

// The keyboard goes to another program and comes back (activation only,
// no click in the dialog, as with no window manager): the control that had
// it has it again, unless it is gone, hidden or disabled meanwhile, or the
// keyboard went to a window of the program's own.
TEST_F(DialogInputTest, TheFocusedControlGetsTheKeyboardBackWithTheWindow) {
    EventCtrl* button = button_;
    EventCtrl* inner = inner_;
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        bool givenBack;
        std::vector<std::string> keys;  // what the controls hear of a key then
    } rows[] = {
        {"nothing happened meanwhile", [] {}, true, {"button key 65"}},
        {"hidden meanwhile", [&] { button->SetVisible(FALSE, FALSE); }, false, {}},
        {"disabled meanwhile", [&] { button->EnableWindow(FALSE, FALSE); }, false, {}},
        {"another control took it meanwhile", [&] { inner->SetFocus(); }, false, {"inner key 65"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        button_->SetVisible(TRUE, FALSE);
        button_->EnableWindow(TRUE, FALSE);
        button_->SetFocus();
        ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(dialog_->GetFocusChild(), nullptr);
        row.meanwhile();
        const CLayerWnd* before = dialog_->GetFocusChild();
        ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(dialog_->GetFocusChild(), row.givenBack ? button_ : before);
        log_.Take();
        input_->PressKey('A');
        Pump();
        EXPECT_EQ(log_.Take(), row.keys);
        ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
        ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
    }
    // A window of the program's own took the keyboard and gave it back (a
    // control's menu): the control takes it back itself, if it will.
    button_->SetFocus();
    ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(dialog_->m_hWnd));
    ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(dialog_->m_hWnd));
    EXPECT_EQ(dialog_->GetFocusChild(), nullptr);
    // A control deleted while the window was inactive is never given it.
    button_->SetFocus();
    ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
    dialog_->GetRoot()->RemoveChild(button_);
    delete button_;
    button_ = nullptr;
    ::SendMessageW(dialog_->m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(dialog_->GetFocusChild(), nullptr);
}

TEST_F(DialogInputTest, ADeletedControlIsForgottenAsHoverCaptureAndFocus) {
    input_->Press(ui::MouseButton::Left, ScreenPoint({170, 40}));  // the inner button, inside the panel
    Pump();
    ASSERT_EQ(dialog_->GetRoot()->GetHoverChild(), inner_);
    ASSERT_EQ(dialog_->GetCaptureChild(), inner_);
    ASSERT_EQ(dialog_->GetFocusChild(), inner_);
    panel_->RemoveChild(inner_);
    delete inner_;
    EXPECT_EQ(dialog_->GetRoot()->GetHoverChild(), nullptr);
    EXPECT_EQ(dialog_->GetCaptureChild(), nullptr);
    EXPECT_EQ(dialog_->GetFocusChild(), nullptr);
    input_->Release(ui::MouseButton::Left, ScreenPoint({170, 40}));  // reaches no freed control
    ::SendMessageW(dialog_->m_hWnd, WM_KEYDOWN, 'A', 0);
    Pump();
}

TEST_F(DialogInputTest, RightButtonUpClearsTheCaptureUnlessTheLeftButtonIsHeld) {
    button_->SetCapture();
    ::SendMessageW(dialog_->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(250, 190));
    EXPECT_EQ(dialog_->GetCaptureChild(), nullptr);
    input_->Press(ui::MouseButton::Left, ScreenPoint({30, 30}));
    Pump();
    ASSERT_EQ(dialog_->GetCaptureChild(), button_);
    ::SendMessageW(dialog_->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(250, 190));
    EXPECT_EQ(dialog_->GetCaptureChild(), button_);
    input_->Release(ui::MouseButton::Left, ScreenPoint({30, 30}));
    Pump();
    EXPECT_EQ(dialog_->GetCaptureChild(), nullptr);
}

TEST_F(DialogInputTest, CoordinatesFarOutsideEndTheCapturedControlsHover) {
    button_->SetCapture();
    ::SendMessageW(dialog_->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-20000), 5));
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"button out"});
}

}  // namespace
}  // namespace skin_test
