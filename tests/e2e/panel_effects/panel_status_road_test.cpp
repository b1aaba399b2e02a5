// The status bar on the installed program with the default headset: it
// names the default endpoints and the rate, follows a page's switch at
// once, and a change made behind the panel at the next refresh tick.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

class PanelStatusRoadTest : public panel_effects_road::PanelRowsRoadTest {
protected:
    // "on" or "off" for an icon that shows, "hidden" otherwise.
    static std::string Icon(const char16_t* name) {
        CxSkinCtrl* icon = Control(name);
        if (icon == nullptr || !icon->IsVisible()) return "hidden";
        return icon->GetEnabledFlag() ? "on" : "off";
    }
    static std::string Text(const char16_t* name) {
        CxSkinCtrl* control = Control(name);
        return control != nullptr ? base::Utf16ToUtf8(control->GetText()) : "missing";
    }
};

TEST_F(PanelStatusRoadTest, TheBarFollowsThePageAndTheDevice) {
    ASSERT_TRUE(installed_);
    std::vector<std::string> seen;
    const auto look = [&](const char* when) {
        seen.push_back(std::string(when) + ": " + Text(u"Render_Method") + " / " + Text(u"Capture_Method") + ", " +
                       Text(u"KHzVaule") + ", EQ " + Icon(u"EQ") + ", EM " + Icon(u"EM") + ", LD " + Icon(u"LD") +
                       ", ENC " + Icon(u"ENC"));
    };
    const std::vector<std::function<void()>> inputs = {
        [&] {
            look("shown");
            ClickControl(u"BtnEnableEQ");
        },
        [&] {
            look("clicked");
            // Behind the panel: the environment effect goes on, and the
            // device tells of a change, which asks for the next tick's test.
            auto set = panel_effects_road::Hook<PFN_ConforaTestSetValue>("ConforaTestSetValue");
            auto raise = panel_effects_road::Hook<PFN_ConforaTestRaiseEvent>("ConforaTestRaiseEvent");
            ASSERT_NE(set, nullptr);
            ASSERT_NE(raise, nullptr);
            set(1, u"Enable_RFX_GFX", u"1");
            constexpr LONG kControlChanged = 12;
            raise(1, kControlChanged, 0);
        },
    };
    RunPageInputs("", "HeadPhoneEQ", inputs, [&] { look("ticked"); }, 700);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "shown: HeadPhone / Mic In, 48, EQ off, EM off, LD hidden, ENC off",
                        "clicked: HeadPhone / Mic In, 48, EQ on, EM off, LD hidden, ENC off",
                        "ticked: HeadPhone / Mic In, 48, EQ on, EM on, LD hidden, ENC off",
                    }));
}

}  // namespace
