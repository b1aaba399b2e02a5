// The surround-sensation page: the gate, the setters' codes and reports,
// the switch with its exclusions and refusal, the rendering's diagram and
// canvases, the sliders' truncated steps, the change test and the defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "panel/handlers/playback/surround_sensation_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// Builds the markup for the surround-sensation page, which the tests below open against a fake
// driver with chosen property values. They then call setters, clicks or slider steps and compare
// the ordered writes, the reports and the control states. A write can be refused, which shows what
// each path does only after the device has accepted. The change test compares the driver's device
// values with its cached ones, and the defaults are written by endpoint type without a page. The
// warning stands outside the main canvas, so it can show while that canvas is hidden.
std::string SensationPageMarkup() {
    std::string markup = "<Canvas Name=\"MainContent\" Width=\"500\" Height=\"300\">";
    markup += "<Button Name=\"EnableDTSSS\" Width=\"20\" Height=\"20\"/>";
    for (const char* box : {"DTSVoiceClarity", "MixLFEChanneltoOutput"})
        markup += std::string("<CheckBox Name=\"") + box + "\" Width=\"20\" Height=\"20\"/>";
    for (const char* radio : {"ModeSpeaker", "ModeHeadphone"})
        markup += std::string("<RadioButton Name=\"") + radio + "\" GroupName=\"Mode\" Width=\"20\" Height=\"20\"/>";
    for (const char* radio : {"ContentTypeMovie", "ContentTypeMusic"})
        markup += std::string("<RadioButton Name=\"") + radio + "\" GroupName=\"Content\" Width=\"20\" Height=\"20\"/>";
    for (const char* label : {"DiagramSpeaker", "DiagramHeadphone"})
        markup += std::string("<TextBlock Name=\"") + label + "\" Width=\"20\" Height=\"20\" Text=\"t\"/>";
    markup += "<Canvas Name=\"CanvasEnableDTSSS\" Width=\"20\" Height=\"20\"/>";
    // Each slider sits in a canvas of its own, so the page can enable or disable a setting as a
    // whole. All three run from 0 to 30, which holds the 7, 12 and 20 that the fixture sets.
    const struct {
        const char* canvas;
        const char* slider;
    } sliders[] = {{"CanvasExpanFactor", "SoundStageExpansionFactor"},
                   {"CanvasSpeakerAngle", "PhysicalSpeakerAngle"},
                   {"CanvasDTSVoiceClarityGain", "DTSVoiceClarityGain"}};
    for (const auto& row : sliders)
        markup += std::string("<Canvas Name=\"") + row.canvas + "\" Width=\"120\" Height=\"20\"><Slider Name=\"" +
                  row.slider + "\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"30\"/></Canvas>";
    return markup + "<Button Name=\"ChannelsSetting\" Width=\"20\" Height=\"20\"/></Canvas>"
                    "<TextBlock Name=\"WarningContent\" Width=\"20\" Height=\"20\" Text=\"t\" Visibility=\"Hidden\"/>";
}

