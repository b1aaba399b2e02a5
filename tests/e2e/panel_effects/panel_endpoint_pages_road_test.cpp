// The other endpoints' pages on the installed program: the quarter
// speaker's, headset's and digital output's settings, the sample rates of
// every other endpoint, and the desktop microphone's switches and boost; a
// person's input on each reaches its own endpoint in order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelRowsRoadTest;
using panel_effects_road::RoadInput;
using panel_effects_road::RoadRow;

// The headphone (1) and microphone (2) as defaults, then a quarter speaker
// (3, two of eight channels), a digital output (4, with the up-mixer that
// offers its channel copy, which is on), a
// headset (5, amplifier 2 of 0 to 3: the next item down is 3), HDMI (6), line in (7), S/PDIF in (8), stereo mix (9)
// and a desktop microphone (10, noise cancellation on, boost 0 to 30 dB):
// each at 48 kHz and 16 bits, offering 96 kHz and 24 bits.
std::string OtherEndpointsModel() {
    struct OtherEndpoint {
        int id;
        int type;
        int direction;
        const char* name;
        const char* features;
        const char* properties;
    };
    static const OtherEndpoint kOtherEndpoints[] = {
        {1, 7, 0, "Headphones", "0", ""},
        {2, 2, 1, "Microphone", "0", ""},
        {3, 12, 0, "Quarter Speakers", "0",
         "property Enable_Channel_COPY_LFX int 0\nproperty Enable_SwapLfeCn_LFX int 0\nproperty Enable_SwapSrBk_LFX int 0\n"},
        {4, 4, 0, "Digital Output", "128",
         "property Enable_Channel_COPY_LFX int 1\nproperty OutputTerminalTypeControl int 3 key int\nkeyed OutputTerminalTypeControl 2 5\n"},
        {5, 13, 0, "Headset", "0",
         "property Enable_Channel_COPY_LFX int 0\nproperty HPAmplifierControl int 2 key int\nkeyed HPAmplifierControl 1 3\nkeyed HPAmplifierControl 2 0\n"
         "keyed HPAmplifierControl 3 1\n"},
        {6, 9, 0, "HDMI", "0", ""},
        {7, 3, 1, "Line In", "0", ""},
        {8, 104, 1, "SPDIF In", "0", ""},
        {9, 8, 1, "Stereo Mix", "0", ""},
        {10, 10, 1, "Desktop Microphone", "7680",
         "property Enable_AEC_LFX int 0\nproperty Enable_ENC_LFX int 1\nproperty Enable_NOISEREDUCTION_LFX int 0\n"
         "property Enable_MICARRAY_LFX int 0\nproperty BoostControl float 15 key int\nkeyed BoostControl 1 30\n"
         "keyed BoostControl 2 0\nkeyed BoostControl 3 1\n"},
    };
    std::ostringstream model;
    model << "orvanta-headset-model 1\ndevice F1A0 0220\ntestsound 500\n";
    for (const OtherEndpoint& endpoint : kOtherEndpoints) {
        const char* channels = endpoint.type == 12 ? "8" : "2";
        model << "\nendpoint " << endpoint.id << ' ' << endpoint.type << ' ' << endpoint.direction << " 1"
              << (endpoint.id <= 2 ? " default" : "") << "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_0" << endpoint.id % 10
              << "\\7&2f1c6a0&0&000" << 10 + endpoint.id << "\"\nname \"" << endpoint.name << "\"\nfeatures "
              << endpoint.features << ",0,0,0,0,0,0\n";
        for (const char* format : {" 16 48000", " 16 96000", " 24 96000"}) model << "format " << channels << format << "\n";
        model << "property DevChannelNumControl int 2\nproperty DevSampleRateControl int 48000\n"
                 "property DevBitDepthControl int 16\n"
                 "property VolumeScalarControl float 0.5 key int\nproperty MuteControl int 0\n"
              << endpoint.properties;
    }
    return model.str();
}

