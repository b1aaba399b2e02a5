// The HVA1 chip's output types over the whole road, on a product that offers
// speakers, headphones and S/PDIF: the output-type node switched to S/PDIF
// while the speakers play programs the chip's route (registers 0-2),
// replaces the speaker filter with the S/PDIF one (AC-3 and 96 kHz), raises
// one control-change event per node that takes up the new type's values and
// moves the jacks' connection; on S/PDIF, AC-3 bursts arrive unchanged with
// the chip told non-PCM, 96 kHz PCM arrives exact, and the mute and volume
// act on the samples; headphones offer 96 kHz and no AC-3 and are still the
// type after a restart, which also brings back the levels, mutes and the
// selector set over KS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/private_property_sets.h"
#include "headset_side.h"
#include "hva1_road_fixture.h"
#include "ks_device_view.h"
#include "pin_streaming.h"
#include "platform/kernel/dispatcher.h"
#include "platform/portcls/ks_guids.h"
#include "signals.h"
#include "sim/device_ids.h"
#include "sim/models.h"
#include "tests/fakes/ks_road_handles.h"

namespace hva1_road {
namespace {

using orvhost::AudioClip;

constexpr ULONG kSpeakers = 1, kHeadphones = 2, kSpdif = 3;
constexpr USHORT kPcmTag = 0x0001, kAc3Tag = 0x0092;

// A format range of a streaming pin, whatever its sub-format.
struct Range {
    USHORT tag;  // the sub-format's leading 16 bits
    ULONG maxChannels;
    ULONG minRate, maxRate;
};

// The whole chip's controls on the topology filter (node numbers) and the
// units that hold them on the headset.
constexpr ULONG kSpdifInMuteNode = 0, kSelectorNode = 5;
constexpr ULONG kOutputVolumeNode = 7, kOutputMuteNode = 8;  // unit 13
constexpr ULONG kThroughVolumeNode = 10, kThroughMuteNode = 11;  // unit 9
constexpr ULONG kRecordVolumeNode = 12, kRecordMuteNode = 13;  // unit 8

// The jacks of output terminal 3 (speakers' four, headphones', S/PDIF's),
// as "mapping/colour/connected", with the one type connected.
std::vector<std::string> OutputJacks(ULONG connected) {
    const auto on = [&](ULONG type) { return std::string(connected == type ? "1" : "0"); };
    return {"3/00ff00/" + on(kSpeakers), "c/ff8000/" + on(kSpeakers), "30/000000/" + on(kSpeakers),
            "600/000000/" + on(kSpeakers), "3/00ff00/" + on(kHeadphones), "3/000000/" + on(kSpdif)};
}

// `bursts` IEC 61937 AC-3 bursts of 1536 stereo 16-bit frames each: the
// preamble (Pa, Pb, Pc = AC-3, Pd = the payload's bits), then a payload
// that differs in every burst and is never silent.
std::vector<UCHAR> Ac3Bursts(ULONG bursts) {
    constexpr ULONG kBurstWords = 1536 * 2;
    std::vector<UCHAR> bytes;
    for (ULONG b = 0; b < bursts; ++b) {
        const std::uint16_t preamble[] = {0xF872, 0x4E1F, 0x0001, static_cast<std::uint16_t>((kBurstWords - 4) * 16)};
        for (ULONG w = 0; w < kBurstWords; ++w) {
            const std::uint16_t word = w < 4 ? preamble[w] : static_cast<std::uint16_t>(0x0101 + b * 7919 + w);
            bytes.push_back(static_cast<UCHAR>(word & 0xFF));
            bytes.push_back(static_cast<UCHAR>(word >> 8));
        }
    }
    return bytes;
}

// A client's plain record of `tag`: two 16-bit channels at `rate`.
KSDATAFORMAT_WAVEFORMATEX PlainFormat(USHORT tag, ULONG rate) {
    KSDATAFORMAT_WAVEFORMATEX format{};
    format.DataFormat.FormatSize = offsetof(KSDATAFORMAT_WAVEFORMATEX, WaveFormatEx) + sizeof(WAVEFORMATEX);
    format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(&format.DataFormat.SubFormat, &tag, sizeof(tag));
    format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    format.WaveFormatEx = {tag, 2, rate, rate * 4, 4, 16, 0};
    format.DataFormat.SampleSize = 4;
    return format;
}

class Hva1OutputTypes : public Hva1RoadBase {
protected:
    // The whole chip: no product rule takes an output type away.
    void SetUp() override { PlugProduct(sim::Hva1Options::FullChip()); }
    void TearDown() override { CloseTopology(); }

