// The status bar over the real device road: the endpoint names, the
// channel labels and the sample rate as the device holds them, the effect
// icons' support, state and layout, the updates after one property, the
// icon two Dolby rows share, and the change test that must not refresh the
// bar on every tick for values nothing has shown.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "panel/panels/panel_status_handler.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/fakes/effect_page_fixture.h"

namespace status_test {
namespace {

constexpr ULONG kStatusHeadphone = 1;
constexpr ULONG kStatusMicrophone = 2;

// The headphone's first and second feature words: equaliser, environment,
// virtual speaker, both karaoke effects, both brand surrounds, channel copy
// and the four enhancers; both Dolby headphone virtualisers, the up-mixer,
// surround sensation and the DTS up-mixer.
constexpr unsigned kAllRenderWord0 = 0x4 | 0x2 | 0x1 | 0x2000 | 0x4000 | 0x20 | 0x40 | 0x80 | 0x200000 | 0x80000 |
                                     0x100000 | 0x40000;
constexpr unsigned kAllRenderWord1 = 0x2 | 0x400 | 0x8 | 0x80 | 0x40;
// The microphone: echo and karaoke (0x20000 with 0x8000), beam forming,
// echo cancellation, noise cancellation and noise reduction.
constexpr unsigned kAllCaptureWord0 = 0x20000 | 0x8000 | 0x400 | 0x800 | 0x1000 | 0x200;

constexpr const char* kStatusSwitches[] = {
    "Enable_EQ_GFX",        "Enable_RFX_GFX",          "Enable_SS_LFX",          "Enable_KEYSHIFT_GFX",
    "Enable_VOCALCANCEL_GFX", "Enable_BM_GFX",         "Enable_TOVREN_HPSPK_LFX",
    "Enable_Channel_COPY_LFX", "Enable_GLINTRA_LFX",   "Enable_VIRTUALBASS_LFX", "Enable_ADAPTIVEVOLUME_GFX",
    "Enable_VOICECLARITY_LFX", "Enable_DHDVS_LFX",     "Enable_DHV2_LFX",        "Enable_PLIIX_LFX",
    "DolbyDigitalLiveControl", "Enable_SURRSENS_LFX",  "Enable_NEOPC_LFX",       "DTSInteractiveControl",
};
constexpr const char* kCaptureSwitches[] = {"Enable_MICECHO", "Enable_MIMICRA", "Enable_MICARRAY_LFX",
                                            "Enable_ENC_LFX", "Enable_AEC_LFX", "Enable_NOISEREDUCTION_LFX"};

struct StatusModel {
    unsigned renderWord0 = kAllRenderWord0;
    unsigned renderWord1 = kAllRenderWord1;
    unsigned captureWord0 = kAllCaptureWord0;
    std::string renderFormats = "format 8 16 44100\nformat 6 16 44100\nformat 2 16 44100\n";
    bool renderDefault = true;
    // Digital live and interactive offered, and the virtual surround's
    // effect the brand's headphone surround.
    bool extras = true;
};

std::string StatusModelText(const StatusModel& model) {
    std::string text = "orvanta-headset-model 1\ndevice F1A0 0220\n";
    text += std::string("endpoint 1 7 0 1") + (model.renderDefault ? " default" : "") +
            "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n";
    // The second feature word is the fifth piece.
    text += "features " + std::to_string(model.renderWord0) + ",0,0,0," + std::to_string(model.renderWord1) + ",0,0\n";
    text += model.renderFormats;
    for (const char* name : kStatusSwitches) text += std::string("property ") + name + " int 0\n";
    text += "property DevChannelNumControl int 2\nproperty DevSampleRateControl int 48000\n"
            "property TOVREN_HPSPK_USEHP int 1\nproperty GFSControl int 0\n"
            // The virtual surround's switch and effect travel in one property
            // keyed by a 12-byte block.
            "property VirtualSurroundEffectControl int 0 key bytes 12\n";
    if (model.extras)
        text += "property IsSupportDolbyDigitalLive int 1 readonly\nproperty IsSupportDTSInteractive int 1 readonly\n"
                "keyed VirtualSurroundEffectControl 01000000ffffffff00000000 \"{C7600B33-1AA6-4383-918D-30D848BBAD3E}\"\n";
    text += "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\n";
    text += "features " + std::to_string(model.captureWord0) + ",0,0,0,0,0,0\nformat 1 16 48000\n";
    for (const char* name : kCaptureSwitches) text += std::string("property ") + name + " int 0\n";
    return text;
}

// Every control the handler looks up; the icons sit in their groups' wrap
// panels, away from their slots until the layout moves them.
std::string StatusMarkup() {
    std::string markup;
    auto add = [&](const char* kind, const char* name, int left, int top, int width = 40, int height = 20,
                   const char* text = "x") {
        markup += std::string("<") + kind + " Name=\"" + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
                  std::to_string(top) + "\" Width=\"" + std::to_string(width) + "\" Height=\"" + std::to_string(height) +
                  "\" Text=\"" + text + "\"/>";
    };
    add("TextBlock", "Render_Method", 0, 0, 120);
    add("TextBlock", "Capture_Method", 130, 0, 120);
    int left = 0;
    for (const char* label : {"2", "2/", "4", "4/", "5.1", "5.1/", "7.1"}) add("TextBlock", label, left += 30, 24, 24);
    add("TextBlock", "KHzVaule", 0, 48);
    for (const char* unit : {"KHz", "KHz2", "KHz3"}) add("TextBlock", unit, left += 30, 48, 24);
    const struct {
        const char* title;
        const char* panel;
        std::vector<const char*> icons;
    } groups[] = {
        {"Out", "OutWrapPanel", {"EQ", "EM", "VSS", "LD", "KS", "VF", "USS", "USH", "VirtualUlvoSurroundHP", "GT", "DB", "SVN", "VC", "OQZ"}},
        {"In", "InWrapPanel", {"CQ", "RQ", "ENC", "AEC", "BF", "NR"}},
        {"Dolby", "DolbyWrapPanel", {"DS", "VirtualDolbyHP", "VirtualDolbyHPV2", "PLIIX", "DL"}},
        {"dts", "DTSWrapPanel", {"SS", "Neo:PC", "Interactive"}},
    };
    int top = 72;
    for (const auto& group : groups) {
        add("TextBlock", group.title, 0, top, 40, 20, (std::string("ml_Status_") + group.title).c_str());
        markup += std::string("<Canvas Name=\"") + group.panel + "\" Left=\"0\" Top=\"" + std::to_string(top + 20) +
                  "\" Width=\"500\" Height=\"60\">";
        for (const char* icon : group.icons) add("Image", icon, 480, 0, 20, 20);
        markup += "</Canvas>";
        top += 84;
    }
    return markup;
}

class StatusPanelTest : public effect_test::EffectPageFixture {
protected:
    CPanelStatusHandler* Start(const StatusModel& model = {}) {
        if (StartDevice(StatusModelText(model)) == nullptr) return nullptr;
        return dynamic_cast<CPanelStatusHandler*>(OpenPage("PanelStatus", StatusMarkup()));
    }
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible() != FALSE; }
    bool Enabled(const char16_t* name) const {
        return Control(name) != nullptr && Control(name)->GetEnabledFlag() != FALSE;
    }
    std::string Text(const char16_t* name) const {
        return Control(name) != nullptr ? shell_test::Narrow(Control(name)->GetText()) : "(none)";
    }
    POINT At(const char16_t* name) const { return Control(name)->GetPosition(); }
    // Through the driver instance, which sends the switch in its block.
    void SwitchVirtualSurround(bool on) {
        const LONG value = on ? 1 : 0;
        constexpr LONG kHeadphoneType = 7;
        ASSERT_EQ(driver_->SetPropertyByType(kHeadphoneType, u"EnableVirtualSurroundEffect", &value, 1, 4, nullptr, 0, 0), 0);
    }
    // The names among `names` that show.
    std::vector<std::string> ShownOf(std::initializer_list<const char16_t*> names) const {
        std::vector<std::string> shown;
        for (const char16_t* name : names)
            if (Shown(name)) shown.push_back(shell_test::Narrow(name));
        return shown;
    }
};

TEST_F(StatusPanelTest, TheEndpointsShowByTheirDisplayNames) {
    CPanelStatusHandler* status = Start();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetName(), u"PanelStatusHandler");
    EXPECT_EQ(Text(u"Render_Method"), "HeadPhone");
    EXPECT_EQ(Text(u"Capture_Method"), "Mic In");
}

