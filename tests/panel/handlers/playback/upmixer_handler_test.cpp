// The two up-mixer pages: the channel gate, the enable matrix by switch and
// mode, the fan and the gradient, drags, reset, the switch with its
// exclusions, the change test and the defaults.
#include <gtest/gtest.h>

#include "panel/handlers/playback/upmixer_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_shape.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// Every name the page looks up; the sliders' maxima as the default skin's.
std::string UpmixerMarkup(bool dolby, int centerMax = -1, int dimensionMax = 10) {
    if (centerMax < 0) centerMax = dolby ? 8 : 10;
    std::string inner;
    const std::vector<std::string> buttons = dolby ? std::vector<std::string>{"BtnEnableDolby_PLIIx", "BtnPanorama", "BtnReset",
                                                                              "ChannelsSetting"}
                                                   : std::vector<std::string>{"BtnEnableDTSNeoPC", "BtnReset", "ChannelsSetting"};
    for (const std::string& button : buttons)
        inner += "<Button Name=\"" + button + "\" Width=\"20\" Height=\"20\"/>";
    for (const char* radio : {"BtnMusicMode", "BtnMovieMode"})
        inner += std::string("<RadioButton Name=\"") + radio + "\" GroupName=\"Mode\" Width=\"20\" Height=\"20\"/>";
    inner += "<Slider Name=\"CenterGain\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"" +
             std::to_string(centerMax) + "\"/>";
    inner += "<Slider Name=\"Dimension\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"" +
             std::to_string(dimensionMax) + "\"/>";
    inner += "<Image Name=\"Fan\" Width=\"40\" Height=\"40\"/>";
    inner += "<Shape Name=\"Shape\" Width=\"100\" Height=\"20\" Fill=\"Gradient\" Gradient.StartPoint=\"0,0\" "
             "Gradient.EndPoint=\"1,0\" Gradient.Stops=\"0,#FF000000;0.5,#FFFFFFFF;1,#FF000000\"/>";
    for (const char* image : {"ProLogic_Logo", "NeoPC_Logo", "Panorama", "FanNarrow", "Speaker_L", "Speaker_Head"})
        inner += std::string("<Image Name=\"") + image + "\" Width=\"10\" Height=\"10\"/>";
    return "<Canvas Name=\"MainContent\" Width=\"500\" Height=\"300\">" + inner +
           "</Canvas><Canvas Name=\"WarningContent\" Width=\"100\" Height=\"20\" Visibility=\"Hidden\"/>";
}

class UpmixerPageTest : public EffectPageTest {
protected:
    UpmixerPageTest() {
        app_->driver.device = {{u"DevChannelNumControl", 8},
                               {u"Enable_PLIIX_LFX", 1},
                               {u"PLIIX_MODE", 1},
                               {u"PLIIX_PANORAMA", 0},
                               {u"PLIIX_SLIDER_CENTERWIDTH", 3},
                               {u"PLIIX_SLIDER_DIMENSION", 7},
                               {u"Enable_NEOPC_LFX", 1},
                               {u"NEOPC_MODE", 1},
                               {u"NEOPC_SLIDER_CENTERGAIN", 4},
                               {u"NEOPC_SLIDER_DIMENSION", 7},
                               {u"Enable_Channel_COPY_LFX", 0}};
    }
    CUpmixerPage* Open(bool dolby, int centerMax = -1, int dimensionMax = 10) {
        page_ = dynamic_cast<CUpmixerPage*>(
            OpenPage(dolby ? "SpeakerDolbyPLIIx" : "SpeakerDTSNeoPC", UpmixerMarkup(dolby, centerMax, dimensionMax)));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    bool Enabled(const char16_t* name) { return Control(name)->GetEnabledFlag() != FALSE; }
    bool Checked(const char16_t* name) { return dynamic_cast<IxSkinButton*>(Control(name))->GetCheck() != FALSE; }
    IxSkinSlider* Slider(const char16_t* name) { return dynamic_cast<IxSkinSlider*>(Control(name)); }
    int FanAngle() { return Control(u"Fan")->GetClipAngle(); }
    double GradientCenter() { return dynamic_cast<CxSkinShape*>(Control(u"Shape"))->GetStop(1).offset; }

    CUpmixerPage* page_ = nullptr;
};

TEST_F(UpmixerPageTest, ThePageShowsOnlyWithMoreThanTwoChannels) {
    const struct {
        const char* name;
        LONG channels;
        bool readable;
        bool shown;
    } rows[] = {{"stereo", 2, true, false}, {"unreadable", 8, false, false}, {"four", 4, true, true},
                {"six", 6, true, true},     {"eight", 8, true, true},        {"16 bits taken unsigned", 0x18000, true, true}};
    for (bool dolby : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (dolby ? " dolby" : " dts"));
            app_->driver.device[u"DevChannelNumControl"] = row.channels;
            if (!row.readable) app_->driver.unreadable.insert(u"DevChannelNumControl");
            ASSERT_NE(Open(dolby), nullptr);
            EXPECT_EQ(Control(u"MainContent")->IsVisible() != FALSE, row.shown);
            EXPECT_EQ(Control(u"WarningContent")->IsVisible() != FALSE, !row.shown);
            app_->driver.unreadable.clear();
            Close();
        }
    }
}

