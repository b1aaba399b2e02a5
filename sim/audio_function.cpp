/*
 * Models the control side of a simulated USB audio function, for Audio Class 1.0 and 2.0 alike.
 * The constructor turns the function's descriptors into per-entity state, held in maps keyed by
 * entity id, and the setters and accessors let a test adjust that state. Handle is the entry for
 * control requests: Decode reduces the request code to a version-neutral Op, then the recipient
 * and wIndex route it to an entity, an endpoint or a streaming interface. The handlers read or
 * change the same maps and answer with data, an acknowledgement or a stall, while an empty result
 * means the request does not belong to this function.
 */
#include "sim/audio_function.h"

#include <algorithm>

#include "platform/base/little_endian.h"

namespace sim {
namespace {

// Feature-unit controls the model knows, with their wire size and the range
// a device of this kind reports unless the model sets another.
struct FeatureControlRow {
    std::uint8_t selector;
    // A size of 0 means that class version lacks the control, and BuildFeatureUnit skips the row.
    std::uint8_t size1;  // bytes in Audio Class 1.0
    std::uint8_t size2;  // bytes in Audio Class 2.0
    // False marks an on/off switch: a write stores 0 or 1, and requests for its limits stall.
    bool hasRange;
    ControlRange range;
};
constexpr FeatureControlRow kFeatureControls[] = {
    {1, 1, 1, false, {0, 1, 1}},              // mute
    {2, 2, 2, true, {-24576, 0, 256}},        // volume, 1/256 dB: -96 .. 0 dB in 1 dB steps
    {3, 1, 1, true, {-48, 48, 4}},            // bass, 1/4 dB: -12 .. +12 dB
    {4, 1, 1, true, {-48, 48, 4}},            // mid
    {5, 1, 1, true, {-48, 48, 4}},            // treble
    {7, 1, 1, false, {0, 1, 1}},              // automatic gain
    {9, 1, 1, false, {0, 1, 1}},              // bass boost
    {10, 1, 1, false, {0, 1, 1}},             // loudness
    {11, 0, 2, true, {-6144, 6144, 256}},     // 2.0 input gain
    {12, 0, 2, true, {-6144, 6144, 256}},     // 2.0 input gain pad
};

// Audio Class 1.0 request codes; 2.0 uses CUR, RANGE and MEM with the
// direction taken from bmRequestType.
constexpr std::uint8_t kSetCur = 0x01, kGetCur = 0x81, kGetMin = 0x82, kGetMax = 0x83, kGetRes = 0x84,
                       kGetMem = 0x85, kVendorGetList = 0x86;
constexpr std::uint8_t kCur2 = 0x01, kRange2 = 0x02, kMem2 = 0x03;

// Little-endian two's complement, cut to size bytes: -24576 in two bytes is 00 A0.
Bytes Encode(std::int64_t value, std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
    return out;
}

// Moves the top data byte up to bit 31 and shifts back arithmetically to spread the sign: the
// single byte FF becomes FF000000, then -1. Empty data gives a shift of 32, which is answered with
// 0 because shifting a 32-bit value that far is undefined.
std::int32_t DecodeSigned(std::span<const std::uint8_t> data) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < data.size(); ++i) raw |= std::uint32_t(data[i]) << (8 * i);
    const unsigned shift = unsigned(32 - 8 * data.size());
    return shift >= 32 ? 0 : std::int32_t(raw << shift) >> shift;
}

// Bytes past the fourth are ignored.
std::uint32_t DecodeUnsigned(std::span<const std::uint8_t> data) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) raw |= std::uint32_t(data[i]) << (8 * i);
    return raw;
}

// Terminal extension values (vendor in 1.0, class in 2.0).
constexpr std::uint16_t kConnectorValue = 0x0200, kJackInfoValue = 0x02FF, kTerminalTypeValue = 0x0800;

}  // namespace

