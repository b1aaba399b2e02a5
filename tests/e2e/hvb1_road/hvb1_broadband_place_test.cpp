// Where the HVB1 road puts each of the eight channels of 7.1, checked
// without the project's own response tables as the oracle: broadband noise
// in one channel at a time through the whole road, the surround unit on and
// the room model off. A left channel is louder in the left ear and reaches
// it first; each right channel mirrors its left twin's level within 0.5 dB
// and leans the other way in time; centre and LFE reach both ears within
// 0.5 dB of each other; the side pair sits apart from the back pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/hvb1_road/hvb1_road_fixture.h"
#include "tests/e2e/hvb1_road/tone_analysis.h"

namespace hvb1_road {
namespace {

constexpr size_t kNoiseSegmentFrames = kRate;             // one channel sounds for a second
constexpr size_t kNoiseSettleFrames = FramesOf(300);      // the previous channel's tail has died away
constexpr double kNoiseAmplitude = 0.05;
constexpr double kMirrorToleranceDb = 0.5;

// Eight seconds of white noise as 16-bit samples: second k goes to channel k.
std::vector<int16_t> BroadbandNoise() {
    std::vector<int16_t> noise(kChannels * kNoiseSegmentFrames);
    uint32_t state = 0x2545F491u;
    for (int16_t& sample : noise) {
        state = state * 1664525u + 1013904223u;
        const double uniform = static_cast<double>(state >> 8) / double(1u << 24) * 2.0 - 1.0;
        sample = static_cast<int16_t>(std::lround(uniform * kNoiseAmplitude * 32767.0));
    }
    return noise;
}

// The noise interleaved into eight channels, channel k alone in second k.
std::vector<UCHAR> NoiseOneChannelAtATime(const std::vector<int16_t>& noise) {
    std::vector<UCHAR> pcm(noise.size() * kChannels * 2, 0);
    for (size_t frame = 0; frame < noise.size(); ++frame) {
        const size_t at = (frame * kChannels + frame / kNoiseSegmentFrames) * 2;
        pcm[at] = static_cast<UCHAR>(noise[frame] & 0xFF);
        pcm[at + 1] = static_cast<UCHAR>((noise[frame] >> 8) & 0xFF);
    }
    return pcm;
}

TEST(Hvb1BroadbandPlace, EachChannelKeepsItsSideAndItsMirror) {
    Hvb1Headset headset(fakes::MachineMode{});
    ASSERT_EQ(headset.SetEnable(headset.RoomModelNode(), 0), STATUS_SUCCESS);
    ASSERT_EQ(headset.SetEnable(headset.SurroundNode(), 1), STATUS_SUCCESS);
    const std::vector<int16_t> noise = BroadbandNoise();
    headset.Play(NoiseOneChannelAtATime(noise));
    headset.FinishPlaying();
    const std::vector<double> left = headset.Ear(0);
    const std::vector<double> right = headset.Ear(1);
    const size_t start = FirstSound(left, right);
    ASSERT_GE(left.size(), start + kChannels * kNoiseSegmentFrames);
    EarPlace places[kChannels];
    for (size_t c = 0; c < kChannels; ++c) {
        const size_t from = start + c * kNoiseSegmentFrames + kNoiseSettleFrames;
        places[c] = PlaceOf(left, right, from, start + (c + 1) * kNoiseSegmentFrames);
    }
    const char* const names[kChannels] = {"front left", "front right", "centre", "LFE",
                                          "back left",  "back right",  "side left", "side right"};
    const struct {
        size_t left, right;
    } pairs[] = {{0, 1}, {4, 5}, {6, 7}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(names[pair.left]) + " and " + names[pair.right]);
        EXPECT_GT(places[pair.left].leftOverRightDb, 1.0);
        // The left channel reaches the left ear first; its twin leans the
        // other way (the back pair, spread across both surround groups,
        // carries the weakest lead).
        EXPECT_GT(places[pair.left].rightTrailsDb, 0.0);
        EXPECT_LT(places[pair.right].rightTrailsDb, places[pair.left].rightTrailsDb);
        EXPECT_NEAR(places[pair.right].leftOverRightDb, -places[pair.left].leftOverRightDb, kMirrorToleranceDb);
    }
    for (size_t c : {size_t{2}, size_t{3}}) {
        SCOPED_TRACE(names[c]);
        EXPECT_NEAR(places[c].leftOverRightDb, 0.0, kMirrorToleranceDb);
    }
    // The side pair has a place of its own, not the back pair's.
    EXPECT_GT(std::fabs(places[6].leftOverRightDb - places[4].leftOverRightDb), 0.1);
    for (size_t c = 0; c < kChannels; ++c)
        RecordProperty(names[c], std::to_string(places[c].leftOverRightDb) + " dB louder left, right trails by " +
                                     std::to_string(places[c].rightTrailsDb) + " dB");
    headset.ShutDown();
}

}  // namespace
}  // namespace hvb1_road
