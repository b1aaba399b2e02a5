// The demo's match checks: they accept what a sound road gives (at most the
// device's stated delay of silence, then the signal whole) and catch a wrong
// start, a lost, repeated or changed frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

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

// What the headset received: `lead` frames of other audio (the played
// signal's own frames from `leadFrom`, or silence when it is negative), then
// the signal, then `after` frames of silence; `edit` spoils it.
struct PlayedCase {
    const char* name;
    size_t lead;
    long leadFrom;
    size_t after;
    void (*edit)(AudioClip&);
    bool matches;
};

TEST(PlayedFromFirstFrame, TakesTheStatedDelayAndCatchesEveryWrongStartAndFault) {
    constexpr ULONG kDelayFrames = 48;
    const AudioClip played = CountingSignal(kStereo16, 0.1);  // 4800 frames
    const auto none = [](AudioClip&) {};
    const PlayedCase cases[] = {
        {"from the first frame", 0, -1, 0, none, true},
        {"the stated delay of silence first", kDelayFrames, -1, 0, none, true},
        {"silence after it (a drain)", 10, -1, 300, none, true},
        {"a frame of silence past the stated delay", kDelayFrames + 1, -1, 0, none, false},
        // The fault a search for the start hid: later audio played first.
        {"a fragment of later audio first", 720, 1680, 0, none, false},
        {"one frame of later audio first", 1, 4000, 0, none, false},
        {"its own first frame twice", 1, 0, 0, none, false},
        {"a frame lost", 0, -1, 10, [](AudioClip& c) { c.data.erase(c.data.begin() + 4000, c.data.begin() + 4004); },
         false},
        {"a bit changed", 0, -1, 0, [](AudioClip& c) { c.data[5000] ^= 1; }, false},
        {"the last frame cut", 0, -1, 0, [](AudioClip& c) { c.data.resize(c.data.size() - 4); }, false},
        {"another format", 0, -1, 0, [](AudioClip& c) { c.format.bits = 24; }, false},
        {"nothing but silence", 0, -1, 0, [](AudioClip& c) { std::fill(c.data.begin(), c.data.end(), 0); }, false},
    };
    for (const PlayedCase& c : cases) {
        SCOPED_TRACE(c.name);
        AudioClip received{kStereo16, {}};
        if (c.leadFrom < 0) received.data.assign(c.lead * 4, 0);
        else received.data.assign(played.data.begin() + c.leadFrom * 4, played.data.begin() + (c.leadFrom + c.lead) * 4);
        received.data.insert(received.data.end(), played.data.begin(), played.data.end());
        received.data.insert(received.data.end(), c.after * 4, 0);
        c.edit(received);
        std::string why;
        EXPECT_EQ(PlayedFromFirstFrame(received, played, kDelayFrames, &why), c.matches) << why;
        EXPECT_EQ(why.empty(), c.matches) << why;
    }
}

// A signal that starts with silence of its own: the received lead counts
// from its first sound.
TEST(PlayedFromFirstFrame, CountsTheDelayPastTheSignalsOwnLeadingSilence) {
    AudioClip played = CountingSignal(kStereo16, 0.01);
    played.data.insert(played.data.begin(), 100 * 4, 0);
    AudioClip received = played;
    received.data.insert(received.data.begin(), 10 * 4, 0);
    EXPECT_TRUE(PlayedFromFirstFrame(received, played, 10));
    EXPECT_FALSE(PlayedFromFirstFrame(received, played, 9));
    // Sound where the signal is still silent.
    AudioClip early = received;
    early.data[4 * 50] = 1;
    EXPECT_FALSE(PlayedFromFirstFrame(early, played, 10));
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
