/*
 * Reads what the driver's filters offer through kernel-streaming properties into plain views that
 * can be printed, searched and used to change a control. ReadFilters opens each filter, collects
 * its pins, nodes and controls, closes it, and then asks the driver which formats it takes within
 * each streaming range. FindControl picks a control from those views, ParseValue turns text into
 * the driver's number, and SetControl opens the filter again by its link to write it. No handle
 * outlives a call, and SetControl does not update the view, so values read earlier must be read
 * again to show a change.
 */
#include "ks_device_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/private_property_sets.h"
#include "driver/effects/dohp_unit.h"
#include "driver/effects/ulvo_surround_unit.h"
#include "platform/base/guid.h"
#include "platform/base/text_conversion.h"
#include "platform/portcls/ks_guids.h"

namespace orvhost {
namespace {

constexpr ULONG kMaxChannels = 8;  // no format with more enters the driver
// Used as the channel of a request that concerns the node as a whole, such as the selected input
// of a mux.
constexpr ULONG kAllChannels = ULONG(-1);

struct NodeTypeName {
    const GUID* type;
    const char* name;
};
const NodeTypeName kNodeTypeNames[] = {
    {&KSNODETYPE_DAC, "dac"},
    {&KSNODETYPE_ADC, "adc"},
    {&KSNODETYPE_VOLUME, "volume"},
    {&KSNODETYPE_MUTE, "mute"},
    {&KSNODETYPE_SUM, "sum"},
    {&KSNODETYPE_MUX, "mux"},
    {&KSNODETYPE_TONE, "tone"},
    {&KSNODETYPE_AGC, "agc"},
    {&KSNODETYPE_LOUDNESS, "loudness"},
    {&KSNODETYPE_DEV_SPECIFIC, "device-specific"},
};

// The controls a node of a type can carry; a node carries those its
// automation table answers.
struct ControlKind {
    const char* name;
    const GUID* nodeType;
    ULONG property;
    ValueScale scale;
};
// Several rows may name one node type: a tone node is asked for bass, mid and treble and gets a
// control for each it answers. The names are also what FindControl matches.
const ControlKind kControlKinds[] = {
    {"volume", &KSNODETYPE_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, ValueScale::Decibels},
    {"mute", &KSNODETYPE_MUTE, KSPROPERTY_AUDIO_MUTE, ValueScale::OnOff},
    {"bass", &KSNODETYPE_TONE, KSPROPERTY_AUDIO_BASS, ValueScale::Decibels},
    {"mid", &KSNODETYPE_TONE, KSPROPERTY_AUDIO_MID, ValueScale::Decibels},
    {"treble", &KSNODETYPE_TONE, KSPROPERTY_AUDIO_TREBLE, ValueScale::Decibels},
    {"agc", &KSNODETYPE_AGC, KSPROPERTY_AUDIO_AGC, ValueScale::OnOff},
    {"loudness", &KSNODETYPE_LOUDNESS, KSPROPERTY_AUDIO_LOUDNESS, ValueScale::OnOff},
    {"input", &KSNODETYPE_MUX, KSPROPERTY_AUDIO_MUX_SOURCE, ValueScale::Input},
};

// Items of the effect-parameter property set on an effect unit's node.
constexpr ULONG kEffectIdentityItem = 1;
constexpr ULONG kEffectParametersItem = 4;

// The effect units' controls, found on a device-specific node by the
// identity the unit answers. The virtualiser's room 0 is its largest, 2 its
// smallest; its angle chooses the response set (39: a room symmetric about
// the listener, 40: one off its centre line), which its variant value holds.
struct EffectControlKind {
    const GUID* identity;
    const char* name;
    ControlRoute route;
    // The index of the unit's parameter, copied to ControlView::property. A switch does not use
    // it.
    ULONG parameter;
    ValueScale scale;
    // The position in this list is the value sent to the unit, so the order matters:
    // surround-angle 40 is position 1 and goes out as 1, not as 40.
    std::vector<std::string> choices;
};
const EffectControlKind kEffectControlKinds[] = {
    {&CUlvoSurroundUnit::kIdentity, "surround", ControlRoute::EffectSwitch, 0, ValueScale::OnOff, {}},
    {&CUlvoSurroundUnit::kIdentity, "surround-room", ControlRoute::EffectParameter, 0, ValueScale::Choice,
     {"0", "1", "2"}},
    {&CUlvoSurroundUnit::kIdentity, "surround-angle", ControlRoute::EffectParameter, 1, ValueScale::Choice,
     {"39", "40"}},
    {&CDoHpUnit::kIdentity, "room-model", ControlRoute::EffectSwitch, 0, ValueScale::OnOff, {}},
};

// Controls of this filter carry no filter prefix in their names and can be found by their bare
// kind.
const char* kTopologyFilter = "GlobalTopo";

// The rates and sample widths a format question tries within a range.
constexpr ULONG kUsualRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
// With the eleven rates and up to eight channel counts, one range can take at most 8 * 4 * 11 =
// 352 questions to the driver.
constexpr ULONG kUsualBits[] = {8, 16, 24, 32};

// A type without a row in the table is shown as its GUID, so no node goes unnamed.
std::string NodeTypeText(const GUID& type) {
    for (const NodeTypeName& row : kNodeTypeNames)
        if (*row.type == type) return row.name;
    return base::FormatGuid(type);
}

std::string ChannelsText(ULONG channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Appends the PCM audio ranges a pin lists and steps over other kinds. The answer is a
// KSMULTIPLE_ITEM header followed by ranges of varying size, so each range's own size leads to the
// next.
NTSTATUS ReadRanges(portcls::KsClient& client, HANDLE filter, ULONG pin, std::vector<FormatRange>& ranges) {
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_DATARANGES;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = pin;
    std::vector<UCHAR> value;
    const NTSTATUS status = client.GetVariable(filter, &request, sizeof(request), value);
    if (!NT_SUCCESS(status)) return status;
    KSMULTIPLE_ITEM header{};
    if (value.size() < sizeof(header)) return STATUS_INVALID_BUFFER_SIZE;
    std::memcpy(&header, value.data(), sizeof(header));
    // The smaller of the stated size and the bytes received, so a header that claims more than
    // arrived cannot lead the loop past the buffer. The 64-bit offsets keep the sums below from
    // wrapping round.
    const uint64_t end = std::min<uint64_t>(header.Size, value.size());
    uint64_t offset = sizeof(header);
    for (ULONG i = 0; i < header.Count && offset + sizeof(KSDATARANGE) <= end; ++i) {
        KSDATARANGE range{};
        std::memcpy(&range, value.data() + offset, sizeof(range));
        // A size smaller than the fixed part cannot lead to a next range; with 0 the loop would
        // read the same one again. The list ends here and the ranges found so far are kept.
        if (range.FormatSize < sizeof(KSDATARANGE) || offset + range.FormatSize > end) break;
        if (range.FormatSize >= sizeof(KSDATARANGE_AUDIO) && range.MajorFormat == KSDATAFORMAT_TYPE_AUDIO &&
            range.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            KSDATARANGE_AUDIO audio{};
            std::memcpy(&audio, value.data() + offset, sizeof(audio));
            ranges.push_back({audio.MaximumChannels, audio.MinimumBitsPerSample, audio.MaximumBitsPerSample,
                              audio.MinimumSampleFrequency, audio.MaximumSampleFrequency});
        }
        // A range of 90 bytes moves the offset by 96: 90 + 7 = 97, with the low three bits
        // cleared.
        offset += (uint64_t{range.FormatSize} + 7) & ~uint64_t{7};  // ranges are 8-byte aligned
    }
    return STATUS_SUCCESS;
}

// Reads or writes one channel's value, as `verb` says. The channel travels as the request's
// instance data and the value as its property data.
NTSTATUS ControlValue(portcls::KsClient& client, HANDLE filter, const ControlView& control, ULONG channel,
                      ULONG verb, LONG* value) {
    ULONG returned = 0;
    return client.NodeProperty(filter, KSPROPSETID_Audio, control.property, verb, control.node, &channel,
                               sizeof(channel), value, sizeof(*value), &returned);
}

// An effect unit's switch (its first byte) or one parameter value, read or
// written as a program does.
NTSTATUS EffectValue(portcls::KsClient& client, HANDLE filter, const ControlView& control, ULONG verb,
                     LONG* value) {
    ULONG returned = 0;
    if (control.route == ControlRoute::EffectSwitch) {
        ULONG word = verb == KSPROPERTY_TYPE_SET ? static_cast<ULONG>(*value) : 0;
        const NTSTATUS status = client.NodeProperty(filter, KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, verb,
                                                    control.node, nullptr, 0, &word, sizeof(word), &returned);
        // Only the low byte holds the state, so an answer of 0xFF01 counts as 1. After a write the
        // caller's value stays as it was.
        if (NT_SUCCESS(status) && verb == KSPROPERTY_TYPE_GET) *value = static_cast<LONG>(word & 0xFF);
        return status;
    }
    if (verb == KSPROPERTY_TYPE_SET) {
        // In a write the new value is part of the instance: parameter index, a count of 1, value.
        // surround-room 2 is sent as {0, 1, 2} and surround-angle 40 as {1, 1, 1}; the data buffer
        // carries nothing of use.
        const ULONG instance[3] = {control.property, 1, static_cast<ULONG>(*value)};
        ULONG unused = 0;
        return client.NodeProperty(filter, KSPROPSETID_PrivateEffect, kEffectParametersItem, verb, control.node,
                                   instance, sizeof(instance), &unused, sizeof(unused), &returned);
    }
    const ULONG instance[2] = {control.property, 1};
    ULONG answer[3] = {};  // {size, count, the value}
    const NTSTATUS status = client.NodeProperty(filter, KSPROPSETID_PrivateEffect, kEffectParametersItem, verb,
                                                control.node, instance, sizeof(instance), answer, sizeof(answer),
                                                &returned);
    if (!NT_SUCCESS(status)) return status;
    // In a shorter answer, or one with another count, the third word is not the single value asked
    // for, so `*value` is left untouched.
    if (returned < sizeof(answer) || answer[1] != 1) return STATUS_INVALID_BUFFER_SIZE;
    *value = static_cast<LONG>(answer[2]);
    return status;
}

// The controls of the effect unit on a device-specific node, when the node
// is one: those its identity carries, each with its value.
void ReadEffectControls(portcls::KsClient& client, const FilterView& filter, HANDLE handle, ULONG node,
                        std::vector<ControlView>& controls) {
    GUID identity{};
    ULONG returned = 0;
    // The node type does not tell which effect sits there; the identity does. A node that does not
    // answer with a whole GUID adds no controls, and the filter is still read.
    if (!NT_SUCCESS(client.NodeProperty(handle, KSPROPSETID_PrivateEffect, kEffectIdentityItem, KSPROPERTY_TYPE_GET,
                                        node, nullptr, 0, &identity, sizeof(identity), &returned)) ||
        returned != sizeof(identity))
        return;
    for (const EffectControlKind& kind : kEffectControlKinds) {
        if (*kind.identity != identity) continue;
        ControlView control{.kind = kind.name, .node = node, .property = kind.parameter, .scale = kind.scale,
                            .route = kind.route, .choices = kind.choices};
        // The node number keeps controls of one kind apart. On node 5 the name is `surround.5` in
        // the topology filter and `F/surround.5` in a filter named F.
        control.name = (filter.name == kTopologyFilter ? "" : filter.name + "/") + kind.name + "." + std::to_string(node);
        LONG value = 0;
        // A control the unit does not answer is left out, so a listed effect control holds exactly
        // one value.
        if (!NT_SUCCESS(EffectValue(client, handle, control, KSPROPERTY_TYPE_GET, &value))) continue;
        control.values.push_back(value);
        controls.push_back(std::move(control));
    }
}

// What the basic support of a per-channel control tells: the channels it
// reports for its stream (the members) and the first one's stepped range.
struct ChannelSupport {
    ULONG channels = 0;
    // In the driver's units: for a level, 65536 is 1 dB.
    KSPROPERTY_STEPPING_LONG range{};
};

// Gives nothing when the request fails, the answer is too short or its members are not stepped
// ranges; ReadControl then tries the channels one after another.
std::optional<ChannelSupport> ReadChannelSupport(portcls::KsClient& client, HANDLE filter,
                                                 const ControlView& control) {
    UCHAR answer[sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) +
                 kMaxChannels * sizeof(KSPROPERTY_STEPPING_LONG)] = {};
    ULONG channel = 0, returned = 0;
    const NTSTATUS status = client.NodeProperty(filter, KSPROPSETID_Audio, control.property,
                                                KSPROPERTY_TYPE_BASICSUPPORT, control.node, &channel,
                                                sizeof(channel), answer, sizeof(answer), &returned);
    // The offset of the first range, behind both headers. The answer must reach to the end of that
    // range before any of it is used.
    constexpr ULONG kFirst = sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER);
    if (!NT_SUCCESS(status) || returned < kFirst + sizeof(KSPROPERTY_STEPPING_LONG)) return std::nullopt;
    KSPROPERTY_MEMBERSHEADER members{};
    std::memcpy(&members, answer + sizeof(KSPROPERTY_DESCRIPTION), sizeof(members));
    if (members.MembersFlags != KSPROPERTY_MEMBER_STEPPEDRANGES) return std::nullopt;
    ChannelSupport support{.channels = std::min(members.MembersCount, kMaxChannels)};
    std::memcpy(&support.range, answer + kFirst, sizeof(support.range));
    return support;
}

// The control of `kind` on a node, when the node answers for it: the values
// of the channels it reports (every channel that answers when it reports
// none).
std::optional<ControlView> ReadControl(portcls::KsClient& client, const FilterView& filter, HANDLE handle,
                                       const ControlKind& kind, ULONG node) {
    ControlView control{.kind = kind.name, .node = node, .property = kind.property, .scale = kind.scale};
    control.name = (filter.name == kTopologyFilter ? "" : filter.name + "/") + kind.name + "." + std::to_string(node);
    // A mux has one selected input, not one per channel, so it takes a single request and has no
    // range.
    if (kind.scale == ValueScale::Input) {
        LONG value = 0;
        if (!NT_SUCCESS(ControlValue(client, handle, control, kAllChannels, KSPROPERTY_TYPE_GET, &value)))
            return std::nullopt;
        control.values.push_back(value);
        return control;
    }
    const std::optional<ChannelSupport> support = ReadChannelSupport(client, handle, control);
    const ULONG channels = support ? support->channels : kMaxChannels;
    for (ULONG channel = 0; channel < channels; ++channel) {
        LONG value = 0;
        // Stops at the first silent channel instead of skipping it, so index i in `values` is
        // channel i. SetControl relies on this when it writes channels 0 to values.size() - 1.
        if (!NT_SUCCESS(ControlValue(client, handle, control, channel, KSPROPERTY_TYPE_GET, &value))) break;
        control.values.push_back(value);
    }
    // No channel answered, so the node does not carry this kind; a tone node may list bass and
    // lack mid.
    if (control.values.empty()) return std::nullopt;
    if (kind.scale == ValueScale::Decibels && support) control.range = support->range;
    return control;
}

// False when a basic question fails: the pin count, a pin's direction or communication, or the
// node list. The view may then be half filled, and the caller drops it. `view.name` must be set
// beforehand, since the control names are built from it.
bool ReadFilter(portcls::KsClient& client, HANDLE handle, FilterView& view) {
    ULONG pins = 0;
    if (!NT_SUCCESS(client.PinCount(handle, &pins))) return false;
    for (ULONG id = 0; id < pins; ++id) {
        PinView pin{.id = id};
        ULONG flow = 0, communication = 0;
        if (!NT_SUCCESS(client.PinUlong(handle, KSPROPERTY_PIN_DATAFLOW, id, &flow)) ||
            !NT_SUCCESS(client.PinUlong(handle, KSPROPERTY_PIN_COMMUNICATION, id, &communication)))
            return false;
        pin.dataFlow = static_cast<KSPIN_DATAFLOW>(flow);
        pin.communication = static_cast<KSPIN_COMMUNICATION>(communication);
        // A pin whose ranges cannot be read stays in the view without formats.
        ReadRanges(client, handle, id, pin.formats);
        view.pins.push_back(std::move(pin));
    }
    std::vector<GUID> types;
    if (!NT_SUCCESS(client.Nodes(handle, types))) return false;
    for (ULONG node = 0; node < types.size(); ++node) {
        view.nodes.push_back(NodeTypeText(types[node]));
        if (types[node] == KSNODETYPE_DEV_SPECIFIC) ReadEffectControls(client, view, handle, node, view.controls);
        for (const ControlKind& kind : kControlKinds) {
            if (*kind.nodeType != types[node]) continue;
            if (std::optional<ControlView> control = ReadControl(client, view, handle, kind, node))
                view.controls.push_back(std::move(*control));
        }
    }
    return true;
}

}  // namespace

