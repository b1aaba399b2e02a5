#pragma once
// A simulated headset as a device on the emulated USB bus: the control pipe
// goes to HeadsetDevice::Control, the isochronous endpoints to sinks,
// sources and feedback endpoints (an asynchronous OUT endpoint's sink plays
// at the rate of the feedback endpoint beside it, which reports the rate of
// the clock the stream runs at), the interrupt endpoint delivers the status
// messages the device queued, a bulk IN endpoint what a test queued for it,
// and BusFaults decide which transactions fail.
//
// The bus calls it from one thread at a time; a test reads it while the
// machine is settled (between Advance calls), or through its lock.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/usb/usb_function.h"
#include "sim/bus_faults.h"
#include "sim/headset_device.h"
#include "sim/streaming_endpoints.h"

namespace sim {

class BusHeadset : public usb::UsbFunction {
public:
    explicit BusHeadset(std::unique_ptr<HeadsetDevice> device);
    // Null when the model's descriptors are refused.
    static std::shared_ptr<BusHeadset> Create(HeadsetModel model);

    HeadsetDevice& Device() { return *device_; }
    BusFaults& Faults() { return faults_; }
    std::mutex& Lock() { return lock_; }
    IsochronousSink& Sink(std::uint8_t endpointAddress) { return sinks_[endpointAddress]; }
    IsochronousSource& Source(std::uint8_t endpointAddress) { return sources_[endpointAddress]; }
    FeedbackEndpoint& Feedback(std::uint8_t endpointAddress) { return feedback_[endpointAddress]; }
    void QueueBulkIn(std::uint8_t endpointAddress, Bytes data);
    // Answers every isochronous IN data packet in the sources' place (a
    // fuzzer gives the lengths, statuses and bytes a device might): the
    // script writes at most data.size() bytes, the endpoint's largest
    // packet. Set under Lock(); empty gives the packets back to the sources.
    using InPacketScript = std::function<usb::TransferResult(std::uint8_t endpointAddress, std::span<UCHAR> data)>;
    void ScriptInPackets(InPacketScript script) { inScript_ = std::move(script); }

    std::span<const UCHAR> DeviceDescriptor() const override;
    std::span<const UCHAR> ConfigurationDescriptor() const override;
    bool IsHighSpeed() const override;
    usb::TransferResult Control(const usb::SetupPacket& setup, std::span<UCHAR> data) override;
    usb::TransferResult Isochronous(UCHAR endpointAddress, usb::BusInterval when, std::span<UCHAR> data) override;
    usb::TransferResult BulkOrInterrupt(UCHAR endpointAddress, std::span<UCHAR> data) override;
    void EndpointReset(UCHAR endpointAddress) override;
    void Suspend(bool powerOff) override;
    void Resume() override;
    // While the host keeps it suspended.
    bool Suspended() const;

private:
    // The setting of the interface that currently carries the endpoint.
    const InterfaceInfo* ActiveSetting(std::uint8_t endpointAddress, const EndpointInfo** endpoint) const;
    // The rate the stream on a data endpoint runs at (48 kHz until one is set).
    std::uint32_t StreamRate(std::uint8_t dataEndpoint) const;
    // A setting of `interfaceNumber` was selected: its OUT streams end.
    void EndStreams(std::uint8_t interfaceNumber);

    std::unique_ptr<HeadsetDevice> device_;
    mutable std::mutex lock_;
    BusFaults faults_;
    std::map<std::uint8_t, IsochronousSink> sinks_;
    std::map<std::uint8_t, IsochronousSource> sources_;
    std::map<std::uint8_t, FeedbackEndpoint> feedback_;
    std::map<std::uint8_t, std::uint8_t> feedbackOf_;  // asynchronous OUT endpoint -> its feedback endpoint
    std::map<std::uint8_t, std::uint8_t> dataOf_;      // feedback endpoint -> the data endpoint it paces
    std::map<std::uint8_t, std::deque<Bytes>> bulkIn_;
    bool suspended_ = false;
    InPacketScript inScript_;
};

}  // namespace sim