AudioFunction::AudioFunction(const DescriptorSet& descriptors, std::size_t function,
                             AlternateLookup currentAlternate)
    : descriptors_(descriptors), currentAlternate_(std::move(currentAlternate)) {
    // An index out of range leaves function_ null, and EntityRequest then stalls whatever it is
    // asked.
    if (function >= descriptors.AudioFunctions().size()) return;
    // This points at the descriptor set's own record, so the set has to outlive this object.
    function_ = &descriptors.AudioFunctions()[function];
    version2_ = function_->version == 0x0200;
    controlInterface_ = function_->interfaceNumber;
    for (const auto& entity : function_->entities) {
        const auto d = descriptors.At(entity.offset);
        switch (entity.subtype) {
        case uac::kFeatureUnit: BuildFeatureUnit(entity); break;
        // Byte 4 is the number of input pins. Pins count from 1, so the initial selection is the
        // first one.
        case uac::kSelectorUnit: selectors_[entity.id] = {d[4], 1}; break;
        case uac::kUac2ClockSelector:
            // Clock selectors share the map with audio selector units, so SelectorRequest serves
            // both.
            if (version2_) selectors_[entity.id] = {d[4], 1};
            break;
        case uac::kUac2ClockSource:
            // The clock starts at 48000 Hz, its one offered rate. Bits 1..0 of byte 5 describe the
            // frequency control, and only the value 3 lets the host write it.
            if (version2_) clocks_[entity.id] = {{48000}, 48000, true, (d[5] & 0x03) == 0x03};
            break;
        default: break;
        }
    }
}

void AudioFunction::BuildFeatureUnit(const EntityInfo& entity) {
    const auto d = descriptors_.At(entity.offset);
    std::vector<std::uint32_t> entries;
    // Entry 0 belongs to the master channel and entry n to channel n. The last descriptor byte is
    // a string index, hence the size() - 1 bound: a 10-byte 1.0 unit with one-byte controls has
    // entries at bytes 6, 7 and 8, which is master plus two channels.
    if (version2_) {
        for (std::size_t at = 5; at + 4 <= d.size() - 1; at += 4) entries.push_back(base::ReadLe32(&d[at]));
    } else {
        const std::size_t controlSize = d[5];
        if (controlSize == 0) return;  // the checker refuses it; never loop on it
        for (std::size_t at = 6; at + controlSize <= d.size() - 1; at += controlSize)
            entries.push_back(controlSize == 1 ? d[at] : base::ReadLe16(&d[at]));
    }
    auto& controls = features_[entity.id];
    for (const auto& row : kFeatureControls) {
        const std::uint8_t size = version2_ ? row.size2 : row.size1;
        if (size == 0) continue;
        // In 1.0 a control has one bit, in 2.0 a pair. Volume, selector 2, is bit 1 in 1.0 and
        // bits 3..2 in 2.0.
        const unsigned bit = version2_ ? 2u * row.selector - 2 : row.selector - 1u;
        const auto readable = [&](std::uint32_t entry) {
            return version2_ ? ((entry >> bit) & 3u) != 0 : ((entry >> bit) & 1u) != 0;
        };
        // A unit has a few of the rows: an absent one builds nothing (a
        // device is made for every test and every fuzz input).
        if (std::none_of(entries.begin(), entries.end(), readable)) continue;
        FeatureControl& control = controls[row.selector] = FeatureControl{size, row.hasRange, row.range, {}, {}};
        control.values.reserve(entries.size());
        control.writable.reserve(entries.size());
        for (std::uint32_t entry : entries) {
            // The vectors stay indexed by channel, so a channel without the control gets an empty
            // slot instead of being left out. The starting value 0 lies within each range of the
            // table.
            control.values.push_back(readable(entry) ? std::optional<std::int32_t>(0) : std::nullopt);
            // The upper bit of a 2.0 pair grants writing, so 01 is read-only and 11 is read and
            // write. In 1.0 a present control is writable.
            control.writable.push_back(version2_ ? ((entry >> (bit + 1)) & 1u) != 0 : readable(entry));
        }
    }
}

