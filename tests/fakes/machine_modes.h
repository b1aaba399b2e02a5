#pragma once
// The two virtual-time modes a road test runs in: deterministic (exact
// results) and race-hunting with several seeds (clock.h). A failure in
// race-hunting names its seed through the case's name ("RaceSeed23"); to
// replay it, run that case alone, or set ORV_RACE_SEEDS (a comma-separated
// list, e.g. ORV_RACE_SEEDS=23) to choose the seeds every road runs with.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"

namespace fakes {

struct MachineMode {
    bool raceHunting = false;
    uint64_t seed = 0;

    std::string Name() const { return raceHunting ? "RaceSeed" + std::to_string(seed) : "Deterministic"; }
    // Call on a new machine, before anything runs on it.
    void Apply(kernel::Machine& machine) const {
        if (raceHunting) machine.Get<kernel::Clock>().UseContendedTime(seed);
    }
};

inline void PrintTo(const MachineMode& mode, std::ostream* out) { *out << mode.Name(); }

inline std::vector<uint64_t> RaceSeeds() {
    std::vector<uint64_t> seeds;
    if (const char* chosen = std::getenv("ORV_RACE_SEEDS"); chosen != nullptr) {
        std::stringstream list(chosen);
        for (std::string item; std::getline(list, item, ',');)
            if (!item.empty()) seeds.push_back(std::strtoull(item.c_str(), nullptr, 10));
    }
    if (seeds.empty()) seeds = {11, 23, 37};
    return seeds;
}

inline std::vector<MachineMode> RaceHuntingModes() {
    std::vector<MachineMode> modes;
    for (uint64_t seed : RaceSeeds()) modes.push_back({.raceHunting = true, .seed = seed});
    return modes;
}

// Lets time pass a millisecond at a time until `done`, for at most `limit`
// of virtual time; false when it ran out. Deterministic time settles before
// each instant, so results are exact. Race-hunting time gives the road no
// quiet point: the test thread waits in the kernel while the ticker moves
// time (Clock::PassTime), at the host's pace while the machine's threads
// run, so a loaded host slows time with them rather than starving them, and
// from event to event while they all wait. A test that needs the machine
// quiet before it looks says so with its own Settle.
template <typename Condition>
bool AdvanceUntil(kernel::Clock& clock, Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const kernel::Ticks giveUp = clock.Now() + kernel::ToTicks(limit);
    while (!done()) {
        if (clock.Now() > giveUp) return false;
        clock.PassTime(std::chrono::milliseconds(1));
    }
    return true;
}

// Deterministic first, then race-hunting with every seed.
inline std::vector<MachineMode> EveryMachineMode() {
    std::vector<MachineMode> modes{MachineMode{}};
    for (const MachineMode& mode : RaceHuntingModes()) modes.push_back(mode);
    return modes;
}

}  // namespace fakes