// A sample-rate page: 96 kHz, then 24 bits, each written on its endpoint.
RoadRow RateRow(const char* what, const char* page, int endpoint) {
    const std::string id = std::to_string(endpoint);
    const ULONG device = static_cast<ULONG>(endpoint);
    return {what,
            {},
            page,
            {{RoadInput::Click, u"Hz96000", {id + ",DevSampleRateControl"}},
             {RoadInput::Click, u"BitDepth24", {id + ",DevBitDepthControl"}}},
            {{device, u"DevSampleRateControl", "96000"}, {device, u"DevBitDepthControl", "24"}}};
}

const RoadRow kOtherEndpointRows[] = {
    {"quarter speaker six channels", {}, "SpeakerQuarterSetting",
     {{RoadInput::Click, u"Channels6", {"3,DevChannelNumControl"}}}, {{3, u"DevChannelNumControl", "6"}}},
    {"digital output channel copy off", {}, "SPDIFOutSetting",
     {{RoadInput::Click, u"ChannelCopy", {"4,Enable_Channel_COPY_LFX"}}}, {{4, u"Enable_Channel_COPY_LFX", "0"}}},
    {"headset amplifier level", {}, "HeadsetSetting",
     {{RoadInput::Click, u"Amplifier", {}}, {RoadInput::ChooseSecond, u"Amplifier", {"5,HPAmplifierControl"}}},
     {{5, u"HPAmplifierControl", "3"}}},
    RateRow("HDMI rate and depth", "HDMISamplingRate", 6),
    RateRow("headset rate and depth", "HeadsetSamplingRate", 5),
    RateRow("digital output rate and depth", "SPDIFOutSamplingRate", 4),
    RateRow("line in rate and depth", "LineInSamplingRate", 7),
    RateRow("digital input rate and depth", "SPDIFInSamplingRate", 8),
    RateRow("stereo mix rate and depth", "StereoMixSamplingRate", 9),
    RateRow("desktop microphone rate and depth", "DesktopMicSamplingRate", 10),
    // Echo cancellation on turns noise cancellation off, as on the microphone.
    {"desktop echo cancellation with noise cancellation on", {}, "DesktopMicAEC",
     {{RoadInput::Click, u"BtnEnableAEC", {"10,Enable_AEC_LFX", "10,Enable_ENC_LFX"}}},
     {{10, u"Enable_AEC_LFX", "1"}, {10, u"Enable_ENC_LFX", "0"}}},
    {"desktop noise cancellation off", {}, "DesktopMicENC",
     {{RoadInput::Click, u"BtnEnableENC", {"10,Enable_ENC_LFX"}}}, {{10, u"Enable_ENC_LFX", "0"}}},
    {"desktop noise reduction on", {}, "DesktopMicNoiseReduction",
     {{RoadInput::Click, u"BtnEnableNR", {"10,Enable_NOISEREDUCTION_LFX"}}},
     {{10, u"Enable_NOISEREDUCTION_LFX", "1"}}},
    {"desktop boost drag", {}, "DesktopMicBoost", {{RoadInput::Drag, u"Boost", {"10,BoostControl"}}}, {}},
};

class PanelOtherEndpointRowTest : public PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {};

// Each input has 200 ms of its own.
TEST_P(PanelOtherEndpointRowTest, ThePagesInputReachesItsEndpointInOrder) {
    ASSERT_TRUE(installed_);
    RunRoadRow(OtherEndpointsModel(), kOtherEndpointRows[GetParam()], 200);
}

INSTANTIATE_TEST_SUITE_P(OtherEndpointPages, PanelOtherEndpointRowTest,
                         ::testing::Range<size_t>(0, std::size(kOtherEndpointRows)),
                         panel_effects_road::RoadRowNames(kOtherEndpointRows, &RoadRow::what));

}  // namespace
