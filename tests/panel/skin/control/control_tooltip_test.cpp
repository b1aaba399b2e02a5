#include <chrono>

#include "panel/skin/skin_tooltip.h"
#include "platform/ui/input_driver.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;

class ControlToolTipTest : public DialogTest {
protected:
    void SetUp() override {
        MakeDialog(200, 100);
        control_ = new SolidCtrl;
        control_->SetToolTip(u"Hello");
        MakeControl(dialog_, {20, 20, 80, 60}, u"c", control_);
        input_ = std::make_unique<ui::InputDriver>(machine_);
    }
    // Moves time in steps of 100 ms, taking messages after each.
    void Wait(std::chrono::milliseconds duration) {
        for (auto passed = 0ms; passed < duration; passed += 100ms) {
            Clock().Advance(100ms);
            Pump();
        }
    }
    bool TipShown() { return dialog_->GetToolTip()->IsShown() != FALSE; }

    SolidCtrl* control_ = nullptr;
    std::unique_ptr<ui::InputDriver> input_;
};

TEST_F(ControlToolTipTest, RegistrationTakesTheControlsAreaNow) {
    CxSkinToolTip* tip = dialog_->GetToolTip();
    ASSERT_EQ(tip->GetEntryCount(), 1);
    EXPECT_EQ(tip->GetEntry(0)->control, control_);
    EXPECT_EQ(tip->GetEntry(0)->area, CRect(20, 20, 80, 60));
    EXPECT_EQ(tip->GetEntry(0)->text, u"Hello");
    EXPECT_FALSE(tip->AddTool(nullptr, u"x", nullptr, 0));
    const RECT elsewhere{150, 70, 190, 90};  // the area argument is not used
    ASSERT_TRUE(tip->AddTool(control_, u"Second", &elsewhere, 7));
    ASSERT_EQ(tip->GetEntryCount(), 2);
    EXPECT_EQ(tip->GetEntry(1)->area, CRect(20, 20, 80, 60));
    tip->RemoveTool(control_, 7);
    ASSERT_EQ(tip->GetEntryCount(), 1);
    control_->UpdateToolTipText(u"Changed");
    EXPECT_EQ(tip->GetEntry(0)->text, u"Changed");
    EXPECT_EQ(control_->GetToolTipText(), u"Hello");
}

TEST_F(ControlToolTipTest, ShowsAfterHalfASecondAndHidesFiveSecondsLater) {
    dialog_->SetActiveWindow();
    const HWND active = ::GetActiveWindow();
    input_->MoveTo(ScreenPoint({30, 30}));
    Pump();
    Wait(400ms);
    EXPECT_FALSE(TipShown());
    Wait(200ms);
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(::GetActiveWindow(), active);  // the tip never takes the activation
    EXPECT_NE(::GetActiveWindow(), dialog_->GetToolTip()->m_hWnd);
    EXPECT_EQ(dialog_->GetToolTip()->ShownText(), u"Hello");
    CRect tip;
    dialog_->GetToolTip()->GetWindowRect(&tip);
    EXPECT_EQ(tip.TopLeft(), ScreenPoint({30, 50}));  // 20 pixels below the cursor
    Wait(4800ms);
    EXPECT_TRUE(TipShown());
    Wait(300ms);
    EXPECT_FALSE(TipShown());
}

TEST_F(ControlToolTipTest, StaysWhileThePointerRestsOnTheTip) {
    input_->MoveTo(ScreenPoint({30, 30}));
    Pump();
    Wait(600ms);
    ASSERT_TRUE(TipShown());
    CRect tip;
    dialog_->GetToolTip()->GetWindowRect(&tip);
    input_->MoveTo(tip.TopLeft() + CPoint(2, 2));
    Pump();
    Wait(6000ms);
    EXPECT_TRUE(TipShown());
}

TEST_F(ControlToolTipTest, AKeyHidesItAndADisabledControlShowsNone) {
    input_->MoveTo(ScreenPoint({30, 30}));
    Pump();
    Wait(600ms);
    ASSERT_TRUE(TipShown());
    MSG key{dialog_->m_hWnd, WM_KEYDOWN, 'A', 0, 0, {}};
    dialog_->PreTranslateMessage(&key);
    EXPECT_FALSE(TipShown());

    control_->EnableWindow(FALSE, FALSE);
    input_->MoveTo(ScreenPoint({150, 90}));
    Pump();
    input_->MoveTo(ScreenPoint({40, 40}));
    Pump();
    Wait(1000ms);
    EXPECT_FALSE(TipShown());
}

TEST_F(ControlToolTipTest, DeletingTheControlRemovesItsEntry) {
    dialog_->GetRoot()->RemoveChild(control_);
    delete control_;
    EXPECT_EQ(dialog_->GetToolTip()->GetEntryCount(), 0);
}

}  // namespace
}  // namespace skin_test
