// The HVA1 chip headset's whole road, as the headset host drives it through
// the KS client on virtual time: vendor F's jack product (8 and 4 channels
// switched off) starts with the chip's own layer, which reads the chip's
// identification, restores its registers and selects no AudioControl
// setting; its speaker filter offers 2 and 6 channels at 44.1 and 48 kHz
// beside the microphone's; a 6-channel signal reaches the headset bit for
// bit with the chip told 48 kHz PCM; a recording of the headset's ramp comes
// back exact; the jack's bit, once clear, quarters the output, then after
// 1.5 s silences it, and 1.5 s after it is set again the output is exact,
// unit 11's mute following; volumes set over KS reach units 13, 9 and 8 in
// the chip's own values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "hva1_road_fixture.h"
#include "headset_machine.h"
#include "headset_side.h"
#include "ks_device_view.h"
#include "pin_streaming.h"
#include "signals.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"

namespace hva1_road {
namespace {

using orvhost::AudioClip;
using orvhost::PcmFormat;

TEST_P(Hva1Road, TheJackProductStartsWithTheChipsLayer) {
    {
        std::lock_guard guard(machine_.Headset()->Lock());
        size_t identification = 0, controlSelections = 0;
        for (const auto& logged : Device().RequestLog()) {
            const sim::SetupPacket& s = logged.setup;
            if (s.IsIn() && s.bRequest == 0x81 && (s.wIndex == 9 || s.wIndex == 8)) ++identification;
            if (s.bmRequestType == 0x01 && s.bRequest == 0x0B && s.wIndex == 0) ++controlSelections;
        }
        EXPECT_EQ(identification, 2u);
        EXPECT_EQ(controlSelections, 0u);  // no AudioControl setting, no status thread
    }
    // Output terminal 3 programs the speakers' route (registers 2, 1, 0) as
    // it is created; then the restore: register 5 pulsed, then 0 to 4 from
    // their shadows, with this product's register 1 and that route.
    const std::vector<std::pair<int, int>> restore = {
        {2, 0xE000}, {1, 0x3032}, {0, 0x2004}, {5, 0x0000}, {5, 0x3000},
        {0, 0x2004}, {1, 0x3032}, {2, 0xE000}, {3, 0x143F}, {4, 0x0000}};
    const std::vector<std::pair<int, int>> writes = RegisterWrites();
    ASSERT_GE(writes.size(), restore.size());
    EXPECT_EQ(std::vector(writes.begin(), writes.begin() + restore.size()), restore);
    EXPECT_EQ(ChipRegister(1), 0x3032);

    const orvhost::FilterView* speaker = Filter("SPKOut00Wave");
    ASSERT_NE(speaker, nullptr);
    ASSERT_NE(Filter("MicIn00Wave"), nullptr);
    ASSERT_NE(speaker->StreamingPin(), nullptr);
    const std::vector<orvhost::FormatRange>& ranges = speaker->StreamingPin()->formats;
    auto offered = [&](const PcmFormat& format) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const orvhost::FormatRange& range) { return orvhost::Offers(range, format); });
    };
    for (ULONG channels : {2u, 6u})
        for (ULONG rate : {44100u, 48000u}) EXPECT_TRUE(offered({channels, rate, 16})) << channels << " " << rate;
    EXPECT_FALSE(offered({8, kRate, 16}));   // 8 channels off on this product
    EXPECT_FALSE(offered({2, 96000, 16}));   // no 96 kHz on a speaker
}

// Every sample of the signal arrives as sent, the chip told 48 kHz PCM.
TEST_P(Hva1Road, ASixChannelSignalReachesTheHeadsetBitForBit) {
    const orvhost::FilterView* speaker = Filter("SPKOut00Wave");
    ASSERT_NE(speaker, nullptr);
    const AudioClip clip = orvhost::CountingSignal({6, kRate, 16}, 1.0);
    ASSERT_EQ(orvhost::PlayClip(client_, *speaker, clip, {}).end, orvhost::StreamEnd::Done);
    machine_.Settle();
    const AudioClip received = orvhost::ReceivedAudio(*machine_.Headset(), kRate);
    ASSERT_EQ(received.format.channels, 6u);
    // The whole clip from its first frame, every sample as sent.
    std::string why;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(received, clip, StatedDelayFrames(), &why)) << why;
    EXPECT_EQ(ChipRegister(0) & 0x7000, 0x2000);  // 48 kHz
    EXPECT_EQ(ChipRegister(0) & 0x0002, 0);       // PCM
}