// The bounds are inclusive. A range states no lowest channel count, so the lower limit is 1.
bool Offers(const FormatRange& range, const PcmFormat& format) {
    return format.channels >= 1 && format.channels <= range.maxChannels && format.bits >= range.minBits &&
           format.bits <= range.maxBits && format.rate >= range.minRate && format.rate <= range.maxRate;
}

std::string FormatText(const PcmFormat& format) {
    return std::to_string(format.rate) + " Hz, " + std::to_string(format.bits) + "-bit, " + ChannelsText(format.channels);
}

std::string RangeText(const FormatRange& range) {
    const auto span = [](ULONG low, ULONG high, const char* unit) {
        return (low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high)) + unit;
    };
    const std::vector<ULONG>& taken = range.takenChannels;
    std::string channels;
    if (taken.empty()) {
        channels = "up to " + ChannelsText(range.maxChannels);
    } else if (taken.size() > 1 && taken.back() - taken.front() + 1 == taken.size()) {
        // No gaps: {2, 3, 4} gives 4 - 2 + 1 = 3, the number of entries, and reads `2-4 channels`.
        // The test needs rising counts without repeats, as ReadFilters stores them.
        channels = span(taken.front(), taken.back(), " channels");
    } else {
        // {2, 6, 8} becomes `2, 6 or 8 channels`. A single entry skips the loop and is written by
        // the line after it.
        for (size_t i = 0; i + 1 < taken.size(); ++i)
            channels += std::to_string(taken[i]) + (i + 2 < taken.size() ? ", " : " or ");
        channels += ChannelsText(taken.back());
    }
    return span(range.minRate, range.maxRate, " Hz") + ", " + span(range.minBits, range.maxBits, "-bit") + ", " +
           channels;
}