class SensationPageTest : public EffectPageTest {
protected:
    SensationPageTest() {
        // The three slider values differ from one another, so a value shown on the wrong slider
        // would be noticed. The effect itself is off while its two rivals and "GFSControl" are on,
        // which gives the switch test something to turn off. Two channels let the page past its
        // gate.
        app_->driver.device = {{u"Enable_SURRSENS_LFX", 0},           {u"Enable_SURRSENS_USEHP", 1},
                               {u"SURRSENS_CONTENTTYPE", 1},          {u"SURRSENS_EXPFACTOR", 12},
                               {u"ENABLE_SURRSENS_DIALOGCLARITY", 1}, {u"SURRSENS_DIALOGCLARITY_GAIN", 7},
                               {u"SURRSENS_MIXLFE", 1},               {u"SURRSENS_SPEAKERANGLE", 20},
                               {u"DevChannelNumControl", 2},          {u"Enable_DHDVS_LFX", 1},
                               {u"Enable_TOVREN_HPSPK_LFX", 1},       {u"GFSControl", 1}};
    }
    CDTSSSHandler* Open(const std::string& page = "HeadPhoneDTSSS") {
        page_ = dynamic_cast<CDTSSSHandler*>(OpenPage(page, SensationPageMarkup()));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    bool Visible(const char16_t* name) { return Control(name)->IsVisible() != FALSE; }
    bool Enabled(const char16_t* name) { return Control(name)->GetEnabledFlag() != FALSE; }
    // The cast is not checked here, nor in Position, so the name must belong to a control of the
    // right kind. A wrong name crashes the test instead of answering false.
    bool Checked(const char16_t* name) { return dynamic_cast<IxSkinButton*>(Control(name))->GetCheck() != FALSE; }
    float Position(const char16_t* name) { return dynamic_cast<IxSkinSlider*>(Control(name))->GetPos(); }
    // Clears the driver's calls and the reports together, but leaves the refusals in force. A test
    // can therefore set unwritable before or after it.
    void Restart() {
        app_->driver.Clear();
        log_.clear();
    }
    // The space after Set matters: it leaves out the SetByType calls that the defaults make.
    std::vector<std::string> Writes() const { return app_->driver.Lines("Set "); }

    CDTSSSHandler* page_ = nullptr;
};

TEST_F(SensationPageTest, TheRefreshShowsEveryValueFromTheGetters) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Visible(u"MainContent"));
    EXPECT_FALSE(Visible(u"WarningContent"));
    EXPECT_FALSE(Checked(u"EnableDTSSS"));
    // The effect is off, so its canvas is disabled. The clarity gain's canvas is enabled all the
    // same, because it follows the clarity setting, which is 1.
    EXPECT_FALSE(Enabled(u"CanvasEnableDTSSS"));
    EXPECT_TRUE(Checked(u"ModeHeadphone"));
    EXPECT_FALSE(Checked(u"ModeSpeaker"));
    EXPECT_TRUE(Checked(u"ContentTypeMusic"));
    EXPECT_TRUE(Checked(u"DTSVoiceClarity"));
    EXPECT_TRUE(Enabled(u"CanvasDTSVoiceClarityGain"));
    EXPECT_TRUE(Checked(u"MixLFEChanneltoOutput"));
    EXPECT_FLOAT_EQ(Position(u"DTSVoiceClarityGain"), 7.0f);
    EXPECT_FLOAT_EQ(Position(u"SoundStageExpansionFactor"), 12.0f);
    EXPECT_FLOAT_EQ(Position(u"PhysicalSpeakerAngle"), 20.0f);
    // Headphone rendering: the speaker-only canvases are off, its diagram shows.
    EXPECT_FALSE(Enabled(u"CanvasExpanFactor"));
    EXPECT_FALSE(Enabled(u"CanvasSpeakerAngle"));
    EXPECT_TRUE(Visible(u"DiagramHeadphone"));
    EXPECT_FALSE(Visible(u"DiagramSpeaker"));
    // The handler's name is the page's name with Handler added.
    EXPECT_EQ(page_->GetName(), u"HeadPhoneDTSSSHandler");
}

TEST_F(SensationPageTest, AnyCountButTwoShowsTheWarningAndTouchesNoControl) {
    // The value -1 is a marker and is not written to the device. It removes the property, which
    // shows that an unreadable count leads to the warning just as 1, 6 or 8 does.
    for (LONG channels : {1, 6, 8, -1}) {
        SCOPED_TRACE(channels);
        if (channels < 0) app_->driver.device.erase(u"DevChannelNumControl");
        else app_->driver.device[u"DevChannelNumControl"] = channels;
        ASSERT_NE(Open("SpeakerDTSSS"), nullptr);
        EXPECT_TRUE(Visible(u"WarningContent"));
        EXPECT_FALSE(Visible(u"MainContent"));
        // The device holds clarity 1, headphone rendering 1 and angle 20. A page that had filled
        // its controls would show them, so the unchecked boxes, the other slider position and the
        // speaker diagram still in view prove that it stopped at the gate.
        EXPECT_FALSE(Checked(u"DTSVoiceClarity"));
        EXPECT_FALSE(Checked(u"ModeHeadphone"));
        EXPECT_NE(Position(u"PhysicalSpeakerAngle"), 20.0f);
        EXPECT_TRUE(Visible(u"DiagramSpeaker"));
    }
}

