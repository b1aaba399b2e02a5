/*
 * Plays a USB headset at the level of control requests and status messages. Each request is
 * counted, offered to the fault rules, answered and logged; the answer comes from the model's own
 * rows, the standard requests or the audio function addressed, in that order. Configuration,
 * alternate settings, faults, log and queued status messages share one state object, which is
 * copied after set-up so that a reset can bring it back. Changes made on the device itself queue
 * messages that are taken oldest first.
 */
#include "sim/headset_device.h"

#include <algorithm>

#include "platform/base/little_endian.h"

namespace sim {
namespace {

using namespace standard_request;
constexpr std::uint8_t kDeviceType = 0x01, kConfigurationType = 0x02, kStringType = 0x03, kQualifierType = 0x06;

}  // namespace

// Returns null when the configuration is refused or the device descriptor is not 18 bytes. The
// model's prepare hook runs before the copies are taken, so whatever it sets up belongs to the
// state that Reset restores.
std::unique_ptr<HeadsetDevice> HeadsetDevice::Create(HeadsetModel model, DescriptorError* error) {
    auto descriptors = DescriptorSet::Parse(model.configuration, error);
    if (!descriptors || model.deviceDescriptor.size() != 18) return nullptr;
    std::unique_ptr<HeadsetDevice> device(new HeadsetDevice(std::move(model), std::move(*descriptors)));
    if (device->model_.prepare) device->model_.prepare(*device);
    // Function returns null past the last one, which ends the loop; madeFunctions_[f] thus matches
    // Function(f).
    for (std::size_t f = 0; AudioFunction* function = device->Function(f); ++f)
        device->madeFunctions_.push_back(function->Whole());
    device->made_ = device->state_;
    return device;
}

// The audio functions call back through this to learn the current alternate setting, so the device
// must stay at one address. They are also given descriptors_, which has to be initialised before
// audio_.
HeadsetDevice::HeadsetDevice(HeadsetModel model, DescriptorSet descriptors)
    : model_(std::move(model)),
      descriptors_(std::move(descriptors)),
      audio_(descriptors_, 0, [this](std::uint8_t number) { return AlternateSetting(number); }) {
    for (std::size_t f = 1; f < descriptors_.AudioFunctions().size(); ++f)
        otherFunctions_.push_back(std::make_unique<AudioFunction>(
            descriptors_, f, [this](std::uint8_t number) { return AlternateSetting(number); }));
}

// Restores only the control values; configuration, alternate settings, faults, log and queued
// messages stay as they are.
void HeadsetDevice::ForgetControls() {
    for (std::size_t f = 0; f < madeFunctions_.size(); ++f) Function(f)->RestoreValues(madeFunctions_[f].values);
}

// Puts back everything in state_ as well, so fault rules added since Create are dropped and the
// request count returns to its earlier value.
void HeadsetDevice::Reset() {
    for (std::size_t f = 0; f < madeFunctions_.size(); ++f) Function(f)->RestoreWhole(madeFunctions_[f]);
    state_ = made_;
}

// Function 0 is audio_ and the rest sit one place lower in otherFunctions_: function 2 is
// otherFunctions_[1].
AudioFunction* HeadsetDevice::Function(std::size_t function) {
    if (function == 0) return &audio_;
    return function - 1 < otherFunctions_.size() ? otherFunctions_[function - 1].get() : nullptr;
}

// An interface without an entry is at setting 0, so clearing the map returns all of them to it.
std::uint8_t HeadsetDevice::AlternateSetting(std::uint8_t interfaceNumber) const {
    auto it = state_.alternates.find(interfaceNumber);
    return it == state_.alternates.end() ? 0 : it->second;
}

ControlAnswer HeadsetDevice::Control(const SetupPacket& setup, std::span<const std::uint8_t> data) {
    ++state_.requests;
    // An OUT data stage longer than wLength never reaches a device.
    if (!setup.IsIn() && data.size() > setup.wLength) data = data.first(setup.wLength);
    // A request taken by a fault rule never reaches Answer and so changes nothing there, but it is
    // still counted and logged.
    ControlAnswer answer = state_.faults.ShouldStall(setup) ? ControlAnswer::Stall() : Answer(setup, data);
    // Drops the oldest entry to make room, so the log keeps its size while the request count goes
    // on.
    if (state_.log.size() == kRequestLogSize) state_.log.pop_front();
    state_.log.push_back({setup, setup.IsIn() ? answer.data : Bytes(data.begin(), data.end()), answer.stalled});
    return answer;
}

// A model row may decline by returning no answer, and the search goes on. Rows are asked even
// before the device is configured.
ControlAnswer HeadsetDevice::Answer(const SetupPacket& setup, std::span<const std::uint8_t> data) {
    // The model's own rows come first, so that a model can also answer a
    // standard request its own way (a spoiled descriptor, say).
    for (const auto& row : model_.vendorRows)
        if (row.bmRequestType == setup.bmRequestType && row.bRequest == setup.bRequest)
            if (auto answer = row.answer(*this, setup, data)) return *answer;
    if (setup.Type() == request_type::kStandard) return StandardRequest(setup).value_or(ControlAnswer::Stall());
    // Class and vendor requests reach the audio function only once configured.
    if (state_.configuration == 0) return ControlAnswer::Stall();
    // Only a request to an interface can name another function, by the low byte of wIndex;
    // everything else goes to the first function.
    for (const auto& other : otherFunctions_)
        if (setup.Recipient() == request_type::kInterface && setup.IndexLow() == other->ControlInterface())
            return other->Handle(setup, data).value_or(ControlAnswer::Stall());
    return audio_.Handle(setup, data).value_or(ControlAnswer::Stall());
}

// No value means the request is not handled, which Answer turns into a stall.
std::optional<ControlAnswer> HeadsetDevice::StandardRequest(const SetupPacket& setup) {
    const auto& config = descriptors_.Configuration();
    switch (setup.bRequest) {
    case kGetDescriptor:
        if (setup.bmRequestType != 0x80) return std::nullopt;
        return GetDescriptor(setup);
    case kGetStatus: {
        // Bit 6 of the configuration's bmAttributes becomes bit 0 of the status: 0xC0 gives the
        // bytes 1, 0. Interfaces and endpoints report 0, 0.
        const bool selfPowered = setup.Recipient() == request_type::kDevice && (config[7] & 0x40) != 0;
        return ControlAnswer::Reply({std::uint8_t(selfPowered ? 1 : 0), 0}, setup);
    }
    case kClearFeature:
    case kSetFeature:
    case kSetAddress: return ControlAnswer::Ack();
    case kGetConfiguration: return ControlAnswer::Reply({state_.configuration}, setup);
    case kSetConfiguration:
        // Only 0, which unconfigures the device, and the configuration's own bConfigurationValue
        // are accepted.
        if (setup.bmRequestType != 0x00 || (setup.wValue != 0 && setup.wValue != config[5]))
            return ControlAnswer::Stall();
        state_.configuration = std::uint8_t(setup.wValue);
        state_.alternates.clear();
        return ControlAnswer::Ack();
    case kGetInterface:
        if (state_.configuration == 0 || descriptors_.FindInterface(setup.IndexLow(), 0) == nullptr)
            return ControlAnswer::Stall();
        return ControlAnswer::Reply({AlternateSetting(setup.IndexLow())}, setup);
    case kSetInterface:
        // The range test comes before the narrowing; without it a wValue of 0x0101 would select
        // setting 1.
        if (state_.configuration == 0 || setup.bmRequestType != 0x01 || setup.wValue > 0xFF ||
            descriptors_.FindInterface(setup.IndexLow(), std::uint8_t(setup.wValue)) == nullptr)
            return ControlAnswer::Stall();
        state_.alternates[setup.IndexLow()] = std::uint8_t(setup.wValue);
        return ControlAnswer::Ack();
    default: return std::nullopt;
    }
}

ControlAnswer HeadsetDevice::GetDescriptor(const SetupPacket& setup) const {
    const std::uint8_t type = setup.ValueHigh(), index = setup.ValueLow();
    switch (type) {
    case kDeviceType: return ControlAnswer::Reply(model_.deviceDescriptor, setup);
    case kConfigurationType:
        if (index != 0) return ControlAnswer::Stall();
        return ControlAnswer::Reply(descriptors_.Configuration(), setup);
    case kQualifierType: {
        // Only a device that can run at high speed has a qualifier.
        if (model_.speed != UsbSpeed::High) return ControlAnswer::Stall();
        const auto& d = model_.deviceDescriptor;
        // Bytes 2 to 7 repeat the device descriptor's USB version, class codes and endpoint 0
        // packet size; then follow one configuration and a reserved zero.
        return ControlAnswer::Reply({10, kQualifierType, d[2], d[3], d[4], d[5], d[6], d[7], 1, 0}, setup);
    }
    case kStringType: {
        // Index 0 lists the languages, so wIndex is not looked at; for other strings it must be
        // one of them.
        if (index == 0) return ControlAnswer::Reply(BuildLanguageIdDescriptor(model_.languages), setup);
        const auto& languages = model_.languages;
        auto text = model_.strings.find(index);
        if (text == model_.strings.end() ||
            std::find(languages.begin(), languages.end(), setup.wIndex) == languages.end())
            return ControlAnswer::Stall();
        return ControlAnswer::Reply(BuildStringDescriptor(text->second), setup);
    }
    default: return ControlAnswer::Stall();
    }
}

// Reaches only terminals of the first audio function. The change message is queued even when the
// id names no terminal there.
void HeadsetDevice::SetJackConnection(std::uint8_t terminalId, std::uint32_t connectedMask) {
    if (TerminalState* terminal = audio_.Terminal(terminalId)) terminal->connectedMask = connectedMask;
    constexpr std::uint8_t kConnectorControl = 0x02;
    QueueChange(terminalId, kConnectorControl, 0);
}

// The value is set before the message is queued, so a host that reads the control on being told
// finds the new value.
void HeadsetDevice::ChangeControl(std::uint8_t unitId, std::uint8_t selector, std::uint8_t channel,
                                  std::int32_t value) {
    audio_.SetValue(unitId, selector, channel, value);
    QueueChange(unitId, selector, channel);
}

// The 2.0 message names the control: selector 1, channel 2 of entity 5 on interface 0 gives 00 01
// 02 01 00 05. The 1.0 message carries only the entity, so selector and channel are lost.
void HeadsetDevice::QueueChange(std::uint8_t entityId, std::uint8_t selector, std::uint8_t channel) {
    const std::uint8_t control = descriptors_.AudioControlInterface().value_or(0);
    if (audio_.IsVersion2()) {
        // bInfo (class, from an interface), bAttribute CUR, wValue, wIndex.
        state_.status.push_back({0x00, 0x01, channel, selector, control, entityId});
    } else {
        // bStatusType: interrupt pending, originator the AudioControl interface.
        state_.status.push_back({0x80, entityId});
    }
}

std::optional<Bytes> HeadsetDevice::TakeStatus() {
    if (state_.status.empty()) return std::nullopt;
    Bytes message = std::move(state_.status.front());
    state_.status.pop_front();
    return message;
}

}  // namespace sim