// The status tells whether the question could be put; the answer is in `*takes`, which is not
// written when the filter does not open.
NTSTATUS TakesFormat(portcls::KsClient& client, const FilterView& filter, const PcmFormat& format, bool* takes) {
    HANDLE handle = nullptr;
    NTSTATUS status = client.OpenFilter(filter.link, &handle);
    if (!NT_SUCCESS(status)) return status;
    KSPROPERTY request{};
    request.Set = KSPROPSETID_PrivateGeneral;
    request.Id = kPrivateFormatSupported;
    // The format goes to the driver as the data of a SET, and the returned status is the whole
    // answer.
    request.Flags = KSPROPERTY_TYPE_SET;
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = static_cast<WORD>(format.channels);
    wave.Format.nSamplesPerSec = format.rate;
    wave.Format.wBitsPerSample = static_cast<WORD>(format.bits);
    wave.Format.nBlockAlign = static_cast<WORD>(format.BlockBytes());
    wave.Format.nAvgBytesPerSec = format.BlockBytes() * format.rate;
    // The number of bytes that follow the basic structure, 40 - 18 = 22.
    wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    wave.Samples.wValidBitsPerSample = static_cast<WORD>(format.bits);
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    ULONG returned = 0;
    status = client.Property(handle, &request, sizeof(request), &wave, sizeof(wave), &returned);
    client.Close(handle);
    // The question answers a format the engine lacks as a bad parameter.
    *takes = NT_SUCCESS(status);
    // A refusal is a proper answer and becomes success with `*takes` false. Other failures keep
    // their status, which ends TakenInRange's search.
    return NT_SUCCESS(status) || status == STATUS_INVALID_PARAMETER ? STATUS_SUCCESS : status;
}

