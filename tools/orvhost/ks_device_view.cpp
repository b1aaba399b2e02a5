#include "ks_device_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/adapter/adapter_driver.h"
#include "platform/base/guid.h"
#include "platform/base/text_conversion.h"
#include "platform/portcls/ks_guids.h"

namespace orvhost {
namespace {

constexpr ULONG kMaxChannels = 8;  // no format with more enters the driver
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

const char* kTopologyFilter = "GlobalTopo";

std::string NodeTypeText(const GUID& type) {
    for (const NodeTypeName& row : kNodeTypeNames)
        if (*row.type == type) return row.name;
    return base::FormatGuid(type);
}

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
    const uint64_t end = std::min<uint64_t>(header.Size, value.size());
    uint64_t offset = sizeof(header);
    for (ULONG i = 0; i < header.Count && offset + sizeof(KSDATARANGE) <= end; ++i) {
        KSDATARANGE range{};
        std::memcpy(&range, value.data() + offset, sizeof(range));
        if (range.FormatSize < sizeof(KSDATARANGE) || offset + range.FormatSize > end) break;
        if (range.FormatSize >= sizeof(KSDATARANGE_AUDIO) && range.MajorFormat == KSDATAFORMAT_TYPE_AUDIO &&
            range.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            KSDATARANGE_AUDIO audio{};
            std::memcpy(&audio, value.data() + offset, sizeof(audio));
            ranges.push_back({audio.MaximumChannels, audio.MinimumBitsPerSample, audio.MaximumBitsPerSample,
                              audio.MinimumSampleFrequency, audio.MaximumSampleFrequency});
        }
        offset += (uint64_t{range.FormatSize} + 7) & ~uint64_t{7};  // ranges are 8-byte aligned
    }
    return STATUS_SUCCESS;
}

NTSTATUS ControlValue(portcls::KsClient& client, HANDLE filter, const ControlView& control, ULONG channel,
                      ULONG verb, LONG* value) {
    ULONG returned = 0;
    return client.NodeProperty(filter, KSPROPSETID_Audio, control.property, verb, control.node, &channel,
                               sizeof(channel), value, sizeof(*value), &returned);
}

// What the basic support of a per-channel control tells: the channels it
// reports for its stream (the members) and the first one's stepped range.
struct ChannelSupport {
    ULONG channels = 0;
    KSPROPERTY_STEPPING_LONG range{};
};

std::optional<ChannelSupport> ReadChannelSupport(portcls::KsClient& client, HANDLE filter,
                                                 const ControlView& control) {
    UCHAR answer[sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) +
                 kMaxChannels * sizeof(KSPROPERTY_STEPPING_LONG)] = {};
    ULONG channel = 0, returned = 0;
    const NTSTATUS status = client.NodeProperty(filter, KSPROPSETID_Audio, control.property,
                                                KSPROPERTY_TYPE_BASICSUPPORT, control.node, &channel,
                                                sizeof(channel), answer, sizeof(answer), &returned);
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
        if (!NT_SUCCESS(ControlValue(client, handle, control, channel, KSPROPERTY_TYPE_GET, &value))) break;
        control.values.push_back(value);
    }
    if (control.values.empty()) return std::nullopt;
    if (kind.scale == ValueScale::Decibels && support) control.range = support->range;
    return control;
}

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
        ReadRanges(client, handle, id, pin.formats);
        view.pins.push_back(std::move(pin));
    }
    std::vector<GUID> types;
    if (!NT_SUCCESS(client.Nodes(handle, types))) return false;
    for (ULONG node = 0; node < types.size(); ++node) {
        view.nodes.push_back(NodeTypeText(types[node]));
        for (const ControlKind& kind : kControlKinds) {
            if (*kind.nodeType != types[node]) continue;
            if (std::optional<ControlView> control = ReadControl(client, view, handle, kind, node))
                view.controls.push_back(std::move(*control));
        }
    }
    return true;
}

}  // namespace

bool Offers(const FormatRange& range, const PcmFormat& format) {
    return format.channels >= 1 && format.channels <= range.maxChannels && format.bits >= range.minBits &&
           format.bits <= range.maxBits && format.rate >= range.minRate && format.rate <= range.maxRate;
}

std::string FormatText(const PcmFormat& format) {
    return std::to_string(format.rate) + " Hz, " + std::to_string(format.bits) + "-bit, " +
           std::to_string(format.channels) + (format.channels == 1 ? " channel" : " channels");
}

std::string RangeText(const FormatRange& range) {
    const auto span = [](ULONG low, ULONG high, const char* unit) {
        return (low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high)) + unit;
    };
    return span(range.minRate, range.maxRate, " Hz") + ", " + span(range.minBits, range.maxBits, "-bit") + ", " +
           "up to " + std::to_string(range.maxChannels) + (range.maxChannels == 1 ? " channel" : " channels");
}

const PinView* FilterView::StreamingPin() const {
    for (const PinView& pin : pins)
        if (pin.Streams()) return &pin;
    return nullptr;
}

bool FilterView::Renders() const {
    const PinView* pin = StreamingPin();
    return pin != nullptr && pin->dataFlow == KSPIN_DATAFLOW_IN;
}

std::vector<FilterView> ReadFilters(portcls::KsClient& client) {
    std::vector<FilterView> filters;
    for (const std::u16string& link : client.ListFilters(GUID_DriverEnumerationInterface)) {
        FilterView view;
        view.link = link;
        view.name = base::Utf16ToUtf8(link.substr(link.rfind(u'\\') + 1));
        HANDLE handle = nullptr;
        if (!NT_SUCCESS(client.OpenFilter(link, &handle))) continue;
        const bool read = ReadFilter(client, handle, view);
        client.Close(handle);
        if (read) filters.push_back(std::move(view));
    }
    return filters;
}

std::string ValueText(const ControlView& control, LONG value) {
    char text[32];
    switch (control.scale) {
    case ValueScale::OnOff: return value != 0 ? "on" : "off";
    case ValueScale::Input: return std::to_string(value);
    case ValueScale::Decibels: std::snprintf(text, sizeof(text), "%.4g dB", value / 65536.0); return text;
    }
    return std::to_string(value);
}

bool ParseValue(const ControlView& control, const std::string& text, LONG* value) {
    if (control.scale == ValueScale::OnOff) {
        if (text == "on" || text == "1" || text == "true") *value = 1;
        else if (text == "off" || text == "0" || text == "false") *value = 0;
        else return false;
        return true;
    }
    std::string number = text;
    if (control.scale == ValueScale::Decibels && number.ends_with("dB")) number.resize(number.size() - 2);
    char* end = nullptr;
    const double parsed = std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(parsed)) return false;
    const double scaled = control.scale == ValueScale::Decibels ? std::round(parsed * 65536.0) : parsed;
    if (scaled != std::floor(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) return false;
    *value = static_cast<LONG>(scaled);
    return true;
}

const ControlView* FindControl(const std::vector<FilterView>& filters, const std::string& name,
                               const FilterView** filter) {
    const ControlView* bare = nullptr;
    for (const FilterView& view : filters) {
        for (const ControlView& control : view.controls) {
            if (control.name == name) {
                *filter = &view;
                return &control;
            }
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
    if (control.scale == ValueScale::Input) {
        status = ControlValue(client, handle, control, kAllChannels, KSPROPERTY_TYPE_SET, &value);
    } else {
        for (ULONG channel = 0; channel < control.values.size() && NT_SUCCESS(status); ++channel)
            status = ControlValue(client, handle, control, channel, KSPROPERTY_TYPE_SET, &value);
    }
    client.Close(handle);
    return status;
}

}  // namespace orvhost
