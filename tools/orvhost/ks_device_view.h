#pragma once
// What the driver exposes, read through the KS client alone: its filters
// (found by the driver's enumeration interface), their pins with the PCM
// formats each offers, their nodes, and the controls on those nodes with
// per-channel values and ranges. Controls are named for people and
// scripts: "volume.12" is the volume node 12 of the topology filter,
// "HPOut00Wave/volume.3" a node of another filter, and a bare "volume" the
// topology filter's volume of the highest node number (the one the headset
// describes first: its main output). The effect units of a headset that
// carries them are controls too, under names a user understands: their
// switches ("surround", "room-model") over the node's device-specific
// property, the virtualiser's values ("surround-room", "surround-angle")
// over the effect-parameter property, as a program reaches them.
#include <cstdint>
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
    // The channel counts up to maxChannels the engine takes at some usual
    // rate and width of the range, ascending: a range's "up to N channels"
    // does not promise every count below N. Empty when the filter cannot be
    // asked.
    std::vector<ULONG> takenChannels;
};

struct PcmFormat {
    ULONG channels = 0;
    ULONG rate = 0;
    ULONG bits = 0;
    ULONG BlockBytes() const { return channels * (bits / 8); }
    // The whole frames in that many seconds (a part frame is none).
    uint64_t FramesIn(double seconds) const { return static_cast<uint64_t>(seconds * rate); }
};

bool Offers(const FormatRange& range, const PcmFormat& format);
std::string FormatText(const PcmFormat& format);  // "48000 Hz, 16-bit, 2 channels"
// "44100-48000 Hz, 16-bit, 8 channels": the channel counts the engine
// takes, or "up to N channels" when it could not be asked.
std::string RangeText(const FormatRange& range);

struct PinView {
    ULONG id = 0;
    KSPIN_DATAFLOW dataFlow = KSPIN_DATAFLOW_IN;
    KSPIN_COMMUNICATION communication = KSPIN_COMMUNICATION_NONE;
    std::vector<FormatRange> formats;  // PCM ranges only
    // A pin a client creates to stream: it takes a PCM format.
    bool Streams() const { return communication == KSPIN_COMMUNICATION_SINK && !formats.empty(); }
};

// Choice: one of a few named values, value i named choices[i].
enum class ValueScale { Decibels, OnOff, Input, Choice };

// How a control's value travels: a KS audio property per channel (or the
// selector's one), an effect unit's switch, or one of its parameter values.
enum class ControlRoute { AudioProperty, EffectSwitch, EffectParameter };

struct ControlView {
    std::string name;
    // volume, mute, bass, mid, treble, agc, loudness, input, surround,
    // surround-room, surround-angle, room-model
    std::string kind;
    ULONG node = 0;
    ULONG property = 0;  // an audio property's id; an effect parameter's index
    ValueScale scale = ValueScale::Decibels;
    ControlRoute route = ControlRoute::AudioProperty;
    std::vector<std::string> choices;  // Choice: the names of the values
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

// Whether the filter's engine takes the format exactly, asked through the
// wave filter's format question (nothing changes): a range's "up to N
// channels" does not promise every count below N. False with a status when
// the filter cannot be asked.
NTSTATUS TakesFormat(portcls::KsClient& client, const FilterView& filter, const PcmFormat& format, bool* takes);
// Every format within the streaming pin's ranges the engine takes, at the
// usual rates and widths, each listed once.
std::vector<PcmFormat> TakenFormats(portcls::KsClient& client, const FilterView& filter);
// "44100, 48000 Hz, 16-bit, 2 channels; ..." with the rates of one width and
// channel count together.
std::string FormatsText(const std::vector<PcmFormat>& formats);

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