namespace {

// Every format of the usual rates and widths within the range that the
// engine takes, by channel count; false when the filter cannot be asked.
bool TakenInRange(portcls::KsClient& client, const FilterView& filter, const FormatRange& range,
                  std::vector<PcmFormat>& taken) {
    // Channels form the outer loop, so the formats come out by rising channel count, the order
    // RangeText needs.
    for (ULONG channels = 1; channels <= std::min(range.maxChannels, kMaxChannels); ++channels)
        for (ULONG bits : kUsualBits)
            for (ULONG rate : kUsualRates) {
                const PcmFormat format{channels, rate, bits};
                bool takes = false;
                // Tested before the driver is asked, because each question opens and closes the
                // filter.
                if (!Offers(range, format)) continue;
                if (!NT_SUCCESS(TakesFormat(client, filter, format, &takes))) return false;
                if (takes) taken.push_back(format);
            }
    return true;
}

}  // namespace

std::vector<PcmFormat> TakenFormats(portcls::KsClient& client, const FilterView& filter) {
    std::vector<PcmFormat> taken;
    const PinView* pin = filter.StreamingPin();
    if (pin == nullptr) return taken;
    for (const FormatRange& range : pin->formats) {
        std::vector<PcmFormat> inRange;
        TakenInRange(client, filter, range, inRange);
        for (const PcmFormat& format : inRange) {
            const auto same = [&](const PcmFormat& f) {
                return f.channels == format.channels && f.rate == format.rate && f.bits == format.bits;
            };
            // Ranges of one pin may overlap and yield the same format twice. FormatsText needs
            // single entries, since it compares counts of rates.
            if (std::none_of(taken.begin(), taken.end(), same)) taken.push_back(format);
        }
    }
    return taken;
}