TEST_F(UpmixerPageTest, ControlsAreEnabledBySwitchAndMode) {
    const struct {
        const char* name;
        LONG enable;
        LONG mode;
        bool modeReadable;
        bool modeButtons;  // logo and mode buttons
        bool musicControls;
    } rows[] = {
        {"off", 0, 1, true, false, false},
        {"on, music", 1, 1, true, true, true},
        {"on, movie", 1, 0, true, true, false},
        {"on, another mode shows as movie", 1, 3, true, true, false},
        {"on, the mode unreadable", 1, 1, false, true, false},
    };
    for (bool dolby : {true, false}) {
        const char16_t* enable = dolby ? u"Enable_PLIIX_LFX" : u"Enable_NEOPC_LFX";
        const char16_t* mode = dolby ? u"PLIIX_MODE" : u"NEOPC_MODE";
        const char16_t* logo = dolby ? u"ProLogic_Logo" : u"NeoPC_Logo";
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (dolby ? " dolby" : " dts"));
            app_->driver.device[enable] = row.enable;
            app_->driver.device[mode] = row.mode;
            if (!row.modeReadable) app_->driver.unreadable.insert(mode);
            ASSERT_NE(Open(dolby), nullptr);
            EXPECT_TRUE(Enabled(dolby ? u"BtnEnableDolby_PLIIx" : u"BtnEnableDTSNeoPC"));
            EXPECT_EQ(Checked(dolby ? u"BtnEnableDolby_PLIIx" : u"BtnEnableDTSNeoPC"), row.enable != 0);
            for (const char16_t* name : {logo, u"BtnMusicMode", u"BtnMovieMode"}) EXPECT_EQ(Enabled(name), row.modeButtons);
            for (const char16_t* name : {u"CenterGain", u"Dimension", u"BtnReset", u"Fan", u"Shape", u"FanNarrow",
                                         u"Speaker_L", u"Speaker_Head"})
                EXPECT_EQ(Enabled(name), row.musicControls) << shell_test::Narrow(name);
            if (dolby) {
                EXPECT_EQ(Enabled(u"Panorama"), row.musicControls);
            }
            // The mode buttons show the device's mode; an unreadable one selects neither.
            EXPECT_EQ(Checked(u"BtnMusicMode"), row.modeReadable && row.mode == 1);
            EXPECT_EQ(Checked(u"BtnMovieMode"), row.modeReadable && row.mode != 1);
            app_->driver.unreadable.clear();
            Close();
        }
    }
}

