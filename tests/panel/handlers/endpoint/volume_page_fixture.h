#pragma once
// Volume pages over the real driver instance and the configuration
// stand-in: a model whose levels keep their fraction and dB views coupled
// per channel, the pages' markup with every control their handlers look
// up, and reads of one channel's level as the device holds it.
#include <gtest/gtest.h>

#include <string>

#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/fakes/effect_page_fixture.h"

namespace volume_test {

// The model's endpoints, by id.
constexpr ULONG kVolHeadphone = 1;
constexpr ULONG kVolMicrophone = 2;
constexpr ULONG kVolSpeaker = 3;
constexpr ULONG kVolLineIn = 4;
constexpr ULONG kVolSpdifOut = 5;
constexpr ULONG kVolSpdifIn = 6;

// One endpoint's coupled levels: `prefix` "" or "AA", the master and
// `channels` channels, between `lower` and `upper` dB, every channel at
// the fraction `start` (its dB the coupled value).
std::string VolumeLevels(const std::string& prefix, int channels, float lower, float upper, float start);

struct VolumeModelOptions {
    // Microphone: features word (0x200 noise reduction, 0x400 beam forming,
    // 0x800 echo cancellation, 0x1000 noise suppression), its channels and
    // whether it has the second level set.
    unsigned micFeatures = 0;
    int micChannels = 2;
    bool micAA = true;
    int speakerChannels = 8;
};
// Headphone (1, default render, 2 channels, -40..6 dB), microphone (2,
// default capture), speaker (3, 8 channels, output jack), line in (4, with
// the second set), S/PDIF out (5) and S/PDIF in (6).
std::string VolumeDeviceModel(const VolumeModelOptions& options = {});

// A base volume page: the main group (sliders Tag 0 and 1, dB boxes, link,
// mute) and the AA group, side by side in their own canvases, the
// listen-to-device box (its Tag the endpoint type `listenTag`), and the
// main window's "SpeakerMute" beside them.
std::string VolumePageMarkup(const std::string& listenTag = "MicIn");
// The speaker page: master, four groups of two channels (Tags 0-7) at
// equal spacing, their links, mute and the two jack radios.
std::string SpeakerPageMarkup();

class VolumePageTest : public effect_test::EffectPageFixture {
protected:
    // The level of one channel as the device holds it ("" when unreadable).
    std::string Level(ULONG endpoint, const char* property, int channel);
    void SetLevel(ULONG endpoint, const char* property, int channel, const char* text);
    float SliderPos(const char16_t* name) const;
    std::u16string BoxText(const char16_t* name) const;
    bool Checked(const char16_t* name) const;
    bool Enabled(const char16_t* name) const;
    bool Shown(const char16_t* name) const;
    RECT RectOf(const char16_t* name) const;
    // The writes of one property that reached the library since the last
    // ClearDeviceLog.
    size_t WritesOf(const std::string& property);
};

}  // namespace volume_test