std::string FormatsText(const std::vector<PcmFormat>& formats) {
    std::string text;
    for (size_t i = 0; i < formats.size(); ++i) {
        const PcmFormat& first = formats[i];
        const auto sameShape = [&](const PcmFormat& f) { return f.channels == first.channels && f.bits == first.bits; };
        // An earlier format of this shape has already written the line with all its rates.
        if (std::any_of(formats.begin(), formats.begin() + static_cast<std::ptrdiff_t>(i), sameShape)) continue;
        std::vector<ULONG> rates;
        for (const PcmFormat& f : formats)
            if (sameShape(f)) rates.push_back(f.rate);
        std::sort(rates.begin(), rates.end());
        // Every usual rate from the lowest to the highest: a span.
        const auto usual = [&](ULONG rate) { return rate >= rates.front() && rate <= rates.back(); };
        // A span is written only when no usual rate between its ends is missing. 44100 and 48000
        // are two usual rates with none between, so they become `44100-48000`; from 44100 to 96000
        // there are four (48000 and 88200 too), so those two alone are listed singly.
        const bool span = rates.size() > 1 && static_cast<size_t>(std::count_if(std::begin(kUsualRates),
                                                                             std::end(kUsualRates), usual)) == rates.size();
        std::string rateText = span ? std::to_string(rates.front()) + "-" + std::to_string(rates.back()) : "";
        for (size_t r = 0; !span && r < rates.size(); ++r) rateText += (r == 0 ? "" : ", ") + std::to_string(rates[r]);
        text += (text.empty() ? "" : "; ") + rateText + " Hz, " + std::to_string(first.bits) + "-bit, " +
                ChannelsText(first.channels);
    }
    return text.empty() ? "none" : text;
}