TEST_P(Hva1Road, ARecordingOfTheHeadsetsRampComesBackExact) {
    const orvhost::FilterView* microphone = Filter("MicIn00Wave");
    ASSERT_NE(microphone, nullptr);
    orvhost::SetSource(*machine_.Headset(), sim::Waveform::Ramp);
    AudioClip recorded;
    ASSERT_EQ(orvhost::RecordClip(client_, *microphone, {2, kRate, 16}, 1.0, recorded, {}).end,
              orvhost::StreamEnd::Done);
    EXPECT_EQ(recorded.data.size(), size_t{kRate} * 4);
    EXPECT_TRUE(orvhost::IsContiguousRamp(recorded));
}

constexpr std::uint8_t kLineThrough = 11;

// What one frame of the headset's output is of the frame that was played:
// the same, a quarter of it (each sample truncated, trunc(x / 4)), silence.
// Frames whose samples are all 0 tell nothing.
enum class Gain { Unknown, Pass, Quarter, Silence, Other };
Gain GainOf(const std::int16_t* got, const std::int16_t* sent, ULONG channels) {
    bool same = true, quarter = true, silent = true, zero = true;
    for (ULONG c = 0; c < channels; ++c) {
        zero = zero && sent[c] == 0;
        same = same && got[c] == sent[c];
        quarter = quarter && got[c] == sent[c] / 4;
        silent = silent && got[c] == 0;
    }
    if (zero) return Gain::Unknown;
    return same ? Gain::Pass : quarter ? Gain::Quarter : silent ? Gain::Silence : Gain::Other;
}

// The jack polled every 50 ms: its bit clear (something plugged) quarters the
// output at the next sample and unmutes the line-through unit (11) on the
// headset; 30 clear samples (1.5 s) silence the output, the line staying
// open; set again, the output stays silent until 30 set samples have passed,
// then is exact and unit 11 muted again. From the clearing on, unit 11 takes
// three mute requests: open (state 1), open (state 2), muted (state 0).
TEST_P(Hva1Road, TheJacksBitQuartersThenSilencesThenPassesTheOutput) {
    const orvhost::FilterView* speaker = Filter("SPKOut00Wave");
    ASSERT_NE(speaker, nullptr);
    constexpr double kClearAt = 1.0, kSetAt = 3.0, kSeconds = 6.0;
    const AudioClip clip = orvhost::CountingSignal({6, kRate, 16}, kSeconds);
    auto setJackBit = [&](bool set) {
        std::lock_guard guard(machine_.Headset()->Lock());
        Device().Chip().report = {static_cast<std::uint8_t>(set ? 0x10 : 0x00), 0, 0};
        if (!set) Device().ClearRequestLog();
    };
    // Unit 11's mute on the headset, where it changed (in the clip's seconds).
    std::vector<std::pair<double, int>> lineMute;
    auto watchLine = [&](double seconds) {
        std::lock_guard guard(machine_.Headset()->Lock());
        const int muted = Device().Audio().Value(kLineThrough, kMuteControl, 0).value_or(-1);
        if (lineMute.empty() || lineMute.back().second != muted) lineMute.emplace_back(seconds, muted);
    };
    orvhost::StreamControl control;
    bool cleared = false, setAgain = false;
    control.progress = [&](double seconds) {
        watchLine(seconds);
        if (!cleared && seconds >= kClearAt) setJackBit(false), cleared = true;
        if (!setAgain && seconds >= kSetAt) setJackBit(true), setAgain = true;
    };
    ASSERT_EQ(orvhost::PlayClip(client_, *speaker, clip, control).end, orvhost::StreamEnd::Done);
    machine_.Settle();
    watchLine(kSeconds);
    // Seen at the progress reports, one every 0.1 s: open at the first after
    // the clearing (the next 50 ms sample), muted again 1.45 to 1.5 s after
    // the setting (the 30th set sample), not a report before.
    ASSERT_EQ(lineMute.size(), 3u);
    EXPECT_EQ(lineMute[0].second, 1);  // muted while the jack is empty
    EXPECT_EQ(lineMute[1].second, 0);
    EXPECT_GT(lineMute[1].first, kClearAt);
    EXPECT_LE(lineMute[1].first, kClearAt + 0.1 + 1e-9);
    EXPECT_EQ(lineMute[2].second, 1);
    EXPECT_GT(lineMute[2].first, kSetAt + 1.4 + 1e-9);
    EXPECT_LE(lineMute[2].first, kSetAt + 1.6 + 1e-9);
    {
        // Unit 11's mute SET_CURs since the clearing, in order.
        std::lock_guard guard(machine_.Headset()->Lock());
        std::vector<int> requests;
        for (const auto& logged : Device().RequestLog()) {
            const sim::SetupPacket& s = logged.setup;
            if (!s.IsIn() && s.bRequest == 0x01 && s.wValue == kMuteControl << 8 && s.wIndex == kLineThrough << 8 &&
                logged.data.size() == 1)
                requests.push_back(logged.data[0]);
        }
        EXPECT_EQ(requests, (std::vector<int>{0, 0, 1}));
    }
    const AudioClip received = orvhost::ReceivedAudio(*machine_.Headset(), kRate);
    ASSERT_EQ(received.format.channels, 6u);
    const ULONG block = 12;
    // The clip's first frame (exact: the jack starts empty) marks where it begins.
    size_t start = 0;
    while (start + block <= received.data.size() &&
           !std::equal(clip.data.begin(), clip.data.begin() + block, received.data.begin() + start))
        start += block;
    ASSERT_LT(start, received.data.size());
    // The runs of one gain, in order, with their lengths in frames.
    std::vector<std::pair<Gain, size_t>> runs;
    const auto* sent = reinterpret_cast<const std::int16_t*>(clip.data.data());
    const auto* got = reinterpret_cast<const std::int16_t*>(received.data.data() + start);
    const size_t frames = std::min(clip.data.size(), received.data.size() - start) / block;
    for (size_t n = 0; n < frames; ++n) {
        const Gain gain = GainOf(got + 6 * n, sent + 6 * n, 6);
        if (gain == Gain::Unknown) continue;
        if (runs.empty() || runs.back().first != gain) runs.emplace_back(gain, 0);
        ++runs.back().second;
    }
    std::string shape;
    for (const auto& [gain, length] : runs) shape += std::to_string(int(gain)) + ":" + std::to_string(length) + " ";
    ASSERT_EQ(runs.size(), 4u) << shape;
    EXPECT_EQ(runs[0].first, Gain::Pass);
    EXPECT_EQ(runs[1].first, Gain::Quarter);
    EXPECT_EQ(runs[2].first, Gain::Silence);
    EXPECT_EQ(runs[3].first, Gain::Pass);
    // Quartered from the first clear sample to the 30th: 29 periods.
    EXPECT_NEAR(runs[1].second / double(kRate), 1.45, 0.08) << shape;
    // Silent from the 30th clear sample to the 30th set one.
    EXPECT_NEAR(runs[2].second / double(kRate), kSetAt - kClearAt, 0.08) << shape;
    EXPECT_EQ(frames, clip.data.size() / block);
}