    void PlugProduct(const sim::Hva1Options& options) {
        Plug(sim::Hva1Headset(options));
        OpenTopology();
    }
    void OpenTopology() {
        const orvhost::FilterView* topology = Filter("GlobalTopo");
        ASSERT_NE(topology, nullptr);
        ASSERT_EQ(client_.OpenFilter(topology->link, &topology_), STATUS_SUCCESS);
        ASSERT_EQ(client_.Nodes(topology_, types_), STATUS_SUCCESS);
    }
    void CloseTopology() {
        if (topology_ != nullptr) client_.Close(topology_);
        topology_ = nullptr;
    }
    void Reread() { filters_ = orvhost::ReadFilters(client_); }
    std::vector<std::string> FilterNames() {
        Reread();
        std::vector<std::string> names;
        for (const orvhost::FilterView& filter : filters_) names.push_back(filter.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The output-type node (the channel configuration of output terminal 3).
    std::optional<ULONG> OutputTypeNode() {
        for (ULONG node = 0; node < types_.size(); ++node) {
            if (types_[node] != KSNODETYPE_DEV_SPECIFIC) continue;
            GUID named{};
            ULONG channel = 0, returned = 0;
            if (NT_SUCCESS(client_.NodeProperty(topology_, KSPROPSETID_PrivateNodeType, 1, KSPROPERTY_TYPE_GET, node,
                                                &channel, sizeof(channel), &named, sizeof(named), &returned)) &&
                named == NODENAME_ChannelConfig)
                return node;
        }
        return std::nullopt;
    }
    NTSTATUS SelectOutput(ULONG type) {
        const std::optional<ULONG> node = OutputTypeNode();
        if (!node) return STATUS_NOT_FOUND;
        LONG value = static_cast<LONG>(type);
        ULONG channel = 0, returned = 0;
        return client_.NodeProperty(topology_, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, KSPROPERTY_TYPE_SET,
                                    *node, &channel, sizeof(channel), &value, sizeof(value), &returned);
    }

    // A control's value over KS on one channel (~0u: the selector's).
    NTSTATUS SetNode(ULONG property, ULONG node, ULONG channel, LONG value) {
        ULONG returned = 0;
        return client_.NodeProperty(topology_, KSPROPSETID_Audio, property, KSPROPERTY_TYPE_SET, node, &channel,
                                    sizeof(channel), &value, sizeof(value), &returned);
    }
    LONG GetNode(ULONG property, ULONG node, ULONG channel) {
        LONG value = 0x12345678;
        ULONG returned = 0;
        EXPECT_EQ(client_.NodeProperty(topology_, KSPROPSETID_Audio, property, KSPROPERTY_TYPE_GET, node, &channel,
                                       sizeof(channel), &value, sizeof(value), &returned),
                  STATUS_SUCCESS);
        return value;
    }
    ULONG CurrentOutputType() {
        const std::optional<ULONG> node = OutputTypeNode();
        ULONG type = 0, channel = 0, returned = 0;
        EXPECT_TRUE(node);
        if (!node) return 0;
        EXPECT_EQ(client_.NodeProperty(topology_, KSPROPSETID_PrivateChannelConfig, 2, KSPROPERTY_TYPE_GET, *node,
                                       &channel, sizeof(channel), &type, sizeof(type), &returned),
                  STATUS_SUCCESS);
        return type;
    }
    // The device stopped and started again with a fresh headset of the same
    // product; the topology filter opened again.
    void RestartWith(const sim::Hva1Options& options) {
        CloseTopology();
        Restart(sim::Hva1Headset(options));
        OpenTopology();
    }

    // Every range of `filter`'s streaming pin, AC-3 ones included.
    std::vector<Range> Ranges(const std::string& name) {
        Reread();
        const orvhost::FilterView* filter = Filter(name);
        std::vector<Range> ranges;
        if (filter == nullptr || filter->StreamingPin() == nullptr) return ranges;
        HANDLE handle = nullptr;
        if (!NT_SUCCESS(client_.OpenFilter(filter->link, &handle))) return ranges;
        KSP_PIN request{};
        request.Property = {{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}}};
        request.PinId = filter->StreamingPin()->id;
        std::vector<UCHAR> value;
        EXPECT_EQ(client_.GetVariable(handle, &request, sizeof(request), value), STATUS_SUCCESS);
        client_.Close(handle);
        KSMULTIPLE_ITEM header{};
        if (value.size() < sizeof(header)) return ranges;
        std::memcpy(&header, value.data(), sizeof(header));
        size_t offset = sizeof(header);
        for (ULONG i = 0; i < header.Count && offset + sizeof(KSDATARANGE_AUDIO) <= value.size(); ++i) {
            KSDATARANGE_AUDIO range{};
            std::memcpy(&range, value.data() + offset, sizeof(range));
            USHORT tag = 0;
            std::memcpy(&tag, &range.DataRange.SubFormat, sizeof(tag));
            ranges.push_back({tag, range.MaximumChannels, range.MinimumSampleFrequency, range.MaximumSampleFrequency});
            offset += (size_t{range.DataRange.FormatSize} + 7) & ~size_t{7};
        }
        return ranges;
    }
    std::optional<Range> RangeOf(const std::string& filter, USHORT tag) {
        for (const Range& range : Ranges(filter))
            if (range.tag == tag) return range;
        return std::nullopt;
    }

    // A control-change event enabled on every topology node.
    struct Events {
        std::vector<HANDLE> handles;
        std::vector<KSEVENTDATA> data;
    };
    Events EnableEvents() {
        Events events;
        events.handles.resize(types_.size());
        events.data.resize(types_.size());
        // Nodes that raise no control change (a sum, a mixer) refuse the event.
        for (ULONG node = 0; node < types_.size(); ++node) {
            EXPECT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &events.handles[node]), STATUS_SUCCESS);
            if (!NT_SUCCESS(client_.EnableEvent(topology_, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE,
                                                node, events.handles[node], events.data[node])))
                events.data[node] = KSEVENTDATA{};
        }
        return events;
    }
    // The nodes whose event fired since the last look; they are rearmed.
    std::vector<ULONG> Fired(const Events& events) {
        std::vector<ULONG> fired;
        for (ULONG node = 0; node < events.handles.size(); ++node) {
            PKEVENT event = client_.Process().EventOf(events.handles[node]);
            if (KeReadStateEvent(event) == 0) continue;
            fired.push_back(node);
            KeClearEvent(event);
        }
        return fired;
    }
    void Disable(Events& events) {
        for (ULONG node = 0; node < events.handles.size(); ++node) {
            if (events.data[node].NotificationType != 0) client_.DisableEvent(topology_, events.data[node]);
            client_.Process().CloseEvent(events.handles[node]);
        }
        events = {};
    }