// Each setter: the property written, the code it answers and whether it
// reported, with the device taking or refusing the write.
TEST_F(SensationPageTest, TheSettersAnswerTheDevicesCodeAndReportAsTheirRowSays) {
    ASSERT_NE(Open(), nullptr);
    using Setter = LONG (CDTSSSHandler::*)(LONG);
    // An accepted write answers 0 and a refused one answers 5, the code coming from the device.
    // Reports end in 0 in both cases, so they do not tell success from failure. The refused
    // clarity row is the one exception: it reports nothing at all. The two on/off setters given 7
    // and -3 write 1, while the others pass their argument on unchanged.
    const struct {
        const char* what;
        Setter set;
        LONG argument;
        const char16_t* property;
        const char* write;
        bool refused;
        LONG code;
        bool reported;
    } rows[] = {
        {"rendering", &CDTSSSHandler::SetUseHeadphone, 0, u"Enable_SURRSENS_USEHP", "Set Enable_SURRSENS_USEHP=0", false, 0, true},
        {"rendering refused", &CDTSSSHandler::SetUseHeadphone, 0, u"Enable_SURRSENS_USEHP", "Set Enable_SURRSENS_USEHP=0", true, 5, true},
        {"content", &CDTSSSHandler::SetContentType, 0, u"SURRSENS_CONTENTTYPE", "Set SURRSENS_CONTENTTYPE=0", false, 0, true},
        {"content refused", &CDTSSSHandler::SetContentType, 1, u"SURRSENS_CONTENTTYPE", "Set SURRSENS_CONTENTTYPE=1", true, 5, true},
        {"expansion", &CDTSSSHandler::SetExpansionFactor, 9, u"SURRSENS_EXPFACTOR", "Set SURRSENS_EXPFACTOR=9", false, 0, true},
        {"expansion refused", &CDTSSSHandler::SetExpansionFactor, 9, u"SURRSENS_EXPFACTOR", "Set SURRSENS_EXPFACTOR=9", true, 5, true},
        {"angle", &CDTSSSHandler::SetSpeakerAngle, 15, u"SURRSENS_SPEAKERANGLE", "Set SURRSENS_SPEAKERANGLE=15", false, 0, true},
        {"angle refused", &CDTSSSHandler::SetSpeakerAngle, 15, u"SURRSENS_SPEAKERANGLE", "Set SURRSENS_SPEAKERANGLE=15", true, 5, true},
        {"mix LFE, any non-zero is 1", &CDTSSSHandler::SetMixLfe, 7, u"SURRSENS_MIXLFE", "Set SURRSENS_MIXLFE=1", false, 0, true},
        {"mix LFE refused", &CDTSSSHandler::SetMixLfe, 0, u"SURRSENS_MIXLFE", "Set SURRSENS_MIXLFE=0", true, 5, true},
        {"gain", &CDTSSSHandler::SetDialogClarityGain, 4, u"SURRSENS_DIALOGCLARITY_GAIN", "Set SURRSENS_DIALOGCLARITY_GAIN=4", false, 0, true},
        {"gain refused", &CDTSSSHandler::SetDialogClarityGain, 4, u"SURRSENS_DIALOGCLARITY_GAIN", "Set SURRSENS_DIALOGCLARITY_GAIN=4", true, 5, true},
        {"clarity, any non-zero is 1", &CDTSSSHandler::EnableDialogClarity, -3, u"ENABLE_SURRSENS_DIALOGCLARITY", "Set ENABLE_SURRSENS_DIALOGCLARITY=1", false, 0, true},
        {"clarity refused", &CDTSSSHandler::EnableDialogClarity, 0, u"ENABLE_SURRSENS_DIALOGCLARITY", "Set ENABLE_SURRSENS_DIALOGCLARITY=0", true, 5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Restart();
        // Accepted and refused rows alternate on the same properties, so the last refusal has to
        // go before the next row adds its own.
        app_->driver.unwritable.clear();
        if (row.refused) app_->driver.unwritable.insert(row.property);
        // Calls the row's setter through a pointer to member. The outer parentheses are needed
        // because a function call binds more tightly than the pointer-to-member operator.
        EXPECT_EQ((page_->*row.set)(row.argument), row.code);
        EXPECT_EQ(Writes(), std::vector<std::string>{row.write});
        // Copies the wide name into a narrow string one character at a time, which works because
        // these names are plain ASCII. The two views are separate temporaries, but both look at
        // the same literal, so their iterators form one valid range.
        const std::string property(std::u16string_view(row.property).begin(), std::u16string_view(row.property).end());
        EXPECT_EQ(Reports(), row.reported ? std::vector<std::string>{"report " + property + " 0"} : std::vector<std::string>{});
    }
}

TEST_F(SensationPageTest, DialogueClarityMovesItsGainCanvasOnlyWhenTaken) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Enabled(u"CanvasDTSVoiceClarityGain"));
    app_->driver.unwritable = {u"ENABLE_SURRSENS_DIALOGCLARITY"};
    // Clarity starts at 1 with its gain canvas enabled. The refused 0 leaves the canvas enabled,
    // to match what the device still runs, and the accepted 0 disables it.
    EXPECT_EQ(page_->EnableDialogClarity(0), 5);
    EXPECT_TRUE(Enabled(u"CanvasDTSVoiceClarityGain"));
    app_->driver.unwritable.clear();
    EXPECT_EQ(page_->EnableDialogClarity(0), 0);
    EXPECT_FALSE(Enabled(u"CanvasDTSVoiceClarityGain"));
    // The check box's state after the click (it flips itself) is the argument.
    Restart();
    // Click is called directly here, with no mouse press to flip the box, so the test sets the new
    // state by hand. Checked leads to a write of 1, and the unchecked box further down to a write
    // of 0.
    dynamic_cast<IxSkinButton*>(Control(u"DTSVoiceClarity"))->SetCheck(TRUE, FALSE);
    EXPECT_EQ(page_->Click(u"DTSVoiceClarity"), TRUE);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set ENABLE_SURRSENS_DIALOGCLARITY=1"});
    EXPECT_TRUE(Enabled(u"CanvasDTSVoiceClarityGain"));
    Restart();
    dynamic_cast<IxSkinButton*>(Control(u"MixLFEChanneltoOutput"))->SetCheck(FALSE, FALSE);
    EXPECT_EQ(page_->Click(u"MixLFEChanneltoOutput"), TRUE);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set SURRSENS_MIXLFE=0"});
}