// A volume set over KS on one channel reaches its unit on the headset in the
// chip's own value: the output unit (13) through its loudness table, KS
// channel 4 travelling as the device's channel 7; unit 9 at 2/3 and unit 8
// at 8/3 of the level below 0 dB.
struct LevelRow {
    const char* name;
    std::string control;  // the topology filter's control
    LONG channel;         // the KS channel
    LONG level;           // in 1/65536 dB
    std::uint8_t unit;
    std::uint8_t deviceChannel;
    std::int32_t device;  // what the unit keeps
};

TEST_P(Hva1Road, VolumesReachTheUnitsInTheChipsValues) {
    const LevelRow rows[] = {
        {"unit 13, -0.3 dB on channel 4", "volume.2", 4, -3 * kDb / 10, 13, 7, -256},
        {"unit 9, -15 dB", "volume.5", 0, -15 * kDb, 9, 1, std::int16_t(0xF600)},
        {"unit 8, -3 dB", "volume.7", 0, -3 * kDb, 8, 1, std::int16_t(0xF800)},
    };
    const orvhost::FilterView* topology = Filter("GlobalTopo");
    ASSERT_NE(topology, nullptr);
    HANDLE handle = nullptr;
    ASSERT_EQ(client_.OpenFilter(topology->link, &handle), STATUS_SUCCESS);
    for (const LevelRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto control = std::find_if(topology->controls.begin(), topology->controls.end(),
                                          [&](const orvhost::ControlView& c) { return c.name == row.control; });
        ASSERT_NE(control, topology->controls.end());
        LONG channel = row.channel, level = row.level;
        ULONG returned = 0;
        EXPECT_EQ(client_.NodeProperty(handle, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET,
                                       control->node, &channel, sizeof(channel), &level, sizeof(level), &returned),
                  STATUS_SUCCESS);
        std::lock_guard guard(machine_.Headset()->Lock());
        EXPECT_EQ(Device().Audio().Value(row.unit, 2, row.deviceChannel), std::optional(row.device));
    }
    client_.Close(handle);
}

INSTANTIATE_TEST_SUITE_P(Modes, Hva1Road, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& mode) { return mode.param.Name(); });

}  // namespace
}  // namespace hva1_road
