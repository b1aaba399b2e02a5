#pragma once
// The control side of a USB Audio Class function (1.0 or 2.0) as the device
// holds it: every feature unit control with per-channel values and a range,
// selectors, clocks, the endpoints' sampling frequency, the terminals' jack
// and type records, and entity memory. Built from the descriptor set, so the
// device answers exactly for the entities, controls and channels its
// descriptors announce; a model adjusts ranges and values afterwards.
//
// How out-of-range values are taken: a SET_CUR whose value lies outside the
// control's range is clamped to the range and acknowledged (the device keeps
// the clamped value; a host that reads back sees it). A SET_CUR of the wrong
// length, on a channel or control the descriptors do not announce, on a
// read-only 2.0 control, of a rate the clock or endpoint does not offer, or
// of a selector input that does not exist is stalled, as are requests the
// class does not define for that entity (GET_MIN on a mute, SET_MIN, ...).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/control_request.h"
#include "sim/descriptor_set.h"

namespace sim {

struct ControlRange {
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t res = 1;
};

struct FeatureControl {
    std::uint8_t size = 1;  // bytes on the wire
    bool hasRange = false;  // level controls: GET_MIN/MAX/RES (1.0), RANGE (2.0)
    ControlRange range;
    std::vector<std::optional<std::int32_t>> values;  // logical channel, master at 0; empty: absent
    std::vector<bool> writable;                       // 2.0: the host-programmable bit
};

struct SelectorState {
    std::uint8_t inputs = 0;
    std::uint8_t current = 1;
};

struct ClockState {
    std::vector<std::uint32_t> rates;  // discrete rates, each its own subrange
    std::uint32_t current = 0;
    bool valid = true;
    bool programmable = false;
};

struct JackRecord {
    std::uint32_t channelMask = 0;
    std::uint32_t configuration = 0;  // colour, connection type, location, presence bits
};

// Vendor extension on terminals: which terminal types the output can take,
// which one is selected, its jacks and which channels are plugged.
struct TerminalState {
    std::vector<std::uint16_t> offeredTypes;
    std::uint16_t selectedType = 0;
    std::vector<JackRecord> jacks;
    std::uint8_t channels = 2;
    std::uint32_t connectedMask = 0;
};

class AudioFunction {
public:
    using AlternateLookup = std::function<std::uint8_t(std::uint8_t interfaceNumber)>;
    // Valid alternate settings of a 2.0 streaming interface (bitmap, bit n =
    // setting n) given the current clock rate; unset: every setting it has.
    using ValidAlternates = std::function<std::uint32_t(std::uint8_t interfaceNumber)>;

    // The function `function` of the set (its AudioControlInfo); a set with
    // none gives a function that answers no entity request.
    AudioFunction(const DescriptorSet& descriptors, std::size_t function, AlternateLookup currentAlternate);

    // nullopt when the request is not addressed to the audio function.
    std::optional<ControlAnswer> Handle(const SetupPacket& setup, std::span<const std::uint8_t> data);

    FeatureControl* Control(std::uint8_t unitId, std::uint8_t selector);
    std::optional<std::int32_t> Value(std::uint8_t unitId, std::uint8_t selector, std::uint8_t channel) const;
    void SetValue(std::uint8_t unitId, std::uint8_t selector, std::uint8_t channel, std::int32_t value);
    // Sets the range of a control; current values are clamped into it.
    void SetRange(std::uint8_t unitId, std::uint8_t selector, ControlRange range);
    // A vendor control (selector with bit 7 set) of a feature unit, present
    // on the master channel and on the first `channels` logical channels.
    void AddVendorControl(std::uint8_t unitId, std::uint8_t selector, std::uint8_t size, bool hasRange,
                          ControlRange range, std::int32_t initial, std::uint8_t channels = 0);

    SelectorState* Selector(std::uint8_t id);
    ClockState* Clock(std::uint8_t id);
    TerminalState& ExtendTerminal(std::uint8_t id);
    TerminalState* Terminal(std::uint8_t id);
    void SetMemory(std::uint8_t entityId, Bytes memory);
    void SetValidAlternates(ValidAlternates valid) { validAlternates_ = std::move(valid); }
    std::uint32_t EndpointRate(std::uint8_t endpointAddress) const;
    bool IsVersion2() const { return version2_; }