FeatureControl* AudioFunction::Control(std::uint8_t unitId, std::uint8_t selector) {
    auto unit = features_.find(unitId);
    if (unit == features_.end()) return nullptr;
    auto control = unit->second.find(selector);
    return control == unit->second.end() ? nullptr : &control->second;
}

std::optional<std::int32_t> AudioFunction::Value(std::uint8_t unitId, std::uint8_t selector,
                                                 std::uint8_t channel) const {
    // The cast only reuses the lookup, since Control changes nothing.
    auto* control = const_cast<AudioFunction*>(this)->Control(unitId, selector);
    if (control == nullptr || channel >= control->values.size()) return std::nullopt;
    return control->values[channel];
}

void AudioFunction::SetValue(std::uint8_t unitId, std::uint8_t selector, std::uint8_t channel, std::int32_t value) {
    auto* control = Control(unitId, selector);
    // An empty slot stays empty, so this cannot add a control to a channel that lacks it. The
    // value is stored as given, without clamping to the range.
    if (control != nullptr && channel < control->values.size() && control->values[channel])
        control->values[channel] = value;
}

void AudioFunction::SetRange(std::uint8_t unitId, std::uint8_t selector, ControlRange range) {
    auto* control = Control(unitId, selector);
    if (control == nullptr) return;
    control->range = range;
    // Values already held are pulled into the new range, so a later GetCur agrees with the limits
    // reported. std::clamp requires min not to exceed max.
    for (auto& value : control->values)
        if (value) value = std::clamp(*value, range.min, range.max);
}

void AudioFunction::AddVendorControl(std::uint8_t unitId, std::uint8_t selector, std::uint8_t size, bool hasRange,
                                     ControlRange range, std::int32_t initial, std::uint8_t channels) {
    FeatureControl control{size, hasRange, range, {}, {}};
    // The counter is wider than channels, since a byte counter could never pass 255 and the loop
    // would not end. Channel 0 is the master, so two channels make three slots.
    for (unsigned channel = 0; channel <= channels; ++channel) {
        control.values.push_back(initial);
        control.writable.push_back(true);
    }
    // Replaces a control that already has this selector. Requests reach it only if the descriptors
    // also hold an entity with this id, because EntityRequest looks there first.
    features_[unitId][selector] = std::move(control);
}

SelectorState* AudioFunction::Selector(std::uint8_t id) {
    auto it = selectors_.find(id);
    return it == selectors_.end() ? nullptr : &it->second;
}

ClockState* AudioFunction::Clock(std::uint8_t id) {
    auto it = clocks_.find(id);
    return it == clocks_.end() ? nullptr : &it->second;
}

// Creates the state on first use. From then on EntityRequest answers this terminal from that state
// and no longer from its descriptor.
TerminalState& AudioFunction::ExtendTerminal(std::uint8_t id) { return terminals_[id]; }

TerminalState* AudioFunction::Terminal(std::uint8_t id) {
    auto it = terminals_.find(id);
    return it == terminals_.end() ? nullptr : &it->second;
}

void AudioFunction::SetMemory(std::uint8_t entityId, Bytes memory) { memory_[entityId] = std::move(memory); }

// 0 stands for an endpoint whose rate has not been set yet.
std::uint32_t AudioFunction::EndpointRate(std::uint8_t endpointAddress) const {
    auto it = endpointRates_.find(endpointAddress);
    return it == endpointRates_.end() ? 0 : it->second;
}

