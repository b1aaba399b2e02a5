// The skin toolkit's whole road, headless on virtual time: the skin demo's
// rounded dialog, built in code from the images the build generated, is
// driven with real input (a press on the slider's thumb, a drag along the
// bar, a release beyond its end). Every drag step reaches the page handler
// in order, and the window's picture shows what the controls say.
#include <gtest/gtest.h>

#include "platform/base/text_conversion.h"
#include "platform/ui/input_driver.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tools/skin_images/demo_skin.h"
#include "tools/skindemo/demo_dialog.h"
#include "tools/skindemo/demo_skin_folder.h"

namespace {

using skin_test::RecordingHandler;

constexpr int kSliderRow = (skindemo::kVolumeRect.top + skindemo::kVolumeRect.bottom) / 2;

// A slider-local x on the dialog.
constexpr int OnBar(int x) { return skindemo::kVolumeRect.left + x; }

class SkinRoadTest : public skin_test::SkinTest {
protected:
    void SetUp() override {
        handler_ = new RecordingHandler(u"SkinDemoHandler");
        demo_ = skindemo::BuildDemoDialog(skindemo::InstallDemoSkin(folder_), handler_);
        Pump();
    }
    void TearDown() override {
        demo_.dialog->DestroyWindow();
        delete demo_.dialog;
        Pump();
    }
    POINT Screen(int x, int y) { return skindemo::OnScreen(demo_, POINT{x, y}); }
    ui::Snapshot Picture() {
        std::optional<ui::Snapshot> picture = ui::SnapshotWindow(demo_.dialog->m_hWnd);
        EXPECT_TRUE(picture.has_value());
        return picture.value_or(ui::Snapshot{});
    }
    std::vector<std::string> ValueReports() {
        std::vector<std::string> out;
        for (const std::string& text : handler_->Texts()) {
            if (text.rfind("ValueChanged", 0) == 0) out.push_back(text);
        }
        return out;
    }

    RecordingHandler* handler_ = nullptr;
    skindemo::DemoDialog demo_;
};

TEST_F(SkinRoadTest, AThumbDragReportsEveryStepOnceAndThePictureFollows) {
    ui::InputDriver input(machine_);
    const POINT thumb = skindemo::VolumeThumbOnScreen(demo_);
    EXPECT_EQ(thumb.x, Screen(OnBar(6 + 188 * skindemo::kVolumeStart / 100), 0).x);
    input.MoveTo(thumb);
    Pump();
    input.Press(ui::MouseButton::Left, thumb);
    Pump();
    EXPECT_EQ(Picture().At(OnBar(53), kSliderRow), demo_skin::kThumbDown);  // pressed

    // Along the bar: the track runs 188 pixels from x = 6, so x maps to (x - 6) * 100 / 188.
    for (int x : {72, 100}) {
        input.MoveTo(Screen(OnBar(x), kSliderRow));
        Pump();
    }
    ui::Snapshot midway = Picture();
    EXPECT_EQ(midway.At(OnBar(100), kSliderRow), demo_skin::kThumbDown);  // the thumb follows the pointer
    EXPECT_EQ(midway.At(OnBar(60), kSliderRow), demo_skin::kSliderFill);  // filled up to it
    EXPECT_EQ(midway.At(OnBar(150), kSliderRow), demo_skin::kSliderBar);  // bare beyond it

    for (int x : {150, 194, 244}) {  // the last lies past the bar's end
        input.MoveTo(Screen(OnBar(x), kSliderRow));
        Pump();
    }
    input.Release(ui::MouseButton::Left, Screen(OnBar(244), kSliderRow));
    Pump();
    EXPECT_EQ(ValueReports(), (std::vector<std::string>{"ValueChanged volume 35 0", "ValueChanged volume 50 0",
                                                         "ValueChanged volume 76 0", "ValueChanged volume 100 0",
                                                         "ValueChanged volume 100 1"}));
    for (const skin_test::ListenerCall& call : handler_->Calls()) EXPECT_EQ(call.threadId, GetCurrentThreadId());

    const ui::Snapshot done = Picture();
    EXPECT_EQ(done.At(OnBar(180), kSliderRow), demo_skin::kSliderFill);   // the fill reaches the end
    EXPECT_EQ(done.At(OnBar(194), kSliderRow), demo_skin::kThumbNormal);  // released, pointer gone
    EXPECT_EQ(done.At(24, 72), demo_skin::kButtonNormal);                 // OK's face
    EXPECT_EQ(done.At(136, 72), demo_skin::kButtonDisabled);              // Apply is disabled
    EXPECT_EQ(done.At(26, 114), demo_skin::kCheckMark);                   // the checked box
    EXPECT_EQ(done.At(26, 146), demo_skin::kCheckMark);                   // the checked radio
    EXPECT_EQ(done.At(26, 174), demo_skin::kBoxFace);                     // the other one
    EXPECT_EQ(done.At(450, 200), demo_skin::kPanelBackground);
    EXPECT_EQ(done.At(0, 0) >> 24, 0u);      // the rounded corners are transparent
    EXPECT_EQ(done.At(479, 319) >> 24, 0u);
    EXPECT_EQ(done.At(240, 160) >> 24, 0xFFu);
}

TEST_F(SkinRoadTest, ClicksAndTheWheelReachTheHandler) {
    ui::InputDriver input(machine_);
    input.Click(ui::MouseButton::Left, Screen(40, 72));     // OK
    input.Click(ui::MouseButton::Left, Screen(160, 72));    // Apply: disabled, nothing
    input.Click(ui::MouseButton::Left, Screen(26, 114));    // the check box: unchecked now
    input.Click(ui::MouseButton::Left, Screen(26, 174));    // the second radio
    input.Wheel(-WHEEL_DELTA, Screen(350, 120));            // the list scrolls one row
    Pump();
    std::vector<std::string> reports;
    for (const std::string& text : handler_->Texts()) {
        if (text.rfind("MouseEnter", 0) != 0) reports.push_back(text);
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"Click ok", "Click surround", "Click high", "PanelScrolled 1 28"}));
    EXPECT_FALSE(demo_.surround->GetCheck());
    EXPECT_TRUE(demo_.high->GetCheck());
    EXPECT_FALSE(demo_.low->GetCheck());
}

}  // namespace