    std::vector<std::string> Jacks() { return fakes::JackDescriptions(client_, topology_); }

    void Quiet(ULONG milliseconds = 200) {
        orvhost::WaitOnMachine(milliseconds);
        machine_.Settle();
    }

    HANDLE topology_ = nullptr;
    std::vector<GUID> types_;
};

// Headphones: register 2's headphone route and the analog bit, a filter
// that offers 96 kHz PCM (exact, register 0 told 96 kHz) and no AC-3, and
// after a restart the same type, route and filter.
TEST_F(Hva1OutputTypes, HeadphonesOffer96kHzAndSurviveARestart) {
    const size_t writesBefore = RegisterWrites().size();
    ASSERT_EQ(SelectOutput(kHeadphones), STATUS_SUCCESS);
    const std::vector<std::pair<int, int>> writes = RegisterWrites();
    EXPECT_EQ(std::vector(writes.begin() + writesBefore, writes.end()),
              (std::vector<std::pair<int, int>>{{2, 0xFFE0}, {1, 0x3002}, {0, 0x2004}}));
    const auto expectHeadphones = [&] {
        EXPECT_EQ(CurrentOutputType(), kHeadphones);
        EXPECT_EQ(ChipRegister(2), 0xFFE0);
        EXPECT_EQ(FilterNames(), (std::vector<std::string>{"GlobalTopo", "HPOut00Wave", "RecIn00Wave"}));
        const std::optional<Range> pcm = RangeOf("HPOut00Wave", kPcmTag);
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->maxRate, 96000u);
        EXPECT_EQ(pcm->maxChannels, 2u);
        EXPECT_FALSE(RangeOf("HPOut00Wave", kAc3Tag));
        EXPECT_EQ(Jacks(), OutputJacks(kHeadphones));
    };
    expectHeadphones();
    const AudioClip clip = orvhost::CountingSignal({2, 96000, 16}, 0.5);
    const orvhost::FilterView* headphones = Filter("HPOut00Wave");
    ASSERT_NE(headphones, nullptr);
    ASSERT_EQ(orvhost::PlayClip(client_, *headphones, clip, {}).end, orvhost::StreamEnd::Done);
    machine_.Settle();
    std::string why;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(orvhost::ReceivedAudio(*machine_.Headset(), 96000), clip,
                                              StatedDelayFrames(), &why))
        << why;
    EXPECT_EQ(ChipRegister(0) & 0x7000, 0x6000);

    RestartWith(sim::Hva1Options::FullChip());
    expectHeadphones();
}