TEST_F(UpmixerPageTest, TheFanAndTheGradientFollowTheSliders) {
    const struct {
        bool dolby;
        float center;
        int fan;
    } fans[] = {{true, 0, 10}, {true, 8, 90}, {true, 3, 40}, {false, 0, 90}, {false, 10, 10}, {false, 4, 58}};
    for (const auto& row : fans) {
        SCOPED_TRACE(std::to_string(row.center) + (row.dolby ? " dolby" : " dts"));
        ASSERT_NE(Open(row.dolby), nullptr);
        Slider(u"CenterGain")->SetPos(row.center, FALSE);
        page_->ValueChanged(u"Other", 0.0f, FALSE);  // any name redraws the drawings
        EXPECT_EQ(FanAngle(), row.fan);
        Close();
    }
    ASSERT_NE(Open(true), nullptr);
    for (const auto& [position, center] : {std::pair{10.0f, 0.0}, std::pair{0.0f, 1.0}, std::pair{4.0f, 0.6}}) {
        Slider(u"Dimension")->SetPos(position, FALSE);
        page_->UpdateSliders(FALSE);
        EXPECT_DOUBLE_EQ(GradientCenter(), center);
    }
}

// A skin whose sliders end at 0 would divide by zero: the drawings stay.
TEST_F(UpmixerPageTest, ASliderMaximumOfZeroLeavesTheFanAndTheShape) {
    for (bool dolby : {true, false}) {
        SCOPED_TRACE(dolby ? "dolby" : "dts");
        ASSERT_NE(Open(dolby, 8, 10), nullptr);
        const int fan = FanAngle();
        const double center = GradientCenter();
        Slider(u"CenterGain")->SetMax(0);
        Slider(u"Dimension")->SetMax(0);
        page_->ValueChanged(u"CenterGain", 0.0f, TRUE);
        page_->RefreshPage();
        EXPECT_EQ(FanAngle(), fan);
        EXPECT_DOUBLE_EQ(GradientCenter(), center);
        Close();
    }
    EXPECT_FALSE(UpmixerFanDegrees(0, 0.0f, false).has_value());
    EXPECT_FALSE(UpmixerFanDegrees(-3, 1.0f, true).has_value());
    EXPECT_FALSE(UpmixerGradientCenter(0, 0.0f).has_value());
}

TEST_F(UpmixerPageTest, DragsWriteEveryStepAndReportAtTheRelease) {
    const struct {
        bool dolby;
        const char16_t* slider;
        float value;
        BOOL isFinal;
        const char16_t* refused;
        const char* write;
        const char* report;
    } rows[] = {
        {true, u"CenterGain", 5.9f, FALSE, nullptr, "Set PLIIX_SLIDER_CENTERWIDTH=5", nullptr},
        {true, u"CenterGain", 6.0f, TRUE, nullptr, "Set PLIIX_SLIDER_CENTERWIDTH=6", "report PLIIX_SLIDER_CENTERWIDTH 0"},
        {true, u"Dimension", 2.0f, TRUE, u"PLIIX_SLIDER_DIMENSION", "Set PLIIX_SLIDER_DIMENSION=2", nullptr},
        {false, u"Dimension", 3.5f, FALSE, nullptr, "Set NEOPC_SLIDER_DIMENSION=3", nullptr},
        {false, u"Dimension", 4.0f, TRUE, nullptr, "Set NEOPC_SLIDER_DIMENSION=4", "report NEOPC_SLIDER_DIMENSION 0"},
        {false, u"Dimension", 4.0f, TRUE, u"NEOPC_SLIDER_DIMENSION", "Set NEOPC_SLIDER_DIMENSION=4", nullptr},
        {false, u"CenterGain", 9.0f, TRUE, nullptr, "Set NEOPC_SLIDER_CENTERGAIN=9", "report NEOPC_SLIDER_CENTERGAIN 0"},
        {false, u"Elsewhere", 1.0f, TRUE, nullptr, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.slider));
        ASSERT_NE(Open(row.dolby), nullptr);
        ExpectSliderStep(*page_, row.slider, row.value, row.refused, TRUE, row.write, row.report, row.isFinal);
        Close();
    }
}

