#pragma once
// A road under low resources: the machine refuses a seeded fraction of the
// driver's allocations from one step of the road on (its start, opening a
// stream, streaming, or closing and unplugging), and every step must end
// done, or refused with a failure status to its caller, never a crash or a
// hang; at the end nothing is left (pool, IRPs, system threads) and the
// row's verdict lists each step's status and every allocation refused.
//
// Each road gives how its device comes up and how it streams a little;
// the rows (three seeds, each from every step) are shared. Deterministic
// time, so a seed refuses the same allocations every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/low_resources.h"
#include "platform/kernel/machine.h"
#include "sim/headset_device.h"
#include "tests/fakes/driver_under_pnp.h"

namespace fakes {

// The step from which allocations fail.
enum class LowResourcesFrom { Start, Open, Stream, Close };

struct LowResourcesRow {
    uint64_t seed = 0;
    LowResourcesFrom from = LowResourcesFrom::Start;
    unsigned perMille = kernel::LowResources::kDefaultPerMille;  // allocations that fail in a thousand
};
std::string LowResourcesRowName(const LowResourcesRow& row);
inline void PrintTo(const LowResourcesRow& row, std::ostream* out) { *out << LowResourcesRowName(row); }
// Three fixed seeds at 5%, each from every step; ORV_LOW_RESOURCES_SEEDS
// (a comma-separated list of "seed" or "seed:per-mille") chooses others, to
// replay a row or to search more widely by hand.
std::vector<LowResourcesRow> LowResourcesRows();

// One run of a road: the steps it took and what each answered.
class LowResourcesRun {
public:
    LowResourcesRun(kernel::Machine& machine, const LowResourcesRow& row) : machine_(machine), row_(row) {}

    kernel::Machine& Machine() { return machine_; }
    // The road reaches `step`: from here on allocations fail when the row says so.
    void Reach(LowResourcesFrom step);
    // A call of the road answered `status`; true when it succeeded.
    bool Answered(const char* call, NTSTATUS status);
    void Note(const std::string& what) { steps_.push_back(what); }
    bool RefusedNothing() const;
    // Each step's answer and every allocation refused, for the row's verdict.
    std::string Verdict() const;

private:
    kernel::Machine& machine_;
    LowResourcesRow row_;
    std::vector<std::string> steps_;
};

struct LowResourcesRoad {
    // Brings the device up (plugs the headset, or loads and starts the
    // driver); start's status.
    std::function<NTSTATUS(DriverUnderPnp&)> start;
    // Opens a stream on the started device, plays a little and closes it,
    // reaching each step as it goes (Open, Stream, Close). By default a KS
    // client plays 48 kHz 16-bit stereo on the first wave filter that renders.
    std::function<void(LowResourcesRun&)> stream;
};

// The road played through once for `row` on a fresh machine, then unplugged
// and removed, with every check above.
void RunRoadUnderLowResources(const LowResourcesRoad& road, const LowResourcesRow& row);

// The default stream: a KS client plays a ramp on the render wave filter.
void StreamOverKsUnderLowResources(LowResourcesRun& run);

// The road of a simulated headset that `model` makes, plugged into the bus.
LowResourcesRoad PluggedUnderLowResources(std::function<sim::HeadsetModel()> model,
                                          std::function<void(LowResourcesRun&)> stream = {});

// A road's rows: a suite of its own derived from this, instantiated with
// LowResourcesCases() and named by LowResourcesCaseName.
class RoadUnderLowResources : public ::testing::TestWithParam<LowResourcesRow> {};
inline auto LowResourcesCases() { return ::testing::ValuesIn(LowResourcesRows()); }
inline std::string LowResourcesCaseName(const ::testing::TestParamInfo<LowResourcesRow>& row) {
    return LowResourcesRowName(row.param);
}

}  // namespace fakes