class Hva1SpdifRoad : public Hva1OutputTypes {
protected:
    void SetUp() override {
        Hva1OutputTypes::SetUp();
        ASSERT_EQ(SelectOutput(kSpdif), STATUS_SUCCESS);
        Quiet();
    }
    // Plays `data` as a client of the S/PDIF filter in a plain record of
    // `tag` at `rate` (two 16-bit channels) and returns what reached the
    // headset; register 0 as the stream left it.
    std::vector<UCHAR> PlayOnSpdif(USHORT tag, ULONG rate, const std::vector<UCHAR>& data) {
        Reread();
        orvhost::ClearReceived(*machine_.Headset());
        const orvhost::FilterView* filter = Filter("SPDIFOut00Wave");
        EXPECT_NE(filter, nullptr);
        if (filter == nullptr || filter->StreamingPin() == nullptr) return {};
        HANDLE handle = nullptr, pin = nullptr;
        EXPECT_EQ(client_.OpenFilter(filter->link, &handle), STATUS_SUCCESS);
        const KSDATAFORMAT_WAVEFORMATEX format = PlainFormat(tag, rate);
        EXPECT_EQ(client_.CreatePin(handle, filter->StreamingPin()->id, format.DataFormat, &pin), STATUS_SUCCESS);
        if (pin != nullptr) {
            EXPECT_EQ(client_.Play(pin, data.data(), static_cast<ULONG>(data.size())), STATUS_SUCCESS);
            register0_ = ChipRegister(0);
            Quiet(300);
            EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
            client_.Close(pin);
        }
        client_.Close(handle);
        machine_.Settle();
        return orvhost::ReceivedAudio(*machine_.Headset(), rate).data;
    }

    std::uint16_t register0_ = 0;
};

// Vendor H's product 0x001C, whose trim takes the 2-channel setting (and
// with it the headphone and S/PDIF types): output terminal 3 keeps speakers
// alone, so the topology has no output-type node and the speaker filter
// offers the 6-channel setting's PCM only, neither AC-3 nor 96 kHz.
class Hva1TrimmedOutput : public Hva1OutputTypes {
protected:
    void SetUp() override {
        sim::Hva1Options options;
        options.ids = {sim::ids::kVendorH, 0x001C};
        PlugProduct(options);
    }
};