// The first one in pin order. The pointer leads into `pins` and lasts only while that vector is
// unchanged.
const PinView* FilterView::StreamingPin() const {
    for (const PinView& pin : pins)
        if (pin.Streams()) return &pin;
    return nullptr;
}

// The direction is the filter's: audio to be played flows into it. A filter without a streaming
// pin also gives false, so false alone does not mean capture.
bool FilterView::Renders() const {
    const PinView* pin = StreamingPin();
    return pin != nullptr && pin->dataFlow == KSPIN_DATAFLOW_IN;
}

std::vector<FilterView> ReadFilters(portcls::KsClient& client) {
    std::vector<FilterView> filters;
    for (const std::u16string& link : client.ListFilters(GUID_DriverEnumerationInterface)) {
        FilterView view;
        view.link = link;
        // The text after the last backslash. Without one, npos + 1 wraps to 0 and the whole link
        // becomes the name.
        view.name = base::Utf16ToUtf8(link.substr(link.rfind(u'\\') + 1));
        HANDLE handle = nullptr;
        if (!NT_SUCCESS(client.OpenFilter(link, &handle))) continue;
        const bool read = ReadFilter(client, handle, view);
        // Closed before the format questions, which open the filter for themselves.
        client.Close(handle);
        if (!read) continue;
        for (PinView& pin : view.pins) {
            if (!pin.Streams()) continue;
            for (FormatRange& range : pin.formats) {
                std::vector<PcmFormat> taken;
                // When a question fails, takenChannels gets nothing from this range and RangeText
                // falls back to `up to N channels`.
                if (!TakenInRange(client, view, range, taken)) continue;
                for (const PcmFormat& format : taken)
                    if (std::find(range.takenChannels.begin(), range.takenChannels.end(), format.channels) ==
                        range.takenChannels.end())
                        range.takenChannels.push_back(format.channels);
            }
        }
        filters.push_back(std::move(view));
    }
    return filters;
}

