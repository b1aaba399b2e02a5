// Effect pages over the real driver instance and the outside stand-ins:
// what reaches the library, in which order, and what the device holds when
// each change is reported; the pages' gates as the model's channel count
// and a refused read make them; the speaker test as the library ends each
// sound on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panel/handlers/playback/eq_handler.h"
#include "panel/handlers/playback/eq_profile_file.h"
#include "panel/handlers/playback/lowdrift_handler.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/timer_api.h"
#include "tests/fakes/effect_page_fixture.h"

namespace effect_test {
namespace {

// A headphone (endpoint 1: equaliser, both surround pages, Orbiqa, virtual
// speaker) and a speaker (endpoint 3: bass management, the virtual
// surround's blocks), each with the properties the pages reach.
std::string EffectDeviceModel() {
    // Property, feature and format lines name no endpoint: they belong to the endpoint line before
    // them, so a new property must be added inside the right block.
    std::string model =
        "orvanta-headset-model 1\ndevice F1A0 0220\ntestsound 500\n"
        "endpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
        "features 229,0,0,0,0,0,0\nformat 2 16 44100\n"
        "property Enable_EQ_GFX int 1\n";
    // All ten bands start at 0, the value a refused band still shows in the preset test.
    for (int band = 1; band <= 10; ++band) model += "property EQ_Slider" + std::to_string(band) + " int 0\n";
    model +=
        "property Enable_TOVREN_HPSPK_LFX int 0\nproperty TOVREN_HPSPK_USEHP int 1\n"
        "property TOVREN_HPSPK_ROOMSIZE int 1\nproperty TOVREN_HPSPK_MODE int 0\n"
        "property TOVREN_HPSPK_SFX int 0\nproperty TOVREN_HPSPK_SPKANGLE int 0\n"
        "property Enable_Channel_COPY_LFX int 0\nproperty GFSControl int 0\nproperty Enable_SS_LFX int 0\n"
        "property Enable_DHDVS_LFX int 0\nproperty Enable_SURRSENS_LFX int 0\nproperty Enable_PLIIX_LFX int 0\n"
        "property Enable_NEOPC_LFX int 0\nproperty DevChannelNumControl int 2\n"
        "property HWEQBassControl float 0\nproperty HWEQTrebleControl float 0\n"
        "endpoint 3 1 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"Speakers\"\n"
        "features 8,0,0,0,0,0,0\nformat 8 16 44100\n"
        "property Enable_BM_GFX int 1\nproperty BM_Slider_Frequency int 80\nproperty BM_Slider_BassLevel int 12\n"
        "property BM_LargeSpeaker int 0\nproperty DevChannelNumControl int 8\n"
        "property VirtualSurroundEffectControl int 0 key bytes 12\n"
        "keyed VirtualSurroundEffectControl 04000000ffffffff00000000 1\n"
        "keyed VirtualSurroundEffectControl 040000000100000000000000 0\n"
        "keyed VirtualSurroundEffectControl 040000000000000000000000 1\n";
    // The microphone: singing echo (0x8000) and voice morphing (0x20000).
    model += "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\n"
             "features 163840,0,0,0,0,0,0\nformat 1 16 48000\n"
             "property Enable_MICECHO int 0\nproperty MICECHO_Level int 0\n"
             "property Enable_MIMICRA int 1\nproperty Mimicra_Selection int 2\n";
    // The quarter speaker and the headset, each with both surround pages.
    for (const char* endpoint : {"endpoint 4 12 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_03\"\n",
                                 "endpoint 5 13 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_04\"\n"})
        model += std::string(endpoint) +
                 "features 224,0,0,0,0,0,0\nformat 2 16 44100\nproperty DevChannelNumControl int 2\n"
                 "property Enable_TOVREN_HPSPK_LFX int 0\nproperty TOVREN_HPSPK_USEHP int 1\n"
                 "property Enable_Channel_COPY_LFX int 0\nproperty Enable_SS_LFX int 0\n"
                 "property VirtualSurroundEffectControl int 0 key bytes 12\n";
    return model;
}

// These are the first numbers of the model's endpoint lines and have to change with them.
// Endpoints 4 and 5 are written as plain numbers where a test needs them.
constexpr ULONG kHeadphoneEndpoint = 1;
constexpr ULONG kSpeakerEndpoint = 3;
constexpr ULONG kMicrophoneEndpoint = 2;

// Each test sets device values, opens a page, which reads them, and then acts on it. DeviceWrites
// lists each write as name=result, 0 when taken and 3 when refused, not the value written. Reports
// lists what the main window was told, followed by the value the device held at that moment, so
// the two together show the order of write and report.
class EffectDeviceTest : public EffectPageFixture {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a device.
    void SetUp() override { ASSERT_NE(StartDevice(EffectDeviceModel()), nullptr); }
    // A missing control, or one that is no button, reads as unchecked.
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    // A missing control reads as not shown, so the same call serves elements that a page's markup
    // leaves out.
    bool Shown(const char16_t* name) const {
        CxSkinCtrl* control = Control(name);
        return control != nullptr && control->IsVisible() != FALSE;
    }
    // Called once the page is open, so that what opening it did is not counted among the effects
    // of the action under test.
    void Clean() {
        ClearDeviceLog();
        log_.clear();
    }
};

TEST_F(EffectDeviceTest, APresetButtonWritesTheTenBandsInOrderAndReportsEachOnceTheDeviceHasIt) {
    // The preset's levels from the first band to the tenth; they double as the values expected in
    // the reports.
    const char* rock[] = {"6", "3", "-8", "-12", "-4", "3", "8", "10", "10", "7"};
    const struct {
        const char* name;
        const char16_t* refused;  // a band the device will not take
        bool rockChecked;
    } rows[] = {
        {"every band taken", nullptr, true},
        // The page shows the preset the device has, not the one clicked.
        {"the fourth band refused", u"EQ_Slider4", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row leaves the preset on the device. Without the reset the refused band would
        // already hold -12, and the second row would see a complete preset.
        for (int band = 1; band <= 10; ++band) {
            const std::string property = "EQ_Slider" + std::to_string(band);
            SetDeviceValue(kHeadphoneEndpoint, std::u16string(property.begin(), property.end()).c_str(), u"0");
        }
        auto* page = OpenFamilyPage<CEQHandler>(EffectFamily::Equaliser);
        ASSERT_NE(page, nullptr);
        // The second argument picks what fails: 2 is a write, while 1, used further down, is a
        // read. With no further numbers the refusal lasts until it is lifted.
        if (row.refused != nullptr) FailProperty(row.refused, 2);
        Clean();
        ASSERT_TRUE(ClickControl(u"BtnRock"));
        // A count of 0 lifts the refusal. It comes after the click, which has to meet it, and does
        // nothing in the row that set none.
        FailProperty(u"EQ_Slider4", 2, 0, 0);
        std::vector<std::string> writes, reports;
        for (int band = 0; band < 10; ++band) {
            const std::string property = "EQ_Slider" + std::to_string(band + 1);
            // Index 3 is the fourth band, EQ_Slider4. Its write ends in 3 and its report shows the
            // old 0, while the six bands after it are still written: one refusal does not stop the
            // sequence, and the refused band is reported too.
            const bool refused = row.refused != nullptr && band == 3;
            writes.push_back(property + "=" + (refused ? "3" : "0"));
            reports.push_back("report " + property + " 0 = " + (refused ? "0" : rock[band]));
        }
        EXPECT_EQ(DeviceWrites(), writes);
        EXPECT_EQ(Reports(), reports);
        EXPECT_EQ(Checked(u"BtnRock"), row.rockChecked);
        // With the fourth band at 0 in place of -12 the device's levels match no longer the
        // preset, so the page falls back to the user-defined button.
        EXPECT_EQ(Checked(u"BtnUserDefine"), !row.rockChecked);
    }
}

TEST_F(EffectDeviceTest, AFrontPairReachesTheDeviceLeftThenRightAndARefusedHalfIsNotCarried) {
    auto* page = OpenFamilyPage<CLowdriftHandler>(EffectFamily::Lowdrift);
    ASSERT_NE(page, nullptr);
    Clean();
    // One selection sets two speakers, so it makes two writes of the same mask: left adds 1,
    // giving 1, then right adds 2, giving 3. Each is reported with the mask the device had by
    // then.
    page->SelectionChanged(u"FrontLR", 1);
    EXPECT_EQ(DeviceWrites(), (std::vector<std::string>{"BM_LargeSpeaker=0", "BM_LargeSpeaker=0"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report BM_LargeSpeaker 0 = 1", "report BM_LargeSpeaker 0 = 3"}));
    EXPECT_TRUE(Shown(u"FrontR_LARGE"));

    // Back to small, the right half refused: the device keeps the right
    // speaker large and so does the next mask.
    FailProperty(u"BM_LargeSpeaker", 2, 1, 1);
    Clean();
    page->SelectionChanged(u"FrontLR", 0);
    EXPECT_EQ(DeviceWrites(), (std::vector<std::string>{"BM_LargeSpeaker=0", "BM_LargeSpeaker=3"}));
    // Clearing the left bit takes the mask from 3 to 2. Clearing the right one would make it 0 but
    // is refused, and on this page a refused write is not reported.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report BM_LargeSpeaker 0 = 2"}));
    Clean();
    // The centre adds 4 to what the device really holds: 2 + 4 = 6. Had the page kept the refused
    // 0 as its own mask, this would write 4 and lose the right speaker. The single refusal is used
    // up, so this write is taken.
    page->SelectionChanged(u"CenterCombox", 1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report BM_LargeSpeaker 0 = 6"}));
}

TEST_F(EffectDeviceTest, TheBassLevelIsTheDevicesLessTwelveBothWays) {
    // The device counts from 0 to 24 and the slider from -12 to 12, so 12 is taken off when
    // reading and added when writing. A fraction is dropped: 11.9 + 12 = 23.9 is written as 23.
    const struct {
        const char* name;
        const char16_t* device;  // set before the page opens
        float slider;            // then moved to this
        std::string shown;       // what the slider shows first
        std::string written;     // what the device holds after the move
    } rows[] = {
        {"the default 12 shows 0; -12 writes 0", u"12", -12.0f, "0", "0"},
        {"0 shows -12; 0 writes 12", u"0", 0.0f, "-12", "12"},
        {"24 shows 12; 11.9 writes 23", u"24", 11.9f, "12", "23"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Has to come before the page opens, since the slider takes its first position from the
        // device then.
        SetDeviceValue(kSpeakerEndpoint, u"BM_Slider_BassLevel", row.device);
        auto* page = OpenFamilyPage<CLowdriftHandler>(EffectFamily::Lowdrift);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(std::to_string(static_cast<int>(CLowdriftHandler::FindBassLevelSlider(*page)->GetPos())), row.shown);
        Clean();
        page->ValueChanged(u"BassLevel", row.slider, TRUE);
        // Read back from the device, as the write log shows only whether a write was taken.
        EXPECT_EQ(DeviceValue(kSpeakerEndpoint, u"BM_Slider_BassLevel"), row.written);
        EXPECT_EQ(Reports(), (std::vector<std::string>{"report BM_Slider_BassLevel 0 = " + row.written}));
    }
}

// A count of 0 stands for a channel count the device refuses to give.
TEST_F(EffectDeviceTest, EachPageGatesOnTheChannelCountItNeedsYetFillsItsControls) {
    // A warned row expects both the warning and a greyed main content. The shown and hidden lists
    // name only the elements that tell one channel count from another; empty lists check the
    // warning and the greying alone.
    const struct {
        EffectFamily family;
        ULONG endpoint;
        int channels;
        bool warned;
        std::vector<const char16_t*> shown;
        std::vector<const char16_t*> hidden;
    } rows[] = {
        {EffectFamily::SurroundHeadphone, kHeadphoneEndpoint, 2, false, {}, {}},
        {EffectFamily::SurroundHeadphone, kHeadphoneEndpoint, 4, true, {}, {}},
        {EffectFamily::SurroundHeadphone, kHeadphoneEndpoint, 6, true, {}, {}},
        {EffectFamily::SurroundHeadphone, kHeadphoneEndpoint, 8, true, {}, {}},
        {EffectFamily::SurroundHeadphone, kHeadphoneEndpoint, 0, true, {}, {}},
        {EffectFamily::VirtualSurround, kSpeakerEndpoint, 2, true, {}, {}},
        {EffectFamily::VirtualSurround, kSpeakerEndpoint, 4, true, {}, {}},
        {EffectFamily::VirtualSurround, kSpeakerEndpoint, 6, true, {}, {}},
        {EffectFamily::VirtualSurround, kSpeakerEndpoint, 8, false, {}, {}},
        {EffectFamily::VirtualSurround, kSpeakerEndpoint, 0, true, {}, {}},
        {EffectFamily::SurroundSpeakers, kHeadphoneEndpoint, 2, false, {}, {}},
        {EffectFamily::SurroundSpeakers, kHeadphoneEndpoint, 4, true, {}, {}},
        {EffectFamily::SurroundSpeakers, kHeadphoneEndpoint, 8, true, {}, {}},
        {EffectFamily::SurroundSpeakers, kHeadphoneEndpoint, 0, true, {}, {}},
        // Orbiqa with channel copy on: the diagram of the count (eight
        // speakers for two); two channels need another effect running.
        {EffectFamily::Orbiqa, kHeadphoneEndpoint, 2, true, {u"Diagram_OQ_8"}, {u"Diagram_OQ_4", u"Diagram_OQ_6"}},
        {EffectFamily::Orbiqa, kHeadphoneEndpoint, 4, false, {u"Diagram_OQ_4"}, {u"Diagram_OQ_6", u"Diagram_OQ_8"}},
        {EffectFamily::Orbiqa, kHeadphoneEndpoint, 6, false, {u"Diagram_OQ_6"}, {u"Diagram_OQ_4", u"Diagram_OQ_8"}},
        {EffectFamily::Orbiqa, kHeadphoneEndpoint, 8, false, {u"Diagram_OQ_8"}, {u"Diagram_OQ_4", u"Diagram_OQ_6"}},
        {EffectFamily::Orbiqa, kHeadphoneEndpoint, 0, false, {}, {u"Diagram_OQ_4", u"Diagram_OQ_6", u"Diagram_OQ_8"}},
        // Bass management never warns; its speakers follow the count, and
        // an unread count keeps the two it starts with.
        {EffectFamily::Lowdrift, kSpeakerEndpoint, 2, false, {u"FrontL", u"FrontR", u"FrontLR"},
         {u"Center", u"BackLB", u"SideLS", u"BackLR", u"CenterCombox", u"SideLR", u"ImgWoofer"}},
        {EffectFamily::Lowdrift, kSpeakerEndpoint, 4, false, {u"BackLB", u"BackRB", u"BackLR"},
         {u"Center", u"SideLS", u"CenterCombox", u"SideLR", u"ImgWoofer"}},
        {EffectFamily::Lowdrift, kSpeakerEndpoint, 6, false, {u"Center", u"BackLB", u"CenterCombox", u"ImgWoofer"},
         {u"SideLS", u"SideRS", u"SideLR"}},
        {EffectFamily::Lowdrift, kSpeakerEndpoint, 8, false, {u"Center", u"SideLS", u"SideRS", u"SideLR", u"ImgWoofer"},
         {}},
        {EffectFamily::Lowdrift, kSpeakerEndpoint, 0, false, {u"FrontL", u"FrontR"},
         {u"Center", u"BackLB", u"SideLS", u"BackLR", u"ImgWoofer"}},
    };
    // These two serve several rows: channel copy is what the Orbiqa rows assume, and together with
    // room size 2 it gives the headphone page settings whose buttons can be checked at the end of
    // the loop.
    SetDeviceValue(kHeadphoneEndpoint, u"Enable_Channel_COPY_LFX", u"1");
    SetDeviceValue(kHeadphoneEndpoint, u"TOVREN_HPSPK_ROOMSIZE", u"2");
    for (const auto& row : rows) {
        const char* page = PageOf(row.family).page;
        SCOPED_TRACE(std::string(page) + " at " + std::to_string(row.channels) + " channels");
        // The count is written as one character, so this works for single digits only: 8 becomes
        // "8". A refused read is used for 0, since a stored 0 would be a count the device did
        // give.
        if (row.channels == 0) FailProperty(u"DevChannelNumControl", 1);
        else SetDeviceValue(row.endpoint, u"DevChannelNumControl", std::u16string(1, u'0' + row.channels).c_str());
        ASSERT_NE(OpenFamilyPage<IHandler>(row.family), nullptr);
        // The refusal has done its work once the page has read the count; left in place, it would
        // hide the counts of the following rows.
        FailProperty(u"DevChannelNumControl", 1, 0, 0);
        // The bass page must not even have the warning element, which is a stricter check than not
        // being shown.
        if (row.family == EffectFamily::Lowdrift) EXPECT_EQ(Control(u"WarningContent"), nullptr);
        else EXPECT_EQ(Shown(u"WarningContent"), row.warned);
        // Pages without this element are passed over; where it exists it must be enabled exactly
        // when there is no warning.
        if (CxSkinCtrl* content = Control(u"GreyMainContent")) {
            EXPECT_EQ(static_cast<CLayerWnd*>(content)->IsEnabled(FALSE) != FALSE, !row.warned);
        }
        for (const char16_t* name : row.shown) EXPECT_TRUE(Shown(name)) << shell_test::Narrow(name);
        for (const char16_t* name : row.hidden) EXPECT_FALSE(Shown(name)) << shell_test::Narrow(name);
        // A greyed page is filled all the same.
        if (row.family == EffectFamily::SurroundHeadphone) {
            // Room size 2 is the small room, and both settings were put on the device before the
            // loop. They must show in the warned rows as well, so filling the controls may not
            // depend on the channel count.
            EXPECT_TRUE(Checked(u"RoomSizeS"));
            EXPECT_TRUE(Checked(u"ChannelCopy"));
        }
        if (row.family == EffectFamily::VirtualSurround) {
            // No row sets anything of the virtual surround's, so both buttons show what the page
            // reads from the keyed values of endpoint 3 in the model.
            EXPECT_TRUE(Checked(u"BtnEnableUlvoSurroundHeadPhone"));
            EXPECT_TRUE(Checked(u"RoomSizeM"));
        }
    }
}

TEST_F(EffectDeviceTest, TheSpeakerTestWalksTheChannelsAsTheLibraryEndsEachSoundOnItsThread) {
    WriteTestSounds();
    ASSERT_NE(OpenFamilyPage<IHandler>(EffectFamily::SurroundHeadphone), nullptr);
    Clean();
    // The click itself starts the first sound, so the left front image is lit before any time
    // passes and the loop below starts at the second one.
    ASSERT_TRUE(ClickControl(u"BtnSpeakerTest"));
    EXPECT_TRUE(Checked(u"BtnSpeakerTest"));
    EXPECT_TRUE(Checked(u"ImgLF"));
    // Each sound lasts 500 ms of the machine's time; the eighth ends the test.
    const char16_t* images[] = {u"ImgLF", u"ImgCenter", u"ImgRF", u"ImgRS", u"ImgRB", u"ImgLB", u"ImgLS", u"ImgWoofer"};
    for (int step = 1; step < 8; ++step) {
        SCOPED_TRACE(step);
        // The time is the test's own clock, moved by AdvanceUntil, which is why an exact 500 can
        // be expected. It matches the testsound length in the model.
        const ULONGLONG started = GetTickCount64();
        // The limit of 1000 ms is two sounds long, so a sequence that stalls fails here instead of
        // waiting on.
        ASSERT_TRUE(AdvanceUntil([&] { return Checked(images[step]); }, 1000));
        EXPECT_EQ(GetTickCount64() - started, 500u);
        // The speaker that has finished goes out as the next one lights, while the test button
        // stays checked between sounds.
        EXPECT_FALSE(Checked(images[step - 1]));
        EXPECT_TRUE(Checked(u"BtnSpeakerTest"));
    }
    // After the eighth sound nothing follows: the player stops and both the button and the last
    // image are released without a click.
    ASSERT_TRUE(AdvanceUntil([&] { return !Player().IsPlaying(); }, 1000));
    EXPECT_FALSE(Player().IsPlaying());
    EXPECT_FALSE(Checked(u"BtnSpeakerTest"));
    EXPECT_FALSE(Checked(u"ImgWoofer"));
    std::vector<std::string> files;
    const std::string log = DeviceLog();
    // Takes the file name out of each logged call: the closing bracket ends it, and the last
    // backslash before that bracket starts it, so a path ending in \Center.wav gives Center.wav.
    // The folder differs from run to run and is left out.
    for (size_t at = log.find("PlayTestSound("); at != std::string::npos; at = log.find("PlayTestSound(", at + 1)) {
        const size_t slash = log.rfind('\\', log.find(')', at));
        files.push_back(log.substr(slash + 1, log.find(')', at) - slash - 1));
    }
    EXPECT_EQ(files, (std::vector<std::string>{"L-Front.wav", "Center.wav", "R-Front.wav", "R-Surround.wav",
                                               "R-BackSurround.wav", "L-BackSurround.wav", "L-Surround.wav",
                                               "Subwoofer.wav"}));
    // One end per sound and no more, so the move from one channel to the next does not raise a
    // second event.
    EXPECT_EQ(Lines("event 8"), std::vector<std::string>(8, "event 8 0"));
    // Playing the test changes no setting, so the main window gets no report.
    EXPECT_TRUE(Lines("report").empty());
}

// A switch the device refuses leaves the page as the device has it, so the
// next click switches for real. Channel copy is clicked with its effect on
// (it is disabled otherwise).
TEST_F(EffectDeviceTest, ARefusedSwitchLeavesThePageAsTheDeviceHasItAndTheNextClickSwitches) {
    using Setting = std::pair<const char16_t*, const char16_t*>;
    // The headphone settings of a row put the switch's surroundings in order before its page
    // opens. They also undo earlier rows, which leave their switch flipped: the fourth row needs
    // the effect at 0 after the first two have turned it on.
    const struct {
        EffectFamily family;
        const char16_t* button;
        const char16_t* property;  // refused once, then taken
        ULONG endpoint;            // where it can be read; 0: a keyed one
        std::vector<Setting> headphone;
    } rows[] = {
        {EffectFamily::SurroundHeadphone, u"BtnEnableUlvoSurroundHeadPhone", u"Enable_TOVREN_HPSPK_LFX",
         kHeadphoneEndpoint, {{u"Enable_TOVREN_HPSPK_LFX", u"0"}}},
        {EffectFamily::SurroundHeadphone, u"ChannelCopy", u"Enable_Channel_COPY_LFX", kHeadphoneEndpoint,
         {{u"Enable_TOVREN_HPSPK_LFX", u"1"}, {u"TOVREN_HPSPK_USEHP", u"1"}}},
        {EffectFamily::VirtualSurround, u"BtnEnableUlvoSurroundHeadPhone", u"VirtualSurroundEffectControl", 0, {}},
        {EffectFamily::SurroundSpeakers, u"BtnEnableUlvoSurroundSpeakers", u"Enable_TOVREN_HPSPK_LFX",
         kHeadphoneEndpoint, {{u"Enable_TOVREN_HPSPK_LFX", u"0"}}},
        {EffectFamily::SurroundSpeakers, u"ChannelCopy", u"Enable_Channel_COPY_LFX", kHeadphoneEndpoint,
         {{u"Enable_TOVREN_HPSPK_LFX", u"1"}, {u"TOVREN_HPSPK_USEHP", u"0"}}},
        {EffectFamily::Equaliser, u"BtnEnableEQ", u"Enable_EQ_GFX", kHeadphoneEndpoint, {}},
    };
    // The virtual surround page is greyed at any count tested other than eight, and its switch has
    // to be clickable.
    SetDeviceValue(kSpeakerEndpoint, u"DevChannelNumControl", u"8");
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(PageOf(row.family).page) + " " + shell_test::Narrow(row.button));
        for (const auto& [name, value] : row.headphone) SetDeviceValue(kHeadphoneEndpoint, name, value);
        ASSERT_NE(OpenFamilyPage<IHandler>(row.family), nullptr);
        // Some switches start on and others off, so the row compares with the state found rather
        // than with a fixed one.
        const bool before = Checked(row.button);
        // A keyed property cannot be read back by its name alone; for those rows the button is the
        // only evidence.
        const std::string held = row.endpoint != 0 ? DeviceValue(row.endpoint, row.property) : "";
        // Refuses exactly one write, so the first click fails and the second goes through with
        // nothing to lift in between.
        FailProperty(row.property, 2, 0, 1);
        ASSERT_TRUE(ClickControl(row.button));
        // The button has to fall back to the device's state. If it stayed flipped, the second
        // click would ask for the value the device already has and nothing would change.
        EXPECT_EQ(Checked(row.button), before) << "refused";
        if (row.endpoint != 0) {
            EXPECT_EQ(DeviceValue(row.endpoint, row.property), held);
        }
        ASSERT_TRUE(ClickControl(row.button));
        EXPECT_EQ(Checked(row.button), !before) << "taken";
        if (row.endpoint != 0) {
            // The device ends opposite to where it started: a switch found on now reads 0, one
            // found off reads 1.
            EXPECT_EQ(DeviceValue(row.endpoint, row.property), before ? "0" : "1");
        }
    }
}

// The setting page asked for is the one of the endpoint shown, whichever
// endpoint family's page class serves it.
TEST_F(EffectDeviceTest, ChannelsSettingAsksForThePageOfTheEndpointShown) {
    // The last number of each post is the type of the endpoint shown, the second number of its
    // endpoint line in the model: 7 for the headphones, 12 for the quarter speaker, 13 for the
    // headset. The message number differs between the surround pages and Orbiqa.
    const struct {
        const char* page;
        EffectFamily family;
        const char* post;
        const char16_t* channels;  // the endpoint's count, so that the page is not greyed
        const char16_t* shifter;   // the speaker shifter's switch, for Orbiqa on two channels
    } rows[] = {
        {"HeadPhoneUlvoSurroundHeadPhone", EffectFamily::SurroundHeadphone, "post 1124 7", u"2", u"0"},
        {"HeadsetUlvoSurroundHeadphone", EffectFamily::SurroundHeadphone, "post 1124 13", u"2", u"0"},
        {"SpeakerQuarterUlvoSurroundHeadPhone", EffectFamily::SurroundHeadphone, "post 1124 12", u"2", u"0"},
        {"SpeakerQuarterVirtualUlvoSurroundHeadPhone", EffectFamily::VirtualSurround, "post 1124 12", u"8", u"0"},
        {"HeadsetUlvoSurroundSpeakers", EffectFamily::SurroundSpeakers, "post 1124 13", u"2", u"0"},
        {"SpeakerQuarterUlvoSurroundSpeakers", EffectFamily::SurroundSpeakers, "post 1124 12", u"2", u"0"},
        {"SpeakerQuarterOrbiqa", EffectFamily::Orbiqa, "post 1141 12", u"2", u"1"},
        {"HeadsetOrbiqa", EffectFamily::Orbiqa, "post 1141 13", u"2", u"1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        // The same values go to all three endpoints, so the row need not say which one its page
        // reads. Naming the type for 4 and 5 is required, as the elements of the list must agree.
        for (ULONG endpoint : {kHeadphoneEndpoint, ULONG{4}, ULONG{5}}) {
            SetDeviceValue(endpoint, u"DevChannelNumControl", row.channels);
            SetDeviceValue(endpoint, u"Enable_SS_LFX", row.shifter);
        }
        ASSERT_NE(OpenFamilyPage<IHandler>(row.family, row.page), nullptr);
        // Cleared after opening, so the one post compared below can only come from the click.
        log_.clear();
        ASSERT_TRUE(ClickControl(u"ChannelsSetting"));
        EXPECT_EQ(Posts(), std::vector<std::string>{row.post});
    }
}

// The microphone's two effects exclude each other: the other one is
// switched off first, both are reported after the device has them, and a
// refused switch-on gives the other one back.
TEST_F(EffectDeviceTest, SwitchingTheEchoOnTakesTheVoiceOffFirstAndARefusalGivesItBack) {
    // The refused row has a third write that switches the voice back on. Its report of
    // Enable_MIMICRA shows 1, which is possible only because reporting waits until the restoring
    // write is done; sent right after the first write it would show 0.
    const struct {
        const char* name;
        bool refused;
        std::vector<std::string> writes;
        std::vector<std::string> reports;
        bool echoLogo;
    } rows[] = {
        {"taken", false, {"Enable_MIMICRA=0", "Enable_MICECHO=0"},
         {"report Enable_MIMICRA 1 = 0", "report Enable_MICECHO 1 = 1"}, true},
        {"refused", true, {"Enable_MIMICRA=0", "Enable_MICECHO=3", "Enable_MIMICRA=0"},
         {"report Enable_MIMICRA 1 = 1", "report Enable_MICECHO 1 = 0"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row leaves the echo on and the voice off, so both are put back before the page
        // opens and reads them.
        SetDeviceValue(kMicrophoneEndpoint, u"Enable_MICECHO", u"0");
        SetDeviceValue(kMicrophoneEndpoint, u"Enable_MIMICRA", u"1");
        ASSERT_NE(OpenFamilyPage<IHandler>(EffectFamily::MicKaraoke), nullptr);
        ASSERT_TRUE(Checked(u"BtnEnableMimicra"));
        // Only the echo's single switch-on is refused; the voice's own writes, both off and on
        // again, are taken.
        if (row.refused) FailProperty(u"Enable_MICECHO", 2, 0, 1);
        Clean();
        ASSERT_TRUE(ClickControl(u"BtnEnableMircophoneEffects"));
        EXPECT_EQ(DeviceWrites(), row.writes);
        EXPECT_EQ(Reports(), row.reports);
        // The two buttons are expected to be opposite in either row: exactly one effect is on at
        // the end, and the logos below follow the same one.
        EXPECT_EQ(Checked(u"BtnEnableMircophoneEffects"), !row.refused);
        EXPECT_EQ(Checked(u"BtnEnableMimicra"), row.refused);
        EXPECT_EQ(Shown(u"MicEcho_Logo"), row.echoLogo);
        EXPECT_EQ(Shown(u"Mimicra_Logo"), !row.echoLogo);
    }
}

TEST_F(EffectDeviceTest, SwitchingTheVoiceOffPlaysTheNormalVoiceAndAnEchoDragReportsOnceAtRelease) {
    WriteTestSounds();
    auto* page = OpenFamilyPage<IHandler>(EffectFamily::MicKaraoke);
    ASSERT_NE(page, nullptr);
    Clean();
    // The model has the voice on, so this click turns it off.
    ASSERT_TRUE(ClickControl(u"BtnEnableMimicra"));
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"Enable_MIMICRA"), "0");
    EXPECT_NE(DeviceLog().find("normal.wav"), std::string::npos) << DeviceLog();
    // The normal voice is still sounding after the click; it is left to finish before the echo is
    // switched on.
    ASSERT_TRUE(AdvanceUntil([&] { return !Player().IsPlaying(); }, 1000));
    // The voice is already off, so the echo can be switched on without the exchange tested above.
    // The log is cleaned afterwards to leave only the drag.
    ASSERT_TRUE(ClickControl(u"BtnEnableMircophoneEffects"));
    Clean();
    // FALSE marks a step in the middle of a drag: the device follows each one, but the main window
    // is not told.
    for (float step : {1.5f, 2.7f, 3.2f}) page->ValueChanged(u"EchoLevel", step, FALSE);
    page->ValueChanged(u"EchoLevel", 4.9f, TRUE);
    // Four steps give four writes, the zeros being results and not levels. The single report
    // belongs to the last step, and 4.9 has reached the device as 4, its fraction dropped.
    EXPECT_EQ(DeviceWrites(), std::vector<std::string>(4, "MICECHO_Level=0"));
    EXPECT_EQ(Reports(), std::vector<std::string>{"report MICECHO_Level 0 = 4"});
}

// The tone page writes its floats as they come and finds its bass slider
// as the bass-management page does.
TEST_F(EffectDeviceTest, TheTonePageWritesItsLevelsUnrounded) {
    SetDeviceValue(kHeadphoneEndpoint, u"HWEQBassControl", u"-3.5");
    auto* page = OpenFamilyPage<IHandler>(EffectFamily::Tone);
    ASSERT_NE(page, nullptr);
    // The finder takes a CBaseHandler while the page is held as an IHandler, hence the cast. That
    // the slider stands at -3.5, with no offset of 12 applied, sets it apart from the
    // bass-management page.
    EXPECT_FLOAT_EQ(CLowdriftHandler::FindBassLevelSlider(*dynamic_cast<CBaseHandler*>(page))->GetPos(), -3.5f);
    Clean();
    // Both steps are passed as not final and still reported, unlike the echo slider's. The levels
    // 2.5 and -1.25 have exact binary forms, so their text can be compared without a tolerance.
    page->ValueChanged(u"BassLevel", 2.5f, FALSE);
    page->ValueChanged(u"TrebleLevel", -1.25f, FALSE);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report HWEQBassControl 0 = 2.5",
                                                   "report HWEQTrebleControl 0 = -1.25"}));
}

// The library told of the first speaker's end just before the user picked
// another: that late end must not put the new speaker out.
TEST_F(EffectDeviceTest, AReplacedSpeakersLateEndLeavesTheSpeakerThatReplacedItLit) {
    WriteTestSounds();
    IHandler* page = OpenFamilyPage<IHandler>(EffectFamily::SurroundHeadphone);
    ASSERT_NE(page, nullptr);
    Clean();
    ASSERT_TRUE(ClickControl(u"ImgRF"));
    ASSERT_TRUE(Checked(u"ImgRF"));
    // One millisecond short of the 500 the sound lasts, so its end is still to come.
    Advance(499);
    Clock().Advance(std::chrono::milliseconds(1));  // the end is posted, not yet handled
    // Called on the handler directly while the first speaker's end is still waiting in the queue,
    // so the replacement is complete before that end is handled.
    page->Click(u"ImgLF");
    EXPECT_FALSE(Checked(u"ImgRF"));
    EXPECT_TRUE(Checked(u"ImgLF"));
    // Now the old end arrives. The single event shows that it was delivered and not dropped, while
    // the new speaker stays lit and the player goes on.
    Pump();
    EXPECT_EQ(Lines("event 8"), std::vector<std::string>{"event 8 0"});
    EXPECT_TRUE(Checked(u"ImgLF"));
    EXPECT_TRUE(Player().IsPlaying());
    // The new speaker's own end must still work: it puts the image out, stops the player and
    // brings the count of events to two.
    ASSERT_TRUE(AdvanceUntil([&] { return !Checked(u"ImgLF"); }, 1000));
    EXPECT_FALSE(Player().IsPlaying());
    EXPECT_EQ(Lines("event 8"), std::vector<std::string>(2, "event 8 0"));
}

// The headphone page's two answers follow the effect: the speaker test's
// view is seen, and every control but the switch usable, only while it is
// on.
TEST_F(EffectDeviceTest, TheSurroundPageShowsItsTestAndControlsOnlyWhileTheEffectIsOn) {
    // The switch stays enabled in both states, or the effect could never be turned on again. With
    // the effect off, the test view is hidden, whereas the other controls stay visible and are
    // only disabled.
    const struct {
        const char16_t* effect;
        const char16_t* element;
        bool visible;
        bool enabled;
    } rows[] = {
        {u"1", u"SpeakerTestView", true, true},
        {u"1", u"BtnEnableUlvoSurroundHeadPhone", true, true},
        {u"1", u"RoomSizeL", true, true},
        {u"0", u"SpeakerTestView", false, false},
        {u"0", u"BtnEnableUlvoSurroundHeadPhone", true, true},
        {u"0", u"RoomSizeL", true, false},
        {u"0", u"ChannelCopy", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.element) + " with the effect " + shell_test::Narrow(row.effect));
        // Set before opening, so that the state the page reads on its refresh is the row's.
        SetDeviceValue(kHeadphoneEndpoint, u"Enable_TOVREN_HPSPK_LFX", row.effect);
        IHandler* page = OpenFamilyPage<IHandler>(EffectFamily::SurroundHeadphone);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->IsElementVisible(row.element), row.visible);
        EXPECT_EQ(page->IsElementEnabled(row.element), row.enabled);
        // Where the element is a control on the page, its own flag has to agree with the handler's
        // answer; an element that is not found is judged by the answer alone.
        if (CxSkinCtrl* control = Control(row.element)) {
            EXPECT_EQ(control->GetEnabledFlag() != FALSE, row.enabled);
        }
    }
}

// The headset's surround page name gets the empty shell: nothing it is
// asked reaches the device, the main window or the sequencer.
TEST_F(EffectDeviceTest, TheEmptySurroundShellDoesNothing) {
    WriteTestSounds();
    // The full headphone page's markup is used under the shell's page name, so every button exists
    // and doing nothing is the handler's choice, not a lack of controls.
    const std::string& markup = PageOf(EffectFamily::SurroundHeadphone).markup;
    auto* page = dynamic_cast<CBaseHandler*>(OpenPage("HeadsetUlvoSurround", markup));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), u"HeadsetUlvoSurroundHandler");
    Clean();
    for (const char16_t* button : {u"BtnEnableUlvoSurroundHeadPhone", u"ChannelCopy", u"RoomSizeS", u"BtnSpeakerTest",
                                   u"ImgLF", u"ChannelsSetting", u"BtnUlvoMovie"})
        EXPECT_EQ(page->Click(button), FALSE) << shell_test::Narrow(button);
    // Both are called directly, since a refresh that read or wrote settings, or a stop that
    // reached the player, would show in the checks below.
    page->RefreshPage();
    page->StopSpeakerTest();
    EXPECT_FALSE(page->IsModified());
    // With no effect behind it the shell hides and disables nothing, although the headphone page
    // would do both while its effect is off.
    EXPECT_TRUE(page->IsElementVisible(u"SpeakerTestView"));
    EXPECT_TRUE(page->IsElementEnabled(u"RoomSizeL"));
    // Anything the calls had posted is delivered first; without this the empty logs would prove
    // less.
    Pump();
    EXPECT_TRUE(DeviceWrites().empty());
    EXPECT_EQ(DeviceLog().find("TestSound"), std::string::npos);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_FALSE(Player().IsPlaying());
}

