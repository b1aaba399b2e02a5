#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
    // The pointer comes from a place without a tip and rests there (client
    // coordinates) past the initial delay; whether a tip shows then.
    bool RestOn(CPoint client) {
        input_->MoveTo(ScreenPoint({150, 10}));
        Pump();
        input_->MoveTo(ScreenPoint(client));
        Pump();
        Wait(600ms);
        return TipShown();
    }

    SolidCtrl* control_ = nullptr;
    std::unique_ptr<ui::InputDriver> input_;
    EventLog log_;  // outlives the dialog, whose controls report to it until it closes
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

TEST_F(ControlToolTipTest, AShownTipHoldsItsBackgroundFrameAndText) {
    ASSERT_TRUE(RestOn({30, 30}));
    Pump();
    CRect tip;
    dialog_->GetToolTip()->GetWindowRect(&tip);
    const std::optional<ui::Snapshot> picture = ui::SnapshotWindow(dialog_->GetToolTip()->m_hWnd);
    ASSERT_TRUE(picture.has_value()) << "the tip drew nothing";
    EXPECT_EQ(CSize(picture->width, picture->height), tip.Size()) << "the picture is not the tip's measured size";
    EXPECT_EQ(TipPictureFault(dialog_->GetToolTip()->m_hWnd), "");
}

// The tip opens below the pointer, over whatever lies there.
struct TipClickCase {
    const char* name;
    const char16_t* text;
    bool reachesControlBelow;  // else the tip takes the click and switches its part
    const char16_t* shownAfter;  // empty: hidden
};

const TipClickCase kTipClicks[] = {
    {"plain text: hides, the control below gets the click", u"Hello", true, u""},
    {"expandable text: takes the click, shows its other part", u"Hello\rMore", false, u"  More"},
};

TEST_F(ControlToolTipTest, AClickOnAShownTipReachesTheControlItCoversUnlessItsTextExpands) {
    MakeControl(dialog_, {20, 62, 180, 100}, u"below", new EventCtrl("below", &log_));
    for (const TipClickCase& row : kTipClicks) {
        SCOPED_TRACE(row.name);
        control_->UpdateToolTipText(row.text);
        ASSERT_TRUE(RestOn({30, 50}));
        CRect tip;
        dialog_->GetToolTip()->GetWindowRect(&tip);
        const CPoint onTip = tip.TopLeft() + CPoint(4, 4);
        ASSERT_GE(onTip.y, ScreenPoint({0, 62}).y) << "the tip does not cover the control below";
        log_.Take();
        input_->MoveTo(onTip);
        Pump();
        input_->Click(ui::MouseButton::Left, onTip);
        Pump();
        std::vector<std::string> clicks;
        for (std::string& entry : log_.Take())
            if (entry.find(" down ") != std::string::npos || entry.find(" up ") != std::string::npos)
                clicks.push_back(entry);
        const CPoint inBelow = onTip - ScreenPoint({20, 62});
        const std::string at = std::to_string(inBelow.x) + "," + std::to_string(inBelow.y);
        const std::vector<std::string> wanted =
            row.reachesControlBelow ? std::vector<std::string>{"below down " + at, "below up " + at}
                                    : std::vector<std::string>{};
        EXPECT_EQ(clicks, wanted);
        const std::u16string shownAfter = row.shownAfter;
        EXPECT_EQ(TipShown(), !shownAfter.empty());
        if (TipShown()) {
            EXPECT_EQ(dialog_->GetToolTip()->ShownText(), shownAfter);
        }
        dialog_->GetToolTip()->Hide();
    }
}

TEST_F(ControlToolTipTest, DeletingTheControlRemovesItsEntry) {
    dialog_->GetRoot()->RemoveChild(control_);
    delete control_;
    EXPECT_EQ(dialog_->GetToolTip()->GetEntryCount(), 0);
}

}  // namespace
}  // namespace skin_test