TEST_F(Hva1TrimmedOutput, OffersNoOtherTypeAndNoAc3) {
    EXPECT_FALSE(OutputTypeNode());
    EXPECT_EQ(SelectOutput(kSpdif), STATUS_NOT_FOUND);
    EXPECT_EQ(FilterNames(), (std::vector<std::string>{"GlobalTopo", "RecIn00Wave", "SPKOut00Wave"}));
    const std::vector<Range> ranges = Ranges("SPKOut00Wave");
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].tag, kPcmTag);
    EXPECT_EQ(ranges[0].maxChannels, 6u);
    EXPECT_EQ(ranges[0].maxRate, 48000u);
    EXPECT_EQ(ChipRegister(2), 0xE000);  // the speakers' route
}

// A value set over KS on one control: where the headset keeps it.
struct KeptValue {
    const char* name;
    ULONG property;
    ULONG node;
    ULONG channel;  // KS channel (~0u: the selector)
    LONG value;
    UCHAR unit;
    UCHAR selector;  // 0: the selector unit's current input
    UCHAR deviceChannel;
    std::int32_t device;
};

// Levels, mutes and the recording selector set over KS come back after a
// restart, on a fresh headset and over KS alike.
TEST_F(Hva1OutputTypes, ARestartBringsBackTheValuesSetOverKs) {
    const KeptValue rows[] = {
        {"unit 13 at -0.3 dB on KS channel 4", KSPROPERTY_AUDIO_VOLUMELEVEL, kOutputVolumeNode, 4, -3 * kDb / 10, 13,
         kVolumeControl, 7, -256},
        {"unit 9 at -15 dB", KSPROPERTY_AUDIO_VOLUMELEVEL, kThroughVolumeNode, 0, -15 * kDb, 9, kVolumeControl, 1,
         std::int16_t(0xF600)},
        {"unit 8 at -3 dB", KSPROPERTY_AUDIO_VOLUMELEVEL, kRecordVolumeNode, 1, -3 * kDb, 8, kVolumeControl, 2,
         std::int16_t(0xF800)},
        {"unit 13 muted", KSPROPERTY_AUDIO_MUTE, kOutputMuteNode, 0, 1, 13, kMuteControl, 0, 1},
        {"unit 9 muted", KSPROPERTY_AUDIO_MUTE, kThroughMuteNode, 0, 1, 9, kMuteControl, 0, 1},
        {"unit 8 muted", KSPROPERTY_AUDIO_MUTE, kRecordMuteNode, 0, 1, 8, kMuteControl, 0, 1},
        {"unit 16 muted", KSPROPERTY_AUDIO_MUTE, kSpdifInMuteNode, 0, 1, 16, kMuteControl, 0, 1},
        {"selector on input 2", KSPROPERTY_AUDIO_MUX_SOURCE, kSelectorNode, ~0u, 2, 14, 0, 0, 2},
    };
    const auto deviceValue = [&](const KeptValue& row) -> std::optional<std::int32_t> {
        std::lock_guard guard(machine_.Headset()->Lock());
        if (row.selector != 0) return Device().Audio().Value(row.unit, row.selector, row.deviceChannel);
        const sim::SelectorState* selector = Device().Audio().Selector(row.unit);
        return selector != nullptr ? std::optional<std::int32_t>(selector->current) : std::nullopt;
    };
    std::vector<LONG> answered;
    for (const KeptValue& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SetNode(row.property, row.node, row.channel, row.value), STATUS_SUCCESS);
        EXPECT_EQ(deviceValue(row), std::optional(row.device));
        answered.push_back(GetNode(row.property, row.node, row.channel));
    }
    RestartWith(sim::Hva1Options::FullChip());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const KeptValue& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(deviceValue(row), std::optional(row.device));
        EXPECT_EQ(GetNode(row.property, row.node, row.channel), answered[i]);
    }
}

