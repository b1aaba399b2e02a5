#include "sim/bus_headset.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr std::uint8_t kTypeMask = 0x03, kIsochronous = 0x01, kBulk = 0x02, kInterrupt = 0x03;
constexpr std::uint8_t kSyncMask = 0x0C, kAsynchronous = 0x04;
using standard_request::kSetConfiguration;
using standard_request::kSetInterface;
constexpr std::uint32_t kDefaultRate = 48000;

bool IsAsynchronousOut(const EndpointInfo& endpoint) {
    return (endpoint.address & 0x80) == 0 && (endpoint.attributes & kTypeMask) == kIsochronous &&
           (endpoint.attributes & kSyncMask) == kAsynchronous;
}

// A high-speed endpoint is serviced every 2^(bInterval - 1) microframes, a
// full-speed isochronous one every frame.
std::uint32_t IntervalsPerSecond(bool highSpeed, std::uint8_t bInterval) {
    if (!highSpeed) return 1000;
    const int exponent = std::clamp<int>(bInterval, 1, 16) - 1;
    return std::max<std::uint32_t>(1, 8000u >> exponent);
}

}  // namespace

BusHeadset::BusHeadset(std::unique_ptr<HeadsetDevice> device) : device_(std::move(device)) {
    // Each asynchronous OUT endpoint plays at the rate of the feedback
    // endpoint of its setting, which reports the nominal rate until a test
    // sets a drift.
    for (const InterfaceInfo& setting : device_->Descriptors().Interfaces())
        for (const EndpointInfo& feedback : setting.endpoints) {
            if (!DescriptorSet::IsFeedbackEndpoint(setting, feedback)) continue;
            feedback_[feedback.address];
            for (const EndpointInfo& data : setting.endpoints) {
                if (!IsAsynchronousOut(data) || feedbackOf_.contains(data.address)) continue;
                feedbackOf_[data.address] = feedback.address;
                dataOf_.emplace(feedback.address, data.address);
                sinks_[data.address].PaceBy(&feedback_[feedback.address]);
            }
        }
}

std::shared_ptr<BusHeadset> BusHeadset::Create(HeadsetModel model) {
    auto device = HeadsetDevice::Create(std::move(model));
    return device ? std::make_shared<BusHeadset>(std::move(device)) : nullptr;
}

void BusHeadset::QueueBulkIn(std::uint8_t endpointAddress, Bytes data) {
    std::lock_guard guard(lock_);
    bulkIn_[endpointAddress].push_back(std::move(data));
}

std::span<const UCHAR> BusHeadset::DeviceDescriptor() const { return device_->Model().deviceDescriptor; }
std::span<const UCHAR> BusHeadset::ConfigurationDescriptor() const { return device_->Descriptors().Configuration(); }
bool BusHeadset::IsHighSpeed() const { return device_->Speed() == UsbSpeed::High; }

usb::TransferResult BusHeadset::Control(const usb::SetupPacket& setup, std::span<UCHAR> data) {
    std::lock_guard guard(lock_);
    const SetupPacket packet{setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex, setup.wLength};
    if (faults_.HoldsControl(packet)) return usb::TransferResult::Hold();
    const std::size_t length = std::min<std::size_t>(data.size(), setup.wLength);
    const ControlAnswer answer = device_->Control(packet, packet.IsIn() ? std::span<const std::uint8_t>{}
                                                                         : std::span<const std::uint8_t>(data.data(), length));
    if (answer.stalled) return usb::TransferResult::Stall();
    // A device drops what it buffered for a stream whose setting the host
    // changes, and for every stream when the configuration is set again.
    if (packet.bmRequestType == 0x01 && packet.bRequest == kSetInterface) EndStreams(packet.IndexLow());
    if (packet.bmRequestType == 0x00 && packet.bRequest == kSetConfiguration)
        for (auto& [address, sink] : sinks_) sink.EndStream();
    if (!packet.IsIn()) return usb::TransferResult::Moved(ULONG(length));
    const std::size_t reply = std::min(answer.data.size(), length);
    if (reply != 0) std::memcpy(data.data(), answer.data.data(), reply);
    return usb::TransferResult::Moved(ULONG(reply));
}

const InterfaceInfo* BusHeadset::ActiveSetting(std::uint8_t endpointAddress, const EndpointInfo** endpoint) const {
    for (const InterfaceInfo& setting : device_->Descriptors().Interfaces()) {
        if (setting.alternate != device_->AlternateSetting(setting.number)) continue;
        for (const EndpointInfo& candidate : setting.endpoints)
            if (candidate.address == endpointAddress) {
                *endpoint = &candidate;
                return &setting;
            }
    }
    return nullptr;
}

