#pragma once
// Faults a test asks of a simulated device: stall the next request, or every
// request (or the next n) that matches a filter.
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/control_request.h"

namespace sim {

using RequestFilter = std::function<bool(const SetupPacket&)>;

class FaultInjector {
public:
    static constexpr int kForever = -1;

    void StallNext() { StallMatching([](const SetupPacket&) { return true; }, 1); }
    void StallMatching(RequestFilter filter, int times = kForever) { rules_.push_back({std::move(filter), times}); }
    void Clear() { rules_.clear(); }

    // True when a rule takes this request; the rule's count goes down by one.
    bool ShouldStall(const SetupPacket& setup);

private:
    struct Rule {
        RequestFilter filter;
        int remaining;
    };
    std::vector<Rule> rules_;
};

// Filters for the common cases.
RequestFilter MatchRequest(std::uint8_t bmRequestType, std::uint8_t bRequest);
RequestFilter MatchRequest(std::uint8_t bmRequestType, std::uint8_t bRequest, std::uint16_t wValue,
                           std::uint16_t wIndex);

}  // namespace sim
