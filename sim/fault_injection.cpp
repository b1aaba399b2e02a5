/*
 * Decides which requests a simulated device stalls. Rules are tried in the order they were added,
 * and the first match alone takes the request and pays for it.
 */
#include "sim/fault_injection.h"

#include <algorithm>

namespace sim {

bool FaultInjector::ShouldStall(const SetupPacket& setup) {
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->filter(setup)) continue;
        // Erasing invalidates the iterator, which is why the loop is left at once.
        if (it->remaining != kForever && --it->remaining == 0) rules_.erase(it);
        return true;
    }
    return false;
}

RequestFilter MatchRequest(std::uint8_t bmRequestType, std::uint8_t bRequest) {
    return [=](const SetupPacket& s) { return s.bmRequestType == bmRequestType && s.bRequest == bRequest; };
}

RequestFilter MatchRequest(std::uint8_t bmRequestType, std::uint8_t bRequest, std::uint16_t wValue,
                           std::uint16_t wIndex) {
    return [=](const SetupPacket& s) {
        return s.bmRequestType == bmRequestType && s.bRequest == bRequest && s.wValue == wValue && s.wIndex == wIndex;
    };
}

}  // namespace sim