TEST_F(UpmixerPageTest, ResetWritesTheSlidersAndPanoramaButNotModeOrSwitch) {
    ASSERT_NE(Open(true), nullptr);
    app_->driver.Clear();
    log_.clear();
    EXPECT_EQ(page_->Click(u"BtnReset"), TRUE);
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set PLIIX_SLIDER_CENTERWIDTH=4",
                                                                    "Set PLIIX_SLIDER_DIMENSION=7", "Set PLIIX_PANORAMA=0"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report PLIIX_SLIDER_CENTERWIDTH 0", "report PLIIX_SLIDER_DIMENSION 0",
                                                   "report PLIIX_PANORAMA 0"}));
    EXPECT_FLOAT_EQ(Slider(u"CenterGain")->GetPos(), 4.0f);
    EXPECT_EQ(FanAngle(), 50);
    Close();
    ASSERT_NE(Open(false), nullptr);
    app_->driver.Clear();
    page_->Click(u"BtnReset");
    EXPECT_EQ(app_->driver.Lines("Set "),
              (std::vector<std::string>{"Set NEOPC_SLIDER_CENTERGAIN=5", "Set NEOPC_SLIDER_DIMENSION=7"}));
    EXPECT_EQ(FanAngle(), 50);
}

// The exclusions run even when the device refused the switch, and the
// switch is reported either way (kept as the page has always done).
TEST_F(UpmixerPageTest, SwitchingOnTurnsTheRivalsOffEvenWhenRefused) {
    const struct {
        bool dolby;
        bool refused;
        std::vector<std::string> writes;
        std::vector<std::string> reports;
    } rows[] = {
        {true, false, {"Set Enable_PLIIX_LFX=1", "Set Enable_NEOPC_LFX=0", "Set Enable_Channel_COPY_LFX=0"},
         {"report Enable_NEOPC_LFX 1", "report Enable_Channel_COPY_LFX 1", "report Enable_PLIIX_LFX 1"}},
        {true, true, {"Set Enable_PLIIX_LFX=1", "Set Enable_NEOPC_LFX=0", "Set Enable_Channel_COPY_LFX=0"},
         {"report Enable_NEOPC_LFX 1", "report Enable_Channel_COPY_LFX 1", "report Enable_PLIIX_LFX 1"}},
        {false, false, {"Set Enable_NEOPC_LFX=1", "Set Enable_PLIIX_LFX=0", "Set Enable_Channel_COPY_LFX=0"},
         {"report Enable_PLIIX_LFX 1", "report Enable_Channel_COPY_LFX 1", "report Enable_NEOPC_LFX 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.dolby ? "dolby" : "dts") + (row.refused ? " refused" : ""));
        app_->driver.device[u"Enable_PLIIX_LFX"] = 0;
        app_->driver.device[u"Enable_NEOPC_LFX"] = 0;
        ASSERT_NE(Open(row.dolby), nullptr);
        app_->driver.Clear();
        log_.clear();
        if (row.refused) app_->driver.unwritable.insert(row.dolby ? u"Enable_PLIIX_LFX" : u"Enable_NEOPC_LFX");
        EXPECT_EQ(page_->Click(row.dolby ? u"BtnEnableDolby_PLIIx" : u"BtnEnableDTSNeoPC"), TRUE);
        std::vector<std::string> switches;
        for (const std::string& line : app_->driver.Lines("Set Enable_")) switches.push_back(line);
        EXPECT_EQ(switches, row.writes);
        EXPECT_EQ(Reports(), row.reports);
        app_->driver.unwritable.clear();
        Close();
    }
    // Switching off runs no exclusion.
    app_->driver.device[u"Enable_PLIIX_LFX"] = 1;
    ASSERT_NE(Open(true), nullptr);
    app_->driver.Clear();
    page_->Click(u"BtnEnableDolby_PLIIx");
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set Enable_PLIIX_LFX=0"});
    EXPECT_FALSE(Enabled(u"CenterGain"));
}

TEST_F(UpmixerPageTest, ModesPanoramaAndEveryClickAnswerOne) {
    ASSERT_NE(Open(true), nullptr);
    app_->driver.Clear();
    log_.clear();
    EXPECT_EQ(page_->Click(u"BtnMovieMode"), TRUE);
    EXPECT_FALSE(Enabled(u"CenterGain"));
    EXPECT_EQ(page_->Click(u"BtnMusicMode"), TRUE);
    EXPECT_TRUE(Enabled(u"CenterGain"));
    EXPECT_EQ(page_->Click(u"BtnPanorama"), TRUE);
    EXPECT_TRUE(Checked(u"BtnPanorama"));
    EXPECT_EQ(page_->Click(u"Nothing"), TRUE);
    EXPECT_EQ(app_->driver.Lines("Set "),
              (std::vector<std::string>{"Set PLIIX_MODE=0", "Set PLIIX_MODE=1", "Set PLIIX_PANORAMA=1"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report PLIIX_MODE 0", "report PLIIX_MODE 0", "report PLIIX_PANORAMA 0"}));
    // A refused panorama is still reported and shown as asked.
    app_->driver.unwritable.insert(u"PLIIX_PANORAMA");
    log_.clear();
    page_->Click(u"BtnPanorama");
    EXPECT_EQ(Reports(), std::vector<std::string>{"report PLIIX_PANORAMA 0"});
}

TEST_F(UpmixerPageTest, TheChangeTestStopsAtASwitchOffOnTheDevice) {
    const ChangeRow dolby[] = {
        {"switch changed", 1, u"Enable_PLIIX_LFX", 0, true},
        {"panorama changed", 1, u"PLIIX_PANORAMA", 1, true},
        {"off: the centre is not compared", 0, u"PLIIX_SLIDER_CENTERWIDTH", 1, false},
    };
    ExpectChangeRows(u"Enable_PLIIX_LFX", dolby, [this] { return Open(true); });
    const ChangeRow dts[] = {
        {"dimension changed", 1, u"NEOPC_SLIDER_DIMENSION", 2, true},
        {"mode changed", 1, u"NEOPC_MODE", 0, true},
        {"off: the mode is not compared", 0, u"NEOPC_MODE", 0, false},
    };
    ExpectChangeRows(u"Enable_NEOPC_LFX", dts, [this] { return Open(false); });
}

TEST_F(UpmixerPageTest, DefaultsAreWrittenOnlyWhenTheSwitchIsUnread) {
    app_->driver.byType[1] = {};
    CSpeakerDolbyPLIIxHandler::InitEndpointDefaults(1);
    CSpeakerDTSNeoPCHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType "),
              (std::vector<std::string>{"SetByType 1 Enable_PLIIX_LFX=0", "SetByType 1 PLIIX_MODE=0",
                                        "SetByType 1 PLIIX_PANORAMA=0", "SetByType 1 PLIIX_SLIDER_CENTERWIDTH=4",
                                        "SetByType 1 PLIIX_SLIDER_DIMENSION=7", "SetByType 1 Enable_NEOPC_LFX=0",
                                        "SetByType 1 NEOPC_MODE=0", "SetByType 1 NEOPC_SLIDER_CENTERGAIN=5",
                                        "SetByType 1 NEOPC_SLIDER_DIMENSION=7"}));
    app_->driver.Clear();
    CSpeakerDolbyPLIIxHandler::InitEndpointDefaults(1);  // now answered
    EXPECT_TRUE(app_->driver.Lines("SetByType ").empty());
}

}  // namespace
}  // namespace effect_test
