#include "sim/bus_faults.h"

namespace sim {

void BusFaults::Clear() {
    halted_.clear();
    held_.clear();
    packetErrors_.clear();
    transferErrors_.clear();
    heldControl_.clear();
}

std::optional<usb::TransferResult> BusFaults::Check(std::uint8_t endpoint, usb::BusInterval when) {
    if (held_.contains(endpoint)) return usb::TransferResult::Hold();
    if (halted_.contains(endpoint)) return usb::TransferResult::Stall();
    if (auto it = packetErrors_.find({endpoint, when.frame}); it != packetErrors_.end()) {
        const USBD_STATUS status = it->second;
        packetErrors_.erase(it);
        return usb::TransferResult::Failed(status);
    }
    if (auto it = transferErrors_.find(endpoint); it != transferErrors_.end()) {
        const USBD_STATUS status = it->second.first;
        if (--it->second.second <= 0) transferErrors_.erase(it);
        return usb::TransferResult::Failed(status);
    }
    return std::nullopt;
}

bool BusFaults::HoldsControl(const SetupPacket& setup) {
    for (auto it = heldControl_.begin(); it != heldControl_.end(); ++it) {
        if (!it->filter(setup)) continue;
        if (it->remaining != FaultInjector::kForever && --it->remaining == 0) heldControl_.erase(it);
        return true;
    }
    return false;
}

}  // namespace sim
