#pragma once
// Faults a test asks of the headset on the bus side (the device's answers to
// transactions), beside the control-request stalls of FaultInjector:
// - a halted endpoint (every transaction STALLs until the host clears it),
// - a transaction error on the packet of a chosen frame, or on the next n
//   transactions of an endpoint,
// - an endpoint or control request that never answers (a transfer that only
//   cancellation ends).
// Unplugging is the bus's (usb::UsbBus::Unplug), at any moment.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/usb/usb_function.h"
#include "sim/fault_injection.h"

namespace sim {

class BusFaults {
public:
    void StallEndpoint(std::uint8_t endpoint) { halted_.insert(endpoint); }
    void FailPacket(std::uint8_t endpoint, std::uint32_t frame, USBD_STATUS status = USBD_STATUS_XACT_ERROR) {
        packetErrors_[{endpoint, frame}] = status;
    }
    void FailTransfers(std::uint8_t endpoint, int times, USBD_STATUS status = USBD_STATUS_XACT_ERROR) {
        transferErrors_[endpoint] = {status, times};
    }
    void HoldEndpoint(std::uint8_t endpoint) { held_.insert(endpoint); }
    void ReleaseEndpoint(std::uint8_t endpoint) { held_.erase(endpoint); }
    void HoldControl(RequestFilter filter, int times = FaultInjector::kForever) {
        heldControl_.push_back({std::move(filter), times});
    }
    void Clear();

    // The fault answer for a transaction on `endpoint`, if one applies.
    std::optional<usb::TransferResult> Check(std::uint8_t endpoint, usb::BusInterval when);
    bool HoldsControl(const SetupPacket& setup);
    // The host cleared the endpoint's halt.
    void EndpointReset(std::uint8_t endpoint) { halted_.erase(endpoint); }

private:
    struct HoldRule {
        RequestFilter filter;
        int remaining;
    };
    std::set<std::uint8_t> halted_;
    std::set<std::uint8_t> held_;
    std::map<std::pair<std::uint8_t, std::uint32_t>, USBD_STATUS> packetErrors_;
    std::map<std::uint8_t, std::pair<USBD_STATUS, int>> transferErrors_;
    std::vector<HoldRule> heldControl_;
};

}  // namespace sim
