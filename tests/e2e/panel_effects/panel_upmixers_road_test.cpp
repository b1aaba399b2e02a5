// The up-mixer, environment and enhancer pages on the installed program:
// each row shows a page of a speaker that has them all, gives it a
// person's input through the window system, and reads from the library's
// call log every write that reached the device, in order, and the device's
// values afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

// The headphone (1) as the default render endpoint, and an eight-channel
// speaker (3) with both up-mixers (0x8, 0x40 in the second word), the
// environment effects on (0x2) and Glintra (0x200000) at page value 3.
constexpr const char* kUpmixerRoadModel = R"(orvanta-headset-model 1
device F1A0 0220
testsound 500

endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00\7&2f1c6a0&0&00000"
name "Headphones"
features 4,0,0,0,0,0,0
format 2 16 44100
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property DevChannelNumControl int 2

endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 2097154,0,0,0,72,0,0
format 8 16 44100
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property DevChannelNumControl int 8
property Enable_PLIIX_LFX int 0
property PLIIX_MODE int 1
property PLIIX_PANORAMA int 0
property PLIIX_SLIDER_CENTERWIDTH int 4
property PLIIX_SLIDER_DIMENSION int 7
property Enable_NEOPC_LFX int 0
property NEOPC_MODE int 1
property NEOPC_SLIDER_CENTERGAIN int 5
property NEOPC_SLIDER_DIMENSION int 7
property Enable_Channel_COPY_LFX int 1
property Enable_RFX_GFX int 1
property RFX_ROOMSIZE int 0
property RFX_ENVIRONMENT int 1
property Enable_GLINTRA_LFX int 1
property GLINTRA_LEVEL int 7
)";

class PanelUpmixerRoadTest : public panel_effects_road::PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {
public:
    void Click(const char16_t* name) { ClickControl(name); }
    void Drag(const char16_t* name) { DragSlider(name, 40); }
    ui::InputDriver& Input() { return input_; }
};

// What one input step writes: "<endpoint>,<property>" in order; a drag
// writes its property at every step that changes the value, so repeats of
// one line are taken as one.
struct UpmixerRoadStep {
    std::function<void(PanelUpmixerRoadTest&)> input;
    std::vector<std::string> writes;
};

struct UpmixerRoadRow {
    const char* what;
    const char* page;
    std::vector<UpmixerRoadStep> steps;
    std::vector<std::pair<const char16_t*, const char*>> after;  // on the speaker
};

// Consecutive repeats of a line count once.
std::vector<std::string> UpmixerRoadWrites(const std::vector<std::string>& lines) {
    std::vector<std::string> writes;
    for (const std::string& line : lines)
        if (writes.empty() || writes.back() != line) writes.push_back(line);
    return writes;
}

const UpmixerRoadRow kUpmixerRoadRows[] = {
    // On: its rivals off (the copy was on), then the centre dragged.
    {"PLIIx on then the centre dragged", "SpeakerDolbyPLIIx",
     {{[](PanelUpmixerRoadTest& t) { t.Click(u"BtnEnableDolby_PLIIx"); },
       {"3,Enable_PLIIX_LFX", "3,Enable_NEOPC_LFX", "3,Enable_Channel_COPY_LFX"}},
      {[](PanelUpmixerRoadTest& t) { t.Drag(u"CenterGain"); },
       {"3,PLIIX_SLIDER_CENTERWIDTH"}}},
     {{u"Enable_PLIIX_LFX", "1"}, {u"Enable_NEOPC_LFX", "0"}, {u"Enable_Channel_COPY_LFX", "0"}}},
    {"NeoPC on", "SpeakerDTSNeoPC",
     {{[](PanelUpmixerRoadTest& t) { t.Click(u"BtnEnableDTSNeoPC"); },
       {"3,Enable_NEOPC_LFX", "3,Enable_PLIIX_LFX", "3,Enable_Channel_COPY_LFX"}}},
     {{u"Enable_NEOPC_LFX", "1"}, {u"Enable_PLIIX_LFX", "0"}, {u"Enable_Channel_COPY_LFX", "0"}}},
    // The list opened, the next environment chosen by keys.
    {"an environment picked", "SpeakerEM",
     {{[](PanelUpmixerRoadTest& t) { t.Click(u"EffectList"); }, {}},
      {[](PanelUpmixerRoadTest& road) {
           road.Input().PressKey(VK_DOWN);
           road.Input().PressKey(VK_RETURN);
       },
       {"3,RFX_ENVIRONMENT"}}},
     {{u"RFX_ENVIRONMENT", "2"}}},
    // Page value 5 is device value 9.
    {"5 and Enter in the Glintra box", "SpeakerUlvoGlintra",
     {{[](PanelUpmixerRoadTest& road) {
           road.Click(u"LevelTextBox");
           road.Input().TypeCharacter(1);  // select all
           road.Input().TypeCharacter(u'5');
           road.Input().PressKey(VK_RETURN);
       },
       {"3,GLINTRA_LEVEL"}}},
     {{u"GLINTRA_LEVEL", "9"}}},
};

TEST_P(PanelUpmixerRoadTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    const UpmixerRoadRow& row = kUpmixerRoadRows[GetParam()];
    std::vector<std::function<void()>> inputs;
    for (const UpmixerRoadStep& step : row.steps) inputs.push_back([this, &step] { step.input(*this); });
    std::vector<std::string> after;
    const auto writes = RunPageInputs(kUpmixerRoadModel, row.page, inputs, [&] {
        for (const auto& [property, value] : row.after) after.push_back(panel_effects_road::DeviceValue(3, property));
    });

    ASSERT_EQ(writes.size(), row.steps.size());
    for (size_t i = 0; i < row.steps.size(); ++i) {
        std::vector<std::string> expected;
        for (const std::string& write : row.steps[i].writes) expected.push_back(panel_effects_road::RoadWriteLine(write));
        EXPECT_EQ(UpmixerRoadWrites(writes[i]), expected) << "step " << i;
    }
    std::vector<std::string> expectedAfter;
    for (const auto& [property, value] : row.after) expectedAfter.push_back(value);
    EXPECT_EQ(after, expectedAfter);
}

INSTANTIATE_TEST_SUITE_P(UpmixerPages, PanelUpmixerRoadTest, ::testing::Range<size_t>(0, std::size(kUpmixerRoadRows)),
                         panel_effects_road::RoadRowNames(kUpmixerRoadRows, &UpmixerRoadRow::what));

}  // namespace