AudioFunction::Op AudioFunction::Decode(const SetupPacket& setup) const {
    // The version has to be settled before the code is read, because the two sets overlap. Vendor
    // requests to a 2.0 function fall through to the 1.0 codes below.
    if (version2_ && setup.Type() == request_type::kClass) {
        switch (setup.bRequest) {
        case kCur2: return setup.IsIn() ? Op::GetCur : Op::SetCur;
        case kRange2: return setup.IsIn() ? Op::GetRange : Op::Unsupported;
        case kMem2: return setup.IsIn() ? Op::GetMem : Op::Unsupported;
        default: return Op::Unsupported;
        }
    }
    // 1.0 codes carry the direction in bit 7; a code against its direction is
    // no request. The chips' vendor requests also write with 0x81 out.
    const bool getCode = (setup.bRequest & 0x80) != 0;
    // This must come before the direction test, which would reject a read code sent outwards.
    if (setup.Type() == request_type::kVendor && setup.bRequest == kGetCur && !setup.IsIn()) return Op::SetCur;
    if (getCode != setup.IsIn()) return Op::Unsupported;
    switch (setup.bRequest) {
    case kSetCur: return Op::SetCur;
    case kGetCur: return Op::GetCur;
    case kGetMin: return Op::GetMin;
    case kGetMax: return Op::GetMax;
    case kGetRes: return Op::GetRes;
    case kGetMem: return Op::GetMem;
    case kVendorGetList: return setup.Type() == request_type::kVendor ? Op::GetList : Op::Unsupported;
    default: return Op::Unsupported;
    }
}

std::optional<ControlAnswer> AudioFunction::Handle(const SetupPacket& setup, std::span<const std::uint8_t> data) {
    const bool classOrVendor = setup.Type() == request_type::kClass || setup.Type() == request_type::kVendor;
    if (!classOrVendor) return std::nullopt;
    const Op op = Decode(setup);
    // Sampling rate belongs to the endpoint in 1.0 but to a clock entity in 2.0, so 2.0 endpoint
    // requests are left unclaimed.
    if (setup.Recipient() == request_type::kEndpoint && !version2_ && setup.Type() == request_type::kClass)
        return EndpointRequest(op, setup, data);
    if (setup.Recipient() != request_type::kInterface) return std::nullopt;
    // The control interface is tested first because its high index byte is an entity id. A
    // streaming interface is accepted only with that byte zero and only if its alternate 0 exists.
    if (setup.IndexLow() == controlInterface_) return EntityRequest(op, setup, data);
    if (version2_ && setup.Type() == request_type::kClass && setup.IndexHigh() == 0 &&
        descriptors_.FindInterface(setup.IndexLow(), 0) != nullptr)
        return StreamingInterfaceRequest(op, setup);
    return std::nullopt;
}

ControlAnswer AudioFunction::EntityRequest(Op op, const SetupPacket& setup, std::span<const std::uint8_t> data) {
    const std::uint8_t id = setup.IndexHigh();
    const EntityInfo* entity = function_ != nullptr ? function_->FindEntity(id) : nullptr;
    if (entity == nullptr || op == Op::Unsupported) return ControlAnswer::Stall();
    // This runs ahead of the class/vendor checks below, and MemoryRequest does its own test of the
    // type.
    if (op == Op::GetMem) return MemoryRequest(id, setup);
    const bool vendor = setup.Type() == request_type::kVendor;
    switch (entity->subtype) {
    case uac::kFeatureUnit:
        // 1.0 reaches vendor selectors (bit 7) with vendor requests, 2.0 with class ones.
        if (vendor != (!version2_ && (setup.ValueHigh() & 0x80) != 0)) return ControlAnswer::Stall();
        return FeatureRequest(id, op, setup, data);
    case uac::kInputTerminal:
    case uac::kOutputTerminal:
        // Equality is the wrong pairing in both versions: 1.0 must use a vendor request here and
        // 2.0 a class request.
        if (vendor == version2_) return ControlAnswer::Stall();
        if (auto* terminal = Terminal(id)) return TerminalRequest(*terminal, op, setup, data);
        return AnnouncedTerminalRequest(*entity, op, setup);
    default: break;
    }
    if (vendor) return ControlAnswer::Stall();
    // Both lookups go by id alone and return null for an entity without such state, which leads to
    // the stall at the end.
    if (auto* clock = Clock(id)) return ClockRequest(*clock, op, setup, data);
    if (auto* selector = Selector(id)) return SelectorRequest(*selector, op, setup, data);
    return ControlAnswer::Stall();
}

