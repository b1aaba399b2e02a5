#pragma once
// The headset the endpoint page tests start: a headphone (endpoint 1) with
// the terminal type, amplifier, channel copy and formats; a microphone
// (endpoint 2) with the four effect switches and a keyed boost; a speaker
// (endpoint 3) that runs eight channels. `extra` lines join the endpoint
// they follow: `headphoneExtra` the headphone's, `speakerExtra` the
// speaker's; `boostRange` gives the boost's keyed range lines (1 upper, 2
// lower, 3 step); `speakerFormats` the speaker's format lines.
#include <string>

#include "tests/fakes/effect_page_fixture.h"

namespace endpoint_test {

constexpr ULONG kHeadphoneEndpoint = 1;
constexpr ULONG kMicrophoneEndpoint = 2;
constexpr ULONG kSpeakerEndpoint = 3;

constexpr const char* kSpeakerFormats = "format 8 16 44100\nformat 6 16 44100\nformat 2 16 44100\n";
constexpr const char* kBoostRange0To30Step10 = "keyed BoostControl 1 30\nkeyed BoostControl 2 0\nkeyed BoostControl 3 10\n";

inline std::string EndpointPageModel(const std::string& headphoneExtra = {},
                                     const std::string& boostRange = kBoostRange0To30Step10,
                                     const std::string& speakerExtra = {},
                                     const std::string& speakerFormats = kSpeakerFormats) {
    return "orvanta-headset-model 1\ndevice F1A0 0220\ntestsound 500\n"
           "endpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
           // Orbiqa (0x80)
           "features 128,0,0,0,0,0,0\n"
           "format 2 16 44100\nformat 2 16 48000\nformat 2 24 48000\nformat 2 16 96000\n"
           "property DevChannelNumControl int 2\nproperty Enable_Channel_COPY_LFX int 0\n"
           "property Enable_PLIIX_LFX int 0\nproperty Enable_NEOPC_LFX int 0\n"
           "property OutputTerminalTypeControl int 2 key int\nkeyed OutputTerminalTypeControl 2 3\n"
           "property HPAmplifierControl int 2 key int\nkeyed HPAmplifierControl 1 6\n"
           "keyed HPAmplifierControl 2 0\nkeyed HPAmplifierControl 3 2\n"
           "property DevSampleRateControl int 48000\nproperty DevBitDepthControl int 16\n"
           "property IsSupportDolbyDigitalLive int 1 readonly\nproperty IsSupportDTSInteractive int 1 readonly\n"
           "property DolbyDigitalLiveControl int 0\nproperty DTSInteractiveControl int 0\n" +
           headphoneExtra +
           "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\n"
           // Noise reduction, beam forming, echo and noise cancellation.
           "features 7680,0,0,0,0,0,0\nformat 1 16 48000\n"
           "property Enable_AEC_LFX int 0\nproperty Enable_ENC_LFX int 0\n"
           "property Enable_NOISEREDUCTION_LFX int 0\nproperty Enable_MICARRAY_LFX int 0\n"
           "property BoostControl float 10 key int\n" +
           boostRange +
           "endpoint 3 1 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"Speakers\"\n"
           "features 128,0,0,0,0,0,0\n" + speakerFormats +
           "property DevChannelNumControl int 2\nproperty Enable_Channel_COPY_LFX int 0\n"
           "property Enable_SwapLfeCn_LFX int 0\nproperty Enable_SwapSrBk_LFX int 0\n"
           "property Enable_TOVREN_HPSPK_LFX int 1\nproperty GFSControl int 1\n"
           "property Enable_PLIIX_LFX int 0\nproperty Enable_NEOPC_LFX int 0\n"
           "property OutputTerminalTypeControl int 1 key int\nkeyed OutputTerminalTypeControl 2 5\n" +
           speakerExtra;
}

// A control of the markup: kind, name and extra attributes, one per grid
// cell so that a click reaches each.
class EndpointMarkup {
public:
    EndpointMarkup& Add(const char* kind, const char* name, const std::string& extra = {}, const char* children = nullptr) {
        const int left = (count_ % 8) * 70, top = (count_ / 8) * 26;
        ++count_;
        text_ += std::string("<") + kind + " Name=\"" + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
                 std::to_string(top) + "\" Width=\"60\" Height=\"20\"" + extra;
        text_ += children != nullptr ? std::string(">") + children + "</" + kind + ">" : std::string("/>");
        return *this;
    }
    EndpointMarkup& Radio(const char* name, const char* group) {
        return Add("RadioButton", name, std::string(" GroupName=\"") + group + "\"");
    }
    EndpointMarkup& Check(const char* name) { return Add("CheckBox", name); }
    EndpointMarkup& Picture(const char* name) { return Add("Image", name); }
    EndpointMarkup& Label(const char* name) { return Add("TextBlock", name, " Text=\"t\""); }
    EndpointMarkup& Canvas(const char* name) { return Add("Canvas", name); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    int count_ = 0;
};

}  // namespace endpoint_test