TEST_F(SensationPageTest, SwitchingOnTurnsTheRivalsOffAndARefusalTouchesNothing) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.unwritable = {u"Enable_SURRSENS_LFX"};
    Restart();
    // The page's own switch is written first. When that is refused, Enable returns the device's 5
    // before it reaches the rivals, so one write is made, nothing is reported and the button stays
    // unchecked.
    EXPECT_EQ(page_->Enable(), 5);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set Enable_SURRSENS_LFX=1"});
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(Checked(u"EnableDTSSS"));
    EXPECT_FALSE(Enabled(u"CanvasEnableDTSSS"));
    app_->driver.unwritable.clear();
    Restart();
    EXPECT_EQ(page_->Click(u"EnableDTSSS"), TRUE);
    // Once its own 1 is accepted, the page turns both rivals off and sets "GFSControl" to 0. The
    // reports come in another order, with the rivals first and this switch last, and "GFSControl"
    // is not reported.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Set Enable_SURRSENS_LFX=1", "Set Enable_DHDVS_LFX=0",
                                                  "Set Enable_TOVREN_HPSPK_LFX=0", "Set GFSControl=0"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_DHDVS_LFX 1", "report Enable_TOVREN_HPSPK_LFX 1",
                                                   "report Enable_SURRSENS_LFX 1"}));
    EXPECT_TRUE(Checked(u"EnableDTSSS"));
    EXPECT_TRUE(Enabled(u"CanvasEnableDTSSS"));
    Restart();
    EXPECT_EQ(page_->Enable(), 0);
    // Switching off writes this one switch. The rivals that were turned off are not brought back.
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set Enable_SURRSENS_LFX=0"});
    EXPECT_FALSE(Checked(u"EnableDTSSS"));
}