ControlAnswer AudioFunction::FeatureRequest(std::uint8_t unitId, Op op, const SetupPacket& setup,
                                            std::span<const std::uint8_t> data) {
    FeatureControl* control = Control(unitId, setup.ValueHigh());
    const std::uint8_t channel = setup.ValueLow();
    // The bound has to be tested before the slot is read, and the slot must be filled before it is
    // dereferenced below.
    if (control == nullptr || channel >= control->values.size() || !control->values[channel])
        return ControlAnswer::Stall();
    std::int32_t& value = *control->values[channel];
    const ControlRange& range = control->range;
    switch (op) {
    case Op::GetCur: return ControlAnswer::Reply(Encode(value, control->size), setup);
    case Op::SetCur: {
        // The announced length and the data received must both match the control's size, so a
        // short or overlong write changes nothing.
        if (data.size() != control->size || setup.wLength != control->size || !control->writable[channel])
            return ControlAnswer::Stall();
        const std::int32_t requested = DecodeSigned(data);
        // Out-of-range writes are clamped and acknowledged, not refused: 00 01 written to volume
        // decodes to 256 and is stored as 0, the default maximum. The value is not rounded to the
        // resolution.
        value = control->hasRange ? std::clamp(requested, range.min, range.max) : (requested != 0 ? 1 : 0);
        return ControlAnswer::Ack();
    }
    case Op::GetMin:
    case Op::GetMax:
    case Op::GetRes: {
        if (!control->hasRange || version2_) return ControlAnswer::Stall();
        const std::int32_t answer = op == Op::GetMin ? range.min : op == Op::GetMax ? range.max : range.res;
        return ControlAnswer::Reply(Encode(answer, control->size), setup);
    }
    case Op::GetRange: {
        if (!control->hasRange) return ControlAnswer::Stall();
        // A RANGE block is a two-byte count of subranges, here 1, followed by min, max and res at
        // the control's own size. Default volume gives 01 00, 00 A0, 00 00, 00 01.
        Bytes out = Encode(1, 2);
        for (std::int32_t v : {range.min, range.max, range.res}) {
            const Bytes field = Encode(v, control->size);
            out.insert(out.end(), field.begin(), field.end());
        }
        return ControlAnswer::Reply(out, setup);
    }
    default: return ControlAnswer::Stall();
    }
}

ControlAnswer AudioFunction::SelectorRequest(SelectorState& selector, Op op, const SetupPacket& setup,
                                             std::span<const std::uint8_t> data) {
    // 1.0 addresses the selector with wValue 0, 2.0 with its control 1.
    if (setup.wValue != (version2_ ? 0x0100 : 0x0000)) return ControlAnswer::Stall();
    switch (op) {
    case Op::GetCur: return ControlAnswer::Reply({selector.current}, setup);
    // Pins run from 1 in steps of 1, so the minimum and the resolution are the same answer.
    case Op::GetMin:
    case Op::GetRes: return version2_ ? ControlAnswer::Stall() : ControlAnswer::Reply({1}, setup);
    case Op::GetMax: return version2_ ? ControlAnswer::Stall() : ControlAnswer::Reply({selector.inputs}, setup);
    case Op::SetCur:
        // The size test comes first so that data[0] exists, and pin 0 is refused because numbering
        // starts at 1.
        if (data.size() != 1 || data[0] < 1 || data[0] > selector.inputs) return ControlAnswer::Stall();
        selector.current = data[0];
        return ControlAnswer::Ack();
    default: return ControlAnswer::Stall();
    }
}

