#pragma once
// What the driver exposes, read through the KS client alone: its filters
// (found by the driver's enumeration interface), their pins with the PCM
// formats each offers, their nodes, and the controls on those nodes with
// per-channel values and ranges. Controls are named for people and
// scripts: "volume.12" is the volume node 12 of the topology filter,
// "HPOut00Wave/volume.3" a node of another filter, and a bare "volume" the
// topology filter's volume of the highest node number (the one the headset
// describes first: its main output).
#include <optional>
#include <string>
#include <vector>

#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_types.h"

namespace orvhost {

struct FormatRange {
    ULONG maxChannels = 0;
    ULONG minBits = 0, maxBits = 0;
    ULONG minRate = 0, maxRate = 0;
};

struct PcmFormat {
    ULONG channels = 0;
    ULONG rate = 0;
    ULONG bits = 0;
    ULONG BlockBytes() const { return channels * (bits / 8); }
};

bool Offers(const FormatRange& range, const PcmFormat& format);
std::string FormatText(const PcmFormat& format);  // "48000 Hz, 16-bit, 2 channels"
std::string RangeText(const FormatRange& range);

struct PinView {
    ULONG id = 0;
    KSPIN_DATAFLOW dataFlow = KSPIN_DATAFLOW_IN;
    KSPIN_COMMUNICATION communication = KSPIN_COMMUNICATION_NONE;
    std::vector<FormatRange> formats;  // PCM ranges only
    // A pin a client creates to stream: it takes a PCM format.
    bool Streams() const { return communication == KSPIN_COMMUNICATION_SINK && !formats.empty(); }
};

enum class ValueScale { Decibels, OnOff, Input };

struct ControlView {
    std::string name;
    std::string kind;  // volume, mute, bass, mid, treble, agc, loudness, input
    ULONG node = 0;
    ULONG property = 0;
    ValueScale scale = ValueScale::Decibels;
    std::vector<LONG> values;  // per channel; one for an input selector
    std::optional<KSPROPERTY_STEPPING_LONG> range;
};

struct FilterView {
    std::string name;  // the enumeration link's reference string
    std::u16string link;
    std::vector<PinView> pins;
    std::vector<std::string> nodes;  // node types, by node number
    std::vector<ControlView> controls;
    // The streaming pin and its direction: render takes data in.
    const PinView* StreamingPin() const;
    bool Renders() const;
};

// Every filter, in the order the enumeration interface lists them; a filter
// that cannot be opened or read is left out.
std::vector<FilterView> ReadFilters(portcls::KsClient& client);

// Text of one value in the control's own unit ("-6.5 dB", "on", "2").
std::string ValueText(const ControlView& control, LONG value);
// Parses what `set` was given; false for text the control cannot take.
bool ParseValue(const ControlView& control, const std::string& text, LONG* value);

// The control a name means; null when none has it.
const ControlView* FindControl(const std::vector<FilterView>& filters, const std::string& name,
                               const FilterView** filter);
// Sets every channel the control reports (an input selector: its one value).
NTSTATUS SetControl(portcls::KsClient& client, const FilterView& filter, const ControlView& control, LONG value);

}  // namespace orvhost
