// The four enhancer pages: level scaling, typed values with their ranges
// and the fixed refusal, the box after a refused write or a lost focus,
// sliders, resets, the switch (with the dynamic bass mode), the smart
// volume's mode, the change test and the defaults.
#include <gtest/gtest.h>

#include <limits>

#include "panel/handlers/playback/enhancer_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// Every control of the member's page.
std::string EnhancerMarkup(const EnhancerPageRow& row) {
    // The page rows hold UTF-16 names while the markup is built as a narrow string, so each name
    // is converted on its way in.
    const auto name = [&](const char16_t* text) { return shell_test::Narrow(text); };
    // Switch and logo are placed outside the MainContent canvas. Disabling the canvas therefore
    // leaves the switch usable, and the logo has to be greyed separately.
    std::string inner = "<Button Name=\"" + name(row.switchButton) + "\" Width=\"20\" Height=\"20\"/>";
    inner += "<TextBlock Name=\"" + name(row.logo) + "\" Width=\"20\" Height=\"20\" Text=\"x\"/>";
    std::string content;
    for (int i = 0; i < row.valueCount; ++i) {
        const EnhancerValueRow& value = row.values[i];
        // A mode is shown as a list with two items. Its name still comes from the row's slider
        // field, and it gets no slider, box or reset button, so the rest of the loop body is
        // skipped.
        if (value.isMode) {
            content += "<ComboBox Name=\"" + name(value.slider) +
                       "\" Width=\"60\" Height=\"20\"><ComboBoxItem Name=\"M0\" Content=\"a\"/><ComboBoxItem Name=\"M1\" "
                       "Content=\"b\"/></ComboBox>";
            continue;
        }
        // The limits come from the handler's own row, so the slider accepts the range the page
        // works with and not one repeated in the test.
        content += "<Slider Name=\"" + name(value.slider) + "\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"" +
                   std::to_string(value.minimum) + "\" Maximum=\"" + std::to_string(value.maximum) + "\"/>";
        content += "<TextBox Name=\"" + name(value.textBox) + "\" Width=\"40\" Height=\"20\"/>";
        // A reset button is optional; a null name means that the value has none, and converting it
        // would be an error.
        if (value.resetButton != nullptr) content += "<Button Name=\"" + name(value.resetButton) + "\" Width=\"20\" Height=\"20\"/>";
    }
    return inner + "<Canvas Name=\"MainContent\" Width=\"400\" Height=\"200\">" + content + "</Canvas>";
}

