// The demo's match checks: they accept what a sound road gives (a lead-in,
// then the signal whole) and catch a lost, repeated or changed frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "signals.h"

namespace orvhost {
namespace {

constexpr PcmFormat kStereo16{2, 48000, 16};

TEST(CountingSignal, NoTwoFramesAreAlikeAndNoneIsSilence) {
    const AudioClip clip = CountingSignal(kStereo16, 2);  // past 65536 frames
    ASSERT_EQ(clip.data.size(), 96000u * 4);
    std::set<uint32_t> frames;
    for (size_t i = 0; i < clip.data.size(); i += 4) {
        uint32_t frame;
        std::memcpy(&frame, clip.data.data() + i, 4);
        EXPECT_NE(frame, 0u);
        frames.insert(frame);
    }
    EXPECT_EQ(frames.size(), 96000u);
}

TEST(ContainsInOrder, TakesALeadInAndCatchesEveryFault) {
    const AudioClip played = CountingSignal(kStereo16, 0.1);
    AudioClip received{kStereo16, std::vector<UCHAR>(400 + played.data.size(), 0)};  // silence first
    std::copy(played.data.begin(), played.data.end(), received.data.begin() + 400);
    EXPECT_TRUE(ContainsInOrder(received, played));

    AudioClip lost = received;
    lost.data.erase(lost.data.begin() + 4000, lost.data.begin() + 4004);
    EXPECT_FALSE(ContainsInOrder(lost, played));
    AudioClip changed = received;
    changed.data[5000] ^= 1;
    EXPECT_FALSE(ContainsInOrder(changed, played));
    AudioClip cut = received;
    cut.data.resize(cut.data.size() - 4);
    EXPECT_FALSE(ContainsInOrder(cut, played));
}

AudioClip Ramp(uint16_t first, size_t frames) {
    AudioClip clip{kStereo16, {}};
    for (size_t n = 0; n < frames; ++n)
        for (uint16_t channel = 0; channel < 2; ++channel) {
            const uint16_t sample = static_cast<uint16_t>(first + n + channel);
            clip.data.push_back(static_cast<UCHAR>(sample));
            clip.data.push_back(static_cast<UCHAR>(sample >> 8));
        }
    return clip;
}

TEST(IsContiguousRamp, HoldsAcrossTheWrapAndCatchesAGap) {
    EXPECT_TRUE(IsContiguousRamp(Ramp(0xFFF0, 100)));
    AudioClip gap = Ramp(7, 100);
    gap.data.erase(gap.data.begin() + 40, gap.data.begin() + 44);
    EXPECT_FALSE(IsContiguousRamp(gap));
    EXPECT_FALSE(IsContiguousRamp({kStereo16, std::vector<UCHAR>(400, 0)}));
}

}  // namespace
}  // namespace orvhost