TEST_F(StatusPanelTest, WithoutADefaultRenderEndpointItsSideIsEmptiedAndHidden) {
    StatusModel model;
    model.renderDefault = false;
    CPanelStatusHandler* status = Start(model);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(Text(u"Render_Method"), "");
    EXPECT_EQ(Text(u"Capture_Method"), "Mic In");
    EXPECT_TRUE(ShownOf({u"2", u"2/", u"4", u"4/", u"5.1", u"5.1/", u"7.1"}).empty());
    EXPECT_EQ(Text(u"KHzVaule"), "");
    EXPECT_TRUE(ShownOf({u"KHz", u"KHz2", u"KHz3", u"EQ", u"DS", u"SS", u"Out", u"Dolby", u"dts"}).empty());
    EXPECT_EQ(ShownOf({u"ENC", u"In"}), (std::vector<std::string>{"ENC", "In"}));
}

struct ChannelRow {
    const char* name;
    const char* formats;
    const char16_t* channels;
    bool failRead;
    std::vector<std::string> shown;
    const char* enabled;  // the one label drawn enabled among the shown
};

class StatusChannelsTest : public StatusPanelTest, public ::testing::WithParamInterface<ChannelRow> {};

TEST_P(StatusChannelsTest, LabelsFollowTheMaximumAndTheLabelOfTheCountIsEnabled) {
    const ChannelRow& row = GetParam();
    StatusModel model;
    model.renderFormats = row.formats;
    CPanelStatusHandler* status = Start(model);
    ASSERT_NE(status, nullptr);
    SetDeviceValue(kStatusHeadphone, u"DevChannelNumControl", row.channels);
    if (row.failRead) FailProperty(u"DevChannelNumControl", 1);
    status->UpdateStatus(u"DevChannelNumControl");
    EXPECT_EQ(ShownOf({u"2", u"2/", u"4", u"4/", u"5.1", u"5.1/", u"7.1"}), row.shown);
    for (const char16_t* label : {u"2", u"4", u"5.1", u"7.1"})
        EXPECT_EQ(Enabled(label), shell_test::Narrow(label) == row.enabled) << shell_test::Narrow(label);
}