TEST_F(SensationPageTest, SpeakerRenderingEnablesBothCanvasesAndShowsItsDiagramAtOnce) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(page_->Click(u"ModeSpeaker"), TRUE);
    // Both canvases were disabled under headphone rendering. The click changes them and the
    // diagram itself, with no refresh in between.
    EXPECT_TRUE(Enabled(u"CanvasExpanFactor"));
    EXPECT_TRUE(Enabled(u"CanvasSpeakerAngle"));
    EXPECT_TRUE(Visible(u"DiagramSpeaker"));
    EXPECT_FALSE(Visible(u"DiagramHeadphone"));
    EXPECT_TRUE(page_->IsElementEnabled(u"CanvasSpeakerAngle"));
    EXPECT_EQ(page_->Click(u"ModeHeadphone"), TRUE);
    EXPECT_FALSE(Enabled(u"CanvasExpanFactor"));
    EXPECT_TRUE(Visible(u"DiagramHeadphone"));
    // Headphone rendering disables the two speaker canvases but leaves the main switch usable,
    // even while the effect is off.
    EXPECT_TRUE(page_->IsElementEnabled(u"EnableDTSSS"));
    Restart();
    EXPECT_EQ(page_->Click(u"ContentTypeMovie"), TRUE);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set SURRSENS_CONTENTTYPE=0"});
    // A name the page does not know answers FALSE. Names are matched by case too, so the
    // lower-case form of EnableDTSSS is just as unknown.
    EXPECT_EQ(page_->Click(u"Other"), FALSE);
    EXPECT_EQ(page_->Click(u"enabledtsss"), FALSE);
}