class EnhancerPageTest : public EffectPageTest {
protected:
    EnhancerPageTest() {
        // Levels are given as the device stores them. For glintra and voice clarity the page shows
        // 7 as 3, while bass level, frequency, smart volume and noise suppression appear
        // unchanged.
        app_->driver.device = {{u"Enable_GLINTRA_LFX", 1},        {u"GLINTRA_LEVEL", 7},
                               {u"Enable_VIRTUALBASS_LFX", 1},    {u"VIRTUALBASS_Level", 5},
                               {u"VIRTUALBASS_CutOffFrequency", 200}, {u"VIRTUALBASS_Mode", 0},
                               {u"Enable_ADAPTIVEVOLUME_GFX", 1}, {u"ADAPTIVEVOLUME_LEVEL", 70},
                               {u"ADAPTIVEVOLUME_MODE", 0},       {u"Enable_VOICECLARITY_LFX", 1},
                               {u"VOICECLARITY_LEVEL", 7},        {u"VOICECLARITY_NOISESUPP_LEVEL", 0}};
        app_->dictionary[u"ml_Message_Caption"] = u"Message";
    }
    // The page of the member whose key `page` contains.
    CUlvoEnhancerPage* Open(const std::string& page) {
        // The markup depends on the member's row, so a first handler is created only to read it.
        // The key is widened character by character, which is enough for the ASCII names used
        // here.
        IHandler* made = app_->CreateHandler(std::u16string(page.begin(), page.end()));
        auto* probe = dynamic_cast<CUlvoEnhancerPage*>(made);
        // A googletest ASSERT can only be used in a function returning void, so the failure is
        // recorded with EXPECT and null is returned for the caller's own assertion.
        EXPECT_NE(probe, nullptr) << page;
        if (probe == nullptr) return nullptr;
        const std::string markup = EnhancerMarkup(probe->Row());
        // The markup is complete by now, so the probe can go before the real page is opened from
        // the same key.
        made->Release();
        page_ = dynamic_cast<CUlvoEnhancerPage*>(OpenPage(page, markup));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    std::u16string Text(const char16_t* name) { return dynamic_cast<IxSkinTextBox*>(Control(name))->GetText(); }
    float SliderPos(const char16_t* name) { return dynamic_cast<IxSkinSlider*>(Control(name))->GetPos(); }

    CUlvoEnhancerPage* page_ = nullptr;
};

TEST_F(EnhancerPageTest, LevelScalingBetweenPageAndDevice) {
    // The handler is a temporary that is gone after this line, so the reference relies on the
    // row's values living longer than the handler.
    const EnhancerValueRow& glintra = CUlvoGlintraHandler().Row().values[0];
    // Zero stays zero and any other level is raised by 4, so page levels 1 to 6 become 5 to 10 and
    // the device values 1 to 4 are never written.
    const struct {
        LONG page, device;
    } toDevice[] = {{0, 0}, {1, 5}, {3, 7}, {6, 10}};
    for (const auto& row : toDevice) EXPECT_EQ(CUlvoEnhancerPage::ToDevice(glintra, row.page), row.device) << row.page;
    // The way back takes 4 off from 5 upwards, so 10 gives 6, while 3 and 4 both fall to 0. For -1
    // the subtraction applies as well and gives -5.
    const struct {
        LONG device, page;
    } fromDevice[] = {{0, 0}, {3, 0}, {4, 0}, {5, 1}, {10, 6}, {-1, -5}};  // -1 is above 5 taken unsigned
    for (const auto& row : fromDevice) EXPECT_EQ(CUlvoEnhancerPage::FromDevice(glintra, row.device), row.page) << row.device;
    // A mode is not scaled: any value other than 0, negative ones included, becomes item 1.
    const EnhancerValueRow& mode = CUlvoSmartVolHandler().Row().values[1];
    for (LONG device : {1, 2, -7}) EXPECT_EQ(CUlvoEnhancerPage::FromDevice(mode, device), 1);
}

TEST_F(EnhancerPageTest, TypedTextReadsAsASaturatingDecimal) {
    // Leading blanks and a sign are accepted, then digits are read up to the first other
    // character: "5 6" gives 5 and "0x10" gives 0. Text without a number gives 0, and a number too
    // large for LONG stops at its limit instead of wrapping into the allowed range.
    const struct {
        const char16_t* text;
        LONG value;
    } rows[] = {{u"abc", 0},  {u" 6", 6},   {u"\t 7x", 7}, {u"-1", -1}, {u"+12", 12}, {u"", 0},
                {u"99999999999", std::numeric_limits<LONG>::max()}, {u"-99999999999", std::numeric_limits<LONG>::min()},
                {u"0x10", 0}, {u"5 6", 5}};
    for (const auto& row : rows)
        EXPECT_EQ(CUlvoEnhancerPage::ParseTyped(row.text), row.value) << shell_test::Narrow(row.text);
    EXPECT_EQ(CUlvoEnhancerPage::ParseTyped(nullptr), 0);
}

TEST_F(EnhancerPageTest, EnterAcceptsInRangeAndRefusesTheRestWithTheFixedMessage) {
    // Typed and shown texts are in page units, writes in device units, so 6 for glintra is written
    // as 10. Text that is no number counts as 0: "abc" is accepted where the range starts at 0,
    // but refused for the frequency, which starts at 100.
    const struct {
        const char* page;
        const char16_t* box;
        const char16_t* typed;
        std::vector<std::string> writes;
        const char16_t* shown;
        const char* refusal;  // the box's text; null: none
    } rows[] = {
        {"HeadPhoneUlvoGlintra", u"LevelTextBox", u" 6", {"Set GLINTRA_LEVEL=10"}, u"6", nullptr},
        {"HeadPhoneUlvoGlintra", u"LevelTextBox", u" 7", {}, u"3", "Please input 0 -- 6"},
        {"HeadPhoneUlvoGlintra", u"LevelTextBox", u"abc", {"Set GLINTRA_LEVEL=0"}, u"0", nullptr},
        {"HeadPhoneUlvoGlintra", u"LevelTextBox", u"-1", {}, u"3", "Please input 0 -- 6"},
        {"HeadPhoneUlvoGlintra", u"LevelTextBox", u"99999999999", {}, u"3", "Please input 0 -- 6"},
        {"HeadPhoneUlvoGlintra", u"LevelTextBox", u"3", {}, u"3", nullptr},  // unchanged: nothing written
        {"SpeakerUlvoDynamicBass", u"FrequencyTextBox", u"abc", {}, u"200", "Please input 100 -- 400"},
        {"SpeakerUlvoDynamicBass", u"FrequencyTextBox", u"200", {}, u"200", nullptr},
        {"SpeakerUlvoDynamicBass", u"FrequencyTextBox", u"400", {"Set VIRTUALBASS_CutOffFrequency=400"}, u"400", nullptr},
        {"SpeakerUlvoDynamicBass", u"LevelTextBox", u"11", {}, u"5", "Please input 0 -- 10"},
        {"HeadsetUlvoSmartVolume", u"LevelTextBox", u"101", {}, u"70", "Please input 0 -- 100"},
        {"HeadsetUlvoSmartVolume", u"LevelTextBox", u"5", {"Set ADAPTIVEVOLUME_LEVEL=5"}, u"5", nullptr},
        {"HeadPhoneUlvoVoiceClarity", u"SuppLevelTextBox", u"21", {}, u"0", "Please input 0 -- 20"},
        {"HeadPhoneUlvoVoiceClarity", u"LevelTextBox", u"1", {"Set VOICECLARITY_LEVEL=5"}, u"1", nullptr},
    };
    // Accepted rows change the driver's values, so a copy is kept and put back before each page
    // opens. Otherwise a later row would not start from level 3 as it expects.
    const shell_fake::RecordingDriverInstance::Values device = app_->driver.device;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.page) + " " + shell_test::Narrow(row.typed));
        app_->driver.device = device;
        ASSERT_NE(Open(row.page), nullptr);
        app_->driver.Clear();
        app_->boxes.clear();
        // The text is put into the box as well as passed to Enter(). Only then does the check
        // below show that the handler rewrote it, such as " 6" to "6", or restored the old value.
        Control(row.box)->SetText(row.typed);
        // TRUE means that the box belongs to this page, not that the value was accepted; refused
        // input gives it too.
        EXPECT_EQ(page_->Enter(row.box, row.typed), TRUE);
        EXPECT_EQ(app_->driver.Lines("Set "), row.writes);
        EXPECT_EQ(Text(row.box), row.shown);
        // The refusal is fixed text, not a key; the caption is the dictionary's.
        if (row.refusal != nullptr) {
            // The shown message starts with the caption found in the dictionary. The list of keys
            // checked next has the text first and the caption still as its key, which proves that
            // only the caption was looked up.
            EXPECT_EQ(app_->boxes, std::vector<std::string>{std::string("Message | ") + row.refusal + " | 64"});
            EXPECT_EQ(app_->boxKeys.back(), std::string(row.refusal) + " | ml_Message_Caption | 64");
        } else {
            EXPECT_TRUE(app_->boxes.empty());
        }
        Close();
    }
}