std::string ValueText(const ControlView& control, LONG value) {
    char text[32];
    switch (control.scale) {
    case ValueScale::OnOff: return value != 0 ? "on" : "off";
    case ValueScale::Input: return std::to_string(value);
    case ValueScale::Choice:
        // A value outside the choices prints as its number, so an unexpected answer still shows.
        return value >= 0 && static_cast<size_t>(value) < control.choices.size() ? control.choices[value]
                                                                                 : std::to_string(value);
    // Levels count in 1/65536 dB: -425984 / 65536 = -6.5 prints as `-6.5 dB`, with at most four
    // significant digits.
    case ValueScale::Decibels: std::snprintf(text, sizeof(text), "%.4g dB", value / 65536.0); return text;
    }
    return std::to_string(value);
}

// Writes `*value` only on success, in the units SetControl sends.
bool ParseValue(const ControlView& control, const std::string& text, LONG* value) {
    if (control.scale == ValueScale::OnOff) {
        if (text == "on" || text == "1" || text == "true") *value = 1;
        else if (text == "off" || text == "0" || text == "false") *value = 0;
        else return false;
        return true;
    }
    if (control.scale == ValueScale::Choice) {
        const auto found = std::find(control.choices.begin(), control.choices.end(), text);
        if (found == control.choices.end()) return false;
        *value = static_cast<LONG>(found - control.choices.begin());
        return true;
    }
    std::string number = text;
    // `-6.5dB` and `-6.5` mean the same level. An input keeps the suffix, so strtod stops early
    // and `2dB` is refused.
    if (control.scale == ValueScale::Decibels && number.ends_with("dB")) number.resize(number.size() - 2);
    char* end = nullptr;
    const double parsed = std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(parsed)) return false;
    // Rounding puts a level on a whole step: -0.1 gives -6553.6 and is stored as -6554. An input
    // is not rounded, so 1.5 fails the whole-number test below.
    const double scaled = control.scale == ValueScale::Decibels ? std::round(parsed * 65536.0) : parsed;
    // The limits of a 32-bit LONG, tested before the cast because converting a double outside them
    // is undefined. 32767 dB passes as 2147418112; 32768 dB would be 2147483648 and is refused.
    if (scaled != std::floor(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) return false;
    *value = static_cast<LONG>(scaled);
    return true;
}

// A full name such as `volume.3` matches in any filter and ends the search; a bare kind matches
// only in the topology filter. Null when nothing fits, with `*filter` untouched. Both pointers
// lead into `filters`, which must outlive them.
const ControlView* FindControl(const std::vector<FilterView>& filters, const std::string& name,
                               const FilterView** filter) {
    const ControlView* bare = nullptr;
    for (const FilterView& view : filters) {
        for (const ControlView& control : view.controls) {
            if (control.name == name) {
                *filter = &view;
                return &control;
            }
            // Of several nodes the highest number wins: with volume on nodes 2 and 7, `volume`
            // means volume.7.
            if (view.name == kTopologyFilter && control.kind == name && (bare == nullptr || control.node > bare->node)) {
                *filter = &view;
                bare = &control;
            }
        }
    }
    return bare;
}

NTSTATUS SetControl(portcls::KsClient& client, const FilterView& filter, const ControlView& control, LONG value) {
    HANDLE handle = nullptr;
    NTSTATUS status = client.OpenFilter(filter.link, &handle);
    if (!NT_SUCCESS(status)) return status;
    if (control.route != ControlRoute::AudioProperty) {
        status = EffectValue(client, handle, control, KSPROPERTY_TYPE_SET, &value);
    } else if (control.scale == ValueScale::Input) {
        status = ControlValue(client, handle, control, kAllChannels, KSPROPERTY_TYPE_SET, &value);
    } else {
        // Writes the channels that answered when the control was read, starting at 0. The first
        // failure ends the loop and is the status returned; channels written before it keep the
        // new value.
        for (ULONG channel = 0; channel < control.values.size() && NT_SUCCESS(status); ++channel)
            status = ControlValue(client, handle, control, channel, KSPROPERTY_TYPE_SET, &value);
    }
    client.Close(handle);
    return status;
}

}  // namespace orvhost
