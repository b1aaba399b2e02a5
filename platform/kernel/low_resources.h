#pragma once
// Low-resources simulation, as a driver verifier runs it: once a driver's
// DriverEntry has returned, a seeded fraction of the allocations its code
// makes (pool, and so work items and lookaside refills; IRPs; MDLs) fail as
// on a machine short of memory. Nothing fails before the driver has
// started, nor for the machine's own code or a test calling in directly.
// The draws follow the order of the allocations, so a seed replays its
// failures where that order is fixed (deterministic time); each failure is
// listed, and printed in the machine's debug output.
//
// One per machine, off until enabled: by a test, or for every machine of a
// run from the environment variable ORV_LOW_RESOURCES ("seed" or
// "seed:per-mille"), for trying whole roads under it by hand.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace kernel {

class LowResources {
public:
    static constexpr unsigned kDefaultPerMille = 50;

    LowResources();

    void Enable(uint64_t seed, unsigned failPerMille = kDefaultPerMille);
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
    // A driver's DriverEntry returned success; the driver unloads.
    void DriverStarted(const void* driver);
    void DriverUnloaded(const void* driver);

    // True when this allocation, by code that runs for `owner`, fails;
    // `what` (called only then) describes it for the list.
    template <typename Describe>
    bool Fails(const void* owner, Describe what) {
        if (!Enabled() || owner == nullptr || !DrawFailure(owner)) return false;
        Record(what());
        return true;
    }
    // Every failure so far, in order.
    std::vector<std::string> Failures() const;

private:
    bool DrawFailure(const void* owner);
    void Record(const std::string& what);

    std::atomic<bool> enabled_{false};
    mutable std::mutex lock_;
    uint64_t seed_ = 0;
    unsigned perMille_ = kDefaultPerMille;
    std::mt19937_64 draws_;
    uint64_t attempts_ = 0;  // of started drivers, while enabled
    std::vector<const void*> started_;
    std::vector<std::string> failures_;
};

}  // namespace kernel