ControlAnswer AudioFunction::ClockRequest(ClockState& clock, Op op, const SetupPacket& setup,
                                          std::span<const std::uint8_t> data) {
    constexpr std::uint16_t kSamplingFrequency = 0x0100, kClockValid = 0x0200;
    if (setup.wValue == kClockValid && op == Op::GetCur) return ControlAnswer::Reply({std::uint8_t(clock.valid ? 1 : 0)}, setup);
    if (setup.wValue != kSamplingFrequency) return ControlAnswer::Stall();
    switch (op) {
    case Op::GetCur: return ControlAnswer::Reply(Encode(clock.current, 4), setup);
    case Op::SetCur: {
        if (data.size() != 4 || !clock.programmable) return ControlAnswer::Stall();
        const std::uint32_t rate = DecodeUnsigned(data);
        // Unlike a feature control, a clock takes only a rate from its list. Anything else stalls
        // and the current rate stays.
        if (std::find(clock.rates.begin(), clock.rates.end(), rate) == clock.rates.end())
            return ControlAnswer::Stall();
        clock.current = rate;
        return ControlAnswer::Ack();
    }
    case Op::GetRange: {
        Bytes out = Encode(std::int64_t(clock.rates.size()), 2);
        for (std::uint32_t rate : clock.rates)
            for (std::int64_t v : {std::int64_t(rate), std::int64_t(rate), std::int64_t(0)}) {
                const Bytes field = Encode(v, 4);
                out.insert(out.end(), field.begin(), field.end());
            }
        return ControlAnswer::Reply(out, setup);
    }
    default: return ControlAnswer::Stall();
    }
}

ControlAnswer AudioFunction::TerminalRequest(TerminalState& terminal, Op op, const SetupPacket& setup,
                                             std::span<const std::uint8_t> data) {
    // The same list is fetched with the vendor list code in 1.0 and with RANGE in 2.0.
    const bool listRequest = op == Op::GetList || (version2_ && op == Op::GetRange);
    if (setup.wValue == kTerminalTypeValue && listRequest) {
        Bytes out = Encode(std::int64_t(terminal.offeredTypes.size()), 2);
        for (std::uint16_t type : terminal.offeredTypes) {
            const Bytes entry = Encode(type, 2);
            out.insert(out.end(), entry.begin(), entry.end());
            // Each entry takes six bytes, the two-byte type and four zeros, so three types give a
            // reply of 20 bytes. With no types offered, the reply is just the zero count.
            out.insert(out.end(), 4, 0);
        }
        return ControlAnswer::Reply(out, setup);
    }
    if (setup.wValue == kTerminalTypeValue && op == Op::GetCur)
        return ControlAnswer::Reply(Encode(terminal.selectedType, 2), setup);
    if (setup.wValue == kTerminalTypeValue && op == Op::SetCur) {
        if (data.size() != 2) return ControlAnswer::Stall();
        const auto type = std::uint16_t(DecodeUnsigned(data));
        if (std::find(terminal.offeredTypes.begin(), terminal.offeredTypes.end(), type) ==
            terminal.offeredTypes.end())
            return ControlAnswer::Stall();
        terminal.selectedType = type;
        return ControlAnswer::Ack();
    }
    // The terminal type is the one writable value and has been dealt with above, so what remains
    // can only be read.
    if (op != Op::GetCur) return ControlAnswer::Stall();
    if (setup.wValue == kConnectorValue) {
        Bytes out = {terminal.channels};
        const Bytes mask = Encode(terminal.connectedMask, 4);
        out.insert(out.end(), mask.begin(), mask.end());
        out.push_back(0);
        return ControlAnswer::Reply(out, setup);
    }
    if (setup.wValue == kJackInfoValue) {
        // One count byte, then eight bytes for each jack: two jacks make 17 bytes.
        Bytes out = {std::uint8_t(terminal.jacks.size())};
        for (const auto& jack : terminal.jacks) {
            for (std::uint32_t v : {jack.channelMask, jack.configuration}) {
                const Bytes field = Encode(v, 4);
                out.insert(out.end(), field.begin(), field.end());
            }
        }
        return ControlAnswer::Reply(out, setup);
    }
    return ControlAnswer::Stall();
}