    // The values a device loses with its power: every feature unit's
    // controls and every selector's choice.
    struct ControlValues {
        std::map<std::uint8_t, std::map<std::uint8_t, FeatureControl>> features;
        std::map<std::uint8_t, SelectorState> selectors;
    };
    ControlValues Values() const { return {features_, selectors_}; }
    void RestoreValues(const ControlValues& values) {
        features_ = values.features;
        selectors_ = values.selectors;
    }
    // Everything a request or a test can change, as one value: a function
    // given back the state it had when made answers as it did then.
    struct State {
        ControlValues values;
        std::map<std::uint8_t, ClockState> clocks;
        std::map<std::uint8_t, TerminalState> terminals;
        std::map<std::uint8_t, Bytes> memory;
        std::map<std::uint8_t, std::uint32_t> endpointRates;
        ValidAlternates validAlternates;
    };
    State Whole() const { return {Values(), clocks_, terminals_, memory_, endpointRates_, validAlternates_}; }
    // Copies into the maps' own nodes where their keys match, as a map's
    // assignment does: a device set back after every fuzz input allocates
    // little.
    void RestoreWhole(const State& state) {
        RestoreValues(state.values);
        clocks_ = state.clocks;
        terminals_ = state.terminals;
        memory_ = state.memory;
        endpointRates_ = state.endpointRates;
        validAlternates_ = state.validAlternates;
    }
    std::uint8_t ControlInterface() const { return controlInterface_; }

private:
    enum class Op { GetCur, SetCur, GetMin, GetMax, GetRes, GetRange, GetMem, GetList, Unsupported };
    Op Decode(const SetupPacket& setup) const;

    ControlAnswer FeatureRequest(std::uint8_t unitId, Op op, const SetupPacket& setup,
                                 std::span<const std::uint8_t> data);
    ControlAnswer SelectorRequest(SelectorState& selector, Op op, const SetupPacket& setup,
                                  std::span<const std::uint8_t> data);
    ControlAnswer ClockRequest(ClockState& clock, Op op, const SetupPacket& setup, std::span<const std::uint8_t> data);
    ControlAnswer TerminalRequest(TerminalState& terminal, Op op, const SetupPacket& setup,
                                  std::span<const std::uint8_t> data);
    ControlAnswer AnnouncedTerminalRequest(const EntityInfo& terminal, Op op, const SetupPacket& setup);
    bool AnnouncesConnectors(const EntityInfo& terminal) const;
    std::pair<std::uint8_t, std::uint32_t> ClusterOf(std::uint8_t id) const;
    ControlAnswer MemoryRequest(std::uint8_t entityId, const SetupPacket& setup);
    ControlAnswer EndpointRequest(Op op, const SetupPacket& setup, std::span<const std::uint8_t> data);
    ControlAnswer StreamingInterfaceRequest(Op op, const SetupPacket& setup);
    ControlAnswer EntityRequest(Op op, const SetupPacket& setup, std::span<const std::uint8_t> data);

    void BuildFeatureUnit(const EntityInfo& entity);
    bool RateOffered(const InterfaceInfo& streaming, std::uint32_t rate) const;

    const DescriptorSet& descriptors_;
    const AudioControlInfo* function_ = nullptr;
    AlternateLookup currentAlternate_;
    ValidAlternates validAlternates_;
    bool version2_ = false;
    std::uint8_t controlInterface_ = 0xFF;
    std::map<std::uint8_t, std::map<std::uint8_t, FeatureControl>> features_;
    std::map<std::uint8_t, SelectorState> selectors_;  // selector units and clock selectors
    std::map<std::uint8_t, ClockState> clocks_;
    std::map<std::uint8_t, TerminalState> terminals_;
    std::map<std::uint8_t, Bytes> memory_;
    std::map<std::uint8_t, std::uint32_t> endpointRates_;
};

}  // namespace sim