usb::TransferResult BusHeadset::Isochronous(UCHAR endpointAddress, usb::BusInterval when, std::span<UCHAR> data) {
    std::lock_guard guard(lock_);
    if (auto fault = faults_.Check(endpointAddress, when)) return *fault;
    const EndpointInfo* endpoint = nullptr;
    const InterfaceInfo* setting = ActiveSetting(endpointAddress, &endpoint);
    // An endpoint of a setting that is not selected does not answer.
    if (setting == nullptr || (endpoint->attributes & kTypeMask) != kIsochronous)
        return usb::TransferResult::Failed(USBD_STATUS_DEV_NOT_RESPONDING);
    const bool in = (endpointAddress & 0x80) != 0;
    const std::uint32_t intervalsPerSecond = IntervalsPerSecond(IsHighSpeed(), endpoint->interval);
    if (DescriptorSet::IsFeedbackEndpoint(*setting, *endpoint)) {
        FeedbackEndpoint& feedback = feedback_[endpointAddress];
        const auto paced = dataOf_.find(endpointAddress);
        feedback.SetNominalRate(StreamRate(paced != dataOf_.end() ? paced->second : endpointAddress));
        return usb::TransferResult::Moved(feedback.Produce(IsHighSpeed(), when, data));
    }
    const StreamFormat format = FormatOfSetting(device_->Descriptors(), *setting);
    if (!in) {
        if (const auto feedback = feedbackOf_.find(endpointAddress); feedback != feedbackOf_.end())
            feedback_[feedback->second].SetNominalRate(StreamRate(endpointAddress));
        sinks_[endpointAddress].Receive(when, format, data);
        return usb::TransferResult::Moved(ULONG(data.size()));
    }
    const std::size_t room = std::min<std::size_t>(data.size(), endpoint->maxPacketSize);
    if (inScript_) return inScript_(endpointAddress, data.first(room));
    return usb::TransferResult::Moved(sources_[endpointAddress].Produce(format, StreamRate(endpointAddress),
                                                                         intervalsPerSecond, data.first(room)));
}

std::uint32_t BusHeadset::StreamRate(std::uint8_t dataEndpoint) const {
    const std::uint32_t rate = RateOfEndpoint(device_->Descriptors(), device_->Audio(), dataEndpoint);
    return rate != 0 ? rate : kDefaultRate;
}

void BusHeadset::EndStreams(std::uint8_t interfaceNumber) {
    for (const InterfaceInfo& setting : device_->Descriptors().Interfaces()) {
        if (setting.number != interfaceNumber) continue;
        for (const EndpointInfo& endpoint : setting.endpoints)
            if (auto sink = sinks_.find(endpoint.address); sink != sinks_.end()) sink->second.EndStream();
    }
}

usb::TransferResult BusHeadset::BulkOrInterrupt(UCHAR endpointAddress, std::span<UCHAR> data) {
    std::lock_guard guard(lock_);
    if (auto fault = faults_.Check(endpointAddress, {})) return *fault;
    const EndpointInfo* endpoint = nullptr;
    if (ActiveSetting(endpointAddress, &endpoint) == nullptr) return usb::TransferResult::Nak();
    const std::uint8_t type = endpoint->attributes & kTypeMask;
    std::optional<Bytes> message;
    if (type == kInterrupt && (endpointAddress & 0x80) != 0) {
        message = device_->TakeStatus();
    } else if (type == kBulk && (endpointAddress & 0x80) != 0) {
        auto& queue = bulkIn_[endpointAddress];
        if (!queue.empty()) {
            message = std::move(queue.front());
            queue.pop_front();
        }
    } else {
        return usb::TransferResult::Moved(ULONG(data.size()));  // OUT: taken
    }
    if (!message) return usb::TransferResult::Nak();
    const std::size_t length = std::min(message->size(), data.size());
    if (length != 0) std::memcpy(data.data(), message->data(), length);
    return usb::TransferResult::Moved(ULONG(length));
}

void BusHeadset::EndpointReset(UCHAR endpointAddress) {
    std::lock_guard guard(lock_);
    faults_.EndpointReset(endpointAddress);
}

void BusHeadset::Suspend(bool powerOff) {
    std::lock_guard guard(lock_);
    suspended_ = true;
    if (powerOff && device_->Model().forgetsControlsInD3) device_->ForgetControls();
}

void BusHeadset::Resume() {
    std::lock_guard guard(lock_);
    suspended_ = false;
}

bool BusHeadset::Suspended() const {
    std::lock_guard guard(lock_);
    return suspended_;
}

}  // namespace sim