// Speakers playing; the output-type node set to S/PDIF.
TEST_F(Hva1OutputTypes, SpdifWhilePlayingRoutesTheChipAndReplacesTheSpeakerFilter) {
    EXPECT_EQ(FilterNames(), (std::vector<std::string>{"GlobalTopo", "RecIn00Wave", "SPKOut00Wave"}));
    const std::optional<Range> speakerPcm = RangeOf("SPKOut00Wave", kPcmTag);
    ASSERT_TRUE(speakerPcm);
    EXPECT_EQ(speakerPcm->maxRate, 48000u);
    EXPECT_FALSE(RangeOf("SPKOut00Wave", kAc3Tag));
    EXPECT_EQ(Jacks(), OutputJacks(kSpeakers));

    Events events = EnableEvents();
    Quiet();
    Fired(events);
    const orvhost::FilterView* speaker = Filter("SPKOut00Wave");
    ASSERT_NE(speaker, nullptr);
    constexpr double kSwitchAt = 0.5;
    const AudioClip clip = orvhost::CountingSignal({2, kRate, 16}, 2.0);
    size_t writesBefore = 0;
    NTSTATUS selected = STATUS_PENDING;
    std::vector<ULONG> firedBefore;
    orvhost::StreamControl control;
    control.progress = [&](double seconds) {
        if (selected != STATUS_PENDING || seconds < kSwitchAt) return;
        firedBefore = Fired(events);
        writesBefore = RegisterWrites().size();
        selected = SelectOutput(kSpdif);
    };
    // The speaker filter goes while its stream runs: the stream ends as
    // with a device gone, and what the port had taken a buffer before the
    // switch arrived whole.
    const orvhost::StreamOutcome outcome = orvhost::PlayClip(client_, *speaker, clip, control);
    machine_.Settle();
    ASSERT_EQ(selected, STATUS_SUCCESS);
    EXPECT_TRUE(firedBefore.empty()) << "events before the switch";
    EXPECT_EQ(outcome.end, orvhost::StreamEnd::DeviceGone);
    AudioClip played = clip;
    played.data.resize(static_cast<size_t>((kSwitchAt - 0.1) * kRate) * 4);
    std::string why;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(orvhost::ReceivedAudio(*machine_.Headset(), kRate), played,
                                              StatedDelayFrames(), &why))
        << why;

    // The S/PDIF route: register 2 whole, register 1's analog bit cleared,
    // register 0's S/PDIF bit set beside the stream's 48 kHz.
    const std::vector<std::pair<int, int>> writes = RegisterWrites();
    EXPECT_EQ(std::vector(writes.begin() + writesBefore, writes.end()),
              (std::vector<std::pair<int, int>>{{2, 0xE7F8}, {1, 0x3000}, {0, 0xA004}}));

    EXPECT_EQ(FilterNames(), (std::vector<std::string>{"GlobalTopo", "RecIn00Wave", "SPDIFOut00Wave"}));
    const std::optional<Range> spdifPcm = RangeOf("SPDIFOut00Wave", kPcmTag);
    const std::optional<Range> spdifAc3 = RangeOf("SPDIFOut00Wave", kAc3Tag);
    ASSERT_TRUE(spdifPcm && spdifAc3);
    EXPECT_EQ(spdifPcm->maxRate, 96000u);
    EXPECT_EQ(spdifAc3->maxChannels, 2u);
    EXPECT_EQ(spdifAc3->minRate, 44100u);
    EXPECT_EQ(spdifAc3->maxRate, 96000u);

    // Unit 13's volume and mute take up S/PDIF's values, one event each;
    // nothing else moves, and nothing fires again.
    Quiet();
    EXPECT_EQ(Fired(events), (std::vector<ULONG>{kOutputVolumeNode, kOutputMuteNode}));
    Quiet(1000);
    EXPECT_EQ(Fired(events), std::vector<ULONG>{});
    Disable(events);
    EXPECT_EQ(Jacks(), OutputJacks(kSpdif));
}

// What the S/PDIF filter plays reaches the headset: AC-3 bursts and PCM as
// sent with register 0 told the rate and data type, or zeros under the mute.
struct SpdifRow {
    const char* name;
    USHORT tag;
    ULONG rate;
    bool muted;
    std::uint16_t rateBits;  // register 0 & 0x7000
};

class Hva1SpdifRows : public Hva1SpdifRoad, public ::testing::WithParamInterface<SpdifRow> {};