const ChannelRow kChannelRows[] = {
    {"eight, six playing", "format 8 16 44100\nformat 6 16 44100\nformat 2 16 44100\n", u"6", false,
     {"2", "2/", "4", "4/", "5.1", "5.1/", "7.1"}, "5.1"},
    {"four at most", "format 4 16 44100\nformat 2 16 44100\n", u"4", false, {"2", "2/", "4"}, "4"},
    {"six at most, two playing", "format 6 16 44100\nformat 2 16 44100\n", u"2", false,
     {"2", "2/", "4", "4/", "5.1"}, "2"},
    {"an unreadable count counts two", "format 8 16 44100\n", u"8", true,
     {"2", "2/", "4", "4/", "5.1", "5.1/", "7.1"}, "2"},
    {"two at most", "format 2 16 44100\n", u"2", false, {"2"}, "2"},
    {"no probed format", "format 2 24 48000\n", u"2", false, {}, "2"},
};
INSTANTIATE_TEST_SUITE_P(Rows, StatusChannelsTest, ::testing::ValuesIn(kChannelRows),
                         [](const ::testing::TestParamInfo<ChannelRow>& rowInfo) {
                             std::string name = rowInfo.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(StatusPanelTest, TheRateShowsInKilohertzWithTheUnitOfItsRow) {
    CPanelStatusHandler* status = Start();
    ASSERT_NE(status, nullptr);
    const struct {
        const char16_t* rate;
        bool failRead;
        const char* text;
        std::vector<std::string> units;
    } rows[] = {
        {u"44100", false, "44.1", {"KHz2"}}, {u"48000", false, "48", {"KHz3"}},
        {u"96000", false, "96", {"KHz3"}},   {u"176400", false, "176.4", {"KHz"}},
        {u"192000", false, "192", {"KHz2"}}, {u"32000", false, "32", {}},
        {u"22050", false, "22", {}},         {u"48000", true, "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.rate) + (row.failRead ? " unreadable" : ""));
        // Every unit shown first, so that each row shows what it hides.
        for (const char16_t* unit : {u"KHz", u"KHz2", u"KHz3"}) Control(unit)->SetVisible(TRUE, FALSE);
        SetDeviceValue(kStatusHeadphone, u"DevSampleRateControl", row.rate);
        if (row.failRead) FailProperty(u"DevSampleRateControl", 1);
        status->UpdateStatus(u"DevSampleRateControl");
        FailProperty(u"DevSampleRateControl", 1, 0, 0);
        EXPECT_EQ(Text(u"KHzVaule"), row.text);
        EXPECT_EQ(ShownOf({u"KHz", u"KHz2", u"KHz3"}), row.units);
    }
}

TEST_F(StatusPanelTest, EachIconShowsAsItsEffectRunsOnTheChannelsPlaying) {
    CPanelStatusHandler* status = Start();
    ASSERT_NE(status, nullptr);
    using Values = std::vector<std::pair<const char16_t*, const char16_t*>>;
    const struct {
        const char* name;
        ULONG endpoint;
        Values values;
        std::vector<std::string> enabled;  // of the icons below
    } rows[] = {
        {"brand surround on the headphone, two channels", kStatusHeadphone,
         {{u"Enable_TOVREN_HPSPK_LFX", u"1"}, {u"TOVREN_HPSPK_USEHP", u"1"}, {u"DevChannelNumControl", u"2"}}, {"USH"}},
        {"brand surround, eight channels", kStatusHeadphone,
         {{u"Enable_TOVREN_HPSPK_LFX", u"1"}, {u"TOVREN_HPSPK_USEHP", u"1"}, {u"DevChannelNumControl", u"8"}}, {}},
        {"brand surround on speakers, two channels", kStatusHeadphone,
         {{u"Enable_TOVREN_HPSPK_LFX", u"1"}, {u"TOVREN_HPSPK_USEHP", u"0"}, {u"DevChannelNumControl", u"2"}}, {"USS"}},
        {"up-mixer on two channels", kStatusHeadphone,
         {{u"Enable_PLIIX_LFX", u"1"}, {u"DevChannelNumControl", u"2"}}, {}},
        {"up-mixer on six channels", kStatusHeadphone,
         {{u"Enable_PLIIX_LFX", u"1"}, {u"DevChannelNumControl", u"6"}}, {"PLIIX"}},
        {"DTS up-mixer on six channels", kStatusHeadphone,
         {{u"Enable_NEOPC_LFX", u"1"}, {u"DevChannelNumControl", u"6"}}, {"Neo:PC"}},
        {"Dolby headphone on six channels", kStatusHeadphone,
         {{u"Enable_DHDVS_LFX", u"1"}, {u"DevChannelNumControl", u"6"}}, {}},
        {"surround sensation on two channels", kStatusHeadphone,
         {{u"Enable_SURRSENS_LFX", u"1"}, {u"DevChannelNumControl", u"2"}}, {"SS"}},
        {"one switch for three virtual surrounds", kStatusHeadphone,
         {{u"EnableVirtualSurroundEffect", u"1"}}, {"VirtualUlvoSurroundHP"}},
        {"any non-zero value is on", kStatusHeadphone, {{u"Enable_EQ_GFX", u"7"}}, {"EQ"}},
        {"mic echo off, voice morph on", kStatusMicrophone, {{u"Enable_MIMICRA", u"1"}}, {"CQ"}},
        {"mic echo on", kStatusMicrophone, {{u"Enable_MICECHO", u"1"}}, {"CQ"}},
    };
    const auto icons = {u"USS", u"USH", u"PLIIX", u"Neo:PC", u"DS", u"SS", u"VirtualUlvoSurroundHP", u"EQ", u"CQ"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* name : kStatusSwitches) SetDeviceValue(kStatusHeadphone, std::u16string(name, name + std::strlen(name)).c_str(), u"0");
        for (const char* name : kCaptureSwitches) SetDeviceValue(kStatusMicrophone, std::u16string(name, name + std::strlen(name)).c_str(), u"0");
        SwitchVirtualSurround(false);
        for (const auto& [name, value] : row.values) {
            if (std::u16string_view(name) == u"EnableVirtualSurroundEffect") SwitchVirtualSurround(true);
            else SetDeviceValue(row.endpoint, name, value);
        }
        status->RefreshPage();
        std::vector<std::string> enabled;
        for (const char16_t* icon : icons) {
            ASSERT_TRUE(Shown(icon)) << shell_test::Narrow(icon);
            if (Enabled(icon)) enabled.push_back(shell_test::Narrow(icon));
        }
        EXPECT_EQ(enabled, row.enabled);
    }
}

TEST_F(StatusPanelTest, IconsFillTheirGroupsInColumnsOfThreeAndEmptyGroupsHideTheirTitles) {
    StatusModel model;
    model.renderWord0 = 0x4 | 0x2 | 0x1 | 0x2000;  // equaliser, environment, virtual speaker, karaoke
    model.renderWord1 = 0;
    model.extras = false;
    model.captureWord0 = 0x800;  // echo cancellation only
    ASSERT_NE(Start(model), nullptr);
    const struct {
        const char16_t* icon;
        LONG x, y;
    } placed[] = {{u"EQ", 0, 0}, {u"EM", 0, 20}, {u"VSS", 0, 40}, {u"KS", 25, 0}, {u"VF", 25, 20}, {u"AEC", 0, 0}};
    for (const auto& row : placed) {
        SCOPED_TRACE(shell_test::Narrow(row.icon));
        ASSERT_TRUE(Shown(row.icon));
        EXPECT_EQ(At(row.icon).x, row.x);
        EXPECT_EQ(At(row.icon).y, row.y);
    }
    EXPECT_EQ(ShownOf({u"Out", u"In", u"Dolby", u"dts"}), (std::vector<std::string>{"Out", "In"}));
    EXPECT_EQ(ShownOf({u"LD", u"USS", u"DS", u"SS", u"CQ", u"RQ", u"ENC"}), std::vector<std::string>{});
}

TEST_F(StatusPanelTest, TheVoiceMorphTakesTheEchoSlotWhenItShowsInItsPlace) {
    StatusModel model;
    model.captureWord0 = 0x20000 | 0x800;  // the voice morph without the echo, and echo cancellation
    ASSERT_NE(Start(model), nullptr);
    EXPECT_FALSE(Shown(u"CQ"));
    ASSERT_TRUE(Shown(u"RQ"));
    EXPECT_EQ(At(u"RQ").x, 0);
    EXPECT_EQ(At(u"RQ").y, 0);
    EXPECT_EQ(At(u"AEC").y, 20);
}

TEST_F(StatusPanelTest, AnUpdateOfOneSwitchReachesEveryIconOfItAndNothingElse) {
    CPanelStatusHandler* status = Start();
    ASSERT_NE(status, nullptr);
    // The virtual surround and (behind the panel) the equaliser go on.
    SwitchVirtualSurround(true);
    SetDeviceValue(kStatusHeadphone, u"Enable_EQ_GFX", u"1");
    status->UpdateStatus(u"EnableVirtualSurroundEffect");
    for (const char16_t* icon : {u"VirtualUlvoSurroundHP", u"VirtualDolbyHP", u"VirtualDolbyHPV2"})
        EXPECT_TRUE(Enabled(icon)) << shell_test::Narrow(icon);
    EXPECT_FALSE(Enabled(u"EQ"));
    // A name no row has, and the main handler's form of the call.
    Control(u"EQ")->MoveTo(300, 0);
    status->UpdateStatus(u"Enable_Unknown");
    static_cast<IPanelStatusHandler*>(status)->UpdateStatus(u"", u"Enable_EQ_GFX");
    EXPECT_TRUE(Enabled(u"EQ"));
    EXPECT_EQ(At(u"EQ").x, 300);  // never laid out again
}

// The two Dolby headphone rows share the icon "DS": it shows when either
// feature is supported and is on while a supported row is on, whichever
// switch reports.
TEST_F(StatusPanelTest, TheSharedDolbyIconFollowsBothRows) {
    StatusModel model;
    model.renderWord1 = 0x2;  // the first Dolby headphone virtualiser only
    CPanelStatusHandler* status = Start(model);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(Shown(u"DS"));
    SetDeviceValue(kStatusHeadphone, u"Enable_DHDVS_LFX", u"1");
    status->UpdateStatus(u"Enable_DHDVS_LFX");
    EXPECT_TRUE(Enabled(u"DS"));
    // The second row's switch is off and its feature missing: the icon stays on.
    status->UpdateStatus(u"Enable_DHV2_LFX");
    EXPECT_TRUE(Enabled(u"DS"));
    status->RefreshPage();
    EXPECT_TRUE(Enabled(u"DS"));
    // An unsupported row that is on does not light it.
    SetDeviceValue(kStatusHeadphone, u"Enable_DHDVS_LFX", u"0");
    SetDeviceValue(kStatusHeadphone, u"Enable_DHV2_LFX", u"1");
    status->UpdateStatus(u"Enable_DHV2_LFX");
    EXPECT_FALSE(Enabled(u"DS"));
}

// Values the bar never showed (the brand surround's headphone flag while
// the surround is off, the voice morph while the echo is on) are not
// changes; a switch moved behind the panel is, once, until the bar shows it.
TEST_F(StatusPanelTest, TheChangeTestSeesChangesOnlyInWhatTheBarShows) {
    CPanelStatusHandler* status = Start();
    ASSERT_NE(status, nullptr);
    SetDeviceValue(kStatusMicrophone, u"Enable_MICECHO", u"1");
    SetDeviceValue(kStatusMicrophone, u"Enable_MIMICRA", u"1");
    status->RefreshPage();
    EXPECT_FALSE(status->IsModified());
    const struct {
        const char* name;
        ULONG endpoint;
        const char16_t* property;
        const char16_t* value;
        bool failRead;
        bool modified;
    } rows[] = {
        {"the equaliser switched behind the panel", kStatusHeadphone, u"Enable_EQ_GFX", u"1", false, true},
        {"the channel count", kStatusHeadphone, u"DevChannelNumControl", u"8", false, true},
        {"the rate", kStatusHeadphone, u"DevSampleRateControl", u"96000", false, true},
        {"noise cancellation", kStatusMicrophone, u"Enable_ENC_LFX", u"1", false, true},
        {"the headphone flag of a surround that is off", kStatusHeadphone, u"TOVREN_HPSPK_USEHP", u"0", false, false},
        {"a property no icon shows", kStatusHeadphone, u"GFSControl", u"1", false, false},
        {"a switch the device cannot read now", kStatusHeadphone, u"Enable_GLINTRA_LFX", u"1", true, false},
        {"the voice morph behind the echo that is on", kStatusMicrophone, u"Enable_MIMICRA", u"0", false, false},
        {"the echo off, uncovering the voice morph", kStatusMicrophone, u"Enable_MICECHO", u"0", false, true},
        {"the voice morph once the echo is off", kStatusMicrophone, u"Enable_MIMICRA", u"1", false, true},
        {"two channels again", kStatusHeadphone, u"DevChannelNumControl", u"2", false, true},
        {"the brand surround on", kStatusHeadphone, u"Enable_TOVREN_HPSPK_LFX", u"1", false, true},
        {"its headphone flag while it is on", kStatusHeadphone, u"TOVREN_HPSPK_USEHP", u"1", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetDeviceValue(row.endpoint, row.property, row.value);
        if (row.failRead) FailProperty(row.property, 1);
        EXPECT_EQ(status->IsModified(), row.modified);
        FailProperty(row.property, 1, 0, 0);
        status->RefreshPage();
        EXPECT_FALSE(status->IsModified());
    }
}

// After a language change the bar's texts are the new language's; the
// endpoint names and the rate are the handler's and stay.
TEST_F(StatusPanelTest, RelabelAppliesTheLanguageToEveryControlOfTheBar) {
    CPanelStatusHandler* status = Start();
    ASSERT_NE(status, nullptr);
    // The window's texts went back to their keys before the new language
    // was loaded.
    Control(u"Out")->SetText(u"ml_Status_Out");
    app_->dictionary[u"ml_Status_Out"] = u"Wiedergabe";
    static_cast<IPanelStatusHandler*>(status)->Relabel();
    EXPECT_EQ(Text(u"Out"), "Wiedergabe");
    EXPECT_EQ(Text(u"Render_Method"), "HeadPhone");
    EXPECT_EQ(Text(u"KHzVaule"), "48");
}

}  // namespace
}  // namespace status_test