// A name typed into the page and saved again with other bands asks whether
// to overwrite (warning caption, Yes/No style): No keeps the saved bands,
// Yes takes the new ones; the box is empty after each try.
TEST_F(EffectDeviceTest, SavingATypedNameAgainAsksAndOnlyYesOverwrites) {
    app_->dictionary = {{u"ml_SpeakerEQ_ProfileName_Prompt", u"Type a name"},
                        {u"ml_DialogMsgBox_Warning", u"Warning"},
                        {u"ml_HeadPhoneEQ_HasTheSameUserDefineName", u"Overwrite it?"}};
    auto* page = OpenFamilyPage<CEQHandler>(EffectFamily::Equaliser);
    ASSERT_NE(page, nullptr);
    // Goes through the controls as a user would: a click gives the box the focus, the characters
    // follow one UTF-16 unit at a time, and the pump delivers them before the save. A failed
    // ASSERT here leaves only this lambda, not the test.
    const auto typeAndSave = [&](const std::u16string& name) {
        ASSERT_TRUE(ClickControl(u"EQProfileName"));
        for (char16_t unit : name) input_.TypeCharacter(unit);
        Pump();
        ASSERT_TRUE(ClickControl(u"BtnSave"));
        EXPECT_EQ(dynamic_cast<IxSkinTextBox*>(Control(u"EQProfileName"))->GetText(), u"");
    };
    // Reads the file on disk and not the page, so it shows what was really saved. -100 means that
    // no profile of that name was found, a level none of the steps here sets.
    const auto savedFirstBand = [&] {
        std::ifstream in(folder_ / "C" / "ProgramData" / "Orvanta" / "EffectPlugins" / "HeadphoneEQProfile.dat",
                         std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        eq_profiles::ProfileMap saved;
        EXPECT_TRUE(eq_profiles::ParseProfiles({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, saved)
                        .ok());
        return saved.count(u"My mix") != 0 ? saved.at(u"My mix")[0] : -100.0f;
    };
    const char16_t* bands[] = {u"Hz30", u"Hz60", u"Hz120", u"Hz250", u"Hz500",
                               u"Hz1K", u"Hz2K", u"Hz4K",  u"Hz8K",  u"Hz16K"};
    // All bands stand at 2 and the last then moves to 3. As the first and last differ, reading 2
    // at index 0 shows that the profile is stored from Hz30 upwards.
    for (const char16_t* band : bands) page->ValueChanged(band, 2.0f, TRUE);
    page->ValueChanged(u"Hz16K", 3.0f, TRUE);
    typeAndSave(u"My mix");
    // The name is new at this point, so the first save goes through without a question.
    EXPECT_TRUE(app_->boxKeys.empty());
    EXPECT_FLOAT_EQ(savedFirstBand(), 2.0f);

    // Only the page's level changes here; the file keeps 2 until a save is confirmed.
    page->ValueChanged(u"Hz30", 5.0f, TRUE);
    // No comes first on purpose: the file must still hold 2 after it. The page also has to keep
    // its 5 through the refused save, because the Yes row saves it without moving the band again.
    const struct {
        INT_PTR answer;
        float saved;
    } rows[] = {{IDNO, 2.0f}, {IDYES, 5.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        app_->boxKeys.clear();
        // Just one answer is supplied. That it is gone afterwards, and that one set of keys is
        // recorded, shows the question was asked exactly once.
        app_->boxAnswers = {row.answer};
        typeAndSave(u"My mix");
        EXPECT_EQ(app_->boxKeys,
                  std::vector<std::string>{"ml_HeadPhoneEQ_HasTheSameUserDefineName | ml_DialogMsgBox_Warning | 68"});
        EXPECT_TRUE(app_->boxAnswers.empty());
        EXPECT_FLOAT_EQ(savedFirstBand(), row.saved);
    }
}

}  // namespace
}  // namespace effect_test