TEST_F(EnhancerPageTest, AnAcceptedValueMovesTheSliderAndIsReported) {
    ASSERT_NE(Open("SpeakerUlvoDynamicBass"), nullptr);
    log_.clear();
    page_->Enter(u"LevelTextBox", u"8");
    EXPECT_FLOAT_EQ(SliderPos(u"BassLevel"), 8.0f);
    // The index is the value's place in the page's row, and the result is in page units. Bass
    // levels are not scaled, so the 8 typed is also the 8 held by the page.
    EXPECT_EQ(page_->GetValue(0), 8);
    EXPECT_EQ(Reports(), std::vector<std::string>{"report VIRTUALBASS_Level 0"});
}

// The box would show a value the device refused: it shows the page's
// value again.
TEST_F(EnhancerPageTest, ARefusedWriteRestoresTheBox) {
    ASSERT_NE(Open("HeadPhoneUlvoGlintra"), nullptr);
    app_->driver.unwritable.insert(u"GLINTRA_LEVEL");
    log_.clear();
    // Without this the box would still read 3 and the restore could not be seen. The device holds
    // 7, which is page level 3, and box, member and slider must all agree on that after the
    // refusal.
    Control(u"LevelTextBox")->SetText(u"5");
    page_->Enter(u"LevelTextBox", u"5");
    EXPECT_EQ(Text(u"LevelTextBox"), u"3");
    EXPECT_EQ(page_->GetValue(0), 3);
    EXPECT_FLOAT_EQ(SliderPos(u"GlintraLevel"), 3.0f);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(EnhancerPageTest, FocusLossDropsUnconfirmedText) {
    ASSERT_NE(Open("HeadPhoneUlvoVoiceClarity"), nullptr);
    // Only Enter confirms a value. A valid 5 is dropped just like the unreadable "x", and text
    // equal to the current value simply stays.
    const struct {
        const char16_t* box;
        const char16_t* typed;
        const char16_t* shown;
    } rows[] = {{u"LevelTextBox", u"5", u"3"}, {u"SuppLevelTextBox", u"x", u"0"}, {u"LevelTextBox", u"3", u"3"}};
    for (const auto& row : rows) {
        Control(row.box)->SetText(row.typed);
        EXPECT_EQ(page_->FocusLost(row.box, row.typed), TRUE);
        EXPECT_EQ(Text(row.box), row.shown);
    }
    // The recorded calls were not cleared after opening, so this also shows that filling the page
    // writes nothing.
    EXPECT_TRUE(app_->driver.Lines("Set ").empty());
}

TEST_F(EnhancerPageTest, SlidersWriteEveryStepAndShowItInTheBox) {
    ASSERT_NE(Open("HeadPhoneUlvoVoiceClarity"), nullptr);
    // The position loses its fraction, so 2.7 becomes page level 2, which is written as 6 and
    // shown as 2 in the box.
    ExpectSliderStep(*page_, u"VoiceClarityLevel", 2.7f, nullptr, TRUE, "Set VOICECLARITY_LEVEL=6",
                     "report VOICECLARITY_LEVEL 0");
    EXPECT_EQ(Text(u"LevelTextBox"), u"2");
    // Here the named property refuses the write. The attempt with 12, which is not scaled, is
    // still made, but no report follows and the box keeps 0.
    ExpectSliderStep(*page_, u"SuppLevel", 12.0f, u"VOICECLARITY_NOISESUPP_LEVEL", TRUE,
                     "Set VOICECLARITY_NOISESUPP_LEVEL=12", nullptr);
    EXPECT_EQ(Text(u"SuppLevelTextBox"), u"0");
    // A name that is not one of the page's sliders gives FALSE, with neither a write nor a report.
    ExpectSliderStep(*page_, u"LevelTextBox", 1.0f, nullptr, FALSE, nullptr, nullptr);
}

TEST_F(EnhancerPageTest, AResetWritesOnlyWhenTheValueChanges) {
    ASSERT_NE(Open("HeadPhoneUlvoGlintra"), nullptr);
    app_->driver.Clear();
    page_->Click(u"ResetGlintra");  // already 3
    EXPECT_TRUE(app_->driver.Lines("Set ").empty());
    // Moves the value off its default so that the reset has something to do. This step writes too,
    // so the recorded calls are cleared again before the second click.
    page_->ValueChanged(u"GlintraLevel", 6.0f, TRUE);
    app_->driver.Clear();
    page_->Click(u"ResetGlintra");
    // The reset returns to page level 3, which reaches the device as 7, and then box and slider
    // follow.
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set GLINTRA_LEVEL=7"});
    EXPECT_EQ(Text(u"LevelTextBox"), u"3");
    EXPECT_FLOAT_EQ(SliderPos(u"GlintraLevel"), 3.0f);
}

TEST_F(EnhancerPageTest, TheSwitchGreysTheContentAndDynamicBassWritesItsMode) {
    // Turning the effect on writes the switch and then mode 1; turning it off leaves the mode
    // alone. In the refused row the mode is still written after the switch has failed.
    const struct {
        const char* name;
        LONG before;
        bool refused;
        std::vector<std::string> writes;
        bool enabledAfter;
    } rows[] = {
        {"on", 0, false, {"Set Enable_VIRTUALBASS_LFX=1", "Set VIRTUALBASS_Mode=1"}, true},
        {"on, refused", 0, true, {"Set Enable_VIRTUALBASS_LFX=1", "Set VIRTUALBASS_Mode=1"}, false},
        {"off", 1, false, {"Set Enable_VIRTUALBASS_LFX=0"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->driver.device[u"Enable_VIRTUALBASS_LFX"] = row.before;
        ASSERT_NE(Open("SpeakerUlvoDynamicBass"), nullptr);
        EXPECT_EQ(Control(u"MainContent")->GetEnabledFlag() != FALSE, row.before != 0);
        app_->driver.Clear();
        log_.clear();
        // Set only after the page has opened and its starting state has been checked, so that the
        // click is the one step that meets the refusal.
        if (row.refused) app_->driver.unwritable.insert(u"Enable_VIRTUALBASS_LFX");
        page_->Click(u"BtnEnableDynamicBass");
        EXPECT_EQ(app_->driver.Lines("Set "), row.writes);
        // The content follows the switch value the device holds, not the one asked for: a refused
        // switch-on leaves canvas and logo disabled.
        EXPECT_EQ(Control(u"MainContent")->GetEnabledFlag() != FALSE, row.enabledAfter);
        EXPECT_EQ(Control(u"DynamicBass_Logo")->GetEnabledFlag() != FALSE, row.enabledAfter);
        // Turning the effect on makes two writes but just one report, and a refused switch makes
        // none even though the mode was written.
        EXPECT_EQ(Reports().size(), row.refused ? 0u : 1u);
        app_->driver.unwritable.clear();
        Close();
    }
}

TEST_F(EnhancerPageTest, TheSmartVolumeModeShowsItemOneForAnyNonZero) {
    for (const auto& [device, item] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{5, 1}}) {
        app_->driver.device[u"ADAPTIVEVOLUME_MODE"] = device;
        ASSERT_NE(Open("SpeakerUlvoSmartVolume"), nullptr);
        EXPECT_EQ(dynamic_cast<IxSkinComboBox*>(Control(u"Mode"))->GetCurSel(), item) << device;
        Close();
    }
    // The last pass left mode 5 on the device, so choosing item 0 below is a real change and must
    // be written.
    ASSERT_NE(Open("SpeakerUlvoSmartVolume"), nullptr);
    log_.clear();
    page_->SelectionChanged(u"Mode", 0);
    // Unlike the environment page, this one checks the name: a list it does not know must not
    // touch the mode, so the device stays at 0 and there is one report.
    page_->SelectionChanged(u"Other", 1);
    EXPECT_EQ(app_->driver.device[u"ADAPTIVEVOLUME_MODE"], 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{"report ADAPTIVEVOLUME_MODE 0"});
}

TEST_F(EnhancerPageTest, AFailedReadKeepsTheMemberAndStillFillsTheBox) {
    // The failure is in place before the page opens, so no level is ever read. The 3 checked below
    // is the member's starting value, and the box must show it instead of staying empty.
    app_->driver.unreadable.insert(u"GLINTRA_LEVEL");
    ASSERT_NE(Open("HeadPhoneUlvoGlintra"), nullptr);
    EXPECT_EQ(page_->GetValue(0), 3);
    EXPECT_EQ(Text(u"LevelTextBox"), u"3");
}

TEST_F(EnhancerPageTest, TheChangeTestIgnoresLevelsWhileOff) {
    // Levels are compared only while the switch is on, and a change of the switch itself counts.
    // The new values 9 and 3 differ from the 7 and 0 the fixture starts with.
    const ChangeRow rows[] = {
        {"off, level changed", 0, u"VOICECLARITY_LEVEL", 9, false},
        {"on, level changed", 1, u"VOICECLARITY_LEVEL", 9, true},
        {"on, suppression changed", 1, u"VOICECLARITY_NOISESUPP_LEVEL", 3, true},
        {"switch changed", 1, u"Enable_VOICECLARITY_LFX", 0, true},
    };
    ExpectChangeRows(u"Enable_VOICECLARITY_LFX", rows, [this] { return Open("HeadPhoneUlvoVoiceClarity"); });
}

TEST_F(EnhancerPageTest, DefaultsArePerPropertyAndTheBassModeEveryTime) {
    // Only the level exists for this endpoint. It keeps its 9 and is missing from the writes
    // below, while the absent switch and frequency get their defaults: each property is tested on
    // its own, not through the switch.
    app_->driver.byType[1] = {{u"VIRTUALBASS_Level", 9}};
    CUlvoDynamicBassHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType "),
              (std::vector<std::string>{"SetByType 1 Enable_VIRTUALBASS_LFX=0", "SetByType 1 VIRTUALBASS_CutOffFrequency=200",
                                        "SetByType 1 VIRTUALBASS_Mode=1"}));
    app_->driver.Clear();
    // All properties can be read by now, yet the mode is written again, because this one is set on
    // every call without looking at what is stored.
    CUlvoDynamicBassHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType "), std::vector<std::string>{"SetByType 1 VIRTUALBASS_Mode=1"});
    app_->driver.Clear();
    // With nothing stored for this endpoint, the three calls write all their defaults, in call
    // order and with each switch before its levels. The levels are in device units, so the 7 for
    // glintra and voice clarity is page level 3.
    app_->driver.byType[7] = {};
    CUlvoGlintraHandler::InitEndpointDefaults(7);
    CUlvoSmartVolHandler::InitEndpointDefaults(7);
    CUlvoVoiceClarityHandler::InitEndpointDefaults(7);
    EXPECT_EQ(app_->driver.Lines("SetByType "),
              (std::vector<std::string>{"SetByType 7 Enable_GLINTRA_LFX=0", "SetByType 7 GLINTRA_LEVEL=7",
                                        "SetByType 7 Enable_ADAPTIVEVOLUME_GFX=0", "SetByType 7 ADAPTIVEVOLUME_LEVEL=70",
                                        "SetByType 7 ADAPTIVEVOLUME_MODE=0", "SetByType 7 Enable_VOICECLARITY_LFX=0",
                                        "SetByType 7 VOICECLARITY_LEVEL=7", "SetByType 7 VOICECLARITY_NOISESUPP_LEVEL=0"}));
}

}  // namespace
}  // namespace effect_test