TEST_F(SensationPageTest, EverySliderStepWritesTheValueTruncatedTowardZero) {
    ASSERT_NE(Open(), nullptr);
    const float kHuge = 3.0e9f;
    // Truncation drops the fraction: 7.9 gives 7 and -7.9 gives -7, where rounding down would give
    // -8. The -7 is written although the slider's minimum is 0, so the handler does not clamp. NaN
    // and 3.0e9, which is above the LONG limit of 2147483647, cannot be converted in a defined
    // way. They are accepted with TRUE but neither written nor reported. An unknown slider answers
    // FALSE.
    const struct {
        const char16_t* slider;
        float value;
        BOOL answer;
        const char* write;
        const char* report;
    } rows[] = {
        {u"PhysicalSpeakerAngle", 7.9f, TRUE, "Set SURRSENS_SPEAKERANGLE=7", "report SURRSENS_SPEAKERANGLE 0"},
        {u"PhysicalSpeakerAngle", -7.9f, TRUE, "Set SURRSENS_SPEAKERANGLE=-7", "report SURRSENS_SPEAKERANGLE 0"},
        {u"SoundStageExpansionFactor", 0.5f, TRUE, "Set SURRSENS_EXPFACTOR=0", "report SURRSENS_EXPFACTOR 0"},
        {u"DTSVoiceClarityGain", 29.99f, TRUE, "Set SURRSENS_DIALOGCLARITY_GAIN=29", "report SURRSENS_DIALOGCLARITY_GAIN 0"},
        {u"PhysicalSpeakerAngle", std::numeric_limits<float>::quiet_NaN(), TRUE, nullptr, nullptr},
        {u"PhysicalSpeakerAngle", kHuge, TRUE, nullptr, nullptr},
        {u"OtherSlider", 3.0f, FALSE, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        ExpectSliderStep(*page_, row.slider, row.value, nullptr, row.answer, row.write, row.report);
    }
    // A refused step is reported all the same.
    ExpectSliderStep(*page_, u"PhysicalSpeakerAngle", 3.2f, u"SURRSENS_SPEAKERANGLE", TRUE,
                     "Set SURRSENS_SPEAKERANGLE=3", "report SURRSENS_SPEAKERANGLE 0", TRUE);
}

TEST_F(SensationPageTest, TheChangeTestStopsAtASwitchOffOnBothSides) {
    ASSERT_NE(Open(), nullptr);
    // The seven settings leave out the main switch, which reset takes through its own arguments.
    const char16_t* settings[] = {u"SURRSENS_CONTENTTYPE",        u"SURRSENS_EXPFACTOR",
                                  u"ENABLE_SURRSENS_DIALOGCLARITY", u"SURRSENS_DIALOGCLARITY_GAIN",
                                  u"SURRSENS_SPEAKERANGLE",       u"SURRSENS_MIXLFE", u"Enable_SURRSENS_USEHP"};
    // Makes the device and the cache agree on 0 for every setting, so that a difference comes only
    // from the two switch arguments or from a line that follows. Clearing both maps first removes
    // what the last round changed.
    auto reset = [&](LONG onDevice, LONG onCache) {
        app_->driver.device.clear();
        app_->driver.cache.clear();
        for (const char16_t* setting : settings) app_->driver.device[setting] = app_->driver.cache[setting] = 0;
        app_->driver.device[u"Enable_SURRSENS_LFX"] = onDevice;
        app_->driver.cache[u"Enable_SURRSENS_LFX"] = onCache;
    };
    reset(1, 1);
    EXPECT_FALSE(page_->IsModified());
    // On at the device and off in the cache is a change by itself, with all seven settings equal.
    reset(1, 0);
    EXPECT_TRUE(page_->IsModified());
    for (const char16_t* setting : settings) {
        SCOPED_TRACE(std::string(std::u16string_view(setting).begin(), std::u16string_view(setting).end()));
        // The same difference, 3 against 0, is tried twice. With the switch off on both sides it
        // is ignored, and with the switch on it counts. Running this for each setting proves that
        // none is left out of the comparison.
        reset(0, 0);
        app_->driver.device[setting] = 3;
        EXPECT_FALSE(page_->IsModified());
        reset(1, 1);
        app_->driver.device[setting] = 3;
        EXPECT_TRUE(page_->IsModified());
    }
}

TEST_F(SensationPageTest, DefaultsWriteTheAngleFiveAndEverythingElseZeroOnlyWhenUnread) {
    // Type 7 has only its switch stored, and that alone holds back all the defaults, including
    // those for settings it lacks. Type 1 has nothing stored, so all eight properties are written,
    // the switch first and the angle last.
    app_->driver.byType[7] = {{u"Enable_SURRSENS_LFX", 1}};
    app_->driver.byType[1] = {};
    CDTSSSHandler::InitEndpointDefaults(7);
    EXPECT_TRUE(app_->driver.Lines("SetByType ").empty());
    CDTSSSHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType "),
              (std::vector<std::string>{
                  "SetByType 1 Enable_SURRSENS_LFX=0", "SetByType 1 Enable_SURRSENS_USEHP=0",
                  "SetByType 1 SURRSENS_CONTENTTYPE=0", "SetByType 1 SURRSENS_EXPFACTOR=0",
                  "SetByType 1 ENABLE_SURRSENS_DIALOGCLARITY=0", "SetByType 1 SURRSENS_DIALOGCLARITY_GAIN=0",
                  "SetByType 1 SURRSENS_MIXLFE=0", "SetByType 1 SURRSENS_SPEAKERANGLE=5"}));
}

}  // namespace
}  // namespace effect_test