// A 2.0 terminal's connectors control: bmControls bits 3..2, at byte 14 of
// an input terminal and byte 9 of an output terminal.
bool AudioFunction::AnnouncesConnectors(const EntityInfo& terminal) const {
    const auto d = descriptors_.At(terminal.offset);
    const std::size_t at = terminal.subtype == uac::kInputTerminal ? 14 : 9;
    // The length test must precede the read, since && stops there for a descriptor too short to
    // hold both bytes of the field.
    return version2_ && d.size() >= at + 2 && (base::ReadLe16(&d[at]) & 0x000C) != 0;
}

// The channel cluster that reaches an entity: a 2.0 input terminal's or
// mixer's own, else that of the unit's (first) source; stereo when the walk
// finds none.
std::pair<std::uint8_t, std::uint32_t> AudioFunction::ClusterOf(std::uint8_t id) const {
    constexpr std::pair<std::uint8_t, std::uint32_t> kStereo{2, 0x3};
    // The hop limit ends the walk when units name each other as sources in a loop.
    for (int hops = 0; hops < 32 && function_ != nullptr; ++hops) {
        const EntityInfo* entity = function_->FindEntity(id);
        if (entity == nullptr) return kStereo;
        const auto d = descriptors_.At(entity->offset);
        const auto byteAt = [&](std::size_t at) -> std::optional<std::uint8_t> {
            return at < d.size() ? std::optional<std::uint8_t>(d[at]) : std::nullopt;
        };
        std::optional<std::uint8_t> source;
        switch (entity->subtype) {
        case uac::kInputTerminal:
            // The channel count is byte 8 and the channel mask bytes 9 to 12, so 13 bytes are
            // needed. These are 2.0 offsets, which fit because the caller has already required a
            // 2.0 function through AnnouncesConnectors.
            if (d.size() < 13) return kStereo;
            return {d[8], base::ReadLe32(&d[9])};
        case uac::kMixerUnit: {
            const std::size_t pins = d.size() > 4 ? d[4] : 0;
            // The pin list pushes the cluster back: with 2 pins the channel count is byte 7 and
            // the mask bytes 8 to 11, which takes 12 bytes.
            if (d.size() < 10 + pins) return kStereo;
            return {d[5 + pins], base::ReadLe32(&d[6 + pins])};
        }
        case uac::kOutputTerminal: source = byteAt(7); break;
        case uac::kFeatureUnit: source = byteAt(4); break;
        // The selector's current choice is not consulted. Byte 5 is its first source, and exists
        // only when the pin count is not zero.
        case uac::kSelectorUnit: source = byteAt(4).value_or(0) != 0 ? byteAt(5) : std::nullopt; break;
        default: break;
        }
        if (!source) return kStereo;
        id = *source;
    }
    return kStereo;
}

// A terminal the model did not extend answers what its descriptor announces,
// as the class defines it: the connectors control's current value is the
// cluster of the channels that reach the terminal, all connected; every
// other request stalls.
ControlAnswer AudioFunction::AnnouncedTerminalRequest(const EntityInfo& terminal, Op op, const SetupPacket& setup) {
    if (op != Op::GetCur || setup.wValue != kConnectorValue || !AnnouncesConnectors(terminal))
        return ControlAnswer::Stall();
    // The mask goes out whole, so a stereo cluster with mask 3 answers 02 03 00 00 00 00.
    const auto [channels, mask] = ClusterOf(terminal.id);
    Bytes out = {channels};
    const Bytes config = Encode(mask, 4);
    out.insert(out.end(), config.begin(), config.end());
    out.push_back(0);  // iChannelNames
    return ControlAnswer::Reply(out, setup);
}

ControlAnswer AudioFunction::MemoryRequest(std::uint8_t entityId, const SetupPacket& setup) {
    auto it = memory_.find(entityId);
    // wValue is the offset to read from. An offset equal to the size stalls, so an empty memory
    // stalls at each offset.
    if (it == memory_.end() || setup.Type() != request_type::kClass || setup.wValue >= it->second.size())
        return ControlAnswer::Stall();
    return ControlAnswer::Reply(Bytes(it->second.begin() + setup.wValue, it->second.end()), setup);
}