TEST_P(Hva1SpdifRows, TheHeadsetReceives) {
    const SpdifRow& row = GetParam();
    ASSERT_EQ(SetNode(KSPROPERTY_AUDIO_MUTE, kOutputMuteNode, 0, row.muted ? 1 : 0), STATUS_SUCCESS);
    const ULONG seconds = 1;
    std::vector<UCHAR> sent;
    if (row.tag == kAc3Tag) {
        sent = Ac3Bursts(row.rate * seconds / 1536);
    } else {
        sent = orvhost::CountingSignal({2, row.rate, 16}, seconds).data;
    }
    const std::vector<UCHAR> received = PlayOnSpdif(row.tag, row.rate, sent);
    ASSERT_GE(received.size(), sent.size());
    if (row.muted) {
        EXPECT_TRUE(std::all_of(received.begin(), received.end(), [](UCHAR b) { return b == 0; }));
    } else {
        // Whole and in order from its first frame.
        const orvhost::PcmFormat format{2, row.rate, 16};
        std::string why;
        EXPECT_TRUE(orvhost::PlayedFromFirstFrame({format, received}, {format, sent}, StatedDelayFrames(), &why))
            << why;
    }
    EXPECT_EQ(register0_ & 0x7000, row.rateBits);
    EXPECT_EQ(register0_ & 0x0002, row.tag == kAc3Tag ? 0x0002 : 0);
    EXPECT_EQ(register0_ & 0x8000, 0x8000);  // still routed to S/PDIF
}

const SpdifRow kSpdifRows[] = {
    {"Ac3At48k", kAc3Tag, 48000, false, 0x2000},
    {"Ac3At44k", kAc3Tag, 44100, false, 0x0000},
    {"Ac3At96k", kAc3Tag, 96000, false, 0x6000},
    {"PcmAt96k", kPcmTag, 96000, false, 0x6000},
    {"MutedPcm", kPcmTag, 48000, true, 0x2000},
    {"MutedAc3", kAc3Tag, 48000, true, 0x2000},
};
INSTANTIATE_TEST_SUITE_P(Spdif, Hva1SpdifRows, ::testing::ValuesIn(kSpdifRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The volume set on S/PDIF scales the samples themselves: each channel by
// 10^(dB/20) of the level the node reports.
TEST_F(Hva1SpdifRoad, TheVolumeScalesTheSamples) {
    ASSERT_EQ(SetNode(KSPROPERTY_AUDIO_VOLUMELEVEL, kOutputVolumeNode, 0, -6 * kDb), STATUS_SUCCESS);
    ASSERT_EQ(SetNode(KSPROPERTY_AUDIO_VOLUMELEVEL, kOutputVolumeNode, 1, -20 * kDb), STATUS_SUCCESS);
    const double gains[] = {std::pow(10.0, GetNode(KSPROPERTY_AUDIO_VOLUMELEVEL, kOutputVolumeNode, 0) / 1310720.0),
                            std::pow(10.0, GetNode(KSPROPERTY_AUDIO_VOLUMELEVEL, kOutputVolumeNode, 1) / 1310720.0)};
    EXPECT_NEAR(gains[0], 0.5, 0.01);
    EXPECT_NEAR(gains[1], 0.1, 0.01);
    constexpr std::int16_t kSent[] = {16000, -16000};
    std::vector<UCHAR> sent;
    for (ULONG n = 0; n < kRate / 2; ++n)
        for (std::int16_t sample : kSent) {
            sent.push_back(static_cast<UCHAR>(sample & 0xFF));
            sent.push_back(static_cast<UCHAR>((sample >> 8) & 0xFF));
        }
    const std::vector<UCHAR> received = PlayOnSpdif(kPcmTag, kRate, sent);
    size_t scaled = 0;
    for (size_t at = 0; at + 4 <= received.size(); at += 4) {
        std::int16_t frame[2];
        std::memcpy(frame, received.data() + at, sizeof(frame));
        if (frame[0] == 0 && frame[1] == 0) continue;  // the stated delay's silence, the drain
        for (int c = 0; c < 2; ++c) ASSERT_NEAR(frame[c], kSent[c] * gains[c], 1.0) << "frame " << at / 4;
        ++scaled;
    }
    EXPECT_GE(scaled, size_t{kRate / 2});
}

}  // namespace
}  // namespace hva1_road
