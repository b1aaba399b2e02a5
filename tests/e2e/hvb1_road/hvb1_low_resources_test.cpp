// The HVB1 headset's road under low resources: plugged, a stream opened through its effects, played a
// little, closed and the headset unplugged while a seeded fraction of the driver's allocations fail
// from one step on; each refusal reaches its caller as a failure status, with nothing left behind.
#include <gtest/gtest.h>

#include "sim/models.h"
#include "tests/fakes/low_resources_road.h"

namespace hvb1_road {
namespace {

class Hvb1RoadUnderLowResources : public fakes::RoadUnderLowResources {};

TEST_P(Hvb1RoadUnderLowResources, EveryRefusalReachesItsCallerAndNothingIsLeft) {
    fakes::RunRoadUnderLowResources(fakes::PluggedUnderLowResources([] { return sim::Hvb1Headset(); }), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, Hvb1RoadUnderLowResources, fakes::LowResourcesCases(), fakes::LowResourcesCaseName);

}  // namespace
}  // namespace hvb1_road