bool AudioFunction::RateOffered(const InterfaceInfo& streaming, std::uint32_t rate) const {
    for (std::size_t offset : streaming.classDescriptors) {
        const auto d = descriptors_.At(offset);
        // Type II formats are passed over because their layout puts the frequency count at a
        // different byte than the one read below.
        if (d.size() < 8 || d[2] != uac::kFormatType || d[3] == uac::kFormatTypeII) continue;
        const std::size_t count = d[7];
        // A count of 0 means a continuous range, with its lower bound at byte 8 and its upper
        // bound at byte 11, both inclusive. This form decides the answer at once, while a discrete
        // list without a match lets the search go on to the next descriptor.
        if (count == 0) {
            if (d.size() < 14) return false;
            return rate >= base::ReadLe24(&d[8]) && rate <= base::ReadLe24(&d[11]);
        }
        // The second condition stops at the descriptor's end when the count claims more three-byte
        // rates than it holds: 14 bytes have room for two, whatever the count says.
        for (std::size_t i = 0; i < count && 8 + 3 * i + 3 <= d.size(); ++i)
            if (base::ReadLe24(&d[8 + 3 * i]) == rate) return true;
    }
    return false;
}

ControlAnswer AudioFunction::EndpointRequest(Op op, const SetupPacket& setup, std::span<const std::uint8_t> data) {
    constexpr std::uint16_t kSamplingFrequency = 0x0100;
    const std::uint8_t address = setup.IndexLow();
    const InterfaceInfo* streaming = nullptr;
    for (const auto& candidate : descriptors_.Interfaces()) {
        // Only the alternate setting now in use counts, so an endpoint of an inactive alternate
        // stalls. Bit 0 of the class attributes announces the sampling frequency control.
        if (candidate.alternate != currentAlternate_(candidate.number)) continue;
        for (const auto& endpoint : candidate.endpoints)
            if (endpoint.address == address && (endpoint.classAttributes & 0x01) != 0) streaming = &candidate;
    }
    if (streaming == nullptr || setup.wValue != kSamplingFrequency) return ControlAnswer::Stall();
    if (op == Op::GetCur) return ControlAnswer::Reply(Encode(EndpointRate(address), 3), setup);
    // A rate is three bytes here, so 48000 arrives as 80 BB 00. A 2.0 clock uses four.
    if (op != Op::SetCur || data.size() != 3) return ControlAnswer::Stall();
    const std::uint32_t rate = base::ReadLe24(data.data());
    if (!RateOffered(*streaming, rate)) return ControlAnswer::Stall();
    // The rate is kept by endpoint address and not by alternate, so other alternates with the same
    // endpoint address read it back too.
    endpointRates_[address] = rate;
    return ControlAnswer::Ack();
}

ControlAnswer AudioFunction::StreamingInterfaceRequest(Op op, const SetupPacket& setup) {
    constexpr std::uint16_t kActiveAlternate = 0x0100, kValidAlternates = 0x0200;
    const std::uint8_t number = setup.IndexLow();
    if (op != Op::GetCur) return ControlAnswer::Stall();
    if (setup.wValue == kActiveAlternate) return ControlAnswer::Reply({currentAlternate_(number)}, setup);
    if (setup.wValue != kValidAlternates) return ControlAnswer::Stall();
    std::uint32_t bitmap = 0;
    // A callback, when set, replaces the bitmap derived from the descriptors.
    if (validAlternates_) {
        bitmap = validAlternates_(number);
    } else {
        for (const auto& candidate : descriptors_.Interfaces())
            if (candidate.number == number && candidate.alternate < 8) bitmap |= 1u << candidate.alternate;
    }
    // The leading 1 is the size of the bitmap in bytes. Alternates 0 and 1 give 01 03.
    return ControlAnswer::Reply({1, std::uint8_t(bitmap)}, setup);
}

}  // namespace sim
